#include "archive/entry_split.h"

#include <cstring>

#include "common/bytes.h"
#include "common/types.h"
#include "n2/n2.h"

bool split_entry(const std::vector<std::uint8_t>& entry, Workspace& scratch, std::vector<StreamSpan>& spans) {
  spans.clear();
  if (entry.size() > entry_buffer_bytes || entry.size() < 2) return false;
  std::memcpy(scratch.entry_buffer, entry.data(), entry.size());
  scratch.entry_size = entry.size();
  const bool bare = entry[0] == 'N' && entry[1] == '2';
  if (!bare && entry.size() < 12) return false;
  std::size_t cursor = bare ? 0 : read_le24(entry.data(), 8);
  for (;;) {
    std::int32_t offset = 0;
    if (!bare) {
      if (cursor + 4 > entry.size()) return false;
      offset = static_cast<std::int32_t>(read_le24(entry.data(), cursor));
      cursor += 4;
    }
    const std::int32_t begin = offset;
    std::memset(scratch.piece_buffer, 0, piece_buffer_bytes);
    const std::int32_t produced = n2_decompress(scratch, offset);
    if (produced == n2_no_stream) return true;
    if (produced == n2_damaged) return false;
    StreamSpan span;
    span.begin = static_cast<std::size_t>(begin);
    span.end = static_cast<std::size_t>(offset);
    span.tim.assign(scratch.piece_buffer, scratch.piece_buffer + produced);
    spans.push_back(std::move(span));
    if (bare) return true;
  }
}
