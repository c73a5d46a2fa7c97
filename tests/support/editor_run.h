// Pictures edited by the programs translators use, run as a shell command in
// the folder that holds them: Pillow through Debian's Python, ImageMagick's
// convert. Linux programs: tests that use them skip on Windows.
#pragma once

#include <filesystem>
#include <string>

namespace fixture {

// Runs `command` in `dir`; a failure of the calling test, with the
// command's output, when it ends with another exit code than 0.
void run_in(const std::filesystem::path& dir, const std::string& command);

// The command that runs `script` in Debian's Python after
// "from PIL import Image": "/usr/bin/python3 -c SCRIPT".
std::string pillow(const std::string& script);

}  // namespace fixture
