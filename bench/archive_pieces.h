// The benchmark archive as the micro-benchmarks use it: the whole file in
// memory, its admitted entries and the N2 streams of their pieces, and a
// Workspace that decodes an entry where it lies, without copying it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "n2/n2.h"

namespace bench {

struct LoadedEntry {
  std::string name;
  std::size_t start = 0, size = 0;      // within LoadedArchive::bytes
  std::vector<std::int32_t> streams;    // offsets of the pieces' N2 streams within the entry
};

struct LoadedArchive {
  std::vector<std::uint8_t> bytes;
  std::vector<LoadedEntry> entries;  // the admitted ones, in record order
};

// Reads the archive at `path`; false with a reason in `error` when it cannot.
bool load_archive(const std::string& path, LoadedArchive& archive, std::string& error);

// The archive named by --archive=PATH among the arguments (removed from them)
// or by the environment variable BNDPIX_ARCHIVE; without either, a small
// archive of `fallback_entries` entries built in memory from seed 1.
const LoadedArchive& benchmark_archive();
void take_archive_argument(int& argc, char** argv);
extern int fallback_entries;

// A Workspace with the four buffers of a run, whose entry_buffer can be
// pointed at an entry inside a LoadedArchive (n2_decompress and decode_entry
// read it in place). The real buffer is put back before the buffers go.
struct BenchWorkspace {
  Workspace ws;
  std::uint8_t* own_entry_buffer = nullptr;
  BenchWorkspace();
  ~BenchWorkspace();
  void use_entry(const LoadedArchive& a, const LoadedEntry& e);
  // The buffers as n2_decompress takes them: the entry's bytes, and piece_buffer.
  std::span<const std::uint8_t> entry() const { return {ws.entry_buffer, ws.entry_size}; }
  N2Output piece() { return N2Output(ws.piece_buffer, piece_buffer_bytes); }
};

}  // namespace bench
