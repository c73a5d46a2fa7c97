// Runs a built executable the way a user does from a shell: in a folder of
// the test's choosing, its output captured, or on a pseudo-terminal.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixture {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

// Runs `exe` with `args` in `cwd`, standard input empty and standard output
// and error going to files (no terminal). `shell_prefix` is put in front of
// the command, e.g. "trap '' XFSZ && ulimit -f 40 &&".
ToolRun run_tool(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::string& shell_prefix = "");

#ifdef BNDTOOL_EXE
// run_tool of the built bndtool.
ToolRun run_bndtool(const std::vector<std::string>& args, const std::filesystem::path& cwd);
#endif

// Runs `exe` with `args` in `cwd` on a pseudo-terminal (through Python's
// pty), `columns` wide when given (else the pty's default size), COLUMNS
// unset whatever the test's own environment holds; `seen`
// gets everything it wrote there, both streams, in order. Returns its exit
// code.
int run_at_terminal(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    std::string& seen, int columns = 0);

#ifdef _WIN32
// A run started in the background, for the tests that act on it while it
// runs (support/shell_win32.cpp): standard input NUL, standard output and
// error into files, `env` added to the environment, on this process's
// console. Ended when it is still running at destruction.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                const std::vector<std::pair<std::string, std::string>>& env);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool started() const { return process_ != nullptr; }
  unsigned long pid() const { return pid_; }
  // Waits (a minute at most) while the run goes on until `ready` holds;
  // false when the run ended first.
  bool wait_until(const std::function<bool()>& ready);
  // Waits until `sign` exists and then every thread of the run is
  // suspended: stopped by BNDPIX_TEST_STOP_SIGNAL=STOP.
  bool wait_until_stopped(const std::filesystem::path& sign);
  // Resumes every thread of a stopped run.
  bool resume();
  // Waits for the end (two minutes at most, then ends it with code 9).
  ToolRun finish();

 private:
  void* process_ = nullptr;
  unsigned long pid_ = 0;
  TempDir capture_;
};

// Gives this process a console of its own, on which the runs it starts
// then are too, and lets Ctrl-C on it pass this process by. A program that
// Wine starts without a terminal has a console that takes no control
// events (GenerateConsoleCtrlEvent fails there with ERROR_INVALID_ACCESS).
bool own_console();

// Ctrl-C on this process's console, as typed at it: to every process there
// (process group 0). False, with the system's error in `error`, when the
// system refuses it.
bool send_ctrl_c(unsigned long& error);
#endif

// The regular files directly in `dir`, by name, with their bytes.
std::map<std::string, Bytes> files_of(const std::filesystem::path& dir);

}  // namespace fixture
