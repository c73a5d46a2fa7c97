/*
 * Four lanes each take their own 8-byte word of every 32-byte step, then are folded together with
 * the length; leftover bytes follow one at a time before a final mix. Changing a constant,
 * rotation or the order makes earlier hashes stop matching.
 */
#include "common/file_hash.h"


namespace {

constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t k3 = 0x165667B19E3779F9ull;

// `r` must stay within 1..63: at 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];  // little-endian on every host
  return v;
}

std::uint64_t lane(std::uint64_t acc, std::uint64_t word) { return rotl(acc + word * k2, 31) * k1; }

// Every bit of the result depends on every bit of `h`.
std::uint64_t avalanche(std::uint64_t h) {
  h ^= h >> 33;
  h *= k2;
  h ^= h >> 29;
  h *= k3;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::uint64_t file_hash(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t a = k1 + k2, b = k2, c = 0, d = 0 - k1;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    a = lane(a, load64(bytes + i));
    b = lane(b, load64(bytes + i + 8));
    c = lane(c, load64(bytes + i + 16));
    d = lane(d, load64(bytes + i + 24));
  }
  std::uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + static_cast<std::uint64_t>(count);
  // At most 31 bytes remain: of 70, the lanes took 64 and this takes 6.
  for (; i < count; ++i) h = rotl(h ^ (bytes[i] * k3), 11) * k1;
  return avalanche(h);
}

std::string file_hash_text(const std::uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  const std::uint64_t h = file_hash(bytes, count);
  std::string s(16, '0');
  // Highest four bits first (shift 60 down to 0), so leading zeros are kept.
  for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(i)] = digits[(h >> (60 - 4 * i)) & 0xF];
  return s;
}
