// bndtool pack end to end with one job and with several: the sample's
// pictures packed into the very archive make_sample made, the same console
// and exit code for every job count, success or failure (a missing picture,
// a bad manifest, a missing folder, a full disk), and the progress bar on a
// terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

#if defined(BNDTOOL_EXE) && defined(MAKE_SAMPLE_EXE)

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

// The job options of the runs compared: one job, a few, more than the
// sample has pictures, and the default.
const std::vector<std::vector<std::string>> job_options = {{"-j", "1"}, {"-j", "3"}, {"--jobs", "40"}, {}};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string text_of(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s.empty() ? "(default jobs)" : s;
}

// make_sample's pictures, manifest and archive, made once for the suite.
class BndtoolPackJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sample_ = std::make_unique<fixture::TempDir>();
    const std::string command = fixture::shell_quoted(MAKE_SAMPLE_EXE) + " " +
                                fixture::shell_quoted(sample_->path.string()) + " >/dev/null 2>&1";
    ASSERT_EQ(fixture::run_command(command), 0);
  }
  static void TearDownTestSuite() { sample_.reset(); }

  // A folder of the test's own with a copy of the sample's pictures.
  void SetUp() override {
    ASSERT_TRUE(sample_ && fs::exists(sample_->path / "MJ.BND"));
    fs::copy(sample_->path / "pictures", work_.path / "pictures");
  }

  Bytes sample_archive() const { return fixture::read_file(sample_->path / "MJ.BND"); }

  std::string manifest_text() const {
    const Bytes b = fixture::read_file(work_.path / "pictures" / "manifest.txt");
    return std::string(b.begin(), b.end());
  }

  void write_manifest(const std::string& name, const std::string& text) const {
    fixture::write_file(work_.path / "pictures" / name, Bytes(text.begin(), text.end()));
  }

  static std::unique_ptr<fixture::TempDir> sample_;
  fixture::TempDir work_;
};

std::unique_ptr<fixture::TempDir> BndtoolPackJobs::sample_;

TEST_F(BndtoolPackJobs, SampleArchiveIsTheSameForEveryJobCount) {
  for (const auto& jobs : job_options) {
    SCOPED_TRACE(text_of(jobs));
    const fixture::ToolRun run =
        fixture::run_tool(BNDTOOL_EXE, with({"pack", "pictures/manifest.txt", "-o", "OUT.BND"}, jobs), work_.path);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "archive written to 'OUT.BND'\n");
    EXPECT_EQ(run.err, "") << "no progress bar where standard error is no terminal";
    EXPECT_EQ(fixture::read_file(work_.path / "OUT.BND"), sample_archive());
    fs::remove(work_.path / "OUT.BND");
  }
}

TEST_F(BndtoolPackJobs, FailuresAreTheSameForEveryJobCountAndLeaveNoArchive) {
  // Lines 3 to 15 of the manifest are its 13 entries.
  const std::string manifest = manifest_text();
  const std::size_t fifth = manifest.find("GJ05A ");
  ASSERT_NE(fifth, std::string::npos);
  write_manifest("gone.txt", manifest.substr(0, fifth) + "GONE stream NOPE.BMP\n" + manifest.substr(fifth));
  write_manifest("bad.txt", manifest + "LAST strem TITLE.BMP\n");
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string shell_prefix, err_starts;
    std::string phrase = {};  // where the start cannot be told in advance
  };
  const Case cases[] = {
      {"a missing picture", {"pack", "pictures/gone.txt", "-o", "OUT.BND"}, "",
       "bndtool: pictures/gone.txt:7: NOPE.BMP: cannot read the file: " + std::string(std::strerror(ENOENT)) + "\n"},
      {"an unknown form", {"pack", "pictures/bad.txt", "-o", "OUT.BND"}, "",
       "bndtool: pictures/bad.txt:16: unknown form 'strem'\n"},
      {"a missing folder", {"pack", "pictures/manifest.txt", "-o", "none/OUT.BND"}, "",
       "bndtool: none/OUT.BND: cannot create the file: " + std::string(std::strerror(ENOENT)) + "\n"},
      // A file size limit (its signal ignored) far below the archive's size.
      {"a full disk", {"pack", "pictures/manifest.txt", "-o", "OUT.BND"}, "trap '' XFSZ && ulimit -f 64 &&",
       "bndtool: ", "cannot write the file: " + std::string(std::strerror(EFBIG))},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (!c.shell_prefix.empty()) {
      std::printf("(case left out on Windows: needs the shell's ulimit) %s\n", c.what.c_str());
      continue;
    }
#endif
    fixture::ToolRun first;
    for (const auto& jobs : job_options) {
      SCOPED_TRACE(c.what + ", " + text_of(jobs));
      // An earlier archive, which --force allows to be replaced, and which a failure keeps.
      fixture::write_file(work_.path / "OUT.BND", Bytes{'o', 'l', 'd'});
      std::vector<std::string> args = with(c.args, jobs);
      args.push_back("--force");
      const fixture::ToolRun run = fixture::run_tool(BNDTOOL_EXE, args, work_.path, c.shell_prefix);
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.rfind(c.err_starts, 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.phrase), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      if (jobs == job_options.front()) {
        first = run;
      } else {
        EXPECT_EQ(run.err, first.err);
      }
      EXPECT_EQ(fixture::read_file(work_.path / "OUT.BND"), (Bytes{'o', 'l', 'd'})) << "an earlier archive is kept";
      EXPECT_FALSE(fs::exists(work_.path / "OUT.BND.part"));
    }
  }
}

