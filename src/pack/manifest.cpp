/*
 * Turns a manifest's text into entries and an optional layout in one pass over its lines, and
 * writes a record's name bytes back as a name field. Each line is split into fields, and its first
 * field decides whether it describes the archive, adds to the entry last pushed, or starts a new
 * entry. Order therefore matters: a note line changes the last element of the entry list, and the
 * table of records already named lives for the whole parse, so that two entries cannot claim one
 * record. The first failure ends the parse, with the line number already set for the caller.
 */
#include "pack/manifest.h"

#include "archive/archive.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/unicode.h"

#include <algorithm>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits one line into fields; a field that begins with # ends the line.
Outcome split_fields(const std::string& line, std::vector<std::string>& fields) {
  // The caller reuses one vector for all lines, so the fields of the line before must go first.
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    // Tested only where a field begins: `a#b` stays one field, and a quoted "#a" is no comment
    // because its first character is the quote.
    if (line[i] == '#') break;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return Outcome::failure("unterminated quote");
      // Without this, `"a b"c` would silently become the two fields `a b` and `c`. Two quotes with
      // nothing between them pass and give an empty field.
      if (close + 1 < line.size() && !is_blank(line[close + 1])) {
        return Outcome::failure("text right after a closing quote");
      }
      fields.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    // A plain field ends only at a blank, so a quote inside it, as in `a"b`, is an ordinary
    // character.
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  // The system ends a path at its first NUL: a field that holds one would
  // name another file than it shows.
  for (const std::string& field : fields)
    if (field.find('\0') != std::string::npos) {
      std::string why(1, '\'');
      why += shown_bytes(field);
      why += "' holds a NUL byte, which no name or path may hold";
      return Outcome::failure(why);
    }
  return {};
}

// A name the extractor reads back as written: the directory ends a name at
// its first space or NUL, and control bytes have no place in file names.
Outcome check_name(const std::string& name) {
  if (name.empty()) return Outcome::failure("empty entry name");
  if (name.size() > manifest_max_name) return Outcome::failure("name '" + name + "' is longer than 8 bytes");
  for (char c : name) {
    // Where char is signed, a byte above 0x7F would be negative and count as a control byte; as
    // unsigned it passes, so a plain name may hold such bytes.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return Outcome::failure("name '" + name + "' holds a space or control byte");
  }
  return {};
}

// Takes decimal digits alone, with no sign or blank. Eighteen digits stay below 2^64, so the sum
// cannot overflow before it meets the limit. On failure `value` may be untouched or hold part of a
// number, so callers must go by the result.
bool parse_number64(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= limit;
}

