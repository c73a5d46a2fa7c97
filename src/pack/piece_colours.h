// An edited 8-bit piece read back by its colours: the indexes and colour
// table it is packed with, from the picture file an editor saved and the
// piece as the archive held it.
//
// Editors keep a picture's look, not its indexes: they save it with as few
// bits an index as its colours need, drop the palette entries no pixel uses
// and reorder the rest (ImageMagick), or give up the palette altogether
// (RGB or RGBA files). So a file is matched to its piece so:
//
//   1. An indexed file whose palette begins with the piece's whole colour
//      table, entry for entry, is taken as it is: its indexes are the
//      piece's, each below the palette entries the piece may show
//      (`entries`: past its own table, entries an earlier picture left), and
//      the table stays.
//   2. Any other file is taken by the colour of each pixel (a palette
//      entry's colour for an indexed file). A pixel of the colour its piece's
//      pixel had keeps that pixel's index, so that a table holding one colour
//      twice sees no index change; any other pixel takes the lowest index of
//      its colour in the table. The table stays.
//   3. When some colour is not in the table and the file is indexed with no
//      more palette entries than the piece may show, the file holds a new
//      table: its palette becomes the table's first entries (entries past it
//      keep their colours), and its indexes are taken as they are.
//   4. Otherwise the file is refused at the first such pixel, or with
//      `nearest` each such pixel takes the table's nearest colour.
//
// Colours are the 5-bit components of the top bits of each channel (common/
// psx_colour.h). When the file holds alpha, the alpha must match as well
// (alpha 0 is the colour 0x0000, black of any other alpha is 0x8000); when it
// holds none, colours are compared with their STP bits cleared and the
// table keeps its own. By colour a pixel reaches the piece's own table
// only: the colours of entries an earlier picture left are not the piece's
// to know, so such a pixel keeps its index only through (1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/report.h"
#include "common/types.h"
#include "pack/piece_content.h"

struct PieceMatch {
  std::vector<std::uint8_t> indexes;  // one a pixel
  std::vector<Color15> table;         // as many colours as the piece's table
  bool new_table = false;             // (3): the file's palette became the table
  std::size_t nearest = 0;            // pixels that took the nearest colour
};

// `file` is the picture as read (pack/piece_content.h), of the piece's
// size; `piece` the piece the archive held (indexed, its palette the
// colour table); `entries` the palette entries it may show (0: its table's).
// Failed, with the reason and the way out but without the file's name, when
// the file uses an index past what it may, or a colour the table lacks that
// it cannot be given.
Outcome match_piece_colours(const PictureContent& file, const PictureContent& piece, std::uint32_t entries,
                            bool nearest, PieceMatch& match);
