// Archive packer: builds a BND archive from a text manifest.
//
// The manifest lists one entry per line: its name, its form (`stream`,
// `pack` or `raw`) and its files in piece order, as paths relative to the
// manifest's folder: PNG, BMP or TIM pictures, a raw entry's bytes. See
// manifest.h for the line syntax.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"

struct PackOptions {
  // Pictures compressed at once. 1 (or less): everything on the calling
  // thread, one picture after the other. More: that many worker threads
  // compress while the calling thread writes the entries in manifest order,
  // so the archive's bytes and the outcome are the same for every count.
  int jobs = 1;
  // Called on the calling thread as each entry comes due for writing: the
  // entries written so far, of `total`, and the name of the next one.
  std::function<void(int done, int total, const std::string& name)> progress;
  // Called on the calling thread, in manifest order, with each warning of
  // an entry that unpack wrote (see pack/repack.h), as "manifest.txt:7: ...".
  std::function<void(const std::string& line)> warn;
  // In an unpacked entry's 8-bit piece, a colour its table does not hold
  // takes the table's nearest colour (with a warning that counts them per
  // file) instead of refusing the file.
  bool nearest = false;
  // pack --compact: every N2 stream of every entry compressed again with
  // the strongest parse (pack/compact.h), the pictures of hand-written
  // lines too; where the layout is kept, the entries then laid out tight
  // (write_compact in pack/keep_layout.h).
  bool compact = false;
};

// What a run did, for its closing lines.
struct PackReport {
  int unchanged = 0;        // taken from their original bytes as unpack wrote them
  int rebuilt = 0;          // built anew: edited, or from a manifest of pictures alone
  int recompressed = 0;     // pieces of unpacked entries compressed anew
  bool kept_layout = false; // the archive keeps the layout unpack recorded
  std::vector<std::string> moves;  // "'TITLE' moved from sector 812 to 2,511 (it grew by 3 sectors)"
  bool compacted = false;          // laid out tight: the archive's sectors before and after
  std::uint64_t sectors_before = 0;
  std::uint64_t sectors_after = 0;
};

// Reads the manifest at manifest_path, converts every listed picture into a
// TIM piece (pack/new_piece.h), compresses each piece with N2 and writes the
// finished archive to out_path; a manifest that keeps a layout is rebuilt in
// it (pack/keep_layout.h). On failure the outcome's message is the reason, one line (e.g.
// "manifest.txt:3: unknown form 'strem'"), and nothing is thrown. The reason
// is the first fault in manifest order, whatever the job count. An entry with
// an original-bytes line (written by unpack) is built whole, as
// pack/repack.h says, as one task.
Outcome pack_archive(const std::string& manifest_path, const std::string& out_path, const PackOptions& options = {},
                     PackReport* report = nullptr);
