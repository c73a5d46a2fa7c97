// One admitted entry into picture files.
//
// A bare stream is one N2 stream from the entry's first byte. A pack:
//   0   "PMIT"
//   8   24 bits: offset of the piece table within the entry
//   16  "N2" (the admission test looks at it)
// The piece table is a run of 4-byte records (24-bit stream offset, 1 byte
// unread) that ends at the first record whose offset does not point at "N2".
//
// Each stream expands to a TIM image:
//   4   flags: 2 = 16-bit direct colour, 9 = 8 bits with a colour table,
//       anything else is no picture
//   16-bit: 16 width, 18 height, 20 pixels (Color15)
//   8-bit:  8 colour-table block length L, 16 colour count, 20 colour table;
//           image block at B = 8 + L: B+8 width in 16-bit units,
//           B+10 height, B+12 one palette index per pixel
#pragma once

#include <cstdint>
#include <string_view>

#include "common/workspace.h"

// The layout kind from the entry's name and its first two bytes.
LayoutKind choose_kind(std::string_view name, const std::uint8_t* entry);

// Decodes the entry loaded in entry_buffer (ws.entry_size bytes) and writes
// its pictures. Returns Status::damaged when a piece broke the format's
// limits (reported; the pictures before it stay written), Status::failed when
// a file could not be written.
Status decode_entry(Workspace& ws, std::string_view name, int pic_mode);
