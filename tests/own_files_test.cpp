// The tool's own files under hostile conditions: temporary names, runs
// interrupted at chosen points (BNDPIX_TEST_STOP_AT), the leftovers of a
// run killed outright, two runs in one folder, inputs that are no files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "files/folder_lock.h"
#include "files/input_file.h"
#include "files/names.h"
#include "files/temporary.h"
#include "platform/system.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

std::string own_temporary_name(unsigned long pid, unsigned long count) {
  return ".bndpix-" + host_in_names() + "-" + std::to_string(pid) + "-" + std::to_string(count) + ".tmp";
}

}  // namespace

TEST(TemporaryNames, CarryTheHostAndProcessAndPassOverNamesTaken) {
  fixture::TempDir dir;
  const std::string beside = (dir.path / "X00.BMP").string();
  std::string first;
  std::FILE* f = create_temporary_beside(beside, first);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(fs::path(first).parent_path(), dir.path);
  std::string host;
  unsigned long pid = 0;
  ASSERT_TRUE(parse_temporary_name(fs::path(first).filename().string(), host, pid));
  EXPECT_EQ(host, host_in_names());
  EXPECT_EQ(pid, process_id());
  EXPECT_LE(host.size(), 32u);
  EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"),
            std::string::npos);

  // The next two names of the count are taken (a file, a dangling link):
  // the third is created, and nothing planted is touched.
  const std::string name = fs::path(first).filename().string();
  const unsigned long count = std::stoul(name.substr(name.rfind('-') + 1));
  fixture::write_file(dir.path / own_temporary_name(pid, count + 1), {1, 2, 3});
#ifndef _WIN32
  fs::create_symlink(dir.path / "nowhere", dir.path / own_temporary_name(pid, count + 2));
#else
  fixture::write_file(dir.path / own_temporary_name(pid, count + 2), {4});
#endif
  std::string third;
  f = create_temporary_beside(beside, third);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(fs::path(third).filename().string(), own_temporary_name(pid, count + 3));
  EXPECT_EQ(fixture::read_file(dir.path / own_temporary_name(pid, count + 1)), (Bytes{1, 2, 3}));
  drop_unfinished(first);
  drop_unfinished(third);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(third));
}

