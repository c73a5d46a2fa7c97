// Little-endian number reading from a byte buffer. Callers check bounds first.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint16_t read_le16(const std::uint8_t* p, std::size_t pos) {
  return static_cast<std::uint16_t>(p[pos] | (p[pos + 1] << 8));
}

inline std::uint32_t read_le24(const std::uint8_t* p, std::size_t pos) {
  return static_cast<std::uint32_t>(p[pos]) | (static_cast<std::uint32_t>(p[pos + 1]) << 8) |
         (static_cast<std::uint32_t>(p[pos + 2]) << 16);
}

inline std::uint32_t read_le32(const std::uint8_t* p, std::size_t pos) {
  return read_le24(p, pos) | (static_cast<std::uint32_t>(p[pos + 3]) << 24);
}
