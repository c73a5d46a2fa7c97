#include "writers/pic_bits.h"

#include <bit>

void pic_put_length(PicBits& bits, std::int32_t n) {
  // 2^k - 1 <= n <= 2^(k+1) - 2 is 2^k <= n + 1 < 2^(k+1): k + 1 is the bit
  // width of n + 1.
  const auto k = static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(n) + 1u)) - 1;
  pic_put_bits(bits, k, -2);
  pic_put_bits(bits, k, n + 1 - (std::int32_t{1} << k));
}
