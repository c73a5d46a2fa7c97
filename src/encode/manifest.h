// The packing manifest: a text file, one archive entry per line.
//
//   # the sample's title screen
//   TITLE   stream  title.bmp
//   ICONS   pack    icons/a.bmp icons/b.bmp icons/c.bmp
//   GJ01D   pack    gj01d_0.bmp gj01d_1.bmp gj01d_2.bmp
//   JUNK    raw     junk.bin
//
// Fields are separated by spaces or tabs: the entry's name (1 to 8 bytes, no
// control bytes), its form, then its files in piece order, as paths relative
// to the manifest's folder (absolute paths are taken as they are). A field
// may be put in double quotes to hold spaces ("my pictures/a.bmp"); there
// are no escapes. A field that begins with # starts a comment that runs to
// the end of the line; blank lines and comment lines are passed over. Lines
// may end in CR LF.
//
// Forms:
//   stream  a bare N2 stream: exactly one picture
//   pack    a pack of one or more pictures, one N2 stream each, in order
//   raw     exactly one file whose bytes become the entry as they stand
//           (for entries the extractor passes over, or hand-made data)
//
// Entries go into the archive's directory in the order of the lines, at
// most 507 of them.
#pragma once

#include <string>
#include <vector>

enum class EntryFormat { stream, pack, raw };

struct ManifestEntry {
  int line = 0;  // 1-based line number in the manifest
  std::string name;
  EntryFormat form = EntryFormat::stream;
  std::vector<std::string> files;  // as written in the manifest
};

constexpr int manifest_max_entries = 507;
constexpr std::size_t manifest_max_name = 8;

// Parses the manifest's text. False on the first bad line, with its number
// in `error_line` and the reason in `error` (e.g. "unknown form 'strem'").
bool parse_manifest(const std::string& text, std::vector<ManifestEntry>& entries, int& error_line,
                    std::string& error);
