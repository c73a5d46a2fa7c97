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

#include <cstdint>

#include "writers/out_file.h"

// One stream, owned by the encoder for the length of one file. Between calls
// bit_count lies from 0 to 31: it never holds a full word. The lowest
// bit_count bits of bit_buffer are the pending bits, the earliest appended
// highest; its other bits are of no account.
struct PicBits {
  std::uint32_t bit_buffer = 0;
  std::int32_t bit_count = 0;
  OutFile* out = nullptr;
};

// Starts an empty stream that writes its words to `out`.
inline void pic_bits_reset(PicBits& bits, OutFile& out) {
  bits.bit_buffer = 0;
  bits.bit_count = 0;
  bits.out = &out;
}

inline void pic_put_word(PicBits& bits) {
  const std::uint32_t w = bits.bit_buffer;
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                 static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
  out_write(*bits.out, bytes, 4);
}

// Appends the lowest `count` bits of `value` (count from 1 to 31), most
// significant first; higher bits of value are ignored, so -2 gives count - 1
// one bits and a zero bit. A word is written as soon as it is full.
inline void pic_put_bits(PicBits& bits, std::int32_t count, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const std::int32_t total = bits.bit_count + count;
  if (total < 32) {
    bits.bit_buffer = (bits.bit_buffer << count) | (v & ((1u << count) - 1));
    bits.bit_count = total;
  } else if (total == 32) {
    bits.bit_buffer = (bits.bit_buffer << count) | (v & ((1u << count) - 1));
    bits.bit_count = 0;
    pic_put_word(bits);
  } else {
    // The field straddles two words: its top `room` bits complete this one,
    // its low `rest` bits begin the next. Both lie from 1 to 30.
    const std::int32_t room = 32 - bits.bit_count;
    const std::int32_t rest = total - 32;
    bits.bit_buffer = (bits.bit_buffer << room) | ((v >> rest) & ((1u << room) - 1));
    pic_put_word(bits);
    bits.bit_buffer = v & ((1u << rest) - 1);
    bits.bit_count = rest;
  }
}

// Appends the length code of n (n >= 1; n + 1 must fit 31 bits).
void pic_put_length(PicBits& bits, std::int32_t n);

// The last field of every file: completes the last partial word with zero
// bits. A stream that already ends on a word boundary gets no further word;
// what stays pending is dropped.
inline void pic_flush_bits(PicBits& bits) { pic_put_bits(bits, 31, 0); }
