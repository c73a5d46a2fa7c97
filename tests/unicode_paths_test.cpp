// Paths as UTF-8 text through the platform layer: names outside any one
// code page (Japanese, accented letters, an emoji), and paths longer than
// Windows' old limit of 260 characters, created, opened, listed and named
// back the same on every system. On Windows these fail with the narrow
// calls: the C++ library and fopen read a narrow path in the ANSI code page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/unicode.h"
#include "support/fixtures.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// 日本語 ゲーム, Ürün – Spiele, and U+1F600 in UTF-8.
const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
const std::string accented = "\xC3\x9Cr\xC3\xBCn \xE2\x80\x93 Spiele";
const std::string emoji = "\xF0\x9F\x98\x80";

std::string read_all(const std::string& path) {
  std::FILE* f = open_file(path, "rb");
  if (!f) return "<cannot open>";
  std::string got;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) got.append(buffer, n);
  std::fclose(f);
  return got;
}

}  // namespace

TEST(UnicodePaths, NamesOutsideOneCodePageAndLongPathsRoundTrip) {
  fixture::TempDir dir;
  const std::string root = path_text(dir.path);
  std::string deep = root + "/" + japanese + "/" + accented + "/" + emoji;
  // Past 260 characters: folders of 40 characters each.
  while (deep.size() < 400) deep += "/" + std::string(40, 'd');

  std::error_code ec;
  ASSERT_TRUE(fs::create_directories(fs_path(deep), ec)) << ec.message();
  const std::string file = deep + "/" + japanese + ".txt";
  std::FILE* out = open_file(file, "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_GE(std::fputs("contents", out), 0);
  std::fclose(out);
  EXPECT_EQ(read_all(file), "contents");

  // The names come back as they were given, not as question marks.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs_path(root))) names.push_back(path_text(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{japanese});
  ASSERT_TRUE(list_folder(deep, names));
  EXPECT_EQ(names, std::vector<std::string>{japanese + ".txt"});
  ASSERT_TRUE(list_folder(root + "/" + japanese, names));
  EXPECT_EQ(names, std::vector<std::string>{accented});
  EXPECT_EQ(fs::file_size(fs_path(file), ec), 8u);
  EXPECT_EQ(path_text(fs_path(file)), file);

  // Removed from the bottom up: the folder iterator under remove_all stops
  // at the old limit on Windows.
  EXPECT_TRUE(fs::remove(fs_path(file), ec)) << ec.message();
  for (std::string at = deep; at.size() > root.size(); at.resize(at.rfind('/')))
    EXPECT_TRUE(fs::remove(fs_path(at), ec)) << at << ": " << ec.message();
}

TEST(UnicodePaths, ListingAMissingFolderFails) {
  fixture::TempDir dir;
  std::vector<std::string> names{"stale"};
  EXPECT_FALSE(list_folder(path_text(dir.path / "none"), names));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(list_folder(path_text(dir.path), names));
  EXPECT_TRUE(names.empty());
}

TEST(UnicodePaths, SystemBytesOfAsciiAreTheBytes) {
  // The names the game wrote in ASCII are the files' names on every system,
  // whatever its code page.
  for (const std::string name : {"TITLE00", "GJ14C", "A~2", ""}) {
    EXPECT_EQ(name_from_system_bytes(name), name);
    EXPECT_EQ(system_bytes_from_text(name), name);
  }
#ifndef _WIN32
  // Elsewhere every byte stays itself.
  EXPECT_EQ(name_from_system_bytes("\x93\xFA\x96\x7B\x82"), "\x93\xFA\x96\x7B\x82");
#endif
}

#ifdef _WIN32
TEST(UnicodePaths, EntryNamesAreTheNamesTheAnsiCallsGave) {
  // A folder extracted by a build of narrow calls holds files whose names
  // are the entry's bytes as fopen read them in the code page (1252 or 932,
  // as the system is set); the wide calls must give the very same names.
  // "\x93\xFA\x96\x7B" is two kanji in 932 and two letters with
  // punctuation in 1252; a name may end in a lead byte of 932.
  // CI runs this under each code page and names the one it means.
  if (const char* expected = std::getenv("BNDPIX_EXPECT_ACP")) {
    ASSERT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
  }
  for (const std::string bytes : {"\x93\xFA\x96\x7B", "AB\xE9\xFC", "\x93\xFA\x96\x7B\x82", "\x82"}) {
    fixture::TempDir dir;
    const std::string narrow = dir.path.string() + "\\" + bytes + ".BMP";
    std::FILE* f = std::fopen(narrow.c_str(), "wb");
    ASSERT_NE(f, nullptr) << "the narrow call could not create it";
    std::fclose(f);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) names.push_back(path_text(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{name_from_system_bytes(bytes + ".BMP")});
  }
}
#endif

#ifdef _WIN32
TEST(UnicodePaths, LongPathsTakeTheLongFormAbsoluteWithBackslashes) {
  // Short paths stay as they are; from the old limit on, the system's
  // calls get the absolute form with '\' and no "." or ".." parts, behind
  // \\?\ (or \\?\UNC\ for a share), which they take as it stands.
  const std::string folder(60, 'f');
  std::string tail;
  for (int i = 0; i < 5; ++i) tail += "/" + folder;
  const struct {
    std::string path;
    std::wstring starts;
  } cases[] = {
      {"C:\\short\\MJ.BND", L"C:\\short\\MJ.BND"},
      {"C:/games/./x/.." + tail + "/MJ.BND", L"\\\\?\\C:\\games\\" + std::wstring(folder.begin(), folder.end()) + L"\\"},
      {"\\\\server\\share" + tail, L"\\\\?\\UNC\\server\\share\\" + std::wstring(folder.begin(), folder.end())},
      {"\\\\?\\C:\\kept as it is" + tail, L"\\\\?\\C:\\kept as it is/"},
  };
  for (const auto& c : cases) {
    const std::wstring got = system_path(c.path);
    EXPECT_EQ(got.rfind(c.starts, 0), 0u) << c.path;
    if (got.rfind(L"\\\\?\\", 0) == 0 && c.path.rfind("\\\\?\\", 0) != 0) {
      EXPECT_EQ(got.find(L'/'), std::wstring::npos) << c.path;
      EXPECT_EQ(got.find(L"\\.\\"), std::wstring::npos) << c.path;
      EXPECT_EQ(got.find(L"\\..\\"), std::wstring::npos) << c.path;
    }
  }
}
#endif
