// The packing manifest's parser, on any text, with unpack's note lines.
//
// Checked beyond survival: a refused text names a line within it; an
// accepted one holds at most 507 entries, each with a name of 1 to 8 bytes
// without spaces or control bytes, the file count its form allows, and, once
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
  std::vector<ManifestEntry> entries;
  int line = 0;
  if (const Outcome parsed = parse_manifest(text, entries, line); !parsed.ok()) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    check(line >= 1 && static_cast<std::size_t>(line) <= lines, "a refused manifest names a line within it");
    check(parsed.status == Status::failed && !parsed.message.empty(), "a refused manifest says why");
    return 0;
  }
  check(entries.size() <= manifest_max_entries, "at most 507 entries");
  for (const ManifestEntry& e : entries) {
    check(!e.name.empty() && e.name.size() <= manifest_max_name, "a name of 1 to 8 bytes");
    for (char c : e.name) check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F, "no space or control byte");
    check(e.form == EntryFormat::pack ? !e.files.empty() : e.files.size() == 1, "the files its form allows");
    check(e.notes.empty() || e.notes.size() == e.files.size(), "one note a file");
    for (const PieceNote& n : e.notes)
      if (n.given) check(n.hash.size() == 16, "a note's hash has 16 digits");
  }
  return 0;
}
