// The shapes every part of the tool shares: the colour words, the layout kind,
// the directory record, and the sizes of the four work buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// A PlayStation colour word, little-endian in every file that holds it:
//   bit 15   14..10  9..5   4..0
//   STP      blue    green  red
// STP marks semi-transparency; BMP and PIC files drop it (common/psx_colour.h
// keeps it as alpha).
using Color15 = std::uint16_t;

// The colour word of a PIC file, big-endian there:
//   15..11  10..6  5..1   0
//   green   red    blue   (0 in files; the change mark inside the encoder)
using PicColor = std::uint16_t;

// How an entry's pictures are laid out: 1..47 are the composite screens
// (see decode/layouts.h); two values stand apart.
enum class LayoutKind : int {
  bare_stream = -1,  // the entry is one N2 stream, one picture
  none = 0,          // a pack whose name selects no screen: each picture on its own
  // 1..47: the composite screens
};
constexpr LayoutKind bare_stream = LayoutKind::bare_stream;
constexpr LayoutKind no_layout = LayoutKind::none;

// The kind's number: -1, 0, or the screen's 1..47 (as the listing shows it).
constexpr int kind_number(LayoutKind kind) { return static_cast<int>(kind); }

// Work buffers. Their sizes are part of the format's limits: a stream never
// expands past piece_buffer, an entry never exceeds entry_buffer, and the
// largest screen (640 x 480) converted to 3 bytes a pixel fits the canvas.
constexpr std::size_t canvas_bytes = 923648;          // 0xE1800
constexpr std::size_t piece_buffer_bytes = 307456;    // 0x4B100
constexpr std::size_t entry_buffer_bytes = 745472;    // 0xB6000
constexpr std::size_t directory_buffer_bytes = 12168; // 0x2F88 = 507 x 24

constexpr int palette_entries = 256;

// One 24-byte directory record, as far as the tool reads it.
struct DirectoryRecord {
  std::uint8_t name[8];  // ends at the first space or NUL, else 8 characters
  std::uint32_t size;    // 24 bits: the entry's length, its 32-byte head included
  std::uint16_t sector;  // the entry starts at byte (sector + 1) x 2048
};
