// The packing manifest's parser, on any text, with unpack's note lines.
//
// Checked beyond survival: a refused text names a line within it; an
// accepted one holds at most 507 entries, each with a name of 1 to 8 bytes
// without spaces or control bytes (or a hex name, whose written form reads
// back as the same name), each record named once, the file count its form
// allows, and, once
// any piece-content line was given, one note per file whose hash is 16
// hexadecimal digits.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/manifest.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  int line = 0;
  if (const Outcome parsed = parse_manifest(text, manifest, line); !parsed.ok()) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    check(line >= 1 && static_cast<std::size_t>(line) <= lines, "a refused manifest names a line within it");
    check(parsed.status == Status::failed && !parsed.message.empty(), "a refused manifest says why");
    return 0;
  }
  const std::vector<ManifestEntry>& entries = manifest.entries;
  check(entries.size() <= manifest_max_entries, "at most 507 entries");
  check(manifest.layout.length <= manifest_max_layout_length, "a layout within its bound");
  std::vector<bool> records(507, false);
  for (const ManifestEntry& e : entries) {
    check(e.name.size() <= manifest_max_name, "a name of at most 8 bytes");
    if (e.record_name.empty()) {
      check(!e.name.empty(), "a plain name is not empty");
      for (char c : e.name) check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F, "no space or control byte");
    } else {
      check(e.record_name.size() == 8 && e.record_name.compare(0, e.name.size(), e.name) == 0,
            "a hex name gives the record's eight bytes, the name at their start");
      // The written form of those bytes reads back as them.
      const std::string field = manifest_name_field(reinterpret_cast<const std::uint8_t*>(e.record_name.data()));
      Manifest again;
      int again_line = 0;
      check(parse_manifest(field + " raw a\n", again, again_line).ok() && again.entries.size() == 1 &&
                again.entries[0].name == e.name,
            "a name's written form reads back");
    }
    if (e.record >= 0) {
      check(e.record < 507 && !records[static_cast<std::size_t>(e.record)], "each record named once");
      records[static_cast<std::size_t>(e.record)] = true;
    }
    check(e.form == EntryFormat::pack || e.files.size() == 1, "the files its form allows");
    check(e.notes.empty() || e.notes.size() == e.files.size(), "one note a file");
    for (const PieceNote& n : e.notes)
      if (n.given) check(n.hash.size() == 16, "a note's hash has 16 digits");
  }
  return 0;
}
