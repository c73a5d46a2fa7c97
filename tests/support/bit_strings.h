// Bit strings written as text ('0' and '1', spaces ignored), for stating the
// packed data of a PIC file the way the format draws it.
#pragma once

#include <cstddef>
#include <string>

#include "support/fixtures.h"

namespace fixture {

// The bytes of the bits, padded with zero bits to whole 4-byte words.
inline Bytes words_of(const std::string& bit_text) {
  std::string bits;
  for (char c : bit_text)
    if (c != ' ') bits += c;
  while (bits.size() % 32 != 0) bits += '0';
  Bytes out(bits.size() / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

// How many bits the text holds.
inline std::size_t bit_length(const std::string& bit_text) {
  std::size_t n = 0;
  for (char c : bit_text) n += c != ' ';
  return n;
}

}  // namespace fixture
