// Rebuilding an archive in the layout it had, from what `bndtool unpack`
// kept of it (the archive-layout and archive-record lines of manifest.h).
//
// The original is put together first (as layers, never whole in memory): the bytes no entry covered (the
// header, the directory, gaps, padding) from the rest file, in order, into
// the places the entries' records leave free, and every entry's original
// bytes at its sector. An unchanged manifest gives the original archive
// byte for byte.
//
// Then each entry whose bytes changed takes its place, and only its
// directory record changes (its size, its sector, its name where the line
// gives another):
//   - one that fits before the next used sector stays at its sector: its new
//     bytes there, zeros to the end of its last sector;
//   - one that no longer fits, or that would write over sectors another
//     entry uses (records may share or overlap sectors), moves to the first
//     run of free sectors that holds it: a hole, else past the last used
//     sector. Its old sectors keep what they held.
// Used are the header's sector, the directory's six, and every unchanged
// entry's sectors; entries that stay are placed before any moves, so that
// none is pushed out by another's move. No entry may start past sector
// 65,535. An entry line with no archive-record (added by hand) takes the
// first record no line names, and is placed like one that moves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "files/out_file.h"
#include "pack/manifest.h"

struct LaidEntry {
  const ManifestEntry* entry = nullptr;
  // What its record covered, when at hand; an unchanged entry's is read
  // from its file (`read_original`) straight into its place instead. Empty
  // for an edited raw file, whose old bytes are gone.
  std::vector<std::uint8_t> original;
  std::vector<std::uint8_t> bytes;     // what it holds now, when changed
  bool changed = false;
  bool recoded = false;                // unchanged pictures, `bytes` compressed again (pack --compact)
  int recompressed = 0;                // its pieces compressed anew
};

// An unchanged entry's original file, read where it is needed: its size,
// and `count` bytes of it from `offset`.
struct OriginalFiles {
  std::function<Outcome(const ManifestEntry& entry, std::uint64_t& size)> size;
  std::function<Outcome(const ManifestEntry& entry, std::uint64_t offset, std::uint8_t* into, std::size_t count)> read;
};

struct LayoutMove {
  std::string name;
  int from = 0;          // its sector before; -1 for an entry that had none
  int to = 0;
  std::int64_t grew = 0; // sectors it takes more than before
};

struct LayoutReport {
  std::vector<LayoutMove> moves;
  std::uint64_t sectors_before = 0;  // write_compact: the archive's sectors as unpack found it
  std::uint64_t sectors_after = 0;   // and as written
};

// Writes the archive through `out`, a window of a MiB at a time, each put
// together from its layers (the rest, the originals, the changed entries,
// the directory), so that memory holds only what changed. Failed, with the
// numbers, when the rest file does not fill what the records leave free,
// an original file is not the length its record covered, the directory
// lies outside the archive, or an entry cannot be placed.
Outcome write_in_layout(const ManifestLayout& layout, const std::vector<std::uint8_t>& rest,
                        const std::vector<LaidEntry>& entries, const OriginalFiles& files, OutFile& out,
                        LayoutReport& report);

// The archive laid out tight (pack --compact): the header's sector and the
// directory's six as the original holds them, and every entry in the order
// of its sector on the disc, each from the first free sector after the one
// before, zeros to the end of its last sector; what lay between entries
// (gaps, padding) and past the last one is gone. An entry with `bytes` (an
// edited one, or one compressed again) takes them and its record their
// size; any other its original file, its record's size as it was. A
// record no line names keeps its fields and the sectors it points at their
// bytes (the blank sector the writer points blank records at); a named
// empty one points at that blank sector, or where there is none keeps its
// sector and the sector its bytes.
// Unchanged entries whose sectors overlap move as one block, with their
// original bytes, so that what they share stays shared. Entries added by
// hand come last, in manifest order. The report gives the archive's sectors
// before and after; the failures are write_in_layout's.
Outcome write_compact(const ManifestLayout& layout, const std::vector<std::uint8_t>& rest,
                      const std::vector<LaidEntry>& entries, const OriginalFiles& files, OutFile& out,
                      LayoutReport& report);