// Nine digits at most are 999,999,999, which fits 32 bits, so the cast below loses nothing. A
// longer text is refused even when its extra digits are leading zeros.
bool parse_number(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
  std::uint64_t v = 0;
  const bool ok = text.size() <= 9 && parse_number64(text, limit, v);
  value = static_cast<std::uint32_t>(v);
  return ok;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char hex_prefix[] = "hex:";
// The prefix and two digits a byte: 4 + 2 * 8 = 20 characters.
constexpr std::size_t hex_name_field = 4 + 2 * record_name_bytes;

// A name field in the hex form: the eight bytes in `bytes`.
bool parse_hex_name(const std::string& field, std::string& bytes) {
  // The exact length is checked first, so the loop below can read digits in pairs without running
  // past the end.
  if (field.size() != hex_name_field || field.compare(0, 4, hex_prefix) != 0) return false;
  bytes.clear();
  for (std::size_t i = 4; i < field.size(); i += 2) {
    const int hi = hex_digit(field[i]), lo = hex_digit(field[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// The name the extractor reads from eight record bytes.
std::string name_in_record(const std::string& bytes) {
  // The copy takes a full name field, so `bytes` must hold at least that many; both callers pass
  // exactly that.
  DirectoryRecord record{};
  std::copy(bytes.begin(), bytes.begin() + record_name_bytes, record.name);
  return entry_name(record);
}

// Lower case only, unlike the digits of a hex name: hashes are compared as text, so one spelling
// must stand for each value.
bool is_hash(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "x,y" or "WxH": two numbers of 16 bits around `separator`.
bool parse_pair(const std::string& text, char separator, std::uint32_t& a, std::uint32_t& b) {
  // Splits at the first separator; a second one, as in `1x2x3`, lands in the right half and fails
  // there as a non-digit.
  const std::size_t at = text.find(separator);
  return at != std::string::npos && parse_number(text.substr(0, at), 0xFFFF, a) &&
         parse_number(text.substr(at + 1), 0xFFFF, b);
}

Outcome parse_piece_field(const std::string& field, PieceNote& note) {
  const std::size_t eq = field.find('=');
  const std::string key = eq == std::string::npos ? field : field.substr(0, eq);
  // A key with no `=` gets an empty value, which every known key refuses below.
  const std::string value = eq == std::string::npos ? std::string() : field.substr(eq + 1);
  std::uint32_t a = 0, b = 0;
  bool ok = true;
  if (key == "flags") {
    ok = parse_number(value, 255, a);
    note.flags = static_cast<int>(a);
  } else if (key == "size") {
    ok = parse_pair(value, 'x', a, b);
    note.sized = true;
    note.width = static_cast<std::int32_t>(a);
    note.height = static_cast<std::int32_t>(b);
  } else if (key == "hash") {
    ok = is_hash(value);
    note.hash = value;
  } else if (key == "file-hash") {
    ok = is_hash(value);
    note.file_hash = value;
  } else if (key == "rgb-hash") {
    ok = is_hash(value);
    note.rgb_hash = value;
  } else if (key == "entries") {
    ok = parse_number(value, 256, note.entries);
  } else if (key == "colours") {
    ok = parse_number(value, 0xFFFF, note.colours);
  } else if (key == "stp") {
    ok = value == "yes" || value == "no";
    note.stp = value == "yes";
  } else if (key == "image" || key == "clut") {
    // Checked for form, then dropped: the note has no field for these positions.
    ok = parse_pair(value, ',', a, b);
  } else {
    return Outcome::failure("unknown piece-content field '" + key + "'");
  }
  if (!ok) return Outcome::failure("bad value in '" + field + "'");
  return {};
}

// archive-record K sector=S bytes=N hash=H
Outcome parse_record_line(const std::vector<std::string>& fields, ManifestEntry& entry,
                          std::vector<bool>& records_named) {
  std::uint32_t k = 0;
  if (entry.record >= 0) return Outcome::failure("a second archive-record line for entry '" + entry.name + "'");
  if (fields.size() < 2 || !parse_number(fields[1], directory_records - 1, k))
    return Outcome::failure("archive-record names no record (0 to 506)");
  // One table serves the whole manifest, so this also catches a record that another entry named.
  if (records_named[k]) return Outcome::failure("record " + fields[1] + " is named twice");
  records_named[k] = true;
  entry.record = static_cast<int>(k);
  bool sector = false, bytes = false;
  for (std::size_t i = 2; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    const std::size_t eq = f.find('=');
    const std::string key = eq == std::string::npos ? f : f.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : f.substr(eq + 1);
    bool ok = true;
    if (key == "sector") {
      ok = parse_number(value, 0xFFFF, entry.sector);
      sector = true;
    } else if (key == "bytes") {
      ok = parse_number64(value, manifest_max_layout_length, entry.covered);
      bytes = true;
    } else if (key == "hash") {
      ok = is_hash(value);
      entry.bytes_hash = value;
    } else {
      return Outcome::failure("unknown archive-record field '" + key + "'");
    }
    if (!ok) return Outcome::failure("bad value in '" + f + "'");
  }
  // The hash may be left out. The packer then has nothing to compare a raw file with and counts
  // that entry as changed.
  if (!sector || !bytes) return Outcome::failure("archive-record " + fields[1] + " needs sector= and bytes=");
  return {};
}

// archive-layout FILE length=N, before any entry.
Outcome parse_layout_line(const std::vector<std::string>& fields, Manifest& manifest, int number) {
  if (!manifest.entries.empty()) return Outcome::failure("archive-layout after an entry");
  if (manifest.layout.given) return Outcome::failure("a second archive-layout line");
  // The tests run in this order so that the third field exists, and begins with the seven
  // characters of `length=`, before the number after them is read.
  if (fields.size() != 3 || fields[2].compare(0, 7, "length=") != 0 ||
      !parse_number64(fields[2].substr(7), manifest_max_layout_length, manifest.layout.length))
    return Outcome::failure("archive-layout takes a file and length=N (at most " +
                            std::to_string(manifest_max_layout_length) + ")");
  // The length was parsed straight into the layout above, so it is passed back in here to survive
  // the assignment.
  manifest.layout = {true, number, fields[1], manifest.layout.length};
  return {};
}

// An original-bytes, archive-record or piece-content line, for the entry above it.
Outcome parse_note_line(const std::vector<std::string>& fields, std::vector<ManifestEntry>& entries,
                        std::vector<bool>& records_named) {
  if (entries.empty()) return Outcome::failure("'" + fields[0] + "' before any entry");
  ManifestEntry& entry = entries.back();
  if (fields[0] == "original-bytes") {
    if (fields.size() != 2) return Outcome::failure("original-bytes takes exactly one file");
    entry.original = fields[1];
    return {};
  }
  if (fields[0] == "archive-record") return parse_record_line(fields, entry, records_named);
  std::uint32_t piece = 0;
  if (fields.size() < 2 || !parse_number(fields[1], 0xFFFF, piece) || piece >= entry.files.size()) {
    return Outcome::failure("piece-content names no piece of entry '" + entry.name + "'");
  }
  // Sized for all files at the first note, so `notes` is either empty or matches `files` index for
  // index. The packer compares the two sizes before it indexes; a piece with no line keeps `given`
  // false.
  if (entry.notes.empty()) entry.notes.resize(entry.files.size());
  PieceNote& note = entry.notes[piece];
  if (note.given) return Outcome::failure("a second piece-content line for piece " + fields[1]);
  note.given = true;
  for (std::size_t i = 2; i < fields.size(); ++i)
    if (Outcome read = parse_piece_field(fields[i], note); !read.ok()) return read;
  if (note.hash.empty()) return Outcome::failure("piece-content " + fields[1] + " has no hash");
  return {};
}

}  // namespace

Outcome parse_manifest(const std::string& text, Manifest& manifest, int& error_line) {
  manifest = Manifest{};
  std::vector<ManifestEntry>& entries = manifest.entries;
  std::vector<bool> records_named(directory_records, false);
  std::size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a UTF-8 byte order mark
  int number = 0;
  std::vector<std::string> fields;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Past the newline, or past the end of a last line that has none, which ends the loop.
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    // Set before anything on the line can fail, so every return below reports this line.
    error_line = number;
    if (Outcome split = split_fields(line, fields); !split.ok()) return split;
    if (fields.empty()) continue;
    if (fields[0] == "archive-layout") {
      if (Outcome layout = parse_layout_line(fields, manifest, number); !layout.ok()) return layout;
      continue;
    }
    if (fields[0] == "original-bytes" || fields[0] == "piece-content" || fields[0] == "archive-record") {
      if (Outcome note = parse_note_line(fields, entries, records_named); !note.ok()) return note;
      continue;
    }

    ManifestEntry entry;
    entry.line = number;
    // Tried before the plain form, whose length check would refuse 20 bytes. A field with a bad
    // digit can leave some bytes in `record_name`, but check_name then refuses it for its length
    // and the entry is dropped. A good hex name skips check_name, so its readable name may be
    // empty.
    if (parse_hex_name(fields[0], entry.record_name)) {
      entry.name = name_in_record(entry.record_name);
    } else {
      entry.name = fields[0];
      if (Outcome named = check_name(entry.name); !named.ok()) return named;
    }
    if (fields.size() < 2) return Outcome::failure("entry '" + entry.name + "' has no form (stream, pack or raw)");
    const std::string& form = fields[1];
    if (form == "stream") {
      entry.form = EntryFormat::stream;
    } else if (form == "pack") {
      entry.form = EntryFormat::pack;
    } else if (form == "raw") {
      entry.form = EntryFormat::raw;
    } else {
      return Outcome::failure("unknown form '" + form + "'");
    }
    entry.files.assign(fields.begin() + 2, fields.end());
    // A pack may list any number of files, even none; the other forms hand exactly one on to the
    // packer.
    if (entry.form != EntryFormat::pack && entry.files.size() != 1) {
      return Outcome::failure(form + " '" + entry.name + "' takes exactly one file, not " +
                              std::to_string(entry.files.size()));
    }
    // Tested before the push: the 507th entry is taken, and the 508th fails at its own line.
    if (entries.size() == manifest_max_entries) {
      return Outcome::failure("more than 507 entries (the directory holds 507)");
    }
    entries.push_back(std::move(entry));
  }
  error_line = 0;
  return {};
}

std::string manifest_name_field(const std::uint8_t* record_name) {
  const std::string bytes(reinterpret_cast<const char*>(record_name), record_name_bytes);
  const std::string name = name_in_record(bytes);
  // Stricter than check_name: bytes above 0x7F, and `#` or a quote anywhere in the name, send it
  // to the hex form, so that split_fields reads the written field back whole.
  bool plain = !name.empty();
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    plain = plain && b > 0x20 && b < 0x7F && c != '#' && c != '"';
  }
  if (plain) return name;
  static const char digits[] = "0123456789ABCDEF";
  std::string field = hex_prefix;
  // Taken as unsigned so that both halves index the table from 0 to 15: 0x4F gives `4F`.
  for (unsigned char b : bytes) {
    field += digits[b >> 4];
    field += digits[b & 0xF];
  }
  return field;
}

// The packer joins the result to the manifest's folder; joining an absolute path replaces the
// folder, which is how such paths are taken as they are.
std::filesystem::path manifest_file(const std::string& name) { return fs_path(name_from_written_text(name)); }
