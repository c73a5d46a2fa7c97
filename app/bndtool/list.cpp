// bndtool list ARCHIVE [--format F] [--json] [--all]: one row per admitted
// entry (per directory record with --all) as a table for people, or every
// record as one JSON document for scripts.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/unicode.h"
#include "common/report.h"
#include "common/text.h"
#include "common/workspace.h"
#include "diagnostics.h"
#include "list/listing.h"
#include "extract/extraction.h"
#include "input.h"
#include "json.h"
#include "progress_bar.h"
#include "tool_reporter.h"

namespace {

// One piece as the table shows it: its type and size, or its raw flags where the type is other,
// then its damage and its file when there are any.
std::string piece_text(const PieceListing& piece) {
  std::string text;
  if (piece.type == PieceType::other) {
    text = concat({"flags ", std::to_string(piece.flags)});
  } else {
    text = piece_type_text(piece.type);
    // The size is left out only when both sides are 0 and the piece is damaged, where "0x0" would
    // tell nothing. A sound piece shows its size even then.
    if (piece.width || piece.height || !piece.damaged)
      text += concat({" ", std::to_string(piece.width), "x", std::to_string(piece.height)});
  }
  if (piece.damaged) text += " damaged";
  if (!piece.file.empty()) text += concat({" -> ", shown_path(piece.file)});
  return text;
}

// The damage of an entry that lies in no listed piece: a broken stream, or a
// piece table that runs off the entry.
bool damage_beyond_pieces(const RecordListing& row) {
  // Only the last piece is looked at: if that one is damaged, it already accounts for the row's
  // damage. The test for an empty list must come before back(), which needs an element.
  return row.damaged && row.form != RecordForm::damaged && (row.pieces.empty() || !row.pieces.back().damaged);
}

void append_table_row(std::string& out, const RecordListing& row) {
  // Escaped before it is padded, so that the width counts the characters shown: a name with one
  // control byte grows by three.
  std::string name = escaped(row.name);
  // resize would also cut a longer name, so only shorter ones are padded.
  if (name.size() < 8) name.resize(8, ' ');
  const bool admitted = row.form == RecordForm::pack || row.form == RecordForm::stream;
  char head[96];
  // At these least widths the other columns and their gaps take 36 characters, which leaves 59 of
  // the 95 for the name. snprintf cuts the row there rather than write past the buffer.
  std::snprintf(head, sizeof head, "%3d  %s  %7u  %6u  %-12s", row.number, name.c_str(),
                static_cast<unsigned>(row.size), static_cast<unsigned>(row.sector), form_text(row.form));
  std::string line = head;
  if (admitted) {
    line += concat({"  ", layout_text(row), "; ", std::to_string(row.pieces.size()),
                    row.pieces.size() == 1 ? " piece" : " pieces"});
    for (std::size_t i = 0; i < row.pieces.size(); ++i) line += concat({i == 0 ? ": " : ", ", piece_text(row.pieces[i])});
    // With no pieces the loop above wrote no colon, so this text brings its own.
    if (damage_beyond_pieces(row)) line += row.pieces.empty() ? ": damaged stream" : ", damaged stream";
    // A screen's file, after its pieces.
    if (!row.screen_file.empty()) line += concat({"  => ", shown_path(row.screen_file)});
  }
  // Outside the test for admitted entries, so a record that is damaged as a whole still gives its
  // reason.
  if (row.damaged) line += concat({"  (damaged: ", row.damage, ")"});
  // Trailing spaces of the fixed columns are not kept.
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out += line;
  out += '\n';
}

std::string table(const std::vector<RecordListing>& records, const char* format, int damaged_entries, bool all) {
  std::string out = "  #  name         size  sector  form          layout; pieces -> files\n";
  int packs = 0, streams = 0, passed_over = 0, files = 0;
  for (const RecordListing& row : records) {
    // Hidden rows are only left unprinted: the totals below count them, so the last line is the
    // same with and without --all.
    if (all || row.form != RecordForm::not_admitted) append_table_row(out, row);
    // Each comparison adds 0 or 1. A record whose form is damaged falls under none of the three
    // counts, so they need not add up to the number of records.
    packs += row.form == RecordForm::pack;
    streams += row.form == RecordForm::stream;
    passed_over += row.form == RecordForm::not_admitted;
    files += static_cast<int>(row.files.size());
  }
  // The damaged count is the caller's, from the walk of the archive, and not a sum over these
  // rows.
  out += concat({std::to_string(records.size()), " records: ", std::to_string(packs), " packs, ", std::to_string(streams),
                 " streams, ", std::to_string(passed_over), " not admitted, ", std::to_string(damaged_entries),
                 " damaged; ", std::to_string(files), " files (", format, ")\n"});
  return out;
}

// Every key is written for every piece, with null where a value has no meaning, so a script need
// not test whether a key is there.
void append_piece_json(std::string& out, const PieceListing& piece) {
  const bool picture = piece.type != PieceType::other;
  out += "{\"type\": \"";
  out += piece_type_text(piece.type);
  out += concat({"\", \"flags\": ", std::to_string(piece.flags)});
  // Both branches become one std::string, a temporary that lives until the end of this statement.
  // concat copies from its view before then; a view kept for a later line would dangle.
  out += concat({", \"width\": ", picture ? std::to_string(piece.width) : "null"});
  out += concat({", \"height\": ", picture ? std::to_string(piece.height) : "null"});
  out += concat({", \"index\": ", picture ? std::to_string(piece.index) : "null"});
  out += ", \"file\": ";
  if (piece.file.empty()) out += "null";
  else append_json_string(out, piece.file);
  out += ", \"on_screen\": ";
  out += piece.on_screen ? "true" : "false";
  out += ", \"damaged\": ";
  out += piece.damaged ? "true" : "false";
  out += "}";
}

void append_record_json(std::string& out, const RecordListing& row) {
  // The same test as in append_table_row: only these two forms have a kind and a layout.
  const bool admitted = row.form == RecordForm::pack || row.form == RecordForm::stream;
  out += concat({"{\"number\": ", std::to_string(row.number), ", \"name\": "});
  // The raw name, not the escaped one of the table: a script can get the bytes back from it.
  append_json_string(out, row.name);
  out += concat({", \"name_hex\": \"", hex_digits(row.name), "\""});
  out += concat({", \"size\": ", std::to_string(row.size), ", \"sector\": ", std::to_string(row.sector)});
  out += ", \"form\": \"";
  out += form_text(row.form);
  out += "\", \"damaged\": ";
  out += row.damaged ? "true" : "false";
  out += concat({", \"kind\": ", admitted ? std::to_string(kind_number(row.kind)) : "null"});
  if (admitted) {
    // The layout texts go between the quotes without escaping, so they must hold no quote,
    // backslash or control character.
    out += concat({", \"layout\": {\"name\": \"", layout_name(row.kind), "\", \"text\": \"", layout_text(row), "\""});
    // Unlike the null values elsewhere, width and height are left out altogether when the entry
    // has no screen width.
    if (row.screen_width > 0)
      out += concat({", \"width\": ", std::to_string(row.screen_width), ", \"height\": ", std::to_string(row.screen_height)});
    out += "}";
  } else {
    out += ", \"layout\": null";
  }
  out += ", \"damage\": ";
  if (row.damaged) append_json_string(out, row.damage);
  else out += "null";
  out += concat({", \"piece_count\": ", std::to_string(row.pieces.size()), ", \"pieces\": ["});
  for (std::size_t i = 0; i < row.pieces.size(); ++i) {
    // The comma goes before each element but the first, as JSON allows none after the last.
    if (i) out += ", ";
    append_piece_json(out, row.pieces[i]);
  }
  out += "], \"files\": [";
  for (std::size_t i = 0; i < row.files.size(); ++i) {
    if (i) out += ", ";
    append_json_string(out, row.files[i]);
  }
  out += "]}";
}

std::string json_document(const std::string& archive, const std::string& location,
                          const std::vector<RecordListing>& records, const char* format, int damaged_entries) {
  // The path as the user typed it: its characters where it is UTF-8, else
  // as messages show it, with its bytes beside it.
  std::string out = "{\n  \"archive\": ";
  // Decides two things: which form of the path is written, and whether archive_hex is needed to
  // give back bytes that form cannot.
  const bool text = is_utf8(archive);
  append_json_text(out, text ? archive : shown_path(archive));
  if (!text) out += concat({",\n  \"archive_hex\": \"", hex_digits(archive), "\""});
  if (!location.empty()) {
    out += ",\n  \"location\": ";
    append_json_string(out, location);
  }
  out += ",\n  \"format\": \"";
  out += format;
  out += "\",\n  \"records\": [\n";
  int files = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    out += "    ";
    append_record_json(out, records[i]);
    // The last record gets a line break without a comma; an empty list leaves just the brackets.
    out += i + 1 < records.size() ? ",\n" : "\n";
    files += static_cast<int>(records[i].files.size());
  }
  out += concat({"  ],\n  \"damaged_entries\": ", std::to_string(damaged_entries)});
  out += concat({",\n  \"files\": ", std::to_string(files), "\n}\n"});
  return out;
}

}  // namespace

