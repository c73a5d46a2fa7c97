/*
 * Computes SHA-1 over data that may arrive in several calls. add passes the bytes to blocks_,
 * which calls back into block for 64-byte blocks, and block folds them into the five words of h_.
 * finish lets blocks_ deliver the closing blocks and then writes h_ out. Nothing resets h_
 * afterwards, so one hasher serves one message.
 */
#include "common/sha1.h"

#include <algorithm>
#include <cstring>

namespace {

// n must lie in 1..31, since a shift by 32 is undefined.
std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

Sha1Hasher::Sha1Hasher() : h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void Sha1Hasher::block(const std::uint8_t* p) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) | (std::uint32_t(p[4 * i + 2]) << 8) |
           std::uint32_t(p[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e;
}

void Sha1Hasher::add(const std::uint8_t* data, std::size_t size) {
  blocks_.add(data, size, [this](const std::uint8_t* p) { block(p); });
}

std::array<std::uint8_t, 20> Sha1Hasher::finish() {
  blocks_.finish(true, [this](const std::uint8_t* p) { block(p); });
  std::array<std::uint8_t, 20> digest{};
  // Big-endian whatever the host: byte 5 is h_[1] >> 16.
  for (int i = 0; i < 20; ++i) digest[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}