TEST(TemporaryNames, ParseOnlyTheirOwnPattern) {
  struct Case {
    const char* name;
    bool parsed;
    const char* host;
    unsigned long pid;
  };
  const Case cases[] = {
      {".bndpix-box-12-0.tmp", true, "box", 12},
      {".bndpix-my-box-7-31.tmp", true, "my-box", 7},  // '-' in the host: the last two fields are the numbers
      {".bndpix-box-12-.tmp", false, "", 0},
      {".bndpix--12-3.tmp", false, "", 0},
      {".bndpix-box-x-3.tmp", false, "", 0},
      {".bndpix-box-12-3.tmp~", false, "", 0},
      {"X00.BMP.~12-3", false, "", 0},
      {".bndpix-12345678901-3.tmp", false, "", 0},
      {".bndpix.lock", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host;
    unsigned long pid = 0;
    EXPECT_EQ(parse_temporary_name(c.name, host, pid), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(pid, c.pid);
    }
  }
}

namespace {

// Every regular file under `dir` but those named `left_out`, by its path
// relative to `dir`.
std::map<std::string, Bytes> tree_of(const fs::path& dir, const std::string& left_out = "") {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != left_out)
      files[fs::relative(e.path(), dir).generic_string()] = fixture::read_file(e.path());
  return files;
}

bool temporary_or_lock(const std::string& relative) {
  const std::string name = fs::path(relative).filename().string();
  std::string host;
  unsigned long pid = 0;
  return name == folder_lock_name || parse_temporary_name(name, host, pid) || name.find(".tmp") != std::string::npos;
}

// The commands that write into "out", each run to its end into
// "reference" too, and the points where a run of them is stopped.
struct Command {
  const char* name;
  std::vector<std::string> args;  // written into "out"
};

std::vector<Command> writing_commands() {
  const std::string sample = BNDPIX_RUN_ARCHIVE;
  return {
      {"extract", {"extract", sample, "-o", "out", "-j", "1"}},
      {"extract -j 4", {"extract", sample, "-o", "out", "-j", "4"}},
      {"extract --format png -j 3", {"extract", sample, "-o", "out", "--format", "png", "-j", "3"}},
      {"unpack", {"unpack", sample, "-o", "out", "-q"}},
      {"gallery", {"gallery", sample, "-o", "out", "-j", "4"}},
  };
}

// The files of `command` run to its end in `dir`/reference.
std::map<std::string, Bytes> whole_run(const Command& command, const fs::path& dir) {
  const fs::path reference = dir / "reference";
  fs::remove_all(reference);
  std::vector<std::string> whole = command.args;
  whole[3] = "reference";
  const fixture::ToolRun full = fixture::run_bndtool(whole, dir);
  EXPECT_EQ(full.code, 0) << command.name << full.err;
  return tree_of(reference);
}

// Prepares `dir`/out for a run stopped at `at` and returns its arguments:
// final-rename needs a temporary renamed onto a name, so with one job that
// is a picture replacing one of a run before.
std::vector<std::string> stopped_run_args(const Command& command, const fs::path& dir, const std::string& at) {
  const fs::path out = dir / "out";
  fs::remove_all(out);
  std::vector<std::string> args = command.args;
  if (at == "final-rename") {
    fs::copy(dir / "reference", out);
    args.push_back("--force");
  }
  return args;
}

// How many files a run has finished when it reaches the point `at` (none
// counted at final-rename, where the files of a run before stand).
std::size_t finished_at(const std::string& at) {
  if (at == "final-rename") return 0;
  return at == "first-picture" ? 1 : std::stoul(at.substr(12));
}

// What an interrupted run leaves in `out`: no temporary file and no lock,
// only files of the run, each whole, at least `at_least` of them.
void expect_only_finished_files(const fs::path& out, const std::map<std::string, Bytes>& expected,
                                std::size_t at_least) {
  const std::map<std::string, Bytes> left = tree_of(out);
  for (const auto& [name, bytes] : left) {
    EXPECT_FALSE(temporary_or_lock(name)) << name;
    const auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << "not of the run: " << name;
    } else {
      EXPECT_TRUE(bytes == it->second) << "not whole: " << name;
    }
  }
  EXPECT_GE(left.size(), at_least);
}

}  // namespace

