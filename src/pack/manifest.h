// The packing manifest: a text file, one archive entry per line.
//
//   # the sample's title screen
//   TITLE   stream  title.bmp
//   ICONS   pack    icons/a.bmp icons/b.bmp icons/c.bmp
//   GJ01D   pack    gj01d_0.bmp gj01d_1.bmp gj01d_2.bmp
//   JUNK    raw     junk.bin
//
// Fields are separated by spaces or tabs: the entry's name (1 to 8 bytes, no
// control bytes), its form, then its files in piece order, as paths relative
// to the manifest's folder (absolute paths are taken as they are). A field
// may be put in double quotes to hold spaces ("my pictures/a.bmp"); there
// are no escapes. A field that begins with # starts a comment that runs to
// the end of the line; blank lines and comment lines are passed over. Lines
// may end in CR LF.
//
// Forms:
//   stream  a bare N2 stream: exactly one picture
//   pack    a pack of one or more pictures, one N2 stream each, in order
//   raw     exactly one file whose bytes become the entry as they stand
//           (for entries the extractor passes over, or hand-made data)
//
// Entries go into the archive's directory in the order of the lines, at
// most 507 of them.
//
// Two more kinds of line, written by `bndtool unpack`, tell what an entry
// held; each belongs to the entry line above it. Their first words are
// longer than 8 bytes, so they are never taken for an entry's name:
//
//   original-bytes TITLE.BIN
//       the entry's bytes as the archive held them: while every piece
//       still shows what it showed, the entry is taken from them unchanged
//   piece-content 1 flags=2 size=320x240 image=0,0 hash=... rgb-hash=... stp=yes
//       what piece 1 (counted from 0, in the order of the entry's files)
//       decoded to. hash: of its decoded content (pixels, colour table, STP
//       bits); rgb-hash: the same with every STP bit clear, which is what a
//       picture without alpha reads back as; stp: whether any STP bit was
//       set; entries (8-bit): the palette entries its picture file shows,
//       the highest index an edit may use plus one; colours (8-bit): its
//       own colour table's size; image, clut: the frame-buffer positions
//       its TIM headers give (for reading only)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"

enum class EntryFormat { stream, pack, raw };

// What unpack recorded of one piece; `given` false where no line said.
struct PieceNote {
  bool given = false;
  int flags = -1;              // the TIM flags byte
  std::int32_t width = 0;      // pictures: size=WxH
  std::int32_t height = 0;
  std::string hash;            // 16 hexadecimal digits
  std::string rgb_hash;        // pictures only
  std::uint32_t entries = 0;   // 8-bit: palette entries an edit may use
  std::uint32_t colours = 0;   // 8-bit: the colour table's size
  bool stp = false;            // some STP bit was set
};

struct ManifestEntry {
  int line = 0;  // 1-based line number in the manifest
  std::string name;
  EntryFormat form = EntryFormat::stream;
  std::vector<std::string> files;  // as written in the manifest
  std::string original;            // original-bytes: empty when not given
  std::vector<PieceNote> notes;    // piece-content: one per file once any is given
};

constexpr int manifest_max_entries = 507;
constexpr std::size_t manifest_max_name = 8;

// Parses the manifest's text. Failed on the first bad line, with the reason
// (e.g. "unknown form 'strem'") and the line's number in `error_line` (0
// when every line is good).
Outcome parse_manifest(const std::string& text, std::vector<ManifestEntry>& entries, int& error_line);
