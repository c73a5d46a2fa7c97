// The files a manifest names, read whole but never without a bound: a
// manifest may name a FIFO, a device or a file of gigabytes, and what no
// archive can hold is refused before it fills the memory. Each kind of file
// has the bound of what it can become:
//
//   a manifest          16 MiB: 507 entry lines and their notes take a few
//                       hundred KiB, a manifest of long paths a few MiB
//   a picture file      64 MiB: its piece holds at most 307,456 bytes; an
//                       editor's file of that, with 16-bit channels, no
//                       compression, thumbnails and metadata, stays far below
//   a raw entry, an     16,777,215 bytes: the record's 24-bit size
//   entry's bytes
//   the archive's rest  the archive's own length, at most that of an entry
//                       of the largest size at the last sector
//
// Anything but a regular file is refused by its kind before a byte is read
// (opened without blocking, so a FIFO with no writer does not hang): the
// reading and its messages are read_bounded's (files/input_file.h); pack
// knows only the bounds.
#pragma once

#include <cstdint>

#include "files/input_file.h"

inline constexpr ReadBound manifest_bound{std::uint64_t{16} << 20, "a manifest may take"};
inline constexpr ReadBound picture_bound{std::uint64_t{64} << 20, "a picture file may take"};
inline constexpr ReadBound entry_bound{0xFFFFFF, "an entry can hold"};
inline constexpr ReadBound raw_bound{0xFFFFFF, "a raw entry can hold"};
// The largest archive: an entry of 2^24 - 1 bytes at sector 65,535, whose
// bytes begin at (65,535 + 1) x 2,048.
inline constexpr ReadBound archive_bound{(std::uint64_t{65536} << 11) + 0xFFFFFF, "an archive can hold"};
