// Where an entry keeps its N2 streams: one of two forms.
//
//   bare stream  one stream (n2/n2.h) from byte 0
//   pack         0   "PMIT"
//                8   24 bits: offset of the piece table within the entry
//                16  "N2": the first stream, the others after it
//                the piece table: a run of 4-byte records (24-bit stream
//                offset, 1 byte unread) that ends at the first record whose
//                offset does not point at "N2"
//
// The decoder (decode/entry.h), the expansion ahead of it (n2/expanded.h)
// and the splitting of an entry into its streams (archive/entry_split.h)
// walk the piece table alike; the archive's admission (archive/archive.h)
// looks at the magics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

constexpr std::uint8_t pack_magic[4] = {'P', 'M', 'I', 'T'};
constexpr std::size_t pack_table_offset_at = 8;
constexpr std::size_t pack_head_bytes = 16;  // the first stream follows
constexpr std::size_t piece_record_bytes = 4;

constexpr bool is_pack(const std::uint8_t* at) {
  return at[0] == pack_magic[0] && at[1] == pack_magic[1] && at[2] == pack_magic[2] && at[3] == pack_magic[3];
}

// Where the piece table of the pack at `entry` begins.
inline std::size_t piece_table_at(const std::uint8_t* entry) { return read_le24(entry, pack_table_offset_at); }

// The stream offset of the piece table's record at `cursor`, which then
// moves to the next record. False, with nothing read, when the record runs
// past the entry's `size` bytes.
inline bool next_piece(const std::uint8_t* entry, std::size_t size, std::size_t& cursor, std::int32_t& offset) {
  if (cursor + piece_record_bytes > size) return false;
  offset = static_cast<std::int32_t>(read_le24(entry, cursor));
  cursor += piece_record_bytes;
  return true;
}
