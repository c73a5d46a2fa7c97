// Reading the BMP pictures that go into an archive (the layout: bmp/bmp.h).
// Accepted: uncompressed 24-bit pictures and uncompressed 8-bit pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "common/report.h"
#include "common/types.h"

struct BmpPicture {
  int bits = 0;  // 24 or 8
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 24-bit: one Color15 per pixel, rows from top to bottom; each 8-bit
  // component v becomes v >> 3, STP clear.
  std::vector<Color15> colours;
  // 8-bit: one palette index per pixel, rows from top to bottom, and the
  // colour table, as many entries as the file's colours used (256 for 0).
  std::vector<std::uint8_t> indices;
  std::vector<Color15> palette;
};

// Parses the bytes of a BMP file. Failed with a short reason (e.g.
// "compressed BMP files are not supported") when the file is no BMP, is cut
// short, or is of a kind that is not accepted.
Outcome parse_bmp(const std::vector<std::uint8_t>& file, BmpPicture& picture);
