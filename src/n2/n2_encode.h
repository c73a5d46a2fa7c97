// N2 compressor: the counterpart of n2_decompress, for the stream drawn in
// n2/n2.h; the 14 bytes after the magic are written as zeros.
//
// A flag word stands in front of a token whenever the previous flag word's
// 16 bits are used up, so the end word, which takes a clear flag bit like any
// reference, gets a fresh flag word of its own when it is the 17th token of
// its group. References reach back 1 to 2047 units and copy 1 to 32 units;
// distance 0 is never written (w = 0 is the end word, and the decoder would
// leave stale bytes for any other distance-0 word).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "n2/n2.h"

constexpr std::size_t n2_max_distance = 2047;  // units
constexpr std::size_t n2_max_length = 32;      // units

// How hard the compressor looks for matches. Every token costs the same
// two bytes and one flag bit, and a flag word stands in front of every 16,
// so a stream's length is a function of its token count alone: the shortest
// stream is the parse with the fewest tokens. A copy of any length from 2
// up to the longest match at a position is available at that match's
// distance, so the fewest tokens follow exactly from the longest match at
// every position; the two parses differ only in how sure that length is.
//   quick  the newest 64 candidates of a position's chain: the longest
//          match among them (the packer's default)
//   best   every earlier position of the 2047-unit window: the longest
//          match there is, so the stream takes the fewest tokens the format
//          allows for these bytes (pack --compact)
// Both are deterministic: the same bytes give the same stream everywhere.
enum class N2Parse { quick, best };

// Compresses `bytes` bytes at `data`: a whole number of 16-bit units, copied
// as byte pairs in the order they stand (never swapped). An odd byte count
// is taken as if one zero byte followed, so the stream then decodes to
// bytes + 1 bytes. Returns the complete stream, head and end word included;
// it decodes through n2_decompress to exactly the input. Never fails.
std::vector<std::uint8_t> n2_compress(const std::uint8_t* data, std::size_t bytes, N2Parse parse = N2Parse::quick);

// The same, with the compressor's work memory kept from call to call: a
// caller that compresses many streams on one thread allocates and clears
// the 256 KiB hash table once instead of for every stream. The output is
// exactly n2_compress's.
class N2Compressor {
 public:
  std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t bytes, N2Parse parse = N2Parse::quick);

 private:
  std::vector<std::uint16_t> units_;
  std::vector<std::int32_t> head_;  // all -1 between calls
  std::vector<std::int32_t> prev_;
  std::vector<std::uint8_t> length_;
  std::vector<std::uint16_t> distance_;
  std::vector<std::uint32_t> tokens_from_;
  std::vector<std::uint8_t> step_;
};
