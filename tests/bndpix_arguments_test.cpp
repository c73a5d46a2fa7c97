// bndpix's one argument beside the drive letter: the path of an existing
// file (Windows hands a file dropped onto the program over so), read as the
// open-file dialog's choice is read; --help and --version. Whatever else
// the argument is keeps its classic meaning, and a chosen file that is no
// disc image runs exactly as the drive-letter form runs on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bndpix/command_line.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// The files that exist for the parser's tests.
const std::set<std::string> existing = {
    "C:\\rips\\game.cue", "C:/rips/game.cue", "\\\\host\\share\\MJ.BND", "C:game.cue", "./MJ.BND",
    "/media/cd/MJ.BND",   "rips/game.chd",    "a\\b.cue",                "--help",     "Drive",
};
bool exists(const std::string& path) { return existing.count(path) != 0; }

TEST(CommandLine, OneArgumentThatIsAFilesPathNamesThatFile) {
  using S = PathSyntax;
  struct Case {
    S syntax;
    std::vector<const char*> args;
    bool named_file;
    std::string path;  // the archive path read
  };
  const Case cases[] = {
      {S::windows, {"x", "C:\\rips\\game.cue"}, true, "C:\\rips\\game.cue"},
      {S::windows, {"x", "C:/rips/game.cue"}, true, "C:/rips/game.cue"},
      {S::windows, {"x", "\\\\host\\share\\MJ.BND"}, true, "\\\\host\\share\\MJ.BND"},
      {S::posix, {"x", "./MJ.BND"}, true, "./MJ.BND"},
      {S::posix, {"x", "/media/cd/MJ.BND"}, true, "/media/cd/MJ.BND"},
      {S::posix, {"x", "rips/game.chd"}, true, "rips/game.chd"},
      // The classic forms: a letter, a drive, its root, a word.
      {S::windows, {"x", "D"}, false, "D:\\MJ.BND"},
      {S::windows, {"x", "D:"}, false, "D:\\MJ.BND"},
      {S::windows, {"x", "D:\\"}, false, "D:\\MJ.BND"},
      {S::windows, {"x", "Drive"}, false, "D:\\MJ.BND"},
      {S::posix, {"x", "Drive"}, false, "D:\\MJ.BND"},
      // No separator after the drive part: a file there is no path of folders.
      {S::windows, {"x", "C:game.cue"}, false, "C:\\MJ.BND"},
      // '\' parts no folders outside Windows.
      {S::posix, {"x", "a\\b.cue"}, false, "a:\\MJ.BND"},
      {S::windows, {"x", "a\\b.cue"}, true, "a\\b.cue"},
      // A path that names no file.
      {S::windows, {"x", "C:\\rips\\none.cue"}, false, "C:\\MJ.BND"},
      {S::posix, {"x", "/media/cd/NONE.BND"}, false, "/:\\MJ.BND"},
      // Only as the one argument.
      {S::windows, {"x", "C:\\rips\\game.cue", "p"}, false, "C:\\MJ.BND"},
      {S::posix, {"x", "./MJ.BND", "x"}, false, ".:\\MJ.BND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const CommandLine line = parse_command_line(static_cast<int>(c.args.size()), c.args.data(), exists, c.syntax);
    EXPECT_EQ(line.asked, Asked::run);
    EXPECT_FALSE(line.use_dialog);
    EXPECT_EQ(line.named_file, c.named_file);
    EXPECT_EQ(line.archive_path, c.path);
    EXPECT_EQ(line.format, c.args.size() == 3 && c.args[2][0] == 'p' ? OutputFormat::pic : OutputFormat::bmp);
  }
}

TEST(CommandLine, HelpAndVersionOnlyAloneAndSpelledExactly) {
  struct Case {
    std::vector<const char*> args;
    Asked asked;
    std::string path;
  };
  const Case cases[] = {
      {{"x", "--help"}, Asked::help, ""},
      {{"x", "--version"}, Asked::version, ""},
      {{"x", "--help", "p"}, Asked::run, "-:\\MJ.BND"},
      {{"x", "--version", "x"}, Asked::run, "-:\\MJ.BND"},
      {{"x", "--HELP"}, Asked::run, "-:\\MJ.BND"},
      {{"x", "--versions"}, Asked::run, "-:\\MJ.BND"},
      {{"x", "-h"}, Asked::run, "-:\\MJ.BND"},
      {{"x", "-"}, Asked::run, "-:\\MJ.BND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    for (const PathSyntax syntax : {PathSyntax::windows, PathSyntax::posix}) {
      const CommandLine line = parse_command_line(static_cast<int>(c.args.size()), c.args.data(), exists, syntax);
      EXPECT_EQ(line.asked, c.asked);
      EXPECT_EQ(line.archive_path, c.path);
      EXPECT_FALSE(line.named_file);
    }
  }
}

#ifndef _WIN32

// ---------------------------------------------------------------------------
// The built bndpix

struct BndpixRun {
  int code = -1;
  std::string out, err;
  std::map<std::string, Bytes> files;  // written beside the executable
};

// bndpix copied into DIR/bin (a fresh folder, where its pictures go), run in
// DIR with `args`, standard input from `input`.
BndpixRun run_bndpix_in(const fs::path& dir, const std::vector<std::string>& args, const std::string& input = "") {
  const fs::path bin = dir / "bin";
  fs::remove_all(bin);
  fs::create_directories(bin);
  fs::copy_file(BNDPIX_EXE, bin / "bndpix");
  fixture::write_file(dir / "input", Bytes(input.begin(), input.end()));
  std::string command = "cd " + fixture::shell_quoted(dir.string()) + " && bin/bndpix";
  for (const std::string& a : args) command += " " + fixture::shell_quoted(a);
  command += " <input >out 2>err";
  BndpixRun r;
  r.code = fixture::run_command(command);
  const Bytes out = fixture::read_file(dir / "out"), err = fixture::read_file(dir / "err");
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  for (const auto& e : fs::directory_iterator(bin))
    if (e.path().filename() != "bndpix") r.files[e.path().filename().string()] = fixture::read_file(e.path());
  return r;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Files that are no disc image, whatever their name says: named by their
// path, or chosen in the console dialog, each gives what `bndpix q` gives on
// it as q:\MJ.BND (console, files, standard error, exit code), the path in
// its messages being the one given.
TEST(BndpixChosenFile, ThatIsNoDiscImageRunsAsTheDriveLetterForm) {
  const Bytes one = fixture::n2_literals(fixture::tim16(1, 1, {0x001F}));
  const Bytes intact = fixture::archive({{"ONE", one}, {"TWO", one}});
  struct Case {
    const char* label;
    std::string name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"an archive", "MJ.BND", intact},
      {"a damaged entry", "MJ.BND", fixture::archive({{"ONE", one}, {"CUT", one, 20}})},
      {"its directory cut short", "x.BND", cut(intact, 2048 + 100)},
      {"its header cut short", "x.BND", cut(intact, 20)},
      {"text, named as an image", "notes.iso", Bytes(100, 'j')},
      {"an empty file", "empty.bin", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fixture::TempDir tmp;
    fixture::write_file(tmp.path / "q:\\MJ.BND", c.bytes);
    const BndpixRun classic = run_bndpix_in(tmp.path, {"q"});
    fs::remove(tmp.path / "q:\\MJ.BND");
    fs::create_directories(tmp.path / "rips");
    fixture::write_file(tmp.path / "rips" / c.name, c.bytes);
    const std::string absolute = (fs::canonical(tmp.path) / "rips" / c.name).string();
    struct Way {
      const char* label;
      std::vector<std::string> args;
      std::string input, shown;  // standard input; the path the messages name
    };
    const Way ways[] = {
        {"its absolute path", {absolute}, "", absolute},
        {"its relative path", {"rips/" + c.name}, "", "rips/" + c.name},
        {"the console dialog", {}, "rips/" + c.name + "\n", absolute},
    };
    for (const Way& w : ways) {
      SCOPED_TRACE(w.label);
      const BndpixRun run = run_bndpix_in(tmp.path, w.args, w.input);
      EXPECT_EQ(run.code, classic.code);
      EXPECT_EQ(run.out, replaced(classic.out, "q:\\MJ.BND", w.shown));
      EXPECT_EQ(run.err, classic.err);
      EXPECT_TRUE(run.files == classic.files);
    }
  }
}

// The classic forms that look like paths, or name none that exists, keep
// their meaning: the drive letter of their first character.
TEST(BndpixChosenFile, ArgumentsThatNameNoFileKeepTheirClassicMeaning) {
  fixture::TempDir tmp;
  fs::create_directories(tmp.path / "rips");
  fixture::write_file(tmp.path / "rips" / "MJ.BND", fixture::archive({}));
  const std::vector<std::string> args = {"rips", "rips/", "rips/NONE.BND", "./rips", "r:\\MJ.BND", "rips\\MJ.BND"};
  for (const std::string& a : args) {
    SCOPED_TRACE(a);
    const BndpixRun run = run_bndpix_in(tmp.path, {a});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "file open error![" + a.substr(0, 1) + ":\\MJ.BND]\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.files.empty());
  }
}

// A disc image given by its path holds the archive that it gives as a loose
// file; an image without one says so on standard error.
TEST(BndpixChosenFile, ADiscImageByItsPathGivesItsArchivesPictures) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "no genisoimage";
  const Bytes one = fixture::n2_literals(fixture::tim16(2, 1, {0x001F, 0x7C00}));
  const Bytes archive = fixture::archive({{"ONE", one}, {"TWO", one}});
  fixture::TempDir tmp;
  fixture::write_file(tmp.path / "q:\\MJ.BND", archive);
  const BndpixRun loose = run_bndpix_in(tmp.path, {"q"});
  ASSERT_EQ(loose.code, 0) << loose.out;
  ASSERT_FALSE(loose.files.empty());

  for (const bool with_archive : {true, false}) {
    SCOPED_TRACE(with_archive ? "the archive in the image" : "no archive in the image");
    const fs::path tree = tmp.path / "tree", image = tmp.path / (with_archive ? "game" : "other");
    fs::remove_all(tree);
    fs::create_directories(tree / "DATA");
    fixture::write_file(tree / "DATA" / (with_archive ? "MJ.BND" : "OTHER.DAT"), archive);
    std::string log;
    ASSERT_TRUE(disc::genisoimage(tree, tmp.path / "made.iso", "", &log)) << log;
    const Bytes bin = disc::raw_track(fixture::read_file(tmp.path / "made.iso"), disc::Format::mode2_2352);
    fs::create_directories(image);
    const std::string cue = disc::write_cue_image(image, bin).string();
    const BndpixRun run = run_bndpix_in(tmp.path, {cue});
    if (with_archive) {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out, loose.out);
      EXPECT_EQ(run.err, loose.err);
      EXPECT_TRUE(run.files == loose.files);
    } else {
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind("bndpix: no MJ.BND in '" + cue + "'", 0), 0u) << run.err;
      EXPECT_TRUE(run.files.empty());
    }
  }
}

// --help and --version alone: the usage or bndtool's version on standard
// output, exit code 0, nothing read or written.
#ifdef BNDTOOL_EXE
TEST(BndpixHelpAndVersion, PrintAndEndWithoutAnArchive) {
  fixture::TempDir tmp;
  const fixture::ToolRun tool = fixture::run_bndtool({"--version"}, tmp.path);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(tool.out, m, std::regex("bndtool (\\S+)\n"))) << tool.out;
  const BndpixRun version = run_bndpix_in(tmp.path, {"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "bndpix " + m[1].str() + "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(version.files.empty());

  const BndpixRun help = run_bndpix_in(tmp.path, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: bndpix", 0), 0u) << help.out;
  for (const char* form : {"bndpix D p", "--version", "FILE"}) EXPECT_NE(help.out.find(form), std::string::npos) << form;
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.files.empty());

  // Anything more, or other, is a drive named '-'.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help", "p"}, {"--version", "x"}, {"--Help"}, {"-v"}}) {
    SCOPED_TRACE(args[0]);
    const BndpixRun run = run_bndpix_in(tmp.path, args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "file open error![-:\\MJ.BND]\n");
  }
}
#endif  // BNDTOOL_EXE

#endif  // !_WIN32

}  // namespace
