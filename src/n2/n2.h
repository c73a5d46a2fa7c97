// N2: the game's LZ77 scheme over 16-bit units, the one compression of the
// archive. Every stream, wherever it lies in its entry:
//
//   offset 0   "N2"
//   offset 2   14 bytes the decoder never reads (the compressor writes zeros)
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
//
// The decoder is here; the compressor, its counterpart, in n2/n2_encode.h;
// the expansion of an entry's streams ahead of the walk in n2/expanded.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/types.h"

constexpr std::uint8_t n2_magic[2] = {'N', '2'};
constexpr std::size_t n2_head_bytes = 16;  // the magic and the bytes never read; the first flag word follows

// Whether the two bytes at `at` are the magic of a stream.
constexpr bool is_n2_stream(const std::uint8_t* at) { return at[0] == n2_magic[0] && at[1] == n2_magic[1]; }

// The output of one stream: a piece, at most piece_buffer_bytes. The limit
// is part of the type, so that the decoder's checks against it are against
// a constant.
using N2Output = std::span<std::uint8_t, piece_buffer_bytes>;

// What n2_decompress returns when it expands no stream; every other result
// is the count of bytes written, 0 or more.
constexpr std::int32_t n2_no_stream = -1;  // the two bytes at the offset are not "N2"
constexpr std::int32_t n2_damaged = -2;    // the stream breaks the limits below

// Expands the stream at `offset` within `entry` into `out`, from its first
// byte. Returns the bytes written, and advances `offset` just past the end
// word. Returns n2_no_stream, touching nothing, when there is no magic.
//
// Damage, which well-formed streams never show: the magic or a token lying
// beyond the end of `entry`, output beyond the end of `out`, or a reference
// before the start of the output. The token that would break a limit has no
// effect; what was decoded before it stays in `out`, and n2_damaged is
// returned with `offset` unchanged. Bytes of `out` past the output are left
// as they were.
std::int32_t n2_decompress(std::span<const std::uint8_t> entry, N2Output out, std::int32_t& offset);

// n2_decompress that also says, in `kept_stale`, whether the stream took a
// reference of distance 0: the one token whose output depends on what `out`
// held before the stream. A sound stream without one writes the same bytes
// over any buffer at all.
std::int32_t n2_decompress(std::span<const std::uint8_t> entry, N2Output out, std::int32_t& offset,
                           bool& kept_stale);
