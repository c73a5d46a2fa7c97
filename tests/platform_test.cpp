// The platform layer: the Windows dialog's parameters (checked natively, as
// bytes), the tool's own path, and the console dialog that stands in for the
// open-file dialog elsewhere, driven through a pipe and a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/open_dialog.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "support/classic_run.h"
#include "support/fixtures.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console_dialog.h"
#endif

#if defined(__GLIBC__)
#include <iconv.h>
#endif

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The Windows dialog's filter and flags

// Shift-JIS from a JIS X 0208 row and cell (both 1..94): the standard mapping
// of a pair of rows onto one lead byte.
std::string shift_jis(int row, int cell) {
  const int lead = row <= 62 ? (row + 257) / 2 : (row + 385) / 2;
  int trail;
  if (row % 2 == 1)
    trail = cell + (cell <= 63 ? 63 : 64);
  else
    trail = cell + 158;
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string_view filter_description() { return std::string_view(open_dialog_filter); }

TEST(OpenDialogFilter, HoldsOnePairAndTheDoubleNul) {
  const std::string_view all(open_dialog_filter, sizeof open_dialog_filter);
  ASSERT_EQ(all.size(), 24u + 1 + 6 + 1 + 1);
  EXPECT_EQ(filter_description().size(), 24u);
  EXPECT_EQ(open_dialog_description_bytes, 24u);
  EXPECT_EQ(all.substr(24), std::string_view("\0MJ.BND\0\0", 9));
}

TEST(OpenDialogFilter, DescriptionIsTheShiftJisOfItsJapaneseName) {
  // "PSKalvessaの画像ファイル": ten ASCII letters, then seven characters by
  // their JIS X 0208 row and cell.
  struct Kanji {
    const char* character;
    int row, cell;
  };
  const Kanji characters[] = {
      {"の", 4, 46}, {"画", 18, 72}, {"像", 33, 92}, {"フ", 5, 53}, {"ァ", 5, 1}, {"イ", 5, 4}, {"ル", 5, 75},
  };
  std::string expected = "PSKalvessa";
  for (const Kanji& k : characters) expected += shift_jis(k.row, k.cell);
  EXPECT_EQ(filter_description(), expected);
  // The worked pair: の is 82 CC.
  EXPECT_EQ(shift_jis(4, 46), "\x82\xCC");
}

#if defined(__GLIBC__)
TEST(OpenDialogFilter, DescriptionMatchesTheSystemsCodePage932) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP932 converter installed";
  std::string utf8 = "PSKalvessaの画像ファイル";
  char out[64];
  char* in_ptr = utf8.data();
  std::size_t in_left = utf8.size();
  char* out_ptr = out;
  std::size_t out_left = sizeof out;
  const std::size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  ASSERT_NE(r, static_cast<std::size_t>(-1));
  EXPECT_EQ(filter_description(), std::string_view(out, sizeof out - out_left));
}
#endif

TEST(OpenDialogParameters, AreThoseOfTheClassicTool) {
  // OFN_FILEMUSTEXIST 0x1000, OFN_PATHMUSTEXIST 0x800, OFN_HIDEREADONLY 0x4.
  EXPECT_EQ(open_dialog_flags, 0x1804u);
  EXPECT_EQ(open_dialog_filter_index, 1u);
  EXPECT_EQ(open_dialog_file_bytes, 256u);
  // The Windows 4.00 OPENFILENAMEA of a 32-bit build, member by member:
  // lStructSize, hwndOwner, hInstance, lpstrFilter, lpstrCustomFilter,
  // nMaxCustFilter, nFilterIndex, lpstrFile, nMaxFile, lpstrFileTitle,
  // nMaxFileTitle, lpstrInitialDir, lpstrTitle, Flags (4 bytes each),
  // nFileOffset, nFileExtension (2 bytes each), lpstrDefExt, lCustData,
  // lpfnHook, lpTemplateName (4 bytes each).
  const int members[] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4};
  int size = 0;
  for (int m : members) size += m;
  EXPECT_EQ(open_dialog_struct_size_32bit, static_cast<std::uint32_t>(size));
}

