/*
 * Serialises pictures into TIM bytes in memory: a file head, then a palette block for 8-bit images
 * only, then the pixel block, each block behind its own head.
 */
#include "tim/tim_build.h"

#include "common/bytes.h"

namespace {

void tim_head(std::vector<std::uint8_t>& b, std::uint8_t flags) {
  b.push_back(tim_id);
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  append_le32(b, flags);
}

// A block head: length, frame-buffer x and y, width and height.
void block_head(std::vector<std::uint8_t>& b, std::size_t data_bytes, std::uint16_t width, std::uint16_t height) {
  // The length counts the 12 bytes of this head too: 256 colours are 512 data bytes, stored as
  // 524.
  append_le32(b, static_cast<std::uint32_t>(tim_block_head_bytes + data_bytes));
  append_le16(b, 0);
  append_le16(b, 0);
  append_le16(b, width);
  append_le16(b, height);
}

}  // namespace

std::vector<std::uint8_t> build_tim16(std::uint16_t width, std::uint16_t height, const std::vector<Color15>& pixels) {
  std::vector<std::uint8_t> t;
  t.reserve(tim16_bytes(width, height));
  tim_head(t, tim_flags_16bit);
  // Nothing here checks that pixels holds width * height entries; with another count the block's
  // length and dimensions disagree.
  block_head(t, pixels.size() * 2, width, height);
  for (Color15 p : pixels) append_le16(t, p);
  return t;
}

std::vector<std::uint8_t> build_tim8(std::uint16_t width, std::uint16_t height, const std::vector<Color15>& colours,
                                     const std::vector<std::uint8_t>& indices) {
  std::vector<std::uint8_t> t;
  t.reserve(tim8_bytes(width, height, colours.size()));
  tim_head(t, tim_flags_8bit);
  block_head(t, colours.size() * 2, static_cast<std::uint16_t>(colours.size()), 1);
  for (Color15 c : colours) append_le16(t, c);
  // Width is stored in 16-bit units of two indices, so 64 pixels give 32; an odd width would round
  // down.
  block_head(t, indices.size(), static_cast<std::uint16_t>(width / 2), height);
  t.insert(t.end(), indices.begin(), indices.end());
  return t;
}
