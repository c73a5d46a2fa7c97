// Runs the built bndtool the way a user does: in a working folder, with
// standard input empty and standard output and error going to files (no
// terminal).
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

#ifdef BNDTOOL_EXE
ToolRun run_bndtool(const std::vector<std::string>& args, const std::filesystem::path& cwd);
#endif

// The regular files directly in `dir`, by name, with their bytes.
std::map<std::string, Bytes> files_of(const std::filesystem::path& dir);

}  // namespace fixture
