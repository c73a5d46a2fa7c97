// A strict reader of PIC files, written from the format alone, for checking
// what the PIC writer produces: it decodes the header, the palette and the
// packed data (length codes, colour codes with the 128-slot colour cache,
// chains) into pixels, and records every change point as the data codes it.
//
// Beyond decoding, it rejects whatever this tool's writer never produces:
// a change point whose colour equals the cell before it, a chain without
// steps or onto a cell that is already a change point, a last run that
// overshoots the picture, and data that does not end with the 8 zero bits,
// zero fill and exactly the last needed 4-byte word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixture {

// One change point in the order of the data.
struct PicChangePoint {
  std::size_t cell = 0;       // raster position, row x width + column
  std::uint16_t colour = 0;   // mode 8: the palette index; otherwise the PicColor (bit 0 clear)
  bool cached = false;        // direct colour: the colour came from a cache slot (code 1 + slot)
  int slot = -1;              // direct colour: the slot used (cached) or taken (new); -1 in mode 8
  std::vector<std::size_t> chain;  // raster positions the chain carried the colour to, row by row
};

struct PicFile {
  int mode = 0;                 // header byte 16; 8 is paletted, anything else direct colour
  int width = 0, height = 0;    // the header's 16-bit sizes
  std::vector<std::uint16_t> palette;  // mode 8: the 256 PicColor entries; otherwise empty
  // width x height, rows top first: the palette index in mode 8, the PicColor
  // (bit 0 clear) otherwise.
  std::vector<std::uint16_t> pixels;
  std::vector<PicChangePoint> change_points;
  std::vector<std::uint32_t> lengths;  // every length code, the last one included
  std::size_t data_offset = 0;         // 21, or 533 in mode 8
};

// Decodes a whole file. Returns "" on success, else a description of the
// first thing wrong (then `pic` is partly filled).
std::string read_pic(const Bytes& file, PicFile& pic);
std::string read_pic_file(const std::filesystem::path& path, PicFile& pic);

// The PicColor of pixel k (through the palette in mode 8).
std::uint16_t pic_pixel_colour(const PicFile& pic, std::size_t k);

// A PicColor's 5-bit components as 8-bit values v x 8, as the BMP writers
// expand a Color15.
struct Rgb8 {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb8&) const = default;
};
Rgb8 pic_colour_rgb(std::uint16_t pic_colour);

}  // namespace fixture
