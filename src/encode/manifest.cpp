/*
 * Turns the manifest's text into entries, one line at a time: split_fields cuts the line,
 * check_name vets the name, and the form decides how many files must follow. The first bad line
 * ends the parse, and entries then still holds those of the lines before it. Files are not opened
 * here, so a missing one shows up only when its entry is built.
 */
#include "encode/manifest.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits one line into fields; a field that begins with # ends the line.
bool split_fields(const std::string& line, std::vector<std::string>& fields, std::string& error) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    // Tested only where a field begins, so a#b.bmp stays one name, and so does a quoted "#1.bmp".
    if (line[i] == '#') break;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        error = "unterminated quote";
        return false;
      }
      if (close + 1 < line.size() && !is_blank(line[close + 1])) {
        error = "text right after a closing quote";
        return false;
      }
      // For "a b" at i = 0, close is 4 and substr(1, 3) gives a b. Quotes with nothing between
      // them give an empty field, which check_name refuses as a name.
      fields.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end])) ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

// A name the extractor reads back as written: the directory ends a name at
// its first space or NUL, and control bytes have no place in file names.
bool check_name(const std::string& name, std::string& error) {
  if (name.empty()) {
    error = "empty entry name";
    return false;
  }
  if (name.size() > manifest_max_name) {
    error = "name '" + name + "' is longer than 8 bytes";
    return false;
  }
  for (char c : name) {
    // char may be signed: without the cast a byte such as 0x83 would be negative and fail the 0x20
    // test.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) {
      error = "name '" + name + "' holds a space or control byte";
      return false;
    }
  }
  return true;
}

}  // namespace

bool parse_manifest(const std::string& text, std::vector<ManifestEntry>& entries, int& error_line,
                    std::string& error) {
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

    // Set before any check, so each failure below carries its line; blank and comment lines count
    // too.
    error_line = number;
    if (!split_fields(line, fields, error)) return false;
    if (fields.empty()) continue;

    ManifestEntry entry;
    entry.line = number;
    entry.name = fields[0];
    if (!check_name(entry.name, error)) return false;
    if (fields.size() < 2) {
      error = "entry '" + entry.name + "' has no form (stream, pack or raw)";
      return false;
    }
    const std::string& form = fields[1];
    if (form == "stream") {
      entry.form = EntryFormat::stream;
    } else if (form == "pack") {
      entry.form = EntryFormat::pack;
    } else if (form == "raw") {
      entry.form = EntryFormat::raw;
    } else {
      error = "unknown form '" + form + "'";
      return false;
    }
    entry.files.assign(fields.begin() + 2, fields.end());
    if (entry.form == EntryFormat::pack && entry.files.empty()) {
      error = "pack '" + entry.name + "' lists no picture";
      return false;
    }
    // build_entry relies on this: it takes the first stream of a stream entry and stops after a
    // raw entry's first file.
    if (entry.form != EntryFormat::pack && entry.files.size() != 1) {
      error = form + " '" + entry.name + "' takes exactly one file, not " + std::to_string(entry.files.size());
      return false;
    }
    // Tested before adding, so the 507th entry goes in and the 508th is refused at its own line.
    if (entries.size() == manifest_max_entries) {
      error = "more than 507 entries (the directory holds 507)";
      return false;
    }
    entries.push_back(std::move(entry));
  }
  error_line = 0;
  return true;
}