// ---------------------------------------------------------------------------
// The processors a run may use

#if defined(__linux__)
// The counts seen by a thread that may run only on the first `k` processors
// the test itself may use (what `taskset` does to a whole process).
std::pair<int, int> counts_pinned_to(int k) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < k; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
  std::pair<int, int> counts{0, 0};
  std::thread probe([&] {
    if (pthread_setaffinity_np(pthread_self(), sizeof chosen, &chosen) != 0) return;
    counts = {available_processors(), default_job_count()};
  });
  probe.join();
  return counts;
}

TEST(JobCount, FollowsTheAffinityUpToTheCap) {
  const int all = available_processors();
  ASSERT_GE(all, 1);
  EXPECT_LE(all, static_cast<int>(std::thread::hardware_concurrency()));
  EXPECT_EQ(default_job_count(), std::min(all, max_default_jobs));
  for (int k : {1, 2, all}) {
    if (k > all) continue;
    SCOPED_TRACE("pinned to " + std::to_string(k));
    EXPECT_EQ(counts_pinned_to(k), std::make_pair(k, std::min(k, max_default_jobs)));
  }
}
#endif

// ---------------------------------------------------------------------------
// Moving a finished file onto its name only where nothing stands: what the
// file sink relies on to never replace a file by a rename.

TEST(MoveToNewName, MovesOntoANewNameAndNeverOntoSomethingThere) {
  fixture::TempDir dir;
  const fs::path from = dir.path / "a.tmp", to = dir.path / "A.BMP";
  fixture::write_file(from, {1, 2, 3});
  ASSERT_TRUE(move_to_new_name(from.string(), to.string()));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(fixture::read_file(to), (fixture::Bytes{1, 2, 3}));

  fixture::write_file(from, {9});
  EXPECT_FALSE(move_to_new_name(from.string(), to.string()));
  EXPECT_EQ(fixture::read_file(from), (fixture::Bytes{9}));
  EXPECT_EQ(fixture::read_file(to), (fixture::Bytes{1, 2, 3}));

  fs::create_directory(dir.path / "folder");
  EXPECT_FALSE(move_to_new_name(from.string(), (dir.path / "folder").string()));
  EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
#ifndef _WIN32
  // A link that leads nowhere is something too: the sink writes through it.
  fs::create_symlink(dir.path / "nowhere", dir.path / "L.BMP");
  EXPECT_FALSE(move_to_new_name(from.string(), (dir.path / "L.BMP").string()));
  EXPECT_TRUE(fs::is_symlink(dir.path / "L.BMP"));
  EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
#endif
  EXPECT_TRUE(fs::exists(from));
}

// ---------------------------------------------------------------------------
// The tool's own path

TEST(ModulePath, IsTheRunningExecutableWhateverArgv0Says) {
  const fs::path path = module_path("not-the-program");
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
#ifdef _WIN32
  EXPECT_EQ(path.filename(), "bndpix_tests.exe");
#else
  EXPECT_EQ(path.filename(), "bndpix_tests");
#endif
}

// A one-picture archive: a bare stream of a 2 x 2 picture, written as <name>00.
fixture::Bytes one_picture_archive(const std::string& name) {
  return fixture::archive({{name, fixture::n2_literals(fixture::tim16(2, 2, {0x001F, 0x03E0, 0x7C00, 0x7FFF}))}});
}

