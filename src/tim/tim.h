// TIM images, the PlayStation's picture format, as the archive's streams
// expand to them. Every part of the tool that reads or writes one (the
// decoder, the TIM file output, the packer's builder) takes the layout from
// here. All numbers little-endian.
//
//   0   ID 0x10, then 3 zero bytes
//   4   flags (32 bits): 2 = 16-bit direct colour, 9 = 8 bits with a colour
//       table; anything else is no picture
//   16-bit:  8 image block: length (12 + pixel bytes), x, y (16 bits each),
//            16 width, 18 height, 20 width x height Color15 pixels, rows top
//            to bottom
//   8-bit:   8 colour-table block: length L (12 + 2 x colours), x, y,
//            16 colour count, 18 height 1, 20 the colours;
//            at B = 8 + L the image block: length (12 + pixel bytes), x, y,
//            B+8 width in 16-bit units (two pixels each), B+10 height,
//            B+12 one palette index per pixel, rows top to bottom
//
// The decoder reads only the flags, the sizes, the colour count, L and the
// pixels; the block lengths and frame-buffer positions are carried as they are.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t tim_id = 0x10;
constexpr std::uint8_t tim_flags_16bit = 2;
constexpr std::uint8_t tim_flags_8bit = 9;

constexpr std::size_t tim_flags_at = 4;
constexpr std::size_t tim_head_bytes = 8;        // ID and flags
constexpr std::size_t tim_block_head_bytes = 12;  // a block's length, x, y, width, height

// 16-bit pictures.
constexpr std::size_t tim16_width_at = 16;
constexpr std::size_t tim16_height_at = 18;
constexpr std::size_t tim16_pixels_at = 20;

// 8-bit pictures: the colour table, then the image block at B = 8 + L.
constexpr std::size_t tim8_table_length_at = 8;
constexpr std::size_t tim8_colour_count_at = 16;
constexpr std::size_t tim8_colours_at = 20;
constexpr std::size_t tim8_width_units_at = 8;  // from B
constexpr std::size_t tim8_height_at = 10;      // from B
constexpr std::size_t tim8_indices_at = 12;     // from B
