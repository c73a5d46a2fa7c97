#include "n2/expanded.h"

#include <cstring>

#include "common/bytes.h"
#include "n2/n2.h"

std::int32_t ExpandedEntry::take(Workspace& ws, std::int32_t& offset) const {
  for (const Stream& s : streams) {
    if (s.offset != offset) continue;
    std::memcpy(ws.piece_buffer, output.get() + s.at, s.bytes);
    offset = s.end;
    return static_cast<std::int32_t>(s.bytes);
  }
  return -1;
}

namespace {

// A workspace over buffers it does not own: n2_decompress reads the entry
// and writes piece_buffer, nothing else.
struct BorrowedWorkspace {
  Workspace ws;
  BorrowedWorkspace(const std::uint8_t* entry, std::size_t size, std::uint8_t* out) {
    ws.entry_buffer = const_cast<std::uint8_t*>(entry);
    ws.entry_size = size;
    ws.piece_buffer = out;
  }
  ~BorrowedWorkspace() { ws.entry_buffer = ws.piece_buffer = nullptr; }
};

}  // namespace

void expand_entry(const std::uint8_t* entry, std::size_t size, std::size_t budget, ExpandedEntry& into) {
  into.streams.clear();
  // Each stream is expanded where it is kept: room for a whole piece after
  // the budget, allocated once and reused from entry to entry.
  if (into.output_bytes < budget + piece_buffer_bytes) {
    into.output_bytes = budget + piece_buffer_bytes;
    into.output.reset(new std::uint8_t[into.output_bytes]);
  }
  if (size < 2 || size > entry_buffer_bytes) return;
  BorrowedWorkspace borrowed(entry, size, into.output.get());
  Workspace& ws = borrowed.ws;

  const bool bare = entry[0] == 'N' && entry[1] == '2';
  std::size_t cursor = bare || size < 11 ? 0 : read_le24(entry, 8);
  std::size_t used = 0;
  for (;;) {
    std::int32_t offset = 0;
    if (!bare) {
      if (cursor + 4 > size) return;
      offset = static_cast<std::int32_t>(read_le24(entry, cursor));
      cursor += 4;
    }
    if (used > budget) return;
    const std::int32_t start = offset;
    ws.piece_buffer = into.output.get() + used;
    bool kept_stale = false;
    const std::int32_t produced = n2_decompress(ws, offset, kept_stale);
    if (produced < 0 || kept_stale) return;
    into.streams.push_back({start, offset, used, static_cast<std::size_t>(produced)});
    used += static_cast<std::size_t>(produced);
    if (bare) return;
  }
}