TEST(ModulePath, PicturesLandBesideTheExecutableStartedThroughPath) {
  // Started by its bare name through PATH, the program sees an argv[0]
  // without a directory; its pictures must still go beside the executable.
  fixture::TempDir tmp;
  const fs::path bin = tmp.path / "bin", work = tmp.path / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  fs::copy_file(BNDPIX_EXE, bin / "bndpix");
  const fixture::ClassicArchive archive(work, one_picture_archive("SOLO"));
  std::string out;
  const int code = fixture::run_command("cd " + fixture::shell_quoted(work.string()) + " && PATH=" + fixture::shell_quoted(bin.string()) +
                                            " bndpix q 2>&1",
                                        &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::exists(bin / "SOLO00.BMP"));
  EXPECT_FALSE(fs::exists(work / "SOLO00.BMP"));
}

#ifndef _WIN32

// ---------------------------------------------------------------------------
// The console dialog, in process, with standard input from a file or pipe

// Replaces file descriptor `fd` for the lifetime of the object.
class FdRedirect {
 public:
  FdRedirect(int fd, int replacement) : fd_(fd), saved_(::dup(fd)) {
    ::dup2(replacement, fd);
    ::close(replacement);
  }
  ~FdRedirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  FdRedirect(const FdRedirect&) = delete;
  FdRedirect& operator=(const FdRedirect&) = delete;

 private:
  int fd_, saved_;
};

// Standard input from a file that holds `text` (no terminal: the dialog reads one line).
struct DialogRun {
  bool chosen = false;
  std::string path;
  std::string rest_of_input;  // what the dialog left unread
  std::string error;          // what it wrote to standard error
};

DialogRun dialog_with_input(const fixture::TempDir& tmp, const std::string& text) {
  const fs::path input = tmp.path / "stdin.txt", error = tmp.path / "stderr.txt";
  fixture::write_file(input, fixture::Bytes(text.begin(), text.end()));
  DialogRun run;
  {
    std::fflush(stderr);
    FdRedirect err(STDERR_FILENO, ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    FdRedirect in(STDIN_FILENO, ::open(input.c_str(), O_RDONLY));
    run.chosen = open_file_dialog(run.path);
    std::fflush(stderr);
    char buf[256];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0) run.rest_of_input.append(buf, static_cast<std::size_t>(n));
  }
  const fixture::Bytes e = fixture::read_file(error);
  run.error.assign(e.begin(), e.end());
  return run;
}

struct PipeCase {
  const char* label;
  std::string input;     // with {archive}, {folder}, {empty_folder}, {missing}, {relative} replaced
  bool chosen;
  std::string expected;  // the chosen path, or what standard error says, with the same placeholders
};

std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values)
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

TEST(ConsoleDialogFromPipe, ReadsOneLineAndChoosesAnExistingFile) {
  fixture::TempDir tmp;
  const fs::path real = fs::canonical(tmp.path);
  fs::create_directories(real / "cd" / "sub");
  fs::create_directories(real / "empty");
  fixture::write_file(real / "cd" / "MJ.BND", fixture::Bytes(16, 0));
  fixture::write_file(real / "cd" / "other.bin", fixture::Bytes(16, 0));
  const std::string relative = fs::relative(real / "cd" / "other.bin", fs::current_path()).string();
  ASSERT_FALSE(fs::path(relative).is_absolute());
  const std::vector<std::pair<std::string, std::string>> values = {
      {"{archive}", (real / "cd" / "MJ.BND").string()},
      {"{other}", (real / "cd" / "other.bin").string()},
      {"{folder}", (real / "cd").string()},
      {"{empty_folder}", (real / "empty").string()},
      {"{missing}", (real / "cd" / "NONE.BND").string()},
      {"{relative}", relative},
  };
  const PipeCase cases[] = {
      {"a file", "{archive}\n", true, "{archive}"},
      {"a file of any name", "{other}\n", true, "{other}"},
      {"a last line without its newline", "{archive}", true, "{archive}"},
      {"a folder stands for its MJ.BND", "{folder}\n", true, "{archive}"},
      {"a folder with a trailing slash", "{folder}/\n", true, "{archive}"},
      {"a relative path becomes absolute", "{relative}\n", true, "{other}"},
      {"a path through ..", "{folder}/sub/../MJ.BND\n", true, "{archive}"},
      {"end of input cancels in silence", "", false, ""},
      {"an empty line cancels in silence", "\n{archive}\n", false, ""},
      {"a missing file", "{missing}\n", false, "no such file: {missing}\n"},
      {"a folder without MJ.BND", "{empty_folder}\n", false, "no such file: {empty_folder}/MJ.BND\n"},
      {"a file below a file", "{archive}/MJ.BND\n", false, "no such file: {archive}/MJ.BND\n"},
      {"only one line is read: no second chance", "{missing}\n{archive}\n", false, "no such file: {missing}\n"},
      {"a piped line is taken as it stands: no quotes removed", "'{archive}'\n", false, "no such file: '{archive}'\n"},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const DialogRun run = dialog_with_input(tmp, fill(c.input, values));
    EXPECT_EQ(run.chosen, c.chosen);
    if (c.chosen) {
      EXPECT_EQ(run.path, fill(c.expected, values));
      EXPECT_TRUE(fs::path(run.path).is_absolute());
      EXPECT_EQ(run.error, "");
    } else {
      EXPECT_EQ(run.error, fill(c.expected, values));
    }
  }
}

