/*
 * Lays out a pack in one growing buffer: head, streams, padding, piece table. Each offset is the
 * buffer's size just before its stream is appended, so it counts from the pack's start.
 */
#include "archive/entry_build.h"

#include <algorithm>

#include "n2/pack.h"

std::vector<std::uint8_t> build_pack(const std::vector<std::vector<std::uint8_t>>& streams) {
  std::vector<std::uint8_t> p(pack_head_bytes, 0);
  std::copy(std::begin(pack_magic), std::end(pack_magic), p.begin());
  std::vector<std::size_t> offsets;
  for (const auto& s : streams) {
    offsets.push_back(p.size());
    p.insert(p.end(), s.begin(), s.end());
  }
  while (p.size() % 4 != 0) p.push_back(0);
  // Known only once the streams and padding are in. With streams of 5 and 6 bytes the offsets are
  // 16 and 21, and the table starts at 28.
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