#ifndef _WIN32
namespace {

// The id of a process that has ended and been waited for.
pid_t gone_process() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// Starts `exe` with `args` in `cwd` with the environment variables `env`
// added, standard input and output at /dev/null.
pid_t start(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

}  // namespace
#endif

TEST(Leftovers, OnlyThoseOfAGoneProcessOfThisHostAreRemoved) {
  SKIP_ON_WINDOWS("plants files of processes by fork");
#ifndef _WIN32
  fixture::TempDir dir;
  const fs::path out = dir.path / "out";
  fs::create_directories(out);
  const unsigned long dead = static_cast<unsigned long>(gone_process());
  const unsigned long live = static_cast<unsigned long>(getpid());
  const std::string removed = own_temporary_name(dead, 4);
  const std::vector<std::string> kept = {
      own_temporary_name(live, 5),                                 // a running process's
      ".bndpix-another-host-" + std::to_string(dead) + "-6.tmp",  // another machine's
      ".bndpix-" + host_in_names() + "-" + std::to_string(dead) + ".tmp",  // not of the pattern
      "NOTES.TXT",
  };
  fixture::write_file(out / removed, {9});
  for (const std::string& k : kept) fixture::write_file(out / k, {7});
  const std::string linked = own_temporary_name(dead, 8);  // a link of the pattern: not a file a run made
  fs::create_symlink("NOTES.TXT", out / linked);

  const fixture::ToolRun run = fixture::run_bndtool({"extract", BNDPIX_SAMPLE_ARCHIVE, "-o", "out"}, dir.path);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_FALSE(fs::exists(out / removed));
  for (const std::string& k : kept) EXPECT_EQ(fixture::read_file(out / k), Bytes{7}) << k;
  EXPECT_TRUE(fs::is_symlink(out / linked));
  EXPECT_FALSE(fs::exists(out / folder_lock_name));
#endif
}

// Each run stopped at a point of its own by a signal it sends itself: the
// folder then holds no temporary file and no lock, every file there is
// whole (the bytes of an uninterrupted run), and the run died by that
// signal (the shell's 128 + N). On Windows the point calls the console
// handler on the run's own thread, as Ctrl-C and Ctrl-Break would on one
// of the system's, and the run ends with Ctrl-C's exit code.
TEST(Interrupts, LeaveOnlyFinishedFilesAndEndByTheSignal) {
  if (!fs::exists(BNDPIX_RUN_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build reads a native build's)";
  fixture::TempDir dir;
  struct Stop {
    const char* at;
    const char* signal;
    int code;
  };
#ifdef _WIN32
  constexpr int int_code = static_cast<int>(CONTROL_C_EXIT), term_code = static_cast<int>(CONTROL_C_EXIT);
#else
  constexpr int int_code = 128 + SIGINT, term_code = 128 + SIGTERM;
#endif
  const Stop stops[] = {
      {"first-picture", "INT", int_code},
      {"nth-picture:3", "TERM", term_code},
      {"nth-picture:9", "INT", int_code},
      {"final-rename", "TERM", term_code},
  };
  for (const Command& command : writing_commands()) {
    const std::map<std::string, Bytes> expected = whole_run(command, dir.path);
    ASSERT_FALSE(expected.empty()) << command.name;
    for (const Stop& stop : stops) {
      SCOPED_TRACE(std::string(command.name) + " at " + stop.at + " by SIG" + stop.signal);
      const std::vector<std::string> args = stopped_run_args(command, dir.path, stop.at);
      const fixture::ToolRun run = fixture::run_tool(
          BNDTOOL_EXE, args, dir.path,
          std::string("BNDPIX_TEST_STOP_AT=") + stop.at + " BNDPIX_TEST_STOP_SIGNAL=" + stop.signal);
      EXPECT_EQ(run.code, stop.code) << run.err;
      EXPECT_NE(run.err.find("bndtool: interrupted; the files not finished are removed\n"), std::string::npos)
          << run.err;
      // Not before the point it was told.
      expect_only_finished_files(dir.path / "out", expected, finished_at(stop.at));
    }
  }
}

#ifdef _WIN32
// A real Ctrl-C on the console while the run is held at a point of its
// own (BNDPIX_TEST_STOP_SIGNAL=HOLD: it cannot end by itself): the
// system's thread runs the console handler, which leaves what a signal on
// POSIX leaves, says so in one line and ends the run with Ctrl-C's exit
// code. The event goes to every process of this test's own console (group
// 0): Wine delivers no Ctrl-Break at all, nor a Ctrl-C to a process group
// of its own, which Windows has such a group ignore.
TEST(ConsoleEvents, CtrlCLeavesOnlyFinishedFilesAndNoLock) {
  if (!fs::exists(BNDPIX_RUN_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build reads a native build's)";
  ASSERT_TRUE(fixture::own_console()) << GetLastError();
  fixture::TempDir dir;
  const fs::path out = dir.path / "out";
  for (const Command& command : writing_commands()) {
    const std::map<std::string, Bytes> expected = whole_run(command, dir.path);
    ASSERT_FALSE(expected.empty()) << command.name;
    for (const std::string at : {"first-picture", "nth-picture:3", "final-rename"}) {
      SCOPED_TRACE(std::string(command.name) + " at " + at);
      const std::vector<std::string> args = stopped_run_args(command, dir.path, at);
      fixture::BackgroundRun run(BNDTOOL_EXE, args, dir.path,
                                 {{"BNDPIX_TEST_STOP_AT", at}, {"BNDPIX_TEST_STOP_SIGNAL", "HOLD"}});
      ASSERT_TRUE(run.started());
      // At the point: as many files of their whole size as the run
      // finished before it, or at the rename, the temporary file it is
      // about to put in place. (Sizes only: a reader's handle would stand
      // in the way of the run's renames. And such a file may still be
      // unfinished, written under its own name, and go with the interrupt,
      // so the files left are not counted.)
      ASSERT_TRUE(run.wait_until([&] {
        std::size_t whole = 0, temporaries = 0;
        std::error_code ec;
        for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
          const std::string name = it->path().filename().string();
          if (name == folder_lock_name) continue;
          if (temporary_or_lock(name)) {
            ++temporaries;
          } else {
            const auto e = expected.find(name);
            whole += e != expected.end() && it->is_regular_file(ec) && it->file_size(ec) == e->second.size();
          }
        }
        return fs::exists(out / folder_lock_name, ec) && whole >= finished_at(at) &&
               (at != "final-rename" || temporaries > 0);
      }));
      unsigned long error = 0;
      EXPECT_TRUE(fixture::send_ctrl_c(error)) << "GenerateConsoleCtrlEvent: error " << error;
      const fixture::ToolRun ended = run.finish();
      EXPECT_EQ(ended.code, static_cast<int>(CONTROL_C_EXIT)) << ended.err;
      EXPECT_EQ(ended.err, "bndtool: interrupted; the files not finished are removed\n");
      expect_only_finished_files(out, expected, 0);
    }
  }
}
#endif

TEST(Interrupts, ClassicBndpixLeavesNothingHalfAndNoLock) {
  SKIP_ON_WINDOWS("signals");
#ifndef _WIN32
  fixture::TempDir dir;
  // The pictures beside the executable, of a whole run and of one
  // interrupted after its second picture.
  std::map<std::string, Bytes> pictures[2];
  for (int interrupted = 0; interrupted < 2; ++interrupted) {
    const fs::path run_dir = dir.path / std::to_string(interrupted);
    const fs::path bin = run_dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(BNDPIX_EXE, bin / "bndpix");
    fs::copy_file(BNDPIX_SAMPLE_ARCHIVE, run_dir / "q:\\MJ.BND");
    const fixture::ToolRun run = fixture::run_tool((bin / "bndpix").string(), {"q"}, run_dir,
                                                   interrupted ? "BNDPIX_TEST_STOP_AT=nth-picture:2" : "");
    EXPECT_EQ(run.code, interrupted ? 130 : 0);
    if (interrupted) {
      EXPECT_EQ(run.err, "bndpix: interrupted; the files not finished are removed\n");
    }
    fs::remove(bin / "bndpix");
    pictures[interrupted] = tree_of(bin);
  }
  EXPECT_EQ(pictures[0].count(folder_lock_name), 0u);
  EXPECT_GE(pictures[1].size(), 2u);
  for (const auto& [name, bytes] : pictures[1]) {
    const auto it = pictures[0].find(name);
    EXPECT_TRUE(it != pictures[0].end() && it->second == bytes) << name;
  }
#endif
}

TEST(FolderLocks, ASecondRunIsRefusedAndWritesNothing) {
  if (!fs::exists(BNDPIX_RUN_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build reads a native build's)";
  fixture::TempDir dir;
  // The first run stops itself after its first picture, the lock held.
  const std::vector<std::string> args = {"extract", BNDPIX_RUN_ARCHIVE, "-o", "out", "-j", "2"};
#ifdef _WIN32
  fixture::BackgroundRun first_run(BNDTOOL_EXE, args, dir.path,
                                   {{"BNDPIX_TEST_STOP_AT", "first-picture"}, {"BNDPIX_TEST_STOP_SIGNAL", "STOP"}});
  ASSERT_TRUE(first_run.wait_until_stopped(dir.path / "out" / folder_lock_name));
  const unsigned long first = first_run.pid();
#else
  const pid_t first =
      start(BNDTOOL_EXE, args, dir.path, {"BNDPIX_TEST_STOP_AT=first-picture", "BNDPIX_TEST_STOP_SIGNAL=STOP"});
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(status));
#endif
#ifdef _WIN32
  // The lock file, held for deletion on close, opens only for readers that
  // share its deletion: its bytes are left out of the trees compared.
  const std::string unread = folder_lock_name;
#else
  const std::string unread;
#endif
  const std::map<std::string, Bytes> before = tree_of(dir.path / "out", unread);
  EXPECT_TRUE(fs::exists(dir.path / "out" / folder_lock_name));

  const std::string refusal = "bndtool: 'out' is in use by another run (process " + std::to_string(first) + " on " +
                              host_in_names() + ")\n";
  for (const std::vector<std::string>& second :
       {std::vector<std::string>{"extract", BNDPIX_RUN_ARCHIVE, "-o", "out", "--force"},
        std::vector<std::string>{"unpack", BNDPIX_RUN_ARCHIVE, "-o", "out", "--force"},
        std::vector<std::string>{"gallery", BNDPIX_RUN_ARCHIVE, "-o", "out", "--force"}}) {
    SCOPED_TRACE(second[0]);
    const fixture::ToolRun run = fixture::run_bndtool(second, dir.path);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, refusal);
    EXPECT_TRUE(tree_of(dir.path / "out", unread) == before);
  }

#ifdef _WIN32
  ASSERT_TRUE(first_run.resume());
  EXPECT_EQ(first_run.finish().code, 0);
#else
  kill(first, SIGCONT);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
  EXPECT_FALSE(fs::exists(dir.path / "out" / folder_lock_name));
  EXPECT_EQ(tree_of(dir.path / "out").size(), 15u);
}

#ifdef _WIN32
// A run ended outright (TerminateProcess, BNDPIX_TEST_STOP_SIGNAL=KILL)
// leaves no lock: the system closes its handle, and the file held for
// deletion on close goes with it. A temporary file it left (planted here
// under its process id) is the next run's to remove; a running process's
// is not.
TEST(FolderLocks, AKilledRunLeavesNoLockAndTheNextRunRemovesItsLeftovers) {
  if (!fs::exists(BNDPIX_RUN_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build reads a native build's)";
  fixture::TempDir dir;
  const std::vector<std::string> args = {"extract", BNDPIX_RUN_ARCHIVE, "-o", "out", "-j", "4", "--force"};
  fixture::BackgroundRun killed(BNDTOOL_EXE, args, dir.path,
                                {{"BNDPIX_TEST_STOP_AT", "nth-picture:3"}, {"BNDPIX_TEST_STOP_SIGNAL", "KILL"}});
  ASSERT_TRUE(killed.started());
  const unsigned long gone = killed.pid();
  EXPECT_EQ(killed.finish().code, 1);
  EXPECT_FALSE(fs::exists(dir.path / "out" / folder_lock_name));
  EXPECT_GE(tree_of(dir.path / "out").size(), 3u);

  const std::string left = own_temporary_name(gone, 40), running = own_temporary_name(process_id(), 41);
  fixture::write_file(dir.path / "out" / left, {9});
  fixture::write_file(dir.path / "out" / running, {7});
  const fixture::ToolRun next = fixture::run_bndtool(args, dir.path);
  EXPECT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(fixture::read_file(dir.path / "out" / running), Bytes{7});
  // Neither the planted one nor any the run itself left.
  for (const auto& [name, bytes] : tree_of(dir.path / "out")) {
    std::string host;
    unsigned long pid = 0;
    EXPECT_FALSE(parse_temporary_name(name, host, pid) && pid == gone) << name;
  }
  EXPECT_FALSE(fs::exists(dir.path / "out" / folder_lock_name));
}
#endif

// Without --force, a file that appears at a picture's name while the run
// goes on (the run checked the names before it began) is not replaced, for
// every job count; with --force it is.
TEST(FolderLocks, ANameThatAppearsDuringTheRunIsReplacedOnlyWithForce) {
  SKIP_ON_WINDOWS("stops a process by a signal");
#ifndef _WIN32
  const Bytes mine = {'m', 'i', 'n', 'e'};
  for (const char* jobs : {"1", "4"}) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string("-j ") + jobs + (force ? " --force" : ""));
      fixture::TempDir dir;
      std::vector<std::string> args = {"extract", BNDPIX_SAMPLE_ARCHIVE, "-o", "out", "-q", "-j", jobs};
      if (force) args.push_back("--force");
      const pid_t run = start(BNDTOOL_EXE, args, dir.path,
                              {"BNDPIX_TEST_STOP_AT=first-picture", "BNDPIX_TEST_STOP_SIGNAL=STOP"});
      int status = 0;
      ASSERT_EQ(waitpid(run, &status, WUNTRACED), run);
      ASSERT_TRUE(WIFSTOPPED(status));
      fixture::write_file(dir.path / "out" / "ICONS04.BMP", mine);  // a picture near the end
      kill(run, SIGCONT);
      ASSERT_EQ(waitpid(run, &status, 0), run);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), force ? 0 : 1);
      EXPECT_EQ(fixture::read_file(dir.path / "out" / "ICONS04.BMP") == mine, !force);
    }
  }
#endif
}

// Two injects into one image at once: the second is refused while the
// first holds the folder (it stops itself before its rename), and the
// first then finishes with the image whole.
TEST(FolderLocks, TwoInjectsIntoOneImageRunOneAtATime) {
  SKIP_ON_WINDOWS("stops a process by a signal");
#ifndef _WIN32
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir dir;
  fixture::write_file(dir.path / "game.iso", disc::sample_volume(dir.path));
  fs::copy_file(BNDPIX_SAMPLE_ARCHIVE, dir.path / "NEW.BND");
  const std::vector<std::string> args = {"inject", "NEW.BND", "--into", "game.iso", "--in-place"};
  const pid_t first =
      start(BNDTOOL_EXE, args, dir.path, {"BNDPIX_TEST_STOP_AT=final-rename", "BNDPIX_TEST_STOP_SIGNAL=STOP"});
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(status));
  const fixture::ToolRun second = fixture::run_bndtool(args, dir.path);
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("is in use by another run (process " + std::to_string(first) + " on "), std::string::npos)
      << second.err;
  kill(first, SIGCONT);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(dir.path / folder_lock_name));
