// Hostile entry names: an archive's names are bytes that nobody checked.
// Whatever they hold ('/', '\', ':', "..", control bytes, escape sequences,
// bytes above 0x7F), every picture lands in the output folder under a name
// made safe byte by byte, and nothing that reaches the console can move the
// cursor or recolour the terminal: standard output holds no ESC byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "support/classic_run.h"
#include "support/fixtures.h"
#include "support/windows_skip.h"

using fixture::Bytes;
namespace fs = std::filesystem;

namespace {

Bytes picture() { return fixture::n2_literals(fixture::tim16(2, 2, {0x001F, 0x03E0, 0x7C00, 0x7FFF})); }

struct Name {
  std::string raw;   // the record's name bytes (no space, no NUL: those end a name)
  std::string file;  // the file the picture gets, index 00 and extension added by the test
};

// '/', '\' and ':' become '_', as every control byte does; everything else stays.
const std::vector<Name> names = {
    {"../EVIL", ".._EVIL"},
    {"..", ".."},
    {".", "."},
    {"a/b/c", "a_b_c"},
    {"a\\b:c", "a_b_c"},
    {"/", "_"},
    {"\x1b[2J", "_[2J"},
    {"\x1b]0;x\x07", "_]0;x_"},
    {"\x01\x7f\x1f", "___"},
    {"\xe9t\xe9", "\xe9t\xe9"},
    {"\xc3\xa9\xff\x80", "\xc3\xa9\xff\x80"},
#ifdef _WIN32
    {"a<b>c|d", "a_b_c_d"},
    {"e?f*g\"", "e_f_g_"},
#else
    {"a<b>c|d", "a<b>c|d"},
    {"e?f*g\"", "e?f*g\""},
#endif
};

// What the console shows of a name: control bytes as '?'.
std::string shown(const std::string& raw) {
  std::string s = raw;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// Every path below `root`, relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) all.insert(fs::relative(e.path(), root).string());
  return all;
}

}  // namespace

TEST(HostileNames, PicturesStayInTheOutputFolder) {
  SKIP_ON_WINDOWS("compares raw-byte file names, which pass through the ANSI code page there");
  std::vector<fixture::Entry> entries;
  for (const Name& n : names) entries.push_back({n.raw, picture()});
  entries.push_back({"GJ/..", fixture::pack({picture()})});  // a composite screen: no index in its name
  for (const std::string& ext : {std::string(".BMP"), std::string(".PIC")}) {
    SCOPED_TRACE(ext);
    fixture::TempDir dir;
    const fixture::ClassicResult run =
        fixture::run_bndpix(dir, fixture::archive(entries), ext == ".PIC" ? std::vector<std::string>{"q", "p"}
                                                                           : std::vector<std::string>{"q"});
    EXPECT_EQ(run.exit_code, 0) << run.console;
    std::set<std::string> want = {"bin", "bin/bndpix", "q:\\MJ.BND", "bin/GJ_.." + ext};
    for (const Name& n : names) want.insert("bin/" + n.file + "00" + ext);
    EXPECT_EQ(tree(dir.path), want);
    EXPECT_EQ(run.console.find('\x1b'), std::string::npos);
  }
}

TEST(HostileNames, DamagedEntriesShowNoControlBytes) {
  std::vector<fixture::Entry> entries;
  for (const Name& n : names) entries.push_back({n.raw, picture(), 20});  // below its head: damaged
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, fixture::archive(entries), {"q"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console.find('\x1b'), std::string::npos);
  std::string lines;
  for (const Name& n : names) lines += "damaged entry![" + shown(n.raw) + "]\n";
  std::string damage_only;
  for (std::size_t at = 0; (at = run.console.find("damaged entry![", at)) != std::string::npos;) {
    const std::size_t end = run.console.find("]\n", at);
    damage_only += run.console.substr(at, end + 2 - at);
    at = end;
  }
  EXPECT_EQ(damage_only, lines);
  EXPECT_TRUE(run.files.empty());
  for (const char c : run.console) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << "control byte " << int(b) << " on the console";
  }
}

TEST(HostileNames, OutputPathIsTheFolderAndTheSafeName) {
  SKIP_ON_WINDOWS("compares the folder with a file named q:\\MJ.BND, a name only POSIX systems allow");
  // The shortest hostile names against the longest: eight bytes of
  // separators give eight '_', and the prefix is taken as it stands.
  std::vector<fixture::Entry> entries = {{"////////", picture()}, {"\\\\::\\\\::", picture()}};
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, fixture::archive(entries), {"q"});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> files;
  for (const auto& [name, bytes] : run.files) files.push_back(name);
  EXPECT_EQ(files, std::vector<std::string>{"________00.BMP"});  // both names give the same file; the later one wins
  EXPECT_EQ(tree(dir.path), (std::set<std::string>{"bin", "bin/bndpix", "q:\\MJ.BND", "bin/________00.BMP"}));
}

#ifdef BNDTOOL_EXE
TEST(HostileNames, BndtoolKeepsPicturesAndTerminalSafe) {
  SKIP_ON_WINDOWS("compares raw-byte file names, which pass through the ANSI code page there");
  std::vector<fixture::Entry> entries;
  for (const Name& n : names) entries.push_back({n.raw, picture()});
  for (const Name& n : names) entries.push_back({n.raw, picture(), 20});  // and each once damaged
  fixture::TempDir dir;
  fixture::write_file(dir.path / "MJ.BND", fixture::archive(entries));
  fs::create_directory(dir.path / "work");
  std::string output;
  const int code = fixture::run_command("cd '" + dir.path.string() + "/work' && '" BNDTOOL_EXE
                                        "' extract ../MJ.BND -o out </dev/null 2>&1",
                                        &output);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  std::set<std::string> want = {"work", "work/out", "MJ.BND"};
  for (const Name& n : names) want.insert("work/out/" + n.file + "00.BMP");
  EXPECT_EQ(tree(dir.path), want);
}
#endif
