#include "pack/manifest.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits one line into fields; a field that begins with # ends the line.
Outcome split_fields(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return Outcome::failure("unterminated quote");
      if (close + 1 < line.size() && !is_blank(line[close + 1])) {
        return Outcome::failure("text right after a closing quote");
      }
      fields.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return {};
}

// A name the extractor reads back as written: the directory ends a name at
// its first space or NUL, and control bytes have no place in file names.
Outcome check_name(const std::string& name) {
  if (name.empty()) return Outcome::failure("empty entry name");
  if (name.size() > manifest_max_name) return Outcome::failure("name '" + name + "' is longer than 8 bytes");
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return Outcome::failure("name '" + name + "' holds a space or control byte");
  }
  return {};
}

bool parse_number(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= limit;
}

bool is_hash(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "x,y" or "WxH": two numbers of 16 bits around `separator`.
bool parse_pair(const std::string& text, char separator, std::uint32_t& a, std::uint32_t& b) {
  const std::size_t at = text.find(separator);
  return at != std::string::npos && parse_number(text.substr(0, at), 0xFFFF, a) &&
         parse_number(text.substr(at + 1), 0xFFFF, b);
}

Outcome parse_piece_field(const std::string& field, PieceNote& note) {
  const std::size_t eq = field.find('=');
  const std::string key = eq == std::string::npos ? field : field.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : field.substr(eq + 1);
  std::uint32_t a = 0, b = 0;
  bool ok = true;
  if (key == "flags") {
    ok = parse_number(value, 255, a);
    note.flags = static_cast<int>(a);
  } else if (key == "size") {
    ok = parse_pair(value, 'x', a, b);
    note.width = static_cast<std::int32_t>(a);
    note.height = static_cast<std::int32_t>(b);
  } else if (key == "hash") {
    ok = is_hash(value);
    note.hash = value;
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
    ok = parse_pair(value, ',', a, b);
  } else {
    return Outcome::failure("unknown piece-content field '" + key + "'");
  }
  if (!ok) return Outcome::failure("bad value in '" + field + "'");
  return {};
}

// An original-bytes or piece-content line, for the entry above it.
Outcome parse_note_line(const std::vector<std::string>& fields, std::vector<ManifestEntry>& entries) {
  if (entries.empty()) return Outcome::failure("'" + fields[0] + "' before any entry");
  ManifestEntry& entry = entries.back();
  if (fields[0] == "original-bytes") {
    if (fields.size() != 2) return Outcome::failure("original-bytes takes exactly one file");
    entry.original = fields[1];
    return {};
  }
  std::uint32_t piece = 0;
  if (fields.size() < 2 || !parse_number(fields[1], 0xFFFF, piece) || piece >= entry.files.size()) {
    return Outcome::failure("piece-content names no piece of entry '" + entry.name + "'");
  }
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

Outcome parse_manifest(const std::string& text, std::vector<ManifestEntry>& entries, int& error_line) {
  entries.clear();
  std::size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // a UTF-8 byte order mark
  int number = 0;
  std::vector<std::string> fields;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    error_line = number;
    if (Outcome split = split_fields(line, fields); !split.ok()) return split;
    if (fields.empty()) continue;
    if (fields[0] == "original-bytes" || fields[0] == "piece-content") {
      if (Outcome note = parse_note_line(fields, entries); !note.ok()) return note;
      continue;
    }

    ManifestEntry entry;
    entry.line = number;
    entry.name = fields[0];
    if (Outcome named = check_name(entry.name); !named.ok()) return named;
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
    if (entry.form == EntryFormat::pack && entry.files.empty()) {
      return Outcome::failure("pack '" + entry.name + "' lists no picture");
    }
    if (entry.form != EntryFormat::pack && entry.files.size() != 1) {
      return Outcome::failure(form + " '" + entry.name + "' takes exactly one file, not " +
                              std::to_string(entry.files.size()));
    }
    if (entries.size() == manifest_max_entries) {
      return Outcome::failure("more than 507 entries (the directory holds 507)");
    }
    entries.push_back(std::move(entry));
  }
  error_line = 0;
  return {};
}
