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
// to the manifest's folder (absolute paths are taken as they are). A name
// that this plain form cannot hold (empty, with spaces, control bytes, bytes
// above 0x7F, '#' or quotes) is written as "hex:" and 16 hexadecimal digits,
// the eight bytes of the directory record's name field as they stand (a
// name ends at its first space or NUL): `hex:4F50454E00000000` is "OPEN". It
// is the only form of 20 bytes, so no plain name is ever taken for it. A field
// may be put in double quotes to hold spaces ("my pictures/a.bmp"); there
// are no escapes. A field that begins with # starts a comment that runs to
// the end of the line; blank lines and comment lines are passed over. Lines
// may end in CR LF.
//
// Forms:
//   stream  a bare N2 stream: exactly one picture
//   pack    a pack of pictures, one N2 stream each, in order (an unpacked
//           pack may hold none)
//   raw     exactly one file whose bytes become the entry as they stand
//           (for entries the extractor passes over, or hand-made data)
//
// Entries go into the archive's directory in the order of the lines, at
// most 507 of them, unless the manifest keeps a layout (below).
//
// More kinds of line, written by `bndtool unpack`, tell what the archive
// and each entry held. Their first words are longer than 8 bytes, so they
// are never taken for an entry's name:
//
//   archive-layout ARCHIVE-REST.BIN length=1234944
//       before any entry: the archive is rebuilt in its own layout. The file
//       holds every byte of the archive that no entry's bytes cover (the
//       header, the directory, gaps, padding), in order; `length` is the
//       archive's length. Each entry then says where its record stood:
//   archive-record 12 sector=812 bytes=34567 hash=...
//       of the entry line above it: its directory record (0 to 506), the
//       sector its bytes started at, how many bytes of the archive they
//       cover, and the hash of its bytes' file (original-bytes, or the raw
//       file) as unpack wrote it (common/file_hash.h). The directory keeps
//       every record no line names as it stands.
//
// The lines below belong to the entry line above them:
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
//       its TIM headers give (for reading only); file-hash: the hash of the
//       file's bytes as unpack wrote it, which tells an untouched file
//       without decoding it. A piece without size= is read as the bytes it
//       decompresses to, picture or not (a picture of no pixels is one).
#pragma once

#include <cstdint>
#include <filesystem>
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
  bool sized = false;          // size= was given: the file is a picture
  std::string file_hash;       // the file's bytes as unpack wrote them; empty when not given
};

struct ManifestEntry {
  int line = 0;  // 1-based line number in the manifest
  std::string name;         // as the extractor reads it: up to the record's first space or NUL
  std::string record_name;  // a hex name: the record's eight name bytes; empty for a plain name
  EntryFormat form = EntryFormat::stream;
  std::vector<std::string> files;  // as written in the manifest
  std::string original;            // original-bytes: empty when not given
  std::vector<PieceNote> notes;    // piece-content: one per file once any is given
  // archive-record: where the record stood; record -1 when not given.
  int record = -1;
  std::uint32_t sector = 0;
  std::uint64_t covered = 0;  // bytes of the archive its bytes cover
  std::string bytes_hash;     // of the original-bytes file, or the raw file
};

struct ManifestLayout {
  bool given = false;
  int line = 0;
  std::string file;         // the bytes no entry covers
  std::uint64_t length = 0; // the archive's length
};

struct Manifest {
  ManifestLayout layout;
  std::vector<ManifestEntry> entries;
};

constexpr int manifest_max_entries = 507;
constexpr std::size_t manifest_max_name = 8;

// Parses the manifest's text. Failed on the first bad line, with the reason
// (e.g. "unknown form 'strem'") and the line's number in `error_line` (0
// when every line is good).
Outcome parse_manifest(const std::string& text, Manifest& manifest, int& error_line);

// The name field that holds a record's eight name bytes: the name as it is,
// or its hex form where the plain form cannot hold it.
std::string manifest_name_field(const std::uint8_t* record_name);

// The longest archive that keeps its layout: the end of the last entry a
// record can address (sector 65,535, 16 MiB), with room to spare.
constexpr std::uint64_t manifest_max_layout_length = std::uint64_t{160} << 20;

// A file that a manifest line names, as a path to open. The manifest is
// text: UTF-8 as unpack writes it; one saved in the system's code page by a
// Windows editor is read in that code page there.
std::filesystem::path manifest_file(const std::string& name);
