// A strict reader of TIM files, for checking the ones the tool writes.
//
//   0   ID: 0x10, 0, 0, 0
//   4   flags, 32 bits: 2 (16-bit direct colour) or 9 (8-bit with a colour table)
//   then for 9 the colour-table block, and for both the image block. A block:
//     0   length: 12 + its data bytes, exactly
//     4   frame-buffer x, y (16 bits each; any value)
//     8   width, height: the colour table's entries per row and its rows;
//         the image's width in 16-bit units and its height in pixels
//     12  data: Color15 entries or pixels, or one index byte per pixel
//   The file ends with the image block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixture {

struct TimImage {
  int bits = 0;                        // 16 or 8
  int width = 0, height = 0;           // in pixels
  std::vector<std::uint16_t> colours;  // 8-bit: every entry of the colour table
  std::vector<std::uint16_t> pixels;   // 16-bit: Color15 pixels, STP bits included
  Bytes indexes;                       // 8-bit: one index a pixel
};

// False, with the first fault in `error`, unless `file` is exactly a TIM file as above.
bool read_tim(const Bytes& file, TimImage& tim, std::string& error);

}  // namespace fixture