TEST(ConsoleDialogFromPipe, LeavesTheLinesAfterTheFirstUnread) {
  fixture::TempDir tmp;
  fixture::write_file(tmp.path / "MJ.BND", fixture::Bytes(16, 0));
  const DialogRun run = dialog_with_input(tmp, (tmp.path / "MJ.BND").string() + "\nsecond line\n");
  EXPECT_TRUE(run.chosen);
  EXPECT_EQ(run.rest_of_input, "second line\n");
}

TEST(ConsoleDialogFromPipe, TakesPathsLongerThanTheClassicBuffers) {
  // The classic tool held 63 characters of archive path and the dialog 255.
  fixture::TempDir tmp;
  fs::path deep = fs::canonical(tmp.path);
  while (deep.string().size() < 600) deep /= "a-rather-long-folder-name";
  fs::create_directories(deep);
  fixture::write_file(deep / "MJ.BND", fixture::Bytes(16, 0));
  const DialogRun run = dialog_with_input(tmp, deep.string() + "\n");
  EXPECT_TRUE(run.chosen);
  EXPECT_EQ(run.path, (deep / "MJ.BND").string());
}

// ---------------------------------------------------------------------------
// The built bndpix without an argument

struct Outcome {
  int exit_code = -1;
  std::string out;       // standard output
  std::string terminal;  // what the terminal showed (question, echo, refusals)
  bool timed_out = false;
};

