// The bit stream of a PIC file's picture data.
//
// The data is one bit stream, read from the top bit of each byte, always a
// whole number of 4-byte words long: the format packs its fields most
// significant bit first into 32-bit words stored most significant byte
// first, which are the same bytes.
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

// One stream, owned by the encoder for the length of one file. The stream
// is a sequence of bits, so it goes to the file a byte at a time as soon as
// the byte is full; only its end is padded to a whole word. Between calls
// bit_count lies from 0 to 7: the top bit_count bits of bit_buffer are the
// pending bits, the earliest highest, and the bits below them are zero.
// Appending up to 56 bits to at most 7 pending ones fits the 64-bit buffer,
// so a change point's fields (up to 53 bits) go in with one call.
// `word_bits` counts the stream's bits modulo 2^32, for the padding.
//
// Everything here is inline on purpose: the encoder calls it for every
// change point, and a stream passed to a function out of line would have to
// live in memory instead of registers.
struct PicBits {
  std::uint64_t bit_buffer = 0;
  std::int32_t bit_count = 0;
  std::uint32_t word_bits = 0;
  OutFile* out = nullptr;
};

constexpr std::int32_t pic_max_field_bits = 56;

// Starts an empty stream that writes its bytes to `out`.
inline void pic_bits_reset(PicBits& bits, OutFile& out) {
  bits.bit_buffer = 0;
  bits.bit_count = 0;
  bits.word_bits = 0;
  bits.out = &out;
}

// Appends the lowest `count` bits of `value` (count from 1 to 56), most
// significant first; higher bits of value are ignored, so -2 gives count - 1
// one bits and a zero bit. Every byte that fills up goes to the file.
inline void pic_put_field(PicBits& bits, std::int32_t count, std::uint64_t value) {
  const std::uint64_t field = value & ((std::uint64_t{1} << count) - 1);
  bits.bit_buffer |= field << (64 - bits.bit_count - count);
  bits.bit_count += count;
  bits.word_bits += static_cast<std::uint32_t>(count);
  const std::uint64_t b = bits.bit_buffer;
  const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(b >> 56), static_cast<std::uint8_t>(b >> 48),
                                 static_cast<std::uint8_t>(b >> 40), static_cast<std::uint8_t>(b >> 32),
                                 static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                                 static_cast<std::uint8_t>(b >> 8),  static_cast<std::uint8_t>(b)};
  const auto full = static_cast<std::size_t>(bits.bit_count >> 3);  // 0 to 7
  // All eight bytes are stored and only the full ones kept: fewer steps
  // than storing as many as are full.
  OutFile& out = *bits.out;
  if (out.used <= sizeof out.buffer - 8) {
    std::memcpy(out.buffer + out.used, bytes, 8);
    out.used += full;
  } else if (full) {
    out_write_slow(out, bytes, full);
  }
  bits.bit_buffer <<= 8 * full;
  bits.bit_count &= 7;
}

// Appends the lowest `count` bits of `value`, count from 1 to 31.
inline void pic_put_bits(PicBits& bits, std::int32_t count, std::int32_t value) {
  pic_put_field(bits, count, static_cast<std::uint32_t>(value));
}

// Appends up to 62 bits, the lowest `count` of `value`, most significant
// first: the same bits as any other split.
inline void pic_put_wide(PicBits& bits, std::int32_t count, std::uint64_t value) {
  if (count > pic_max_field_bits) {
    pic_put_field(bits, count - 32, value >> 32);
    count = 32;
  }
  if (count > 0) pic_put_field(bits, count, value);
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

// The last field of every file: zero bits up to the end of the last word.
// A stream that already ends on a word boundary gets no further bits.
inline void pic_flush_bits(PicBits& bits) {
  const auto pad = static_cast<std::int32_t>((32 - (bits.word_bits & 31)) & 31);
  if (pad > 0) pic_put_field(bits, pad, 0);
}
