// MD5 (RFC 1321), one of the checksums published beside a patch: players
// check their image against it before they apply the patch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/hash_blocks.h"

class Md5Hasher {
 public:
  void add(const std::uint8_t* data, std::size_t size);
  std::array<std::uint8_t, 16> finish();

 private:
  void block(const std::uint8_t* p);
  std::uint32_t h_[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  HashBlocks blocks_;
};