// Collects the whole listing first and prints it afterwards, so a walk that fails leaves no half
// table or broken JSON on standard output.
int run_list(const ToolArguments& args) {
  ProgressBar no_bar(stderr, false);
  // Damage is not reported line by line here: it shows in the rows, and its count comes from
  // run.damaged_entries.
  ToolReporter reporter(no_bar, DamageLines::not_shown);
  Workspace ws;
  RunContext run;
  run.reporter = &reporter;
  ArchiveInput input;
  if (!open_tool_input(args, input)) return 1;
  std::vector<RecordListing> records;
  const Status status = list_archive(input.path, args.format, ws, run, records, input.source.get());
  if (status == Status::failed) return 1;

  // Where a disc image holds the archive, above the table.
  const char* format = format_name(args.format);
  // The JSON document carries the description as "location" and takes no notice of --all, since it
  // holds every record in either case.
  const std::string out =
      args.json ? json_document(args.input, input.description, records, format, run.damaged_entries)
                : (input.description.empty() ? std::string() : input.description + "\n") +
                      table(records, format, run.damaged_entries, args.all);
  write_text(stdout, out);
  // Output that could not be written in full is a failure, even when the archive was read well.
  if (!finish_standard_output()) return 1;
  // A failed walk has returned already, so any other status than ok still printed its listing but
  // exits with 1.
  return status == Status::ok ? 0 : 1;
}