// Reads whatever `fd` has now; false at its end.
bool drain(int fd, std::string& into) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Starts bndpix without arguments in `cwd`, with standard input and standard
// error on `input_fd`/`error_fd` and standard output on a pipe; feeds nothing
// itself. Collects standard output, and the terminal's output from
// `terminal_fd` when given, until the program ends (or 30 seconds pass).
Outcome run_bndpix(const fs::path& cwd, int input_fd, int error_fd, int terminal_fd) {
  Outcome result;
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(input_fd, STDIN_FILENO);
    ::dup2(error_fd, STDERR_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    if (terminal_fd >= 0) ::close(terminal_fd);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execl(BNDPIX_EXE, BNDPIX_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool out_open = true, terminal_open = terminal_fd >= 0;
  int status = 0;
  bool ended = false;
  while (!ended || out_open) {
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {terminal_open ? terminal_fd : -1, POLLIN, 0}};
    if (::poll(fds, 2, 50) > 0) {
      if (fds[0].revents) out_open = drain(out_pipe[0], result.out);
      // A pseudo-terminal whose other side is closed reports an error, not an end.
      if (fds[1].revents) terminal_open = drain(terminal_fd, result.terminal);
    }
  }
  // What the terminal still holds after the program's end.
  for (pollfd rest = {terminal_fd, POLLIN, 0}; terminal_open && ::poll(&rest, 1, 0) > 0;)
    terminal_open = drain(terminal_fd, result.terminal);
  ::close(out_pipe[0]);
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Standard input from a pipe holding `text`; standard error into `error`.
Outcome run_bndpix_with_pipe(const fixture::TempDir& tmp, const std::string& text, std::string& error) {
  int in_pipe[2];
  if (::pipe(in_pipe) != 0) return {};
  // The texts are far below a pipe's capacity: write them all, then close.
  const bool written = ::write(in_pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(in_pipe[1]);
  const fs::path error_file = tmp.path / "stderr.txt";
  const int error_fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Outcome result = written ? run_bndpix(tmp.path, in_pipe[0], error_fd, -1) : Outcome{};
  ::close(in_pipe[0]);
  ::close(error_fd);
  const fixture::Bytes e = fixture::read_file(error_file);
  error.assign(e.begin(), e.end());
  return result;
}

constexpr std::string_view completion = "\ncompleted!\n";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

TEST(BndpixDialogThroughPipe, ExtractsThePipedArchiveAndSaysWhyNot) {
  fixture::TempDir tmp;
  fs::create_directories(tmp.path / "cd");
  fixture::write_file(tmp.path / "cd" / "MJ.BND", fixture::archive({}));
  // After a run, where the pictures went: beside the executable.
  const std::string where = "0 pictures (BMP) written to '" + fs::canonical(BNDPIX_EXE).parent_path().string() + "'\n";
  const std::string missing = (tmp.path / "cd" / "NONE.BND").string();
  struct Case {
    const char* label;
    std::string input;
    bool completes;
    std::string error;  // standard error
  };
  const Case cases[] = {
      {"the archive's path", (tmp.path / "cd" / "MJ.BND").string() + "\n", true, where},
      {"the archive's folder", (tmp.path / "cd").string() + "\n", true, where},
      {"a relative path", "cd/MJ.BND\n", true, where},
      {"no input: cancelled", "", false, ""},
      {"an empty line: cancelled", "\n", false, ""},
      {"a missing file", missing + "\n", false, "no such file: " + missing + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    const Outcome run = run_bndpix_with_pipe(tmp, c.input, error);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(error, c.error);
    if (c.completes) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_TRUE(ends_with(run.out, completion)) << run.out;
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(BndpixDialogThroughPipe, WritesThePicturesBesideTheExecutable) {
  fixture::TempDir tmp;
  fs::create_directories(tmp.path / "bin");
  fs::create_directories(tmp.path / "cd");
  fs::copy_file(BNDPIX_EXE, tmp.path / "bin" / "bndpix");
  fixture::write_file(tmp.path / "cd" / "MJ.BND", one_picture_archive("PIPED"));
  std::string out;
  const int code = fixture::run_command("cd " + fixture::shell_quoted((tmp.path / "cd").string()) + " && echo . | " +
                                            fixture::shell_quoted((tmp.path / "bin" / "bndpix").string()),
                                        &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::exists(tmp.path / "bin" / "PIPED00.BMP"));
}

// ---------------------------------------------------------------------------
// The built bndpix: where the pictures went

TEST(BndpixSaysWhereThePicturesWent, OneLineOnStandardErrorAfterTheClassicConsole) {
  const fixture::Bytes one = fixture::n2_literals(fixture::tim16(1, 1, {0x001F}));
  struct Case {
    const char* label;
    std::vector<fixture::Entry> entries;  // none: no archive at all
    std::vector<std::string> args;
    std::string console;  // standard output, exactly
    std::string said;     // standard error, with {bin} for the executable's folder
  };
  const std::string walk = fixture::progress_items(0, 506) + "\ncompleted!\n";
  const Case cases[] = {
      {"one picture", {{"ONE", one}}, {"q"}, walk, "1 picture (BMP) written to '{bin}'\n"},
      {"PIC files", {{"ONE", one}, {"TWO", one}}, {"q", "p"}, walk, "2 pictures (PIC) written to '{bin}'\n"},
      {"a name written twice is one file", {{"SAME", one}, {"SAME", one}}, {"q"}, walk,
       "1 picture (BMP) written to '{bin}'\n"},
      {"a damaged entry: the others still went there", {{"ONE", one}, {"CUT", one, 20}}, {"q"},
       fixture::progress_items(0, 1) + "damaged entry![CUT]\n" + fixture::progress_items(2, 506) + "\ncompleted!\n",
       "1 picture (BMP) written to '{bin}'\n"},
      {"no archive: nothing written, nothing said", {}, {"q"}, "file open error![q:\\MJ.BND]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fixture::TempDir tmp;
    const fs::path bin = tmp.path / "bin";
    fs::create_directories(bin);
    fs::copy_file(BNDPIX_EXE, bin / "bndpix");
    if (!c.entries.empty()) fixture::write_file(tmp.path / "q:\\MJ.BND", fixture::archive(c.entries));
    std::string command = "cd " + fixture::shell_quoted(tmp.path.string()) + " && bin/bndpix";
    for (const std::string& a : c.args) command += " " + a;
    std::string out;
    fixture::run_command(command + " </dev/null 2>err", &out);
    EXPECT_EQ(out, c.console);
    const fixture::Bytes said = fixture::read_file(tmp.path / "err");
    EXPECT_EQ(std::string(said.begin(), said.end()), fill(c.said, {{"{bin}", fs::canonical(bin).string()}}));
  }
}

// ---------------------------------------------------------------------------
// The built bndpix without an argument, at a terminal

// A pseudo-terminal pair; `ok` is false where the machine offers none.
struct Terminal {
  int master = -1, slave = -1;
  bool ok = false;
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const char* name = ::ptsname(master);
    if (!name) return;
    slave = ::open(name, O_RDWR | O_NOCTTY);
    ok = slave >= 0;
  }
  ~Terminal() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
};

// Types `keys` into a fresh terminal (the line discipline keeps them until
// the program reads), then runs bndpix on it.
Outcome run_bndpix_at_terminal(const fs::path& cwd, const std::string& keys) {
  Terminal t;
  if (!t.ok) return {};
  if (::write(t.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return {};
  // The program gets the terminal as standard input and standard error.
  Outcome result = run_bndpix(cwd, t.slave, t.slave, t.master);
  return result;
}

std::size_t count(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

class BndpixDialogAtTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    Terminal probe;
    if (!probe.ok) GTEST_SKIP() << "no pseudo-terminals on this machine";
    fs::create_directories(tmp.path / "cd");
    fixture::write_file(tmp.path / "cd" / "MJ.BND", fixture::archive({}));
  }
  fixture::TempDir tmp;
};

TEST_F(BndpixDialogAtTerminal, RefusesAMissingFileAndAsksAgain) {
  const std::string missing = (tmp.path / "cd" / "NONE.BND").string();
  const Outcome run = run_bndpix_at_terminal(tmp.path, missing + "\n" + (tmp.path / "cd" / "MJ.BND").string() + "\n");
  ASSERT_FALSE(run.timed_out) << run.terminal;
  EXPECT_EQ(run.exit_code, 0) << run.terminal;
  EXPECT_EQ(count(run.terminal, console_dialog_question), 2u) << run.terminal;
  EXPECT_TRUE(ends_with(run.out, completion)) << run.out;
  EXPECT_EQ(count(run.out, console_dialog_question), 0u) << "the question stays off standard output";
}

TEST_F(BndpixDialogAtTerminal, AnEmptyAnswerOrTheEndOfInputCancels) {
  struct Case {
    const char* label;
    std::string keys;
  };
  const Case cases[] = {
      {"an empty answer", "\n"},
      {"end of input (Ctrl-D)", "\x04"},
      {"an empty answer after a refusal", "no-such-file\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome run = run_bndpix_at_terminal(tmp.path, c.keys);
    ASSERT_FALSE(run.timed_out) << run.terminal;
    EXPECT_EQ(run.exit_code, 1) << run.terminal;
    EXPECT_EQ(run.out, "");
    EXPECT_GE(count(run.terminal, console_dialog_question), 1u) << run.terminal;
  }
}

TEST_F(BndpixDialogAtTerminal, QuotesAndWhiteSpaceOfAPastedPathAreRemoved) {
  fs::create_directories(tmp.path / "it's here");
  fixture::write_file(tmp.path / "it's here" / "MJ.BND", fixture::archive({}));
  const std::string archive = (tmp.path / "cd" / "MJ.BND").string();
  struct Case {
    const char* label;
    std::string keys;
  };
  const Case cases[] = {
      {"single quotes and a space, as drag and drop pastes", "'" + archive + "' \n"},
      {"double quotes", "\"" + archive + "\"\n"},
      {"trailing spaces and a tab", archive + "  \t\n"},
      {"a quote inside single quotes, written '\\''", "'" + tmp.path.string() + "/it'\\''s here/MJ.BND'\n"},
      {"a quoted folder", "'" + (tmp.path / "cd").string() + "' \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Ctrl-D after the answer: a refused answer ends the run at once, not at the time-out.
    const Outcome run = run_bndpix_at_terminal(tmp.path, c.keys + "\x04");
    ASSERT_FALSE(run.timed_out) << run.terminal;
    EXPECT_EQ(run.exit_code, 0) << run.terminal;
    EXPECT_EQ(count(run.terminal, console_dialog_question), 1u) << run.terminal;
    EXPECT_EQ(count(run.terminal, "no such file"), 0u) << run.terminal;
    EXPECT_TRUE(ends_with(run.out, completion)) << run.out;
  }
  // Blanks alone are an empty answer: cancelled.
  const Outcome blank = run_bndpix_at_terminal(tmp.path, "   \n");
  ASSERT_FALSE(blank.timed_out) << blank.terminal;
  EXPECT_EQ(blank.exit_code, 1) << blank.terminal;
  EXPECT_EQ(blank.out, "");
}

TEST_F(BndpixDialogAtTerminal, AFolderStandsForItsArchive) {
  for (const std::string& answer : {(tmp.path / "cd").string(), std::string("cd")}) {
    SCOPED_TRACE(answer);
    const Outcome run = run_bndpix_at_terminal(tmp.path, answer + "\n");
    ASSERT_FALSE(run.timed_out) << run.terminal;
    EXPECT_EQ(run.exit_code, 0) << run.terminal;
    EXPECT_EQ(count(run.terminal, console_dialog_question), 1u) << run.terminal;
    EXPECT_TRUE(ends_with(run.out, completion)) << run.out;
  }
}

// A file chosen at the terminal that is no disc image is read as the
// drive-letter form reads it: an archive whose directory is cut short gives
// the classic console's read error, not a refusal on standard error.
TEST_F(BndpixDialogAtTerminal, AFileThatIsNoDiscImageGetsTheClassicConsole) {
  fixture::Bytes cut = fixture::archive({});
  cut.resize(2048 + 100);
  fixture::write_file(tmp.path / "cd" / "x.BND", cut);
  const Outcome run = run_bndpix_at_terminal(tmp.path, "cd/x.BND\n");
  ASSERT_FALSE(run.timed_out) << run.terminal;
  EXPECT_EQ(run.exit_code, 1) << run.terminal;
  EXPECT_EQ(run.out, "file read error![" + (fs::canonical(tmp.path) / "cd" / "x.BND").string() + "]\n");
  EXPECT_EQ(count(run.terminal, "bndpix:"), 0u) << run.terminal;
}

#endif  // !_WIN32

}  // namespace
