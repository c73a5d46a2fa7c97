// TIM images, as a piece decompresses to.
//
//   0   0x10, then 3 zero bytes
//   4   flags: 2 = 16-bit direct colour, 9 = 8 bits with a colour table
//   16-bit:  8 image block: length (12 + pixel bytes), x, y (0, 0),
//            16 width, 18 height, 20 Color15 pixels, rows top to bottom
//   8-bit:   8 colour-table block: length L (12 + 2 x colours), x, y (0, 0),
//            16 colour count, 18 height 1, 20 the colours;
//            then at B = 8 + L the image block: length (12 + pixel bytes),
//            x, y (0, 0), B+8 width in 16-bit units, B+10 height,
//            B+12 one palette index per pixel, rows top to bottom
//
// The extractor reads only the flags, the sizes, the colour count, L and the
// pixels; the block lengths and frame-buffer positions are written the way
// the console's own images carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"

constexpr std::size_t tim_head_bytes = 8;
constexpr std::size_t tim_block_head_bytes = 12;

// Callers keep width and height within 16 bits (and width even for tim8).
std::vector<std::uint8_t> build_tim16(std::uint16_t width, std::uint16_t height, const std::vector<Color15>& pixels);
std::vector<std::uint8_t> build_tim8(std::uint16_t width, std::uint16_t height, const std::vector<Color15>& colours,
                                     const std::vector<std::uint8_t>& indices);

// Bytes the TIM of a picture takes, without building it.
constexpr std::size_t tim16_bytes(std::size_t width, std::size_t height) {
  return tim_head_bytes + tim_block_head_bytes + width * height * 2;
}
constexpr std::size_t tim8_bytes(std::size_t width, std::size_t height, std::size_t colours) {
  return tim_head_bytes + tim_block_head_bytes + colours * 2 + tim_block_head_bytes + width * height;
}
