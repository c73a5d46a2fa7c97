// Runs the built bndpix the way a user does: the executable in a folder of
// its own (the pictures land beside it), the archive given by a drive
// letter. Outside Windows, "q" opens a file literally named q:\MJ.BND in the
// current directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixture {

struct ClassicResult {
  int exit_code = -1;
  std::string console;                  // standard output
  std::map<std::string, Bytes> files;   // every picture written beside the exe, by file name
};

// `args` follow the executable's name, e.g. {"q"} or {"q", "p"}.
ClassicResult run_bndpix(const TempDir& dir, const Bytes& archive, const std::vector<std::string>& args);

// Every BMP of a run as an independent decoder (Debian's Python with PIL)
// sees it: size, PIL's mode ("P" paletted, "RGB") and the pixels as RGB hex,
// top row first.
struct DecodedBmp {
  int width = 0, height = 0;
  std::string mode, rgb_hex;
};
std::map<std::string, DecodedBmp> read_bmps_back(const TempDir& dir, const ClassicResult& run);

}  // namespace fixture
