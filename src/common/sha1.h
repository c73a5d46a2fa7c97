// SHA-1 (FIPS 180-4): the checksums CHD images carry of their data, and one
// of those published beside a patch of a disc image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/hash_blocks.h"

class Sha1Hasher {
 public:
  Sha1Hasher();
  void add(const std::uint8_t* data, std::size_t size);
  std::array<std::uint8_t, 20> finish();

 private:
  void block(const std::uint8_t* p);
  std::uint32_t h_[5];
  HashBlocks blocks_;
};
