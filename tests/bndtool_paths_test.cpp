// bndtool and the paths the user types: messages show them as typed where
// they are UTF-8 (only what is no character, and control characters, as
// \xhh), list --json gives their characters, and inject makes the folder of
// its new image as extract does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::ToolRun;

namespace {

Bytes one_picture() {
  const std::vector<std::uint16_t> pixels(4, 0x1234);
  return fixture::n2_literals(fixture::tim16(2, 2, pixels));
}

using fixture::hex_of;

// Folder names as typed, and as messages show them.
const struct {
  std::string typed, shown;
  bool utf8;
} typed_paths[] = {
    {"Spiele \xE2\x80\x93 \xC3\x9Cr\xC3\xBCn \xE6\x97\xA5\xE6\x9C\xAC", "Spiele \xE2\x80\x93 \xC3\x9Cr\xC3\xBCn \xE6\x97\xA5\xE6\x9C\xAC", true},
    {"Latin-1 \xDCr\xFCn", "Latin-1 \\xdcr\\xfcn", false},
    {"esc\x1B[31m", "esc\\x1b[31m", true},
    {"nel\xC2\x85", "nel\\xc2\\x85", true},
    {"sur\xED\xA0\x80", "sur\\xed\\xa0\\x80", false},
};

}  // namespace

TEST(BndtoolPaths, MessagesShowTypedPathsAsTyped) {
  SKIP_ON_WINDOWS("file names of any bytes are POSIX's");
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive({{"N2PIC", one_picture()}}));
  for (const auto& p : typed_paths) {
    SCOPED_TRACE(p.shown);
    const std::string out = p.typed + "/pics";
    const ToolRun first = fixture::run_bndtool({"extract", "MJ.BND", "-o", out}, work.path);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "1 picture (BMP) written to '" + p.shown + "/pics', 0 entries damaged\n");
    const ToolRun again = fixture::run_bndtool({"extract", "MJ.BND", "-o", out}, work.path);
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "bndtool: '" + p.shown + "/pics/N2PIC00.BMP' exists; use --force to replace it\n");
    // A file where a folder should be.
    const ToolRun blocked = fixture::run_bndtool({"extract", "MJ.BND", "-o", out + "/N2PIC00.BMP/x"}, work.path);
    EXPECT_EQ(blocked.code, 1);
    EXPECT_EQ(blocked.err.rfind("bndtool: cannot create '" + p.shown + "/pics/N2PIC00.BMP/x': ", 0), 0u) << blocked.err;
  }
}

// "archive" is the path's characters where it is UTF-8, control characters
// too (JSON escapes, the document plain ASCII); else the form messages
// show, with "archive_hex" beside it. Names stay Latin-1 with their "name_hex".
TEST(BndtoolPaths, JsonGivesTheArchivePathAsText) {
  SKIP_ON_WINDOWS("file names of any bytes, and Debian's Python, are POSIX's");
  fixture::TempDir work;
  fixture::write_file(work.path / "read.py", [] {
    const std::string script = R"PY(
import json, sys
d = json.load(open(sys.argv[1], encoding='ascii'))
for r in d['records'][:1]:
    assert r['name'].encode('latin-1') == bytes.fromhex(r['name_hex']), r
    print(r['name_hex'])
print(d['archive'].encode('utf-8').hex())
print(d.get('archive_hex', '-'))
)PY";
    return Bytes(script.begin(), script.end());
  }());
  const std::string name("\x82\xA0\xE2\x80\x93", 5);  // Shift-JIS, then what would be UTF-8
  std::vector<std::pair<std::string, std::string>> cases;  // typed, shown (empty: UTF-8)
  cases.emplace_back("\"q\" \\ \xF0\x9D\x84\x9E\t " + typed_paths[0].typed, "");  // escapes, a surrogate pair
  for (const auto& p : typed_paths) cases.emplace_back(p.typed, p.utf8 ? std::string() : p.shown);
  for (const auto& [typed, shown] : cases) {
    SCOPED_TRACE(hex_of(typed));
    fs::create_directories(work.path / typed);
    fixture::write_file(work.path / typed / "MJ.BND", fixture::archive({{name, one_picture()}}));
    const ToolRun list = fixture::run_bndtool({"list", typed + "/MJ.BND", "--json"}, work.path);
    ASSERT_EQ(list.code, 0) << list.err;
    fixture::write_file(work.path / "list.json", Bytes(list.out.begin(), list.out.end()));
    std::string parsed;
    ASSERT_EQ(fixture::run_command("cd " + fixture::shell_quoted(work.path.string()) +
                                       " && /usr/bin/python3 read.py list.json 2>&1",
                                   &parsed),
              0)
        << parsed << list.out;
    const std::string archive = typed + "/MJ.BND";
    const bool text = shown.empty();
    EXPECT_EQ(parsed, hex_of(name) + "\n" + hex_of(text ? archive : shown + "/MJ.BND") + "\n" +
                          (text ? std::string("-") : hex_of(archive)) + "\n");
  }
}

TEST(BndtoolPaths, InjectCreatesTheFolderOfTheNewImage) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  disc::write_cue_image(work.path, disc::raw_track(disc::sample_volume(work.path), disc::Format::mode2_2352));
  fs::copy_file(disc::sample_archive(), work.path / "NEW.BND");
  const ToolRun run =
      fixture::run_bndtool({"inject", "NEW.BND", "--into", "game.cue", "-o", "out/deeper/patched.cue"}, work.path);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(work.path / "out/deeper/patched.cue"));
  EXPECT_TRUE(fs::is_regular_file(work.path / "out/deeper/patched.bin"));
  // A refused run leaves no folder it made behind.
  fixture::write_file(work.path / "game.chd", Bytes{'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0});
  const ToolRun refused =
      fixture::run_bndtool({"inject", "NEW.BND", "--into", "game.chd", "-o", "gone/away/new.iso"}, work.path);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("CHD images are read-only"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(work.path / "gone"));
}
