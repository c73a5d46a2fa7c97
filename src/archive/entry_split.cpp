/*
 * Cuts an entry into its N2 streams, or only counts them. Both functions refuse a size outside the
 * limits, take a bare stream as the single piece, and otherwise step a cursor through the piece
 * table until a record leads to no stream. Only split_entry decompresses, reusing one scratch
 * buffer and copying each result out.
 */
#include "archive/entry_split.h"

#include <cstring>
#include <span>

#include "common/bytes.h"
#include "common/types.h"
#include "n2/n2.h"
#include "n2/pack.h"

bool split_entry(const std::vector<std::uint8_t>& entry, Workspace& scratch, std::vector<StreamSpan>& spans) {
  spans.clear();
  if (entry.size() > entry_buffer_bytes || entry.size() < 2) return false;
  const std::span<const std::uint8_t> in(entry);
  const N2Output piece(scratch.piece_buffer, piece_buffer_bytes);
  const bool bare = is_n2_stream(entry.data());
  if (!bare && entry.size() < pack_table_offset_at + 4) return false;  // the table offset, a 4-byte field
  std::size_t cursor = bare ? 0 : piece_table_at(entry.data());
  for (;;) {
    std::int32_t offset = 0;
    if (!bare) {
      if (!next_piece(entry.data(), entry.size(), cursor, offset)) return false;
    }
    // Kept because n2_decompress moves offset past the stream, which then gives span.end.
    const std::int32_t begin = offset;
    // Clears what the last piece left, so no result depends on the one before.
    std::memset(scratch.piece_buffer, 0, piece_buffer_bytes);
    const std::int32_t produced = n2_decompress(in, piece, offset);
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

bool count_streams(const std::uint8_t* entry, std::size_t size, std::size_t& count) {
  count = 0;
  if (size > entry_buffer_bytes || size < 2) return false;
  if (is_n2_stream(entry)) {
    count = 1;
    return true;
  }
  if (size < pack_table_offset_at + 4) return false;
  std::size_t cursor = piece_table_at(entry);
  for (std::int32_t offset = 0;; ++count) {
    if (!next_piece(entry, size, cursor, offset)) return false;
    // A negative offset is caught before the cast; with size 100, offset 99 needs 101 bytes and
    // ends the count.
    if (offset < 0 || static_cast<std::size_t>(offset) + 2 > size || !is_n2_stream(entry + offset)) return true;
  }
}
