/*
 * Finds a TIM image's length from its own headers, checking that each header lies within the
 * readable bytes before its sizes are read.
 */
#include "formats/tim_file.h"

#include "common/bytes.h"

std::size_t tim_file_bytes(const std::uint8_t* piece, std::size_t available) {
  constexpr std::uint64_t head = 8, block_head = 12;
  if (available < head + block_head) return 0;
  std::uint64_t end = 0;
  if (piece[4] == tim_flags_16bit) {
    // The product is 64-bit, so no sizes can wrap it. 16 x 8 gives 20 + 256 = 276.
    end = head + block_head + 2 * std::uint64_t{read_le16(piece, 16)} * read_le16(piece, 18);
  } else if (piece[4] == tim_flags_8bit) {
    const std::uint64_t b = head + read_le32(piece, 8);
    if (b + block_head > available) return 0;
    const auto b_at = static_cast<std::size_t>(b);
    end = b + block_head + 2 * std::uint64_t{read_le16(piece, b_at + 8)} * read_le16(piece, b_at + 10);
  } else {
    return 0;
  }
  return end <= available ? static_cast<std::size_t>(end) : 0;
}
