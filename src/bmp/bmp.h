// BMP files, the Windows bitmap: the files an extraction writes
// (bmp/bmp_write.h) and the pictures the packer reads back (bmp/bmp_read.h).
// All numbers little-endian.
//
//   file header (14 bytes)
//     0    "BM"
//     2    the file's size (32 bits)
//     6    0 (two reserved 16-bit words)
//     10   offset of the pixel rows (32 bits)
//   info header (40 bytes, or a larger later version)
//     14   its size
//     18   width, 22 height (32 bits each, signed; a negative height stores
//          the rows top row first)
//     26   planes, 1 (16 bits)
//     28   bits per pixel (16 bits)
//     30   compression (0: none), 34 size of the pixel data (0 will do
//          without compression), 38 and 42 horizontal and vertical
//          resolution, 46 colours used (0: all 256), 50 important colours
//   colour masks, for compression 3 (bit fields) or 6 (bit fields with
//     alpha): at 54 the red, green and blue masks (32 bits each), and with 6
//     or a header of 56 bytes or more the alpha mask at 66; the 40-byte
//     header has them after it, the later ones (52, 56, V4 of 108, V5 of
//     124 bytes) within it, at the same place
//   colour table, indexed files only (1, 4 or 8 bits a pixel), at 14 + the
//     info header's size: 4 bytes an entry, blue, green, red, 0
//   pixel rows, bottom row first unless the height is negative, each padded
//     with zero bytes to a multiple of 4; indexes of fewer than 8 bits packed
//     from the high bits of each byte down; 24 bits a pixel blue, green,
//     red; 32 bits blue, green, red and a byte that is alpha only where an
//     alpha mask says so (with compression 0 it is unused)
//
// Written: the 40-byte header, height positive, resolutions 0; 24-bit files
// for 16-bit pictures, each Color15 component v as the byte v x 8; 8-bit
// files with the whole 256-entry palette as colour table (pixel rows at
// 14 + 40 + 1024). Read (bmp/bmp_read.h): uncompressed files of 1, 4, 8, 24
// and 32 bits and 32-bit files of bit fields, with any info header of 40
// bytes or more, each 8-bit component keeping its top 5 bits.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t bmp_file_header_bytes = 14;
constexpr std::size_t bmp_info_header_bytes = 40;  // the smallest header with every field above
constexpr std::size_t bmp_core_header_bytes = 12;  // the old header of 16-bit sizes, not read

// Fields, from the start of the file.
constexpr std::size_t bmp_pixel_offset_at = 10;
constexpr std::size_t bmp_header_size_at = 14;
constexpr std::size_t bmp_width_at = 18;
constexpr std::size_t bmp_height_at = 22;
constexpr std::size_t bmp_bits_at = 28;
constexpr std::size_t bmp_compression_at = 30;
constexpr std::size_t bmp_colours_used_at = 46;
constexpr std::size_t bmp_masks_at = 54;        // red, green, blue, then alpha
constexpr std::size_t bmp_alpha_mask_header_bytes = 56;  // the first header that holds the alpha mask

// The compressions read.
constexpr std::uint32_t bmp_uncompressed = 0;
constexpr std::uint32_t bmp_bit_fields = 3;
constexpr std::uint32_t bmp_alpha_bit_fields = 6;

constexpr std::size_t bmp_colour_entry_bytes = 4;
constexpr std::size_t bmp_row_alignment = 4;
