/*
 * Lists an archive's entries by running the same walk as an extraction, with a visitor that fills
 * rows. walk_archive calls List once for each directory record it reaches: passed_over notes why
 * the entry was skipped, while admitted sends it through walk_pieces with a Describe observer,
 * which adds pieces and file names to the row.
 */
#include "driver/listing.h"

#include "decode/entry.h"
#include "decode/layouts.h"
#include "driver/run.h"
#include "writers/names.h"

namespace {

// Turns what the dry walk of one entry finds into its row: the pieces, and
// the files that extraction writes for them.
struct Describe : PieceObserver {
  const Workspace& ws;
  RecordListing& row;
  std::string_view extension;
  Describe(const Workspace& w, RecordListing& r, std::string_view e) : ws(w), row(r), extension(e) {}

  void piece(const PieceFacts& facts) override {
    PieceListing piece;
    piece.flags = facts.flags;
    piece.type = facts.flags == 2 ? PieceType::bits16 : facts.flags == 9 ? PieceType::bits8 : PieceType::other;
    piece.index = facts.index;
    piece.width = facts.width;
    piece.height = facts.height;
    piece.damaged = facts.damaged;
    // A 16-bit piece of a composite screen goes onto the screen; every other picture is a file of its own.
    const bool own_file = piece.type == PieceType::bits8 || (piece.type == PieceType::bits16 && row.kind <= 0);
    // A damaged piece stays in the listing, but with no file name.
    if (own_file && !piece.damaged) {
      piece.file = output_path(ws, row.name, piece.index, extension);
      row.files.push_back(piece.file);
    }
    row.pieces.push_back(std::move(piece));
  }
};

struct List : EntryVisitor {
  Workspace& ws;
  int pic_mode;
  std::vector<RecordListing>& records;
  List(Workspace& w, int mode, std::vector<RecordListing>& r) : ws(w), pic_mode(mode), records(r) {}

  RecordListing& row_for(int k, const DirectoryRecord& record, const std::string& name) {
    RecordListing& row = records.emplace_back();
    row.number = k;
    row.name = name;
    row.size = record.size;
    row.sector = record.sector;
    return row;
  }
  void passed_over(int k, const DirectoryRecord& record, const std::string& name, bool damaged) override {
    RecordListing& row = row_for(k, record, name);
    row.form = damaged ? RecordForm::damaged : RecordForm::not_admitted;
    row.damaged = damaged;
  }
  Status admitted(int k, const DirectoryRecord& record, const std::string& name, EntryForm form) override {
    RecordListing& row = row_for(k, record, name);
    row.form = form == EntryForm::pack ? RecordForm::pack : RecordForm::stream;
    // Must be set before walk_pieces runs: Describe::piece tests row.kind to tell whether a 16-bit
    // piece gets its own file. ws.entry_buffer holds the whole entry by now.
    row.kind = choose_kind(name, ws.entry_buffer);
    const std::string_view extension = pic_mode & 1 ? ".PIC" : ".BMP";
    Describe describe(ws, row, extension);
    row.damaged = walk_pieces(ws, name, pic_mode, false, &describe) == Status::damaged;
    // A composite screen is written after the walk, damaged or not.
    if (row.kind >= first_kind && row.kind <= last_kind) row.files.push_back(output_path(ws, name, -1, extension));
    // Damage is told in the row; walk_archive stops only at Status::failed, so the listing goes on
    // to the next record.
    return Status::ok;
  }
};

}  // namespace

// With no default case, compilers that check switches can point out a form added to the enum but
// forgotten here.
const char* form_text(RecordForm form) {
  switch (form) {
    case RecordForm::pack: return "pack";
    case RecordForm::stream: return "stream";
    case RecordForm::damaged: return "damaged";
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

// admitted never returns Status::failed, so a failed result comes from before the first record and
// leaves records empty.
Status list_archive(const std::string& archive_path, int pic_mode, Workspace& ws, std::vector<RecordListing>& records) {
  records.clear();
  // Room for one row per record up front, so adding rows moves none of them and references to rows
  // stay valid.
  records.reserve(directory_records);
  List list(ws, pic_mode, records);
  return walk_archive(archive_path, ws, list);
}
