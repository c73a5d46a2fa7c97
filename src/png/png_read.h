// Reading the PNG pictures that go into an archive, by libspng: any PNG it
// decodes, as colour words (common/psx_colour.h).
//
//   indexed, 1, 2, 4 or 8 bits an index   the indexes, each widened to a
//                            byte, and the PLTE chunk's colours (with alpha
//                            from tRNS, when it has one), as many as it holds
//   any other                every pixel as RGBA with 8 bits a channel (a
//                            16-bit channel keeps its top byte, grey is
//                            spread over red, green and blue), then its
//                            colour word
//
// Editors save a picture of few colours with the fewest bits an index that
// its palette needs (a 16-colour palette as 4-bit indexes), so every depth
// is an indexed picture alike.
//
// A file tells the STP bits when it holds alpha: an RGBA or grey-alpha
// picture, or any picture with a tRNS chunk. Without alpha every STP bit is
// clear and black is 0x0000.
#pragma once

#include <cstdint>
#include <vector>

#include "common/report.h"
#include "common/types.h"

struct PngPicture {
  bool indexed = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Color15> words;         // direct: one colour word a pixel, rows top to bottom
  std::vector<std::uint8_t> indexes;  // indexed: one index a pixel, rows top to bottom
  std::vector<Color15> palette;       // indexed: the entries the PLTE chunk holds
  bool alpha = false;                 // the file told the STP bits
};

// Parses the bytes of a PNG file. A picture of more than `max_pixels` pixels
// is refused before it is decoded (the packer gives the most a piece holds).
// Failed with a short reason when the file is no PNG libspng can read, is
// damaged, or is too large: libspng's own codes become these reasons here.
Outcome parse_png(const std::vector<std::uint8_t>& file, std::uint64_t max_pixels, PngPicture& picture);
