// Reading the BMP pictures that go into an archive.
//
//   file header  0 "BM", 10 offset of the pixel rows (32 bits)
//   info header  14 size (40, or a larger later version), 18 width, 22 height
//                (negative: rows stored top row first), 26 planes (1),
//                28 bits per pixel, 30 compression, 46 colours used
//   colour table at 14 + info header size: colours used (0 = 256) entries of
//                4 bytes, blue, green, red, unused; 8-bit pictures only
//   pixel rows   each padded to a multiple of 4 bytes; bottom row first
//                unless the height is negative
//
// Accepted: uncompressed 24-bit pictures and uncompressed 8-bit pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

struct BmpPicture {
  int bits = 0;  // 24 or 8
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 24-bit: one Color15 per pixel, rows from top to bottom; each 8-bit
  // component v becomes v >> 3.
  std::vector<Color15> colours;
  // 8-bit: one palette index per pixel, rows from top to bottom, and the
  // colour table, as many entries as the file's colours used (256 for 0).
  std::vector<std::uint8_t> indices;
  std::vector<Color15> palette;
};

// The 15-bit colour of an 8-bit-per-component colour: 5 bits each, the low 3 dropped.
constexpr Color15 color15_from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<Color15>((red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
}

// Parses the bytes of a BMP file. False with a short reason in `error`
// (e.g. "compressed BMP files are not supported") when the file is no BMP,
// is cut short, or is of a kind that is not accepted.
bool parse_bmp(const std::vector<std::uint8_t>& file, BmpPicture& picture, std::string& error);
