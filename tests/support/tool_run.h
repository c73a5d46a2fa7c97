// Runs a built executable the way a user does from a shell: in a folder of
// the test's choosing, its output captured, or on a pseudo-terminal.
#pragma once

#include <filesystem>
#include <map>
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

// The regular files directly in `dir`, by name, with their bytes.
std::map<std::string, Bytes> files_of(const std::filesystem::path& dir);

}  // namespace fixture
