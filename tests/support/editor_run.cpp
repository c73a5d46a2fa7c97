/*
 * Builds and runs the shell commands that edit pictures, on top of run_command.
 */
#include "support/editor_run.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace fixture {

void run_in(const std::filesystem::path& dir, const std::string& command) {
  std::string out;
  ASSERT_EQ(run_command("cd " + shell_quoted(dir.string()) + " && " + command + " 2>&1", &out), 0)
      << command << "\n" << out;
}

std::string pillow(const std::string& script) {
  // The absolute path keeps another Python earlier on the PATH from being used.
  return "/usr/bin/python3 -c " + shell_quoted("from PIL import Image\n" + script);
}

}  // namespace fixture
