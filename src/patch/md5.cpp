/*
 * Computes an MD5 digest piece by piece. Bytes given to add() pass through the shared block
 * buffer, which hands them on 64 at a time to block(), and that folds them into the four words of
 * h_. finish() has the buffer send the last blocks the same way, then reads the digest out of h_.
 * Nothing sets h_ back to its starting values, so one object serves for one digest.
 */
#include "patch/md5.h"

#include <algorithm>
#include <cstring>

namespace {

// Needs n from 1 to 31, since a shift by 32 is undefined; the table below holds 4 to 23.
std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Each step's rotation, by round and step mod 4.
constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The constants: the integer part of 2^32 x |sin(i + 1)|.
constexpr std::uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void Md5Hasher::block(const std::uint8_t* p) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t(p[4 * i]) | (std::uint32_t(p[4 * i + 1]) << 8) | (std::uint32_t(p[4 * i + 2]) << 16) |
           (std::uint32_t(p[4 * i + 3]) << 24);
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int word;
    if (round == 0) {
      f = (b & c) | (~b & d);
      word = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c);
      // Step 16 reads word 81 % 16 = 1, step 17 word 6; as 5 is odd, the round takes each word
      // once.
      word = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      word = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      word = (7 * i) % 16;
    }
    const std::uint32_t t = d;
    d = c;
    c = b;
    // The sums wrap modulo 2^32, as MD5 requires, and use the old a, which t replaces only
    // afterwards.
    b = b + rotl(a + f + sines[i] + m[word], shifts[round][i % 4]);
    a = t;
  }
  h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d;
}

void Md5Hasher::add(const std::uint8_t* data, std::size_t size) {
  blocks_.add(data, size, [this](const std::uint8_t* p) { block(p); });
}

std::array<std::uint8_t, 16> Md5Hasher::finish() {
  // The length least significant byte first.
  blocks_.finish(false, [this](const std::uint8_t* p) { block(p); });
  std::array<std::uint8_t, 16> digest{};
  // Low byte of each word first: digest byte 5 is bits 8 to 15 of h_[1].
  for (std::size_t i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(h_[i / 4] >> (8 * (i % 4)));
  return digest;
}
