// N2: the game's LZ77 scheme over 16-bit units.
//
//   offset 0   "N2"
//   offset 2   14 bytes the decoder never reads
//   offset 16  groups: one flag word, then up to 16 tokens (every field 2 bytes)
//
// Flag word: little-endian; its bits are used from bit 15 down, one per token.
//   set bit   literal: the two bytes are one unit of output, copied as they stand
//   clear bit reference word w (little-endian):
//               w == 0  the end of the stream
//               else    copy (w & 31) + 1 units from (w >> 5) units back
// A reference copies forward unit by unit, so a distance below its length
// repeats the last units, and a distance of 0 leaves what the output buffer
// already held there.
#pragma once

#include <cstdint>

#include "common/workspace.h"

constexpr std::int32_t n2_no_stream = -1;  // the two bytes at the offset are not "N2"
constexpr std::int32_t n2_damaged = -2;    // the stream breaks the limits below

// Expands the stream at `offset` within entry_buffer into piece_buffer, from
// its first byte. Returns the bytes written, and advances `offset` just past
// the end word. Returns n2_no_stream, touching nothing, when there is no magic.
//
// Damage, which well-formed streams never show: the magic or a token lying
// beyond the entry's ws.entry_size bytes, output beyond piece_buffer, or a
// reference before the start of the output. The token that would break a
// limit has no effect; what was decoded before it stays in piece_buffer, and
// n2_damaged is returned with `offset` unchanged.
std::int32_t n2_decompress(Workspace& ws, std::int32_t& offset);

// n2_decompress that also says, in `kept_stale`, whether the stream took a
// reference of distance 0: the one token whose output depends on what
// piece_buffer held before the stream. A sound stream without one writes
// the same bytes over any buffer at all.
std::int32_t n2_decompress(Workspace& ws, std::int32_t& offset, bool& kept_stale);