TEST_F(BndtoolPackJobs, ProgressBarOnATerminal) {
  SKIP_ON_WINDOWS("the terminal is a pseudo-terminal of Python's, a Linux program");
  for (const auto& jobs : job_options) {
    SCOPED_TRACE(text_of(jobs));
    std::string seen;
    EXPECT_EQ(fixture::run_at_terminal(BNDTOOL_EXE, with({"pack", "pictures/manifest.txt", "-o", "OUT.BND", "--force"}, jobs),
                                       work_.path, seen),
              0)
        << seen;
    // Drawn from the first entry on, in manifest order, and ended full
    // before the summary.
    const std::size_t start = seen.find("\r[------------------------]   0%    0/13  TITLE   ");
    const std::size_t middle = seen.find("]  46%    6/13  GJ01D   ");
    const std::size_t end = seen.find("\r[########################] 100%   13/13          \r\narchive written to 'OUT.BND'");
    EXPECT_NE(start, std::string::npos) << seen;
    EXPECT_NE(end, std::string::npos) << seen;
    EXPECT_TRUE(start < middle && middle < end) << seen;
    EXPECT_EQ(fixture::read_file(work_.path / "OUT.BND"), sample_archive());
  }

  // A failure wipes the bar's line before its message.
  write_manifest("gone.txt", manifest_text() + "GONE stream NOPE.BMP\n");
  std::string seen;
  EXPECT_EQ(fixture::run_at_terminal(BNDTOOL_EXE, {"pack", "pictures/gone.txt", "-o", "OUT.BND", "-j", "4", "--force"},
                                     work_.path, seen),
            1);
  const std::string wipe = "\r" + std::string(50, ' ') + "\r";
  EXPECT_NE(seen.find("13/14  GONE    " + wipe + "bndtool: pictures/gone.txt:16: NOPE.BMP: cannot read the file: " + std::strerror(ENOENT) + "\r\n"),
            std::string::npos)
      << seen;
}

}  // namespace

#endif  // BNDTOOL_EXE && MAKE_SAMPLE_EXE

TEST_F(BndtoolPackJobs, AnExistingArchiveIsReplacedOnlyWithForce) {
  fixture::write_file(work_.path / "OUT.BND", Bytes{'o', 'l', 'd'});
  const fixture::ToolRun refused = fixture::run_tool(BNDTOOL_EXE, {"pack", "pictures/manifest.txt", "-o", "OUT.BND"}, work_.path);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "bndtool: 'OUT.BND' exists; use --force to replace it\n");
  EXPECT_EQ(fixture::read_file(work_.path / "OUT.BND"), (Bytes{'o', 'l', 'd'}));
  const fixture::ToolRun forced =
      fixture::run_tool(BNDTOOL_EXE, {"pack", "pictures/manifest.txt", "-o", "OUT.BND", "--force", "-q"}, work_.path);
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(forced.out + forced.err, "");  // -q: nothing but errors
  EXPECT_EQ(fixture::read_file(work_.path / "OUT.BND"), sample_archive());
}
