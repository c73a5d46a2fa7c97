/*
 * Builds one row per directory record by running the real decoding with a receiver that notes
 * names and sizes instead of writing files. The archive walk calls List, which adds a row and, for
 * an admitted entry, points Describe at it and runs decode_entry. Describe receives both the
 * pictures and the facts of the pieces; what a picture brings is held in members until its piece
 * follows. Once the entry is decoded, List ties the pieces of a composite screen to the screen's
 * file. The remaining functions put rows into words.
 */
#include "list/listing.h"

#include "tim/tim.h"
#include "decode/entry.h"
#include "decode/layouts.h"
#include "archive/walk.h"
#include "extract/extraction.h"
#include "files/names.h"
#include "picture/file_format.h"

namespace {

// Turns what the walk of one entry finds into its row: the pieces, and the
// files that extraction writes for them. A picture comes before the facts
// of its piece; a screen after all of them.
struct Describe : PieceObserver, PictureSink {
  const RunContext& run;
  const FileFormat& format;
  // Null until List::admitted sets it; picture() and piece() use it unchecked, so it must be set
  // before decode_entry runs.
  RecordListing* row = nullptr;
  std::string piece_file;  // the file of the piece whose facts come next
  std::vector<Color15> piece_palette;  // and its palette, for an 8-bit picture
  std::uint32_t piece_colours = 0;

  Describe(const RunContext& r, const FileFormat& f) : run(r), format(f) {}

  Status picture(const Picture& p) override {
    // Done before the format test below, so a picture that gets no file still passes its palette
    // to its row. The entries are copied, which keeps them as they are at this moment.
    if (p.pixel_kind == PixelKind::indexed8 && p.palette) {
      piece_palette.assign(p.palette, p.palette + palette_entries);
      piece_colours = p.colours;
    }
    // Returning ok without noting a name lets the walk go on to the next picture.
    if (!format.has_file(p) || !format.holds(p)) return Status::ok;
    const std::string file = output_path(run.output_prefix, p.name, p.index, format.extension());
    row->files.push_back(file);
    // A screen follows its last piece, so its name must not go into piece_file: no piece of this
    // entry would take it, and the first piece of a later entry could inherit it.
    if (p.place != PicturePlace::screen) piece_file = file;
    else row->screen_file = file;
    return Status::ok;
  }
  bool widens_indexed_pictures() const override { return format.widens_indexed_pictures(); }

  void piece(const PieceFacts& facts) override {
    PieceListing piece;
    piece.flags = facts.flags;
    piece.type = facts.flags == tim_flags_16bit  ? PieceType::bits16
                 : facts.flags == tim_flags_8bit ? PieceType::bits8
                                                 : PieceType::other;
    piece.index = facts.index;
    piece.width = facts.width;
    piece.height = facts.height;
    piece.damaged = facts.damaged;
    piece.file = std::move(piece_file);
    // A moved-from string has no guaranteed content. Clearing it, and the palette below, keeps a
    // following piece that has no picture from showing this piece's file or colours.
    piece_file.clear();
    piece.palette = std::move(piece_palette);
    piece.colours = piece_colours;
    piece_palette.clear();
    piece_colours = 0;
    row->pieces.push_back(std::move(piece));
  }
};

struct List : EntryVisitor {
  Workspace& ws;
  RunContext& run;
  Describe describe;
  std::vector<RecordListing>& records;
  List(Workspace& w, RunContext& r, const FileFormat& f, std::vector<RecordListing>& out)
      : ws(w), run(r), describe(r, f), records(out) {}

  // The reference points into `records` and is good until a row is added beyond the reserved
  // capacity. Each visitor method calls this once, which gives one row per record.
  RecordListing& row_for(int k, const DirectoryRecord& record, const std::string& name) {
    RecordListing& row = records.emplace_back();
    row.number = k;
    row.name = name;
    row.size = record.size;
    row.sector = record.sector;
    return row;
  }
  void not_admitted(int k, const DirectoryRecord& record, const std::string& name) override {
    row_for(k, record, name).form = RecordForm::not_admitted;
  }
  void damaged(int k, const DirectoryRecord& record, const std::string& name, std::string_view why) override {
    RecordListing& row = row_for(k, record, name);
    row.form = RecordForm::damaged;
    row.damaged = true;
    row.damage = why;
  }
  Status admitted(int k, const DirectoryRecord& record, const std::string& name, EntryForm form) override {
    RecordListing& row = row_for(k, record, name);
    row.form = form == EntryForm::pack ? RecordForm::pack : RecordForm::stream;
    row.kind = choose_kind(name, ws.entry_buffer);
    describe.row = &row;
    // The same object serves as picture sink and as piece observer; that is how a file name from
    // picture() reaches the facts in piece().
    const Outcome decoded = decode_entry(ws, run, k, name, describe, &describe);
    // Pieces noted before the damage stay in the row, and the ok returned at the end lets the walk
    // go on to the next record.
    row.damaged = decoded.status == Status::damaged;
    if (row.damaged) row.damage = decoded.message;
    if (is_screen(row.kind)) {
      // The screen comes last; its 16-bit pieces become that file, unless
      // the format writes the pieces themselves (TIM).
      row.screen_width = screen_width(row.kind);
      row.screen_height = screen_height(row.kind);
      for (PieceListing& piece : row.pieces)
        if (piece.type == PieceType::bits16 && !piece.damaged) {
          // A piece with a file of its own keeps it; otherwise it takes the screen's name, which
          // is empty if no screen file was noted. It counts as on the screen either way.
          if (piece.file.empty()) piece.file = row.screen_file;
          piece.on_screen = true;
        }
    }
    return Status::ok;
  }
};

}  // namespace

const char* form_text(RecordForm form) {
  switch (form) {
    case RecordForm::pack: return "pack";
    case RecordForm::stream: return "stream";
    case RecordForm::damaged: return "damaged";
    // Leaves the switch for the return below, which also covers a value outside the enum. With no
    // default, compilers can warn when a new form is not handled.
    case RecordForm::not_admitted: break;
  }
  return "not admitted";
}

const char* piece_type_text(PieceType type) {
  switch (type) {
    case PieceType::bits16: return "16-bit";
    case PieceType::bits8: return "8-bit";
    case PieceType::other: break;
  }
  return "other";
}

const char* layout_name(LayoutKind kind) {
  if (kind == bare_stream) return "bare stream";
  if (is_screen(kind)) return "screen";
  return "pictures";
}

std::string layout_text(const RecordListing& row) {
  if (!is_screen(row.kind)) return layout_name(row.kind);
  int pieces = 0;
  // Adds each flag as 0 or 1. Three sound 16-bit pieces and one 8-bit piece give "from 3 pieces";
  // 8-bit and damaged pieces are not counted.
  for (const PieceListing& piece : row.pieces) pieces += piece.on_screen;
  return "screen " + std::to_string(row.screen_width) + " x " + std::to_string(row.screen_height) + " from " +
         std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces");
}

Status list_archive(const std::string& archive_path, OutputFormat format, Workspace& ws, RunContext& run,
                    std::vector<RecordListing>& records, ByteSource* source) {
  records.clear();
  // Room for a full directory up front, so rows are not moved while the walk adds them.
  records.reserve(directory_records);
  List list(ws, run, file_format(format), records);
  // If the walk stops early, the rows added so far remain in `records`.
  return source ? walk_archive(*source, archive_path, ws, run, list, CutRecords::damaged)
                : walk_archive(archive_path, ws, run, list, CutRecords::damaged);
}
