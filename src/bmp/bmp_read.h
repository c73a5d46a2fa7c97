// Reading the BMP pictures that go into an archive (the layout: bmp/bmp.h).
// Accepted: indexed pictures of 1, 4 and 8 bits a pixel and direct ones of
// 24 bits, uncompressed, and of 32 bits, uncompressed or as bit fields;
// with the 40-byte info header or any later, larger one (V4, V5: what
// ImageMagick and others write).
#pragma once

#include <cstdint>
#include <vector>

#include "common/report.h"
#include "common/types.h"

struct BmpPicture {
  // 8: palette indexes (a file of 1, 4 or 8 bits a pixel); 24: colours (a
  // file of 24 or 32 bits). The file's own count is file_bits.
  int bits = 0;
  int file_bits = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Colours: one Color15 per pixel, rows from top to bottom; each 8-bit
  // component v becomes v >> 3, STP clear, or with alpha as
  // colour_from_rgba gives it (common/psx_colour.h).
  std::vector<Color15> colours;
  // The file told the STP bits: a 32-bit file of bit fields with an alpha
  // mask, whose alpha is not 0 in every pixel (some writers give the mask
  // and leave the channel empty; such a file is read without alpha).
  bool alpha = false;
  // Indexes: one palette index per pixel, rows from top to bottom, and the
  // colour table, as many entries as the file's colours used (for 0, all
  // its bits can tell: 2, 16 or 256).
  std::vector<std::uint8_t> indices;
  std::vector<Color15> palette;
};

// Parses the bytes of a BMP file. Failed with a short reason (e.g.
// "compressed BMP files are not supported") when the file is no BMP, is cut
// short, or is of a kind that is not accepted.
Outcome parse_bmp(const std::vector<std::uint8_t>& file, BmpPicture& picture);
