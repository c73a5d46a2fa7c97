// Pictures read back by tools nobody here wrote: PNG and BMP files by
// Debian's Python with PIL, PNG files checked by pngcheck, TIM files by
// ImageMagick's convert.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixture {

// A picture as PIL decodes it.
struct DecodedImage {
  int width = 0, height = 0;
  std::string mode;  // "RGB", "RGBA" or "P"
  Bytes data;        // the pixels in the mode's own layout, rows top to bottom
  Bytes palette;     // "P": 256 x red, green, blue
  Bytes alpha;       // "P": 256 alphas from tRNS, 255 where it lists none
  Bytes rgb;         // the pixels as RGB
};

// Every file, by file name. Throws when PIL fails on one of them.
std::map<std::string, DecodedImage> read_images_back(const std::vector<std::filesystem::path>& files);

// pngcheck's verdict on a file: its exit code is 0, and its output in `report`.
bool passes_pngcheck(const std::filesystem::path& file, std::string* report = nullptr);

// A TIM file as ImageMagick reads it (`convert FILE png:-`, then PIL): its
// size and its pixels as RGB. Throws when convert refuses the file.
DecodedImage read_tim_by_imagemagick(const std::filesystem::path& file, const std::filesystem::path& scratch);

}  // namespace fixture
