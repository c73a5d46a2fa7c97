/*
 * Expands an entry's streams end to end into one buffer, then hands each out by its start offset.
 * expand_entry rebuilds the list that take searches, and stops at the first stream it cannot keep.
 * For an offset not listed, take changes nothing.
 */
#include "n2/expanded.h"

#include <cstring>

#include "common/bytes.h"
#include "n2/n2.h"
#include "n2/pack.h"

std::optional<std::int32_t> ExpandedEntry::take(std::uint8_t* piece, std::int32_t& offset) const {
  for (const Stream& s : streams) {
    if (s.offset != offset) continue;
    std::memcpy(piece, output.get() + s.at, s.bytes);
    offset = s.end;
    return static_cast<std::int32_t>(s.bytes);
  }
  return std::nullopt;
}

void expand_entry(const std::uint8_t* entry, std::size_t size, std::size_t budget, ExpandedEntry& into) {
  into.streams.clear();
  // Each stream is expanded where it is kept: room for a whole piece after
  // the budget, allocated once and reused from entry to entry.
  if (into.output_bytes < budget + piece_buffer_bytes) {
    into.output_bytes = budget + piece_buffer_bytes;
    into.output.reset(new std::uint8_t[into.output_bytes]);
  }
  // The magic test below reads two bytes; a shorter entry leaves the list empty.
  if (size < 2 || size > entry_buffer_bytes) return;
  const std::span<const std::uint8_t> in(entry, size);

  const bool bare = is_n2_stream(entry);
  std::size_t cursor = bare || size < pack_table_offset_at + 3 ? 0 : piece_table_at(entry);
  std::size_t used = 0;
  for (;;) {
    std::int32_t offset = 0;
    if (!bare) {
      if (!next_piece(entry, size, cursor, offset)) return;
    }
    // While used is at most budget, a whole piece still fits behind it.
    if (used > budget) return;
    const std::int32_t start = offset;
    bool kept_stale = false;
    const std::int32_t produced =
        n2_decompress(in, N2Output(into.output.get() + used, piece_buffer_bytes), offset, kept_stale);
    // A record that does not point at "N2" gives a negative result, which ends the table.
    if (produced < 0 || kept_stale) return;
    into.streams.push_back({start, offset, used, static_cast<std::size_t>(produced)});
    used += static_cast<std::size_t>(produced);
    if (bare) return;
  }
}
