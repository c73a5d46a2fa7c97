/*
 * Builds shell command lines that start an executable in a chosen folder and hands them to
 * run_command. One path sends the two output streams to files in a temporary folder and reads them
 * back once the command has ended. The other writes a small Python script to such a folder and
 * lets it run the executable on a pseudo-terminal, where both streams arrive as one. A folder's
 * files can also be gathered, for comparing results.
 */
#include "support/tool_run.h"

#include "support/fixtures.h"

namespace fixture {

namespace {

std::string read_text(const std::filesystem::path& p) {
  const Bytes b = read_file(p);
  return std::string(b.begin(), b.end());
}

// Quotes each word by itself, so an argument such as "a b" reaches the program as one argument.
std::string command_line(const std::string& exe, const std::vector<std::string>& args) {
  std::string command = shell_quoted(exe);
  for (const std::string& a : args) {
    command += ' ';
    command += shell_quoted(a);
  }
  return command;
}

// The child on the terminal's far side runs the command; the parent reads
// the terminal until the child closes it, then passes on what it saw and
// the child's exit code.
// The first argument is the terminal's width in columns (0: as it comes).
const char terminal_script[] = R"PY(
import fcntl, os, pty, struct, sys, termios
pid, fd = pty.fork()
if pid == 0:
    columns = int(sys.argv[1])
    if columns:
        fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    os.execv(sys.argv[2], sys.argv[2:])
seen = b''
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(status))
)PY";

}  // namespace

ToolRun run_tool(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::string& shell_prefix) {
  TempDir capture;
  // shell_prefix goes in unquoted because it is shell syntax. The redirections bind to the
  // executable alone, so what the prefix prints is not captured.
  const std::string command = "cd " + shell_quoted(cwd.string()) + " && " + shell_prefix + " " +
                              command_line(exe, args) + " </dev/null >" +
                              shell_quoted((capture.path / "out").string()) + " 2>" +
                              shell_quoted((capture.path / "err").string());
  ToolRun run;
  run.code = run_command(command);
  run.out = read_text(capture.path / "out");
  run.err = read_text(capture.path / "err");
  return run;
}

int run_at_terminal(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    std::string& seen, int columns) {
  TempDir scratch;
  const std::string script(terminal_script);
  write_file(scratch.path / "terminal.py", Bytes(script.begin(), script.end()));
  seen.clear();
  // The /dev/null is Python's input; the executable, started after pty.fork, has the terminal as
  // its own. execv searches no PATH, so a relative exe is resolved in cwd.
  return run_command("cd " + shell_quoted(cwd.string()) + " && unset COLUMNS && /usr/bin/python3 " +
                         shell_quoted((scratch.path / "terminal.py").string()) + " " + std::to_string(columns) + " " +
                         command_line(exe, args) +
                         " </dev/null",
                     &seen);
}

#ifdef BNDTOOL_EXE
ToolRun run_bndtool(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  return run_tool(BNDTOOL_EXE, args, cwd);
}
#endif

std::map<std::string, Bytes> files_of(const std::filesystem::path& dir) {
  std::map<std::string, Bytes> files;
  std::error_code ec;
  // With `ec` passed, a folder that cannot be opened gives an empty map instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path());
  return files;
}

}  // namespace fixture
