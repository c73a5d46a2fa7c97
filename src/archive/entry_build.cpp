#include "archive/entry_build.h"

#include <algorithm>

#include "common/types.h"
#include "bmp/bmp_read.h"
#include "n2/n2_encode.h"
#include "n2/pack.h"
#include "tim/tim_build.h"

Outcome build_piece(const std::vector<std::uint8_t>& bmp_file, std::vector<std::uint8_t>& stream) {
  BmpPicture picture;
  if (Outcome read = parse_bmp(bmp_file, picture); !read.ok()) return read;

  const std::size_t w = static_cast<std::size_t>(picture.width);
  const std::size_t h = static_cast<std::size_t>(picture.height);
  const std::string size_text = std::to_string(w) + " x " + std::to_string(h);
  // The TIM stores the height, and the width (of 8-bit pictures in 16-bit units), in 16 bits.
  const std::size_t stored_width = picture.bits == 8 ? w / 2 : w;
  if (stored_width > 0xFFFF || h > 0xFFFF)
    return Outcome::failure("picture of " + size_text + " is too large for a TIM image");
  const std::size_t tim_bytes =
      picture.bits == 8 ? tim8_bytes(w, h, picture.palette.size()) : tim16_bytes(w, h);
  if (tim_bytes > piece_buffer_bytes)
    return Outcome::failure("picture of " + size_text + " makes a piece of " + std::to_string(tim_bytes) +
                            " bytes, more than the " + std::to_string(piece_buffer_bytes) + " a piece may hold");

  const std::vector<std::uint8_t> tim =
      picture.bits == 8 ? build_tim8(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), picture.palette,
                                     picture.indices)
                        : build_tim16(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), picture.colours);
  stream = n2_compress(tim.data(), tim.size());
  return {};
}

std::vector<std::uint8_t> build_pack(const std::vector<std::vector<std::uint8_t>>& streams) {
  std::vector<std::uint8_t> p(pack_head_bytes, 0);
  std::copy(std::begin(pack_magic), std::end(pack_magic), p.begin());
  std::vector<std::size_t> offsets;
  for (const auto& s : streams) {
    offsets.push_back(p.size());
    p.insert(p.end(), s.begin(), s.end());
  }
  while (p.size() % 4 != 0) p.push_back(0);
  const std::size_t table = p.size();
  p[pack_table_offset_at] = static_cast<std::uint8_t>(table);
  p[pack_table_offset_at + 1] = static_cast<std::uint8_t>(table >> 8);
  p[pack_table_offset_at + 2] = static_cast<std::uint8_t>(table >> 16);
  for (std::size_t offset : offsets) {
    p.push_back(static_cast<std::uint8_t>(offset));
    p.push_back(static_cast<std::uint8_t>(offset >> 8));
    p.push_back(static_cast<std::uint8_t>(offset >> 16));
    p.push_back(0);
  }
  p.resize(p.size() + piece_record_bytes, 0);  // the closing record
  return p;
}
