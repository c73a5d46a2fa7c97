// The bit stream of a PIC file's picture data.
//
// Fields of 1 to 31 bits are packed most significant bit first into a 32-bit
// word; a full word goes to the file as four bytes, most significant first.
// Seen from the file the data is one bit stream read from the top bit of each
// byte, always a whole number of 4-byte words long.
//
// Run lengths use the length code: for n >= 1 the width k is the smallest k
// with n <= 2^(k+1) - 2; the code is k - 1 one bits and a zero bit, then
// n - (2^k - 1) in k bits:
//
//   n        k   code
//   1..2     1   0  n-1 (1 bit)
//   3..6     2   10 n-3 (2 bits)
//   7..14    3   110 n-7 (3 bits)
//   15..30   4   1110 n-15 (4 bits)
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "files/out_file.h"

// One stream, owned by the encoder for the length of one file. Between calls
// bit_count lies from 0 to 31: it never holds a full word. The lowest
// bit_count bits of bit_buffer are the pending bits, the earliest appended
// highest; its other bits are of no account. Appending to 31 pending bits up
// to 31 more needs 62 bits of room, so the buffer is 64 bits wide and the
// word that fills up is its top 32 pending bits.
//
// Everything here is inline on purpose: the encoder calls it for every
// change point, and a stream passed to a function out of line would have to
// live in memory instead of registers.
struct PicBits {
  std::uint64_t bit_buffer = 0;
  std::int32_t bit_count = 0;
  OutFile* out = nullptr;
};

// Starts an empty stream that writes its words to `out`.
inline void pic_bits_reset(PicBits& bits, OutFile& out) {
  bits.bit_buffer = 0;
  bits.bit_count = 0;
  bits.out = &out;
}

// Appends the lowest `count` bits of `value` (count from 1 to 31), most
// significant first; higher bits of value are ignored, so -2 gives count - 1
// one bits and a zero bit. A word goes to the file as soon as it is full.
inline void pic_put_bits(PicBits& bits, std::int32_t count, std::int32_t value) {
  bits.bit_buffer = (bits.bit_buffer << count) | (static_cast<std::uint32_t>(value) & ((1u << count) - 1));
  bits.bit_count += count;
  const bool full = bits.bit_count >= 32;
  bits.bit_count -= full ? 32 : 0;
  const auto word = static_cast<std::uint32_t>(bits.bit_buffer >> bits.bit_count);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                 static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
  // Whether the word is full or not changes from field to field without a
  // pattern, so its bytes are stored either way and kept only when it is.
  OutFile& out = *bits.out;
  if (out.used <= sizeof out.buffer - 4) {
    std::memcpy(out.buffer + out.used, bytes, 4);
    out.used += full ? 4 : 0;
  } else if (full) {
    out_write_slow(out, bytes, 4);
  }
}

// Appends up to 62 bits, the lowest `count` of `value`, most significant
// first, as fields of at most 31 bits: the same bits as any other split.
inline void pic_put_wide(PicBits& bits, std::int32_t count, std::uint64_t value) {
  if (count > 31) {
    pic_put_bits(bits, count - 31, static_cast<std::int32_t>(value >> 31));
    count = 31;
  }
  if (count > 0) pic_put_bits(bits, count, static_cast<std::int32_t>(value & 0x7FFFFFFF));
}

// The length code of n >= 1 as one value of `count` = 2k bits: the prefix
// (k - 1 one bits, a zero bit) above the offset n - (2^k - 1).
struct PicLengthCode {
  std::uint64_t value;
  std::int32_t count;
};

inline PicLengthCode pic_length_code(std::int32_t n) {
  // 2^k - 1 <= n <= 2^(k+1) - 2 is 2^k <= n + 1 < 2^(k+1): k + 1 is the bit
  // width of n + 1.
  const auto n1 = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n) + 1u);
  const auto k = static_cast<std::int32_t>(std::bit_width(n1)) - 1;
  const std::uint64_t top = std::uint64_t{1} << k;
  return {((top - 2) << k) | (n1 - top), 2 * k};
}

// Appends the length code of n (n >= 1, n + 1 below 2^31).
inline void pic_put_length(PicBits& bits, std::int32_t n) {
  const PicLengthCode code = pic_length_code(n);
  pic_put_wide(bits, code.count, code.value);
}

// The last field of every file: completes the last partial word with zero
// bits. A stream that already ends on a word boundary gets no further word;
// what stays pending is dropped.
inline void pic_flush_bits(PicBits& bits) { pic_put_bits(bits, 31, 0); }
