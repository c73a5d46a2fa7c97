// What a user installs: the man pages (well-formed by two independent roff
// checkers, and documenting every option the programs' help shows),
// `cmake --install` of the build (programs, man pages, docs) and the Debian
// package that CPack makes of it, read back by dpkg-deb.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "support/fixtures.h"
#include "support/windows_skip.h"

namespace fs = std::filesystem;

namespace {

// The pages are checked in the source tree; the install test later compares the installed copies
// with these same files.
const fs::path man_dir = fs::path(BNDPIX_SOURCE_DIR) / "docs" / "man";

std::string text_of(const fs::path& p) {
  const fixture::Bytes b = fixture::read_file(p);
  return std::string(b.begin(), b.end());
}

// `command -v` is a shell builtin, so the exit code alone tells whether the program is on the
// PATH. The name goes into the command unquoted, so pass plain program names only.
bool have(const std::string& program) { return fixture::run_command("command -v " + program + " >/dev/null 2>&1") == 0; }

// The written form of a word in roff source: a hyphen is "\-".
std::string in_roff(const std::string& word) {
  std::string r;
  // Both branches are std::string because the conditional needs one type. For example, `--jobs`
  // becomes `\-\-jobs`.
  for (char c : word) r += c == '-' ? std::string("\\-") : std::string(1, c);
  return r;
}

TEST(ManPages, PassTheRoffCheckers) {
  SKIP_ON_WINDOWS("the checkers are Linux programs");
  const bool mandoc = have("mandoc"), man = have("man");
  // Skips only when both checkers are missing; with one installed, the test still runs that one.
  if (!mandoc && !man) GTEST_SKIP() << "neither mandoc nor man-db is installed";
  for (const char* page : {"bndpix.1", "bndtool.1"}) {
    SCOPED_TRACE(page);
    const std::string file = fixture::shell_quoted((man_dir / page).string());
    std::string said;
    if (mandoc) {
      // Everything from style hints up, which is stricter than warnings.
      EXPECT_EQ(fixture::run_command("mandoc -T lint -W style " + file + " 2>&1", &said), 0) << said;
      // Standard error is captured too, so a remark fails the test even if the checker exits with
      // 0.
      EXPECT_EQ(said, "");
    }
    if (man) {
      said.clear();
      // The order of the redirections matters: standard error is first sent to the captured
      // output, then the formatted page is dropped, which leaves only the warnings in `said`. The
      // other way round both would be lost. Fixed locale and width keep the result independent of
      // the caller's terminal.
      EXPECT_EQ(fixture::run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " + file + " 2>&1 >/dev/null", &said), 0)
          << said;
      EXPECT_EQ(said, "");
    }
  }
}

TEST(ManPages, NameTheirProgramAndSection) {
  for (const auto& [page, title] : {std::pair{"bndpix.1", "BNDPIX"}, std::pair{"bndtool.1", "BNDTOOL"}}) {
    SCOPED_TRACE(page);
    const std::string text = text_of(man_dir / page);
    std::smatch m;
    // The match holds iterators into `text`, so `text` must outlive `m`. It is an ASSERT because
    // the captures are read right after.
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\n\.TH (\S+) (\S+) )"))) << "no .TH line";
    EXPECT_EQ(m[1], title);
    EXPECT_EQ(m[2], "1");
    // For bndpix.1 the stem is `bndpix`, so the page must contain `.SH NAME`, a newline and then
    // `bndpix \- `.
    EXPECT_NE(text.find(std::string(".SH NAME\n") + fs::path(page).stem().string() + " \\- "), std::string::npos);
  }
}

#ifdef BNDTOOL_EXE
// Two regexes collect names from the help into sets, which drops repeats, and each name is then
// looked up in the page's roff source. The check goes from help to page only.
TEST(ManPages, BndtoolsPageHasEveryCommandAndOptionOfItsHelp) {
  std::string help;
  ASSERT_EQ(fixture::run_command(fixture::shell_quoted(BNDTOOL_EXE) + " --help", &help), 0);
  const std::string page = text_of(man_dir / "bndtool.1");
  // Commands: the usage lines, "bndtool COMMAND ...".
  std::set<std::string> commands, options;
  // Matches `bndtool` only after `Usage:` or at the start of an indented line, so a mention inside
  // a sentence adds no command. `bndtool --help` adds none either, as a command must start with a
  // lower-case letter.
  const std::regex usage(R"((?:Usage:|\n) +bndtool ([a-z]+))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), usage); it != std::sregex_iterator(); ++it) commands.insert((*it)[1]);
  // Options: every -x and --word that the help mentions.
  const std::regex option(R"((?:^|[\s,\[|])(--?[a-z][a-z-]*))");
  // The character before the dash must be a space, comma, bracket or bar, so `[--force]` yields
  // `--force` while a hyphen inside a word yields nothing.
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) options.insert((*it)[1]);
  // Without these lower bounds, a help layout that the regexes no longer match would leave the
  // sets empty and the loops below would pass without checking anything.
  EXPECT_GE(commands.size(), 3u) << help;
  EXPECT_GE(options.size(), 6u) << help;
  for (const std::string& c : commands) {
    // The newline ends the name, so a longer command with the same beginning does not count.
    EXPECT_NE(page.find(".B bndtool " + c + "\n"), std::string::npos) << c << " is not in the synopsis";
    EXPECT_NE(page.find(".B " + c + "\n"), std::string::npos) << c << " is not described";
  }
  for (const std::string& o : options) EXPECT_NE(page.find(in_roff(o)), std::string::npos) << o << " is not documented";
}
#endif

// ---------------------------------------------------------------------------
// cmake --install and the Debian package

TEST(Install, PutsTheProgramsManPagesAndDocsUnderThePrefix) {
  SKIP_ON_WINDOWS("cmake --install runs on the build machine");
  fixture::TempDir prefix;
  std::string said;
  ASSERT_EQ(fixture::run_command(fixture::shell_quoted(BNDPIX_CMAKE_COMMAND) + " --install " +
                                     fixture::shell_quoted(BNDPIX_BINARY_DIR) + " --prefix " +
                                     fixture::shell_quoted(prefix.path.string()) + " 2>&1",
                                 &said),
            0)
      << said;
  std::set<std::string> installed;
  for (const auto& e : fs::recursive_directory_iterator(prefix.path))
    if (e.is_regular_file()) installed.insert(fs::relative(e.path(), prefix.path).generic_string());
  std::set<std::string> expected = {"bin/bndpix",
                                    "share/man/man1/bndpix.1",
                                    "share/man/man1/bndtool.1",
                                    "share/doc/bndpix/README.md",
                                    "share/doc/bndpix/performance.md",
                                    "share/doc/bndpix/robustness.md"};
#ifdef BNDTOOL_EXE
  // Only the program depends on the build; its man page is expected either way.
  expected.insert("bin/bndtool");
#endif
  // Set equality fails on a surplus file as well as on a missing one, so a new install rule needs
  // an entry above.
  EXPECT_EQ(installed, expected);
  for (const char* page : {"bndpix.1", "bndtool.1"})
    EXPECT_EQ(fixture::read_file(prefix.path / "share/man/man1" / page), fixture::read_file(man_dir / page)) << page;

  // The installed programs run from there: bndpix writes beside itself, into bin/.
  const fs::path bin = prefix.path / "bin";
  // On Linux this is one file name containing a colon and a backslash, not a path. The archive
  // holds a single 1x1 picture.
  fixture::write_file(prefix.path / "q:\\MJ.BND",
                      fixture::archive({{"ONE", fixture::n2_literals(fixture::tim16(1, 1, {0x7FFF}))}}));
  // The working folder holds the archive while the program lies in bin/, so the picture's place
  // shows which of the two decides the output folder. Empty standard input keeps a prompt from
  // blocking the test.
  EXPECT_EQ(fixture::run_command("cd " + fixture::shell_quoted(prefix.path.string()) + " && bin/bndpix q </dev/null 2>/dev/null"), 0);
  EXPECT_TRUE(fs::is_regular_file(bin / "ONE00.BMP"));
#ifdef BNDTOOL_EXE
  std::string version;
  EXPECT_EQ(fixture::run_command(fixture::shell_quoted((bin / "bndtool").string()) + " --version", &version), 0);
  EXPECT_EQ(version, "bndtool " BNDPIX_VERSION "\n");
#endif
}

TEST(Install, DebianPackageHoldsTheInstalledFiles) {
  SKIP_ON_WINDOWS("cpack and dpkg-deb run on the build machine");
  if (!have("dpkg-deb")) GTEST_SKIP() << "no dpkg-deb: not a Debian system";
  fixture::TempDir out;
  std::string said;
  ASSERT_EQ(fixture::run_command(fixture::shell_quoted(BNDPIX_CPACK_COMMAND) + " -G DEB -B " + fixture::shell_quoted(out.path.string()) +
                                     " --config " + fixture::shell_quoted(std::string(BNDPIX_BINARY_DIR) + "/CPackConfig.cmake") +
                                     " 2>&1",
                                 &said),
            0)
      << said;
  fs::path deb;
  // Only the top level is searched, as CPack also leaves its staging folder under the -B folder.
  for (const auto& e : fs::directory_iterator(out.path))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << said;
  // `rfind` from position 0 tests for a prefix; the architecture that follows is left open.
  EXPECT_EQ(deb.filename().string().rfind("bndpix_" BNDPIX_VERSION "_", 0), 0u) << deb;

  std::string fields;
  ASSERT_EQ(fixture::run_command("dpkg-deb -f " + fixture::shell_quoted(deb.string()) + " Package Version Depends", &fields), 0);
  EXPECT_NE(fields.find("Package: bndpix\n"), std::string::npos) << fields;
  // The closing newline pins the whole value, so a longer version with the same beginning does not
  // match.
  EXPECT_NE(fields.find("Version: " BNDPIX_VERSION "\n"), std::string::npos) << fields;
  EXPECT_NE(fields.find("libc6"), std::string::npos) << "the dependencies come from dpkg-shlibdeps: " << fields;

  std::string listing;
  ASSERT_EQ(fixture::run_command("dpkg-deb -c " + fixture::shell_quoted(deb.string()), &listing), 0);
  std::vector<std::string> wanted = {"./usr/bin/bndpix", "./usr/share/man/man1/bndpix.1", "./usr/share/man/man1/bndtool.1",
                                     "./usr/share/doc/bndpix/README.md"};
#ifdef BNDTOOL_EXE
  wanted.push_back("./usr/bin/bndtool");
#endif
  // The path ends its line in the listing, so the space and newline around it demand the full
  // path.
  for (const std::string& path : wanted) EXPECT_NE(listing.find(" " + path + "\n"), std::string::npos) << path << "\n" << listing;
  // The loop above only asks for presence, so surplus test library files need this check of their
  // own.
  EXPECT_EQ(listing.find("gtest"), std::string::npos) << "only our own files";
}

}  // namespace