#endif
}

TEST(FolderLocks, ALockFileLeftByAKilledRunIsTakenOver) {
  fixture::TempDir dir;
  // What a run killed outright leaves: the file, with no lock on it.
  fixture::write_file(dir.path / folder_lock_name, {'x', ' ', '1', '\n'});
  FolderLock lock;
  std::string note;
  EXPECT_TRUE(lock.take(dir.path.string(), note).ok());
  EXPECT_EQ(note, "");
#ifndef _WIN32
  // (On Windows the file held for deletion on close opens only for readers
  // that share its deletion, as the lock's own reader does.)
  const Bytes held = fixture::read_file(dir.path / folder_lock_name);
  EXPECT_EQ(std::string(held.begin(), held.end()), host_in_names() + " " + std::to_string(process_id()) + "\n");
#endif
  // Taken: a second lock of the folder is refused, naming this process.
  FolderLock second;
  const Outcome refused = second.take(dir.path.string(), note);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.message.find(" is in use by another run (process " + std::to_string(process_id()) + " on " +
                                 host_in_names() + ")"),
            std::string::npos)
      << refused.message;
  lock.release();
  EXPECT_FALSE(fs::exists(dir.path / folder_lock_name));
}

TEST(MovesToNewNames, ByLinkNeverReplaceAName) {
  SKIP_ON_WINDOWS("links");
#ifndef _WIN32
  fixture::TempDir dir;
  const fs::path from = dir.path / "from", to = dir.path / "to";
  fixture::write_file(from, {1});
  ASSERT_TRUE(move_by_link(from.string(), to.string()));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(fixture::read_file(to), Bytes{1});

  // Something at the name, a dangling link too: refused with EEXIST, both kept.
  fs::create_symlink(dir.path / "nowhere", dir.path / "link");
  for (const fs::path& taken : {to, dir.path / "link"}) {
    SCOPED_TRACE(taken.string());
    fixture::write_file(from, {2});
    errno = 0;
    EXPECT_FALSE(move_by_link(from.string(), taken.string()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fixture::read_file(from), Bytes{2});
  }
  EXPECT_EQ(fixture::read_file(to), Bytes{1});
  EXPECT_TRUE(fs::is_symlink(dir.path / "link"));

  // A whole run that moves by links, as on a file system without
  // RENAME_NOREPLACE: the same files as one that renames.
  const fixture::ToolRun renamed = fixture::run_bndtool({"extract", BNDPIX_SAMPLE_ARCHIVE, "-o", "a", "-j", "4"}, dir.path);
  const fixture::ToolRun linked = fixture::run_tool(
      BNDTOOL_EXE, {"extract", BNDPIX_SAMPLE_ARCHIVE, "-o", "b", "-j", "4"}, dir.path, "BNDPIX_TEST_RENAME=link");
  EXPECT_EQ(renamed.code, 0);
  EXPECT_EQ(linked.code, 0) << linked.err;
  EXPECT_TRUE(tree_of(dir.path / "a") == tree_of(dir.path / "b"));
  EXPECT_EQ(tree_of(dir.path / "b").size(), 15u);
#endif
}

TEST(Inputs, ThatAreNoFilesAreRefusedAtOnceWithTheirKind) {
  SKIP_ON_WINDOWS("FIFOs and sockets");
#ifndef _WIN32
  fixture::TempDir dir;
  ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir.path / "folder");
  ASSERT_EQ(mkfifo((dir.path / "folder" / "MJ.BND").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir.path / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string input;
    std::string said;
  };
  const Case cases[] = {
      {"fifo", "'fifo': a FIFO, not a file"},
      {"folder", "'folder/MJ.BND': a FIFO, not a file"},
      {"socket", "'socket': a socket, not a file"},
      {"/dev/null", "'/dev/null': a character device, not a file"},
  };
  for (const char* command : {"extract", "unpack", "gallery"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.input);
      // The timeout only ends a run that hangs; the test asserts what it says.
      const fixture::ToolRun run =
          fixture::run_tool(BNDTOOL_EXE, {command, c.input, "-o", "out"}, dir.path, "timeout 60");
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, "bndtool: " + c.said + "\n");
      EXPECT_FALSE(fs::exists(dir.path / "out"));
    }

  std::string refusal;
  EXPECT_EQ(open_input((dir.path / "fifo").string(), InputUse::disc, refusal), nullptr);
  EXPECT_EQ(refusal, "'" + (dir.path / "fifo").string() + "': a FIFO, not a file");
  std::FILE* f = open_input(BNDPIX_SAMPLE_ARCHIVE, InputUse::file, refusal);
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(refusal, "");
  if (f) std::fclose(f);
  errno = 0;
  EXPECT_EQ(open_input((dir.path / "missing").string(), InputUse::file, refusal), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(refusal, "");
  close(sock);
#endif
}

// The whole-file readers, each with its own words: read_bounded's clause
// follows a name the caller gives (pack's manifest lines), read_plain_file's
// message is whole (inject's archive and cue sheet).
TEST(Inputs, ReadWholeUpToTheirBound) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "ten.bin", Bytes(10, 7));
  fixture::write_file(dir.path / "eleven.bin", Bytes(11, 7));
  fixture::write_file(dir.path / "empty.bin", Bytes());
  fs::create_directories(dir.path / "folder");
  const ReadBound bound{10, "a test may take"};
  const std::string enoent = std::strerror(ENOENT);
  const auto at = [&dir](const char* name) { return (dir.path / name).string(); };

  Bytes bytes(3, 1);
  EXPECT_TRUE(read_bounded(at("ten.bin"), bound, bytes).ok());
  EXPECT_EQ(bytes, Bytes(10, 7));
  EXPECT_TRUE(read_bounded(at("empty.bin"), bound, bytes).ok());
  EXPECT_TRUE(bytes.empty());
  struct Case {
    const char* name;
    const char* reading;
    std::string message;
  };
  const Case refused[] = {
      {"eleven.bin", "the file", "11 bytes, more than the 10 bytes a test may take"},
      {"missing.bin", "the file", "cannot read the file: " + enoent},
      {"missing.bin", "the manifest", "cannot read the manifest: " + enoent},
      {"folder", "the file", "a folder, not a file"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    bytes.assign(3, 1);
    EXPECT_EQ(read_bounded(at(c.name), bound, bytes, c.reading).message, c.message);
    EXPECT_TRUE(bytes.empty());
  }

  bool larger = true;
  EXPECT_TRUE(read_plain_file(at("ten.bin"), 10, bytes, larger).ok());
  EXPECT_EQ(bytes, Bytes(10, 7));
  EXPECT_FALSE(larger);
  // Larger by its size: nothing read, and the caller words it.
  EXPECT_TRUE(read_plain_file(at("eleven.bin"), 10, bytes, larger).ok());
  EXPECT_TRUE(larger);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(read_plain_file(at("missing.bin"), 10, bytes, larger).message,
            std::string("cannot open '") + at("missing.bin") + "': " + enoent);
  EXPECT_EQ(read_plain_file(at("folder"), 10, bytes, larger).message,
            std::string("'") + at("folder") + "': a folder, not a file");

  // The kind check lets a file, a folder and a missing name through: whoever
  // opens them says what they are.
  for (const char* name : {"ten.bin", "folder", "missing.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(unplain_kind(at(name)), "");
    EXPECT_TRUE(check_plain_file(at(name)).ok());
  }
}

TEST(Inputs, ThatAreNoFilesAreNeitherReadWholeNorLetThrough) {
  SKIP_ON_WINDOWS("FIFOs, sockets, /dev and /proc");
#ifndef _WIN32
  fixture::TempDir dir;
  const std::string fifo = (dir.path / "fifo").string(), socket_path = (dir.path / "socket").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const ReadBound bound{10, "a test may take"};

  struct Case {
    std::string path;
    std::string kind;
  };
  const Case cases[] = {
      {fifo, "a FIFO"},
      {"/dev/zero", "a character device"},
      {"/dev/urandom", "a character device"},
      {socket_path, "a socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(unplain_kind(c.path), c.kind);
    EXPECT_EQ(check_plain_file(c.path).message, "'" + c.path + "': " + c.kind + ", not a file");
    Bytes bytes(3, 1);
    EXPECT_EQ(read_bounded(c.path, bound, bytes).message, c.kind + ", not a file");
    EXPECT_TRUE(bytes.empty());
    bool larger = true;
    EXPECT_EQ(read_plain_file(c.path, 10, bytes, larger).message, "'" + c.path + "': " + c.kind + ", not a file");
    EXPECT_FALSE(larger);
  }

  // A file that says it holds nothing and then gives more than the bound
  // (as /proc's files do) is cut at the bound while it is read.
  Bytes bytes;
  EXPECT_EQ(read_bounded("/proc/self/maps", bound, bytes).message,
            "it grew past the 10 bytes a test may take while it was read");
  EXPECT_TRUE(bytes.empty());
  bool larger = false;
  EXPECT_TRUE(read_plain_file("/proc/self/maps", 10, bytes, larger).ok());
  EXPECT_TRUE(larger);
  EXPECT_EQ(bytes.size(), 10u);
  close(sock);
#endif
}

TEST(DeviceNames, GetAUnderscoreAfterTheirBase) {
  struct Case {
    const char* file;
    const char* safe;
  };
  const Case cases[] = {
      {"NUL.BMP", "NUL_.BMP"},     {"con.png", "con_.png"},   {"Aux.X00.PIC", "Aux_.X00.PIC"},
      {"PRN", "PRN_"},             {"COM1.BMP", "COM1_.BMP"}, {"lpt9.tim", "lpt9_.tim"},
      {"NUL .BMP", "NUL _.BMP"},   {"CON..BMP", "CON_..BMP"}, {"NUL00.BMP", "NUL00.BMP"},
      {"COM0.BMP", "COM0.BMP"},    {"COM10.BMP", "COM10.BMP"}, {"LPT.BMP", "LPT.BMP"},
      {"NULL.BMP", "NULL.BMP"},    {"XNUL.BMP", "XNUL.BMP"},   {".NUL", ".NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(device_safe_name(c.file), c.safe);
  }
  // What a run warns of: a name the rule changed, never one whose '_' is the entry's own.
  struct Written {
    const char* file;
    const char* entry;
    const char* device_form;  // null: no warning
  };
  const Written written[] = {
      {"NUL_.BMP", "NUL", "NUL.BMP"},
      {"con_.X00.PNG", "con.X", "con.X00.PNG"},
      {"NUL_.BMP", "NUL_", nullptr},
      {"NUL_.BMP", "NUL/", nullptr},  // the '/' made '_' by the name rule
      {"NUL.BMP", "NUL", nullptr},
      {"TITLE00.BMP", "TITLE", nullptr},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(std::string(w.file) + " of " + w.entry);
    std::string device_form;
    EXPECT_EQ(renamed_from_device_name(w.file, w.entry, device_form), w.device_form != nullptr);
    if (w.device_form) {
      EXPECT_EQ(device_form, w.device_form);
    }
  }
#ifdef _WIN32
  EXPECT_EQ(output_path("out\\", "NUL", no_index, ".BMP"), "out\\NUL_.BMP");
#else
  EXPECT_EQ(output_path("out/", "NUL", no_index, ".BMP"), "out/NUL.BMP");  // the classic output, unchanged
#endif
}
