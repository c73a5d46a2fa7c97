// Little-endian numbers: reading from a byte buffer (callers check bounds
// first), and appending to a growing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The readers join bytes lowest first and the appenders split them the same way, the wider ones
// built on the narrower: bytes 34 12 read as 0x1234.
inline std::uint16_t read_le16(const std::uint8_t* p, std::size_t pos) {
  return static_cast<std::uint16_t>(p[pos] | (p[pos + 1] << 8));
}

inline std::uint32_t read_le24(const std::uint8_t* p, std::size_t pos) {
  return static_cast<std::uint32_t>(p[pos]) | (static_cast<std::uint32_t>(p[pos + 1]) << 8) |
         (static_cast<std::uint32_t>(p[pos + 2]) << 16);
}

inline std::uint32_t read_le32(const std::uint8_t* p, std::size_t pos) {
  // Widening to 32 bits before the shift keeps a top byte of 0x80 or more out of an int's sign
  // bit.
  return read_le24(p, pos) | (static_cast<std::uint32_t>(p[pos + 3]) << 24);
}

// Keeps only the low 16 bits of `v`: 0x12345 is stored as 45 23.
inline void append_le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void append_le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  append_le16(b, v & 0xFFFF);
  append_le16(b, v >> 16);
}
