// A dry description of an archive: what every directory record holds and
// which files an extraction would write for it, without writing any.
//
// It is the walk of run_extraction itself (archive/walk.h and decode_entry),
// with a sink that writes nothing and notes the name of every file the
// pictures would have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_context.h"
#include "common/types.h"
#include "common/workspace.h"
#include "decode/layouts.h"
#include "files/byte_source.h"

enum class RecordForm {
  not_admitted,  // the head passes no admission test: extraction passes it over in silence
  pack,          // "PMIT" with "N2" at bytes 16-17
  stream,        // one bare N2 stream
  damaged,       // the head cannot be read, the size breaks the limits of an entry, or
                 // it reaches past the end of the archive (admitted or not: CutRecords::damaged)
};

enum class PieceType { bits16, bits8, other };

struct PieceListing {
  PieceType type = PieceType::other;
  std::uint8_t flags = 0;    // the TIM flags byte (2, 9, or the value that makes it no picture)
  std::int32_t width = 0;    // pictures only: the size in pixels
  std::int32_t height = 0;
  int index = not_a_picture; // pictures only: the piece index
  std::string file;          // the file it becomes: its own, or its screen's; empty for a piece that is no picture
  bool on_screen = false;    // a 16-bit piece of a composite screen: its file is the screen's (TIM: its own)
  bool damaged = false;      // the piece breaks the limits: the entry's walk ends at it
  // 8-bit pictures: the 256-entry palette as it stood when the picture was
  // handed on, and how many of those entries are the picture's own (the rest
  // are left over from earlier pictures).
  std::vector<Color15> palette;
  std::uint32_t colours = 0;
};

struct RecordListing {
  int number = 0;
  std::string name;          // the entry name: raw bytes up to the first space or NUL
  std::uint32_t size = 0;
  std::uint16_t sector = 0;
  RecordForm form = RecordForm::not_admitted;
  LayoutKind kind = no_layout;  // pack and stream only
  std::vector<PieceListing> pieces;
  std::vector<std::string> files;  // every file extraction writes for the entry, in order
  bool damaged = false;      // counted as a damaged entry (form damaged, or a piece or stream broke the limits)
  std::string damage;        // why, when damaged
  std::int32_t screen_width = 0;   // a composite screen's size
  std::int32_t screen_height = 0;
  std::string screen_file;         // the screen's own file; empty where the format writes none (TIM)
};

// Describes the archive at `archive_path` (or in `source`, when given) into
// `records` (one per directory record, 507 after a complete walk). File
// names carry run.output_prefix and the extension of `format`. Allocates the
// work buffers of `ws`; failures are reported through run.reporter as in
// run_extraction (open_archive, out_of_memory, read_archive), damaged
// entries are counted in run.damaged_entries and told to the reporter.
// Returns Status::ok, Status::damaged or Status::failed.
Status list_archive(const std::string& archive_path, OutputFormat format, Workspace& ws, RunContext& run,
                    std::vector<RecordListing>& records, ByteSource* source = nullptr);

// "pack", "stream", "not admitted", "damaged".
const char* form_text(RecordForm form);

// "16-bit", "8-bit", "other".
const char* piece_type_text(PieceType type);

// The layout's name: "bare stream", "pictures" (a pack whose pictures are
// files of their own) or "screen".
const char* layout_name(LayoutKind kind);

// The layout in words: "bare stream", "pictures", "screen 640 x 480 from 3 pieces".
std::string layout_text(const RecordListing& row);
