// An admitted entry cut into its N2 streams, in piece order, the way the
// decoder walks it (see decode/entry.h): a bare stream from byte 0, or a
// pack's piece table from the offset at byte 8, up to the first record that
// does not point at "N2".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/workspace.h"

struct StreamSpan {
  std::size_t begin = 0;           // the stream's first byte ("N2") within the entry
  std::size_t end = 0;             // just past its end word
  std::vector<std::uint8_t> tim;   // what it decompresses to, from a zeroed piece buffer
};

// Cuts `entry` into `spans`, decompressing into the piece_buffer of
// `scratch` (allocated buffers). False when the entry is longer than an entry may be, the
// piece table runs past its end or a stream is broken.
bool split_entry(const std::vector<std::uint8_t>& entry, Workspace& scratch, std::vector<StreamSpan>& spans);

// How many streams split_entry would cut `entry` into, from its piece table
// alone (no stream is decompressed, so a broken one is not seen). False
// where split_entry fails before any stream: the entry too long or short,
// the piece table past its end.
bool count_streams(const std::uint8_t* entry, std::size_t size, std::size_t& count);
