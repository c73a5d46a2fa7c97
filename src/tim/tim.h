// TIM images, the PlayStation's picture format, as the archive's streams
// expand to them. Every part of the tool that reads or writes one (the
// decoder, the TIM file output, the packer's builder and its patching, the
// unpacker) takes the layout from here. All numbers little-endian.
//
//   0   ID 0x10, then 3 zero bytes
//   4   flags (32 bits): 2 = 16-bit direct colour, 9 = 8 bits with a colour
//       table; anything else is no picture
//   8   the first block
//
// A block: 0 its length (12 + its data bytes, 32 bits), 4 x, 6 y (its place
// in the console's frame buffer), 8 width, 10 height (16 bits each),
// 12 the data.
//
//   16-bit:  at 8 the image block: width and height in pixels (so at 16 and
//            18), from 20 width x height Color15 pixels, rows top to bottom
//   8-bit:   at 8 the colour-table block: its length L, width = the colour
//            count (at 16), height 1, from 20 the colours;
//            at B = 8 + L the image block: width in 16-bit units (two pixels
//            each) at B+8, height at B+10, from B+12 one palette index per
//            pixel, rows top to bottom
//
// The decoder reads only the flags, the sizes, the colour count, L and the
// pixels; the block lengths and frame-buffer positions are carried as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

constexpr std::uint8_t tim_id = 0x10;
constexpr std::uint8_t tim_flags_16bit = 2;
constexpr std::uint8_t tim_flags_8bit = 9;

constexpr std::size_t tim_flags_at = 4;
constexpr std::size_t tim_head_bytes = 8;  // ID and flags: the first block starts here

// The fields of a block, from its start.
constexpr std::size_t tim_block_x_at = 4;
constexpr std::size_t tim_block_y_at = 6;
constexpr std::size_t tim_block_width_at = 8;
constexpr std::size_t tim_block_height_at = 10;
constexpr std::size_t tim_block_head_bytes = 12;  // a block's length, x, y, width, height

// 16-bit pictures: the image block at 8.
constexpr std::size_t tim16_width_at = tim_head_bytes + tim_block_width_at;
constexpr std::size_t tim16_height_at = tim_head_bytes + tim_block_height_at;
constexpr std::size_t tim16_pixels_at = tim_head_bytes + tim_block_head_bytes;

// 8-bit pictures: the colour table at 8, then the image block at B = 8 + L.
constexpr std::size_t tim8_table_length_at = tim_head_bytes;
constexpr std::size_t tim8_colour_count_at = tim_head_bytes + tim_block_width_at;
constexpr std::size_t tim8_colours_at = tim_head_bytes + tim_block_head_bytes;
constexpr std::size_t tim8_width_units_at = tim_block_width_at;  // from B
constexpr std::size_t tim8_height_at = tim_block_height_at;      // from B
constexpr std::size_t tim8_indices_at = tim_block_head_bytes;    // from B

// Both kinds have their first block's head whole in this many bytes.
constexpr std::size_t tim_first_block_end = tim_head_bytes + tim_block_head_bytes;

constexpr bool tim_is_picture(int flags) { return flags == tim_flags_16bit || flags == tim_flags_8bit; }

// B, where the image block of an 8-bit TIM starts, from a TIM of at least
// tim_first_block_end bytes.
inline std::uint64_t tim8_image_block_at(const std::uint8_t* tim) {
  return tim_head_bytes + std::uint64_t{read_le32(tim, tim8_table_length_at)};
}

// What the head of a TIM says, its pixels left where they are.
struct TimHead {
  std::uint8_t flags = 0;  // the low byte of the flags, as the decoder reads them
  std::uint32_t width = 0, height = 0;  // in pixels (8-bit: twice the width in 16-bit units)
  std::uint16_t image_x = 0, image_y = 0;  // the image's place in the frame buffer
  // 8-bit: the colour table, its place in the frame buffer, and B.
  std::uint32_t colours = 0;
  std::uint16_t clut_x = 0, clut_y = 0;
  std::uint64_t image_block_at = tim_head_bytes;
  std::uint64_t pixels_at = tim16_pixels_at;  // the first pixel (8-bit: B + 12)
};

// Reads the head of the TIM in `tim` (`size` bytes). False when it ends
// before the heads it needs: the first block's (tim_first_block_end bytes),
// and for an 8-bit TIM its image block's; what lies before that end is read
// all the same (the flags, and an 8-bit TIM's colour count and B). A TIM of
// other flags has only its flags read. Whether the pixels are all there is
// the caller's to check, from pixels_at.
inline bool read_tim_head(const std::uint8_t* tim, std::size_t size, TimHead& head) {
  head = TimHead{};
  if (size <= tim_flags_at) return false;
  head.flags = tim[tim_flags_at];
  if (size < tim_first_block_end) return false;
  if (head.flags == tim_flags_16bit) {
    head.image_x = read_le16(tim, tim_head_bytes + tim_block_x_at);
    head.image_y = read_le16(tim, tim_head_bytes + tim_block_y_at);
    head.width = read_le16(tim, tim16_width_at);
    head.height = read_le16(tim, tim16_height_at);
    return true;
  }
  if (head.flags != tim_flags_8bit) return true;
  head.clut_x = read_le16(tim, tim_head_bytes + tim_block_x_at);
  head.clut_y = read_le16(tim, tim_head_bytes + tim_block_y_at);
  head.colours = read_le16(tim, tim8_colour_count_at);
  const std::uint64_t b = tim8_image_block_at(tim);
  head.image_block_at = b;
  head.pixels_at = b + tim8_indices_at;
  if (head.pixels_at > size) return false;
  const auto at = static_cast<std::size_t>(b);
  head.image_x = read_le16(tim, at + tim_block_x_at);
  head.image_y = read_le16(tim, at + tim_block_y_at);
  head.width = 2u * read_le16(tim, at + tim8_width_units_at);
  head.height = read_le16(tim, at + tim8_height_at);
  return true;
}
