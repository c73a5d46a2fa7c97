// The 64-byte blocks that SHA-1 and MD5 hash: bytes gathered into whole
// blocks as they come, and at the end the padding both use (0x80, zeros up
// to 56 bytes of a block, the length in bits as 8 bytes: most significant
// first for SHA-1, least significant first for MD5).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class HashBlocks {
 public:
  // Hands each whole block to `block` (a callable taking its 64 bytes).
  template <class Block>
  void add(const std::uint8_t* data, std::size_t size, Block&& block) {
    if (size == 0) return;  // `data` may then be null, which memcpy must not see
    total_ += size;
    if (pending_size_) {
      const std::size_t n = std::min(size, sizeof pending_ - pending_size_);
      std::memcpy(pending_ + pending_size_, data, n);
      pending_size_ += n, data += n, size -= n;
      if (pending_size_ < sizeof pending_) return;
      block(pending_);
      pending_size_ = 0;
    }
    for (; size >= 64; data += 64, size -= 64) block(data);
    std::memcpy(pending_, data, size);
    pending_size_ = size;
  }

  // The padding and the length, through `block`; nothing may be added after.
  template <class Block>
  void finish(bool length_big_endian, Block&& block) {
    const std::uint64_t bits = total_ * 8;
    const std::uint8_t one = 0x80, zero = 0;
    add(&one, 1, block);
    while (pending_size_ != 56) add(&zero, 1, block);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
      length[i] = static_cast<std::uint8_t>(bits >> (length_big_endian ? 56 - 8 * i : 8 * i));
    add(length, 8, block);
  }

 private:
  std::uint8_t pending_[64] = {};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};
