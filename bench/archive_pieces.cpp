/*
 * Reads a whole archive file into memory, records where its usable entries and their streams lie,
 * and lends those bytes to a decoder workspace. The index holds offsets into the loaded bytes,
 * which use_entry turns into a pointer, so the archive must outlive that use. The archive is
 * chosen and loaded once, so take_archive_argument and changes to fallback_entries must come
 * before the first benchmark_archive call.
 */
#include "archive_pieces.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

#include "archive_gen.h"
#include "common/bytes.h"
#include "archive/archive.h"
#include "n2/pack.h"

namespace bench {

int fallback_entries = 60;

namespace {
std::string archive_path_argument;

void index_archive(LoadedArchive& a) {
  const std::uint8_t* b = a.bytes.data();
  const std::uint64_t dir = sector_offset(directory_sector(b));
  if (dir + directory_buffer_bytes > a.bytes.size()) throw std::runtime_error("no directory");
  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord r = read_directory_record(b + dir, k);
    const std::uint64_t start = sector_offset(r.sector);
    // Skips a record that runs past the end of the file or is too short for an entry head, before
    // admit_entry looks at that head.
    if (start + r.size > a.bytes.size() || r.size < entry_head_bytes) continue;
    const EntryForm form = admit_entry(b + start);
    if (form == EntryForm::not_admitted) continue;
    LoadedEntry e;
    e.name = entry_name(r);
    e.start = static_cast<std::size_t>(start);
    e.size = r.size;
    const std::uint8_t* in = b + start;
    if (form == EntryForm::stream) {
      e.streams.push_back(0);
    } else {
      std::size_t cursor = piece_table_at(in);
      for (std::int32_t at = 0; next_piece(in, e.size, cursor, at);) {
        // Both magic bytes must fit: in a 100-byte entry, offset 98 passes and 99 stops the walk.
        // Streams found earlier are kept, and the entry is added even with none.
        if (static_cast<std::size_t>(at) + 2 > e.size || !is_n2_stream(in + at)) break;
        e.streams.push_back(at);
      }
    }
    a.entries.push_back(std::move(e));
  }
}
}  // namespace

bool load_archive(const std::string& path, LoadedArchive& archive, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  archive.bytes.assign(std::istreambuf_iterator<char>(f), {});
  try {
    // Indexing appends to entries, so the caller passes an archive that has none yet.
    index_archive(archive);
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  return true;
}

void take_archive_argument(int& argc, char** argv) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    // Other arguments slide down over the removed ones, and the last --archive= wins.
    if (std::strncmp(argv[i], "--archive=", 10) == 0) archive_path_argument = argv[i] + 10;
    else argv[out++] = argv[i];
  }
  argc = out;
}

const LoadedArchive& benchmark_archive() {
  static const LoadedArchive archive = [] {
    LoadedArchive a;
    std::string path = archive_path_argument;
    // The command line beats the environment; an empty path counts as not given.
    if (path.empty())
      if (const char* env = std::getenv("BNDPIX_ARCHIVE")) path = env;
    if (!path.empty()) {
      std::string error;
      if (!load_archive(path, a, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
      }
      return a;
    }
    const auto plan = plan_archive(1, fallback_entries);
    std::vector<std::vector<std::uint8_t>> built;
    for (const auto& e : plan) built.push_back(build_entry(e));
    const std::string temp = (std::filesystem::temp_directory_path() /
                              ("bndpix-micro-" + std::to_string(::getpid()) + ".BND")).string();
    std::string error;
    const bool ok = write_archive(temp, plan, built, error) && load_archive(temp, a, error);
    // The bytes are in memory by now, and removing before the check also clears up after a
    // failure.
    std::filesystem::remove(temp);
    if (!ok) {
      std::fprintf(stderr, "the in-memory benchmark archive: %s\n", error.c_str());
      std::exit(1);
    }
    return a;
  }();
  return archive;
}

BenchWorkspace::BenchWorkspace() {
  if (!allocate_buffers(ws)) throw std::bad_alloc();
  own_entry_buffer = ws.entry_buffer;
}

// This body runs before ws is destroyed, so ws holds its own pointer again by then.
BenchWorkspace::~BenchWorkspace() { ws.entry_buffer = own_entry_buffer; }

void BenchWorkspace::use_entry(const LoadedArchive& a, const LoadedEntry& e) {
  // n2_decompress never reads past entry_size, and never writes the entry.
  ws.entry_buffer = const_cast<std::uint8_t*>(a.bytes.data() + e.start);
  ws.entry_size = e.size;
}

}  // namespace bench
