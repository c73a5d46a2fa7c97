// Unpacking an archive into files that `pack` rebuilds it from.
//
// For every directory record but the blank ones (no name, no size), in
// directory order:
//   NAME.BIN        the entry's bytes as the archive holds them
//   NAMEkk.PNG      each TIM picture of an admitted entry, under the name
//                   extraction gives it (kk: the picture's number among the
//                   entry's pictures): 16-bit pieces RGBA with STP as alpha,
//                   8-bit pieces indexed with max(colour count, highest
//                   index + 1) palette entries and a tRNS chunk (BMP with
//                   --format bmp)
//   NAME_PIECEi.BIN each piece that is no picture, or a picture of no
//                   pixels, as it decompresses (i: its place among the
//                   entry's streams)
//   NAME_SCREEN.BMP a composite screen as assembled, to look at only (a BMP
//                   whatever the pictures' format: it costs next to
//                   nothing to write)
// and once:
//   ARCHIVE-REST.BIN every byte of the archive no entry covers (header,
//                   directory, gaps, padding), so that pack gives the
//                   archive back in its own layout
//   manifest.txt    pack's manifest with the archive-layout, original-bytes,
//                   archive-record and piece-content lines (pack/manifest.h)
// NAME is the entry's name made safe as extraction makes it, or RECORDk for
// a record without a name; the manifest holds any name in its hex form.
// Every file name is its own without regard to case: where one is taken
// (two entries of one name, "AB" + 01 against "AB01", names that differ in
// case only or in bytes made '_'), the later file gets "~2", "~3", ...
// before its extension, and the manifest says which file is which piece.
// An entry that is not admitted, or is damaged, is a raw line for its
// NAME.BIN (a damaged one with a warning).
//
// The pictures are encoded on `jobs` worker threads; the files and the
// manifest are the same for every count.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/run_context.h"
#include "common/workspace.h"
#include "files/byte_source.h"

// A line of the manifest: its number (the first line is 1) and its text,
// without the line end.
struct ManifestLine {
  int number = 0;
  std::string text;
};

// What unpack made of one named record, for a page that shows the files:
// the manifest line of the entry, and per piece (in the order of the
// entry's streams) the file written for it and its piece-content line.
struct UnpackedPiece {
  std::string file;      // NAMEkk.PNG / .BMP, or NAMEkk.BIN for a piece that is no picture
  bool picture = false;  // the file is a picture (PNG or BMP)
  ManifestLine line;     // its piece-content line
};
struct UnpackedEntry {
  int record = 0;
  bool raw = false;      // a raw line: `original` is all there is
  std::string why;       // why it is raw (damaged, cut, ...); empty for a plain one
  ManifestLine line;     // the entry's line: NAME raw FILE, or NAME pack|stream FILES...
  std::string original;  // NAME.BIN: the entry's bytes as the archive holds them
  ManifestLine original_line;        // picture entries: the original-bytes line
  std::vector<UnpackedPiece> pieces;  // picture entries
  std::string screen;    // NAME_SCREEN.BMP of a composite screen; empty when none
};

struct UnpackOptions {
  std::string folder;          // where the files go; created by the caller
  bool bmp = false;            // pictures as BMP rather than PNG
  int jobs = 1;                // threads that encode the pictures
  std::function<void(const std::string&)> warn;  // one line, without the program's name
  // When given, one element per named record, in directory order, telling
  // what was written for it. Nothing written depends on it.
  std::vector<UnpackedEntry>* entries = nullptr;
};

struct UnpackCounts {
  int entries = 0;   // lines in the manifest
  int pictures = 0;  // picture files
  int raw = 0;       // raw entries (not admitted or damaged)
  int damaged = 0;
};

// Walks the archive in `source` (`archive_path` names it) and writes the
// files. Status::damaged when some entry was; Status::failed when the
// archive cannot be read, which run.reporter has told (the message is then
// empty), or a file cannot be written, which the message tells.
Outcome unpack_archive(ByteSource& source, const std::string& archive_path, const UnpackOptions& options,
                       Workspace& ws, RunContext& run, UnpackCounts& counts);
