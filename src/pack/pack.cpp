// The packer's run: the manifest is read, every listed file becomes a piece
// (a BMP file an N2 stream, a raw file its bytes as they stand), and the
// entries are written in manifest order.
//
// With one job, each piece is made just before it is written. With more,
// worker threads make the pieces ahead of the writer, in manifest order
// again, and the writer takes each one as it comes due. Only a bounded
// window of pieces past the one the writer waits for is ever made, so
// memory stays bounded whatever the manifest's length. Whatever a piece
// becomes depends only on its own file, and the writer meets the pieces in
// the same order either way, so the archive's bytes and the first fault
// reported (its message and line) are the same for every job count.
#include "pack/pack.h"

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_hash.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/types.h"
#include "archive/archive_write.h"
#include "archive/entry_build.h"
#include "files/out_file.h"
#include "n2/pack.h"
#include "pack/bounded_read.h"
#include "pack/compact.h"
#include "pack/keep_layout.h"
#include "pack/manifest.h"
#include "pack/new_piece.h"
#include "pack/piece_content.h"
#include "pack/repack.h"
#include "decode/entry.h"
#include "platform/unicode.h"
#include "decode/layouts.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The size of the file as the open file tells it.
Outcome file_size_of(const fs::path& path, std::uint64_t& size) {
  errno = 0;
  std::FILE* f = open_file(path_text(path), "rb");
  if (!f) return Outcome::failure(std::strerror(errno ? errno : EIO));
#ifdef _WIN32
  const long long end = _fseeki64(f, 0, SEEK_END) == 0 ? _ftelli64(f) : -1;
#else
  const long long end = fseeko(f, 0, SEEK_END) == 0 ? static_cast<long long>(ftello(f)) : -1;
#endif
  std::fclose(f);
  if (end < 0) return Outcome::failure(std::strerror(EIO));
  size = static_cast<std::uint64_t>(end);
  return {};
}

// `count` bytes of the file from `offset` into `into`.
Outcome read_range(const fs::path& path, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  errno = 0;
  std::FILE* f = open_file(path_text(path), "rb");
  if (!f) return Outcome::failure(std::strerror(errno ? errno : EIO));
#ifdef _WIN32
  const bool placed = _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  const bool placed = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  const bool whole = placed && std::fread(into, 1, count, f) == count;
  std::fclose(f);
  return whole ? Outcome{} : Outcome::failure("the file is shorter than unpack wrote it");
}

// One file of an entry, made ready.
struct Piece {
  Bytes bytes;                 // a piece's N2 stream, or an entry's bytes (none for one read into its place)
  Bytes original;              // a changed entry's bytes as the archive held them, where its layout is kept
  bool unchanged = false;      // an unpacked entry that holds its original bytes still
  int recompressed = 0;        // its pieces compressed anew
  bool recoded = false;        // an unchanged entry's bytes compressed again (compact)
  Outcome made;                // failed: why the file cannot be used
  std::exception_ptr failure;  // what making it threw on a worker (out of memory, say)
  std::vector<std::string> warnings;  // an unpacked entry's, told by the writer in order
};

struct Task {
  const ManifestEntry* entry;
  const std::string* file;
  bool nearest;    // colours an 8-bit piece's table lacks take its nearest one
  bool in_layout;  // the manifest keeps the archive's layout
  bool compact;    // every stream compressed with the strongest parse
};

// Failed with why when a 16-bit piece of a composite screen does not fit its
// place on the screen its entry's name chooses; ok when it does, or has no
// place.
Outcome check_place(const ManifestEntry& entry, std::int32_t index, const Bytes& file) {
  const LayoutKind kind = pack_kind(entry.name);
  PictureContent picture;
  if (!is_screen(kind) || !read_picture_file(file, picture).ok() || picture.kind != ContentKind::direct) return {};
  const PiecePlaces places = piece_places(kind, index, picture.width, picture.height);
  const std::int64_t w = screen_width(kind), h = screen_height(kind);
  for (int i = 0; i < places.count; ++i) {
    const bool fits = places.plain_copy ? (std::int64_t{places.y[i]} * w + places.x[i]) +
                                                  std::int64_t{picture.width} * picture.height <=
                                              w * h
                                        : places.x[i] + std::int64_t{picture.width} <= w &&
                                              places.y[i] + std::int64_t{picture.height} <= h;
    if (!fits)
      return Outcome::failure(entry.files[static_cast<std::size_t>(index)] + ": piece " + std::to_string(index) +
                              " is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                              "; at " + std::to_string(places.x[i]) + "," + std::to_string(places.y[i]) +
                              " it reaches past the " + std::to_string(w) + " x " + std::to_string(h) +
                              " screen of " + entry.name);
  }
  return {};
}

// Whether every file of an unpacked entry holds the bytes unpack wrote: each
// piece's file hash is given and matches. A file that cannot be read, or
// any other doubt, is left to the full reading, which tells why.
bool files_untouched(const ManifestEntry& entry, const fs::path& folder) {
  if (entry.notes.size() != entry.files.size()) return entry.files.empty();
  thread_local Bytes file;  // one buffer a worker, not a fresh one a file
  for (std::size_t i = 0; i < entry.files.size(); ++i) {
    const PieceNote& note = entry.notes[i];
    if (!note.given) return false;
    if (!read_bounded(folder / manifest_file(entry.files[i]), picture_bound, file).ok()) return false;
    // A piece of bytes has its hash over them; a picture its file hash.
    const bool same = note.sized ? !note.file_hash.empty() && file_hash_text(file.data(), file.size()) == note.file_hash
                                 : hash_bytes(file.data(), file.size()) == note.hash;
    if (!same) return false;
  }
  return true;
}

Piece make_piece(const Task& task, const fs::path& folder) {
  Piece piece;
  const std::string& name = *task.file;
  const ManifestEntry& entry = *task.entry;
  // Where the layout is kept, an entry that holds its original bytes still
  // is read into its place when the archive is put together; elsewhere its
  // bytes come with the piece.
  const bool in_place = task.in_layout && entry.record >= 0;
  const N2Parse parse = task.compact ? N2Parse::best : N2Parse::quick;
  if (!entry.original.empty()) {  // unpack's entry: built whole
    RepackResult built_from;
    Outcome built;
    if (files_untouched(entry, folder)) {
      // Whatever the files would decode to is what unpack decoded them from.
      piece.unchanged = true;
      // Read into its place from its file, unless --compact compresses it again.
      if (in_place && (!task.compact || entry.form == EntryFormat::raw)) return piece;
      built = read_bounded(folder / manifest_file(entry.original), entry_bound, piece.bytes);
      if (!built.ok()) built = Outcome::failure(entry.original + ": " + built.message);
    } else {
      const auto warn = [&piece](const std::string& line) { piece.warnings.push_back(line); };
      built = build_unpacked_entry(entry, folder, piece.bytes, warn, RepackOptions{task.nearest, parse}, &built_from);
      piece.recompressed = built_from.recompressed;
      piece.unchanged = built.ok() && built_from.original == piece.bytes;
      // The original, for its place where the layout is kept: an entry
      // that moves leaves it in its old sectors.
      if (in_place) piece.original = std::move(built_from.original);
      if (piece.unchanged && in_place) piece.bytes.clear(), piece.original.clear();
    }
    if (built.ok() && task.compact && entry.form != EntryFormat::raw) {
      if (piece.unchanged && piece.bytes.empty())  // its original, for its place, held none
        built = read_bounded(folder / manifest_file(entry.original), entry_bound, piece.bytes);
      CompactEntry compacted;
      if (built.ok()) built = compact_entry(piece.bytes, compacted);
      if (!built.ok()) {
        built = Outcome::failure(entry.original + ": " + built.message);
      } else if (compacted.recoded) {
        piece.bytes = std::move(compacted.bytes);
        piece.recoded = piece.unchanged;
      } else if (piece.unchanged && in_place) {
        piece.bytes.clear();  // read into its place from its file
      }
    }
    if (!built.ok()) {
      piece.made = std::move(built);
      piece.bytes.clear();
      piece.original.clear();
    }
    return piece;
  }
  Bytes file;
  const ReadBound& bound = entry.form == EntryFormat::raw ? raw_bound : picture_bound;
  if (const Outcome read = read_bounded(folder / manifest_file(name), bound, file); !read.ok()) {
    piece.made = Outcome::failure(name + ": " + read.message);
    return piece;
  }
  if (entry.form == EntryFormat::raw) {
    // An unpacked raw entry: its bytes' hash tells whether they changed.
    piece.unchanged = entry.record >= 0 && !entry.bytes_hash.empty() &&
                      file_hash_text(file.data(), file.size()) == entry.bytes_hash;
    if (!(piece.unchanged && in_place)) piece.bytes = std::move(file);
    return piece;
  }
  if (const Outcome built = build_piece_from_file(file, piece.bytes, parse); !built.ok())
    piece.made = Outcome::failure(name + ": " + built.message);
  else if (task.entry->form == EntryFormat::pack)
    piece.made = check_place(*task.entry, static_cast<std::int32_t>(task.file - task.entry->files.data()), file);
  return piece;
}

// The pieces of every entry, in manifest order, one at a time.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  virtual Piece next() = 0;
};

// One job: each piece made on the calling thread when it is asked for.
class SequentialPieces final : public PieceSource {
 public:
  SequentialPieces(const std::vector<Task>& tasks, const fs::path& folder) : tasks_(tasks), folder_(folder) {}
  Piece next() override { return make_piece(tasks_[next_++], folder_); }

 private:
  const std::vector<Task>& tasks_;
  const fs::path& folder_;
  std::size_t next_ = 0;
};

// Several jobs: workers claim the tasks in order and leave each piece in
// the slot of a ring that the writer empties in order. A task is claimed
// only while it is fewer places past the next one to be taken than the
// ring has slots, so its slot has been emptied, and at most that many
// pieces wait (a picture's stream takes at most 326,692 bytes, all
// literals; a raw file is held whole, as one job holds it). The ring holds
// slots_per_job pieces a job: with 4, workers stood idle for 5 to 10% of
// their time behind a slow picture the writer waited for; with 16, never.
constexpr std::size_t slots_per_job = 16;

class ParallelPieces final : public PieceSource {
 public:
  ParallelPieces(const std::vector<Task>& tasks, const fs::path& folder, int jobs)
      : tasks_(tasks),
        folder_(folder),
        slots_(slots_per_job * static_cast<std::size_t>(jobs)),
        ready_(slots_.size(), false) {
    for (int j = 0; j < jobs; ++j) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the system gives no more threads: go on with those it gave
      }
    }
  }

  ~ParallelPieces() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    claimable_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  bool running() const { return !workers_.empty(); }

  Piece next() override {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t slot = taken_ % slots_.size();
    finished_.wait(lock, [&] { return ready_[slot]; });
    Piece piece = std::move(slots_[slot]);
    slots_[slot] = Piece{};
    ready_[slot] = false;
    ++taken_;
    lock.unlock();
    claimable_.notify_one();
    if (piece.failure) std::rethrow_exception(piece.failure);
    return piece;
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      claimable_.wait(lock, [&] {
        return stopping_ || claimed_ == tasks_.size() || claimed_ < taken_ + slots_.size();
      });
      if (stopping_ || claimed_ == tasks_.size()) return;
      const std::size_t task = claimed_++;
      lock.unlock();
      Piece piece;
      try {
        piece = make_piece(tasks_[task], folder_);
      } catch (...) {
        piece = Piece{};
        piece.failure = std::current_exception();
      }
      lock.lock();
      const std::size_t slot = task % slots_.size();
      slots_[slot] = std::move(piece);
      ready_[slot] = true;
      finished_.notify_one();  // only the writer waits for pieces
    }
  }

  const std::vector<Task>& tasks_;
  const fs::path& folder_;
  std::vector<Piece> slots_;
  std::vector<bool> ready_;
  std::size_t claimed_ = 0;  // tasks handed to a worker
  std::size_t taken_ = 0;    // pieces handed to the writer
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable claimable_;  // workers wait for a task
  std::condition_variable finished_;   // the writer waits for a piece
  std::vector<std::thread> workers_;
};

// Whether an entry is one task (unpack's, built whole, or a raw file) or a
// task a file.
std::size_t tasks_of(const ManifestEntry& entry) {
  return entry.original.empty() && entry.form != EntryFormat::raw ? entry.files.size() : 1;
}

// The least a pack written by hand can take, from the pieces its pictures
// make: more than an entry holds is refused before a piece of it is
// compressed. A line that names few files is let through unread, as no
// compression can make its pieces too many; otherwise each file is read
// once however often the line names it, and one that cannot be read or is
// no picture counts as the least piece (its own fault is told in its turn).
Outcome check_least_size(const ManifestEntry& entry, const fs::path& folder) {
  if (entry.form != EntryFormat::pack || !entry.original.empty()) return {};
  const std::uint64_t table = pack_head_bytes + piece_record_bytes * (entry.files.size() + 1);
  if (table + entry.files.size() * least_stream_bytes(piece_buffer_bytes) <= entry_buffer_bytes) return {};
  std::map<std::string, std::size_t> least;
  std::uint64_t bytes = table;
  Bytes file;
  for (const std::string& name : entry.files) {
    auto [it, fresh] = least.try_emplace(name, 0);
    if (fresh)
      it->second = least_stream_bytes(
          read_bounded(folder / manifest_file(name), picture_bound, file).ok() ? piece_bytes_of_file(file) : 0);
    bytes += it->second;
  }
  if (bytes <= entry_buffer_bytes) return {};
  return Outcome::failure("entry " + quote_name(entry.name) + " of " + grouped(entry.files.size()) +
                          " pieces takes at least " + grouped(bytes) + " bytes however well they compress, more than the " +
                          grouped(entry_buffer_bytes) + " an entry may hold");
}

// One entry from its pieces, taken in order: `laid.bytes` what it holds
// (empty for an unchanged entry that is read into its place where the
// layout is kept), `laid.changed` whether an unpacked entry differs from
// its original bytes, and `laid.original` those where they are at hand. On
// failure the message names the file at fault.
Outcome take_entry(const ManifestEntry& entry, const fs::path& folder, PieceSource& pieces, LaidEntry& laid,
                   const std::function<void(const std::string&)>& warn) {
  if (Outcome fits = check_least_size(entry, folder); !fits.ok()) return fits;
  std::vector<Bytes> streams;
  laid.entry = &entry;
  for (std::size_t i = 0; i < tasks_of(entry); ++i) {
    Piece piece = pieces.next();
    for (const std::string& line : piece.warnings)
      if (warn) warn(line);
    if (!piece.made.ok()) return std::move(piece.made);
    laid.original = std::move(piece.original);
    laid.changed = !piece.unchanged;
    laid.recoded = piece.recoded;
    laid.recompressed += piece.recompressed;
    streams.push_back(std::move(piece.bytes));
  }
  if (entry.form == EntryFormat::pack && entry.original.empty()) {
    laid.bytes = build_pack(streams);
  } else {
    laid.bytes = std::move(streams.front());  // built whole, a stream or a raw entry: exactly one
  }
  // What the extractor loads whole is bound by its buffer; what it passes over is not.
  if (entry.form != EntryFormat::raw && laid.changed && laid.bytes.size() > entry_buffer_bytes)
    return Outcome::failure("entry " + quote_name(entry.name) + " takes " + grouped(laid.bytes.size()) +
                            " bytes, more than the " + grouped(entry_buffer_bytes) + " an entry may hold");
  return {};
}

// The name bytes of an entry's record: a hex name's as given, else the name.
const std::string& record_name(const ManifestEntry& entry) {
  return entry.record_name.empty() ? entry.name : entry.record_name;
}

// Takes every entry in manifest order; `add` puts each one in its place.
template <typename Add>
Outcome take_entries(const std::vector<ManifestEntry>& entries, PieceSource& pieces, const std::string& manifest_path,
                     const PackOptions& options, Add add) {
  const int total = static_cast<int>(entries.size());
  const fs::path folder = fs_path(manifest_path).parent_path();
  for (int k = 0; k < total; ++k) {
    const ManifestEntry& entry = entries[static_cast<std::size_t>(k)];
    if (options.progress) options.progress(k, total, entry.name);
    const std::string at = manifest_path + ":" + std::to_string(entry.line) + ": ";
    const auto warn = [&](const std::string& line) {
      if (options.warn) options.warn(at + line);
    };
    LaidEntry laid;
    if (const Outcome taken = take_entry(entry, folder, pieces, laid, warn); !taken.ok())
      return Outcome::failure(at + taken.message);
    if (const Outcome added = add(entry, std::move(laid)); !added.ok()) return Outcome::failure(at + added.message);
  }
  return {};
}

// A manifest without a layout: the entries one after the other, as
// archive/archive_write.h lays them out.
Outcome write_fresh(const std::vector<ManifestEntry>& entries, PieceSource& pieces, const std::string& manifest_path,
                    const std::string& out_path, const PackOptions& options,
                    PackReport& report) {
  ArchiveOut archive;
  if (const Outcome begun = begin_archive(archive, out_path); !begun.ok())
    return Outcome::failure(out_path + ": " + begun.message);
  const Outcome written = take_entries(entries, pieces, manifest_path, options, [&](const ManifestEntry& entry, LaidEntry laid) {
    (laid.changed ? report.rebuilt : report.unchanged) += 1;
    report.recompressed += laid.recompressed;
    return add_archive_entry(archive, record_name(entry), laid.bytes);
  });
  if (!written.ok()) return written;
  if (const Outcome finished = finish_archive(archive); !finished.ok())
    return Outcome::failure(out_path + ": " + finished.message);
  return {};
}

// A manifest that keeps the archive's layout (pack/keep_layout.h).
Outcome write_in_layout(const Manifest& manifest, PieceSource& pieces, const std::string& manifest_path,
                        const std::string& out_path, const PackOptions& options,
                        PackReport& report) {
  const fs::path folder = fs_path(manifest_path).parent_path();
  const std::string at = manifest_path + ":" + std::to_string(manifest.layout.line) + ": ";
  Bytes rest;
  if (const Outcome read = read_bounded(folder / manifest_file(manifest.layout.file), archive_bound, rest); !read.ok())
    return Outcome::failure(at + manifest.layout.file + ": " + read.message);
  if (rest.size() > manifest.layout.length)
    return Outcome::failure(at + manifest.layout.file + " holds more bytes than the archive's length");
  std::vector<LaidEntry> laid;
  const Outcome taken = take_entries(manifest.entries, pieces, manifest_path, options,
                                     [&](const ManifestEntry&, LaidEntry entry) {
                                       (entry.changed ? report.rebuilt : report.unchanged) += 1;
                                       report.recompressed += entry.recompressed;
                                       laid.push_back(std::move(entry));
                                       return Outcome{};
                                     });
  if (!taken.ok()) return taken;
  LayoutReport layout;
  // An unchanged entry's original file, read where the archive needs it.
  const auto where = [&](const ManifestEntry& entry) {
    const std::string& file = entry.original.empty() ? entry.files.front() : entry.original;
    return std::make_pair(folder / manifest_file(file), manifest_path + ":" + std::to_string(entry.line) + ": " + file + ": ");
  };
  OriginalFiles files;
  files.size = [&](const ManifestEntry& entry, std::uint64_t& size) {
    const auto [path, named] = where(entry);
    const Outcome sized = file_size_of(path, size);
    return sized.ok() ? sized : Outcome::failure(named + "cannot read the file: " + sized.message);
  };
  files.read = [&](const ManifestEntry& entry, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    const auto [path, named] = where(entry);
    const Outcome read = read_range(path, offset, into, count);
    return read.ok() ? read : Outcome::failure(named + "cannot read the file: " + read.message);
  };
  OutFile out;
  if (!out_create(out, out_path))
    return Outcome::failure(out_path + ": cannot create the file: " + std::strerror(out.error_number ? out.error_number : EIO));
  const Outcome done = options.compact ? write_compact(manifest.layout, rest, laid, files, out, layout)
                                       : write_in_layout(manifest.layout, rest, laid, files, out, layout);
  if (!done.ok())
    return Outcome::failure(done.message.compare(0, manifest_path.size(), manifest_path) == 0 ? done.message
                                                                                                : at + done.message);
  for (const LayoutMove& move : layout.moves) {
    std::string line = quote_name(move.name) + " ";
    line += move.from < 0 ? "added at sector " + grouped(static_cast<std::uint64_t>(move.to))
                          : "moved from sector " + grouped(static_cast<std::uint64_t>(move.from)) + " to " +
                                grouped(static_cast<std::uint64_t>(move.to));
    if (move.from >= 0)
      line += move.grew > 0 ? " (it grew by " + grouped(static_cast<std::uint64_t>(move.grew)) +
                                  (move.grew == 1 ? " sector)" : " sectors)")
                            : " (another entry uses its sectors too)";
    report.moves.push_back(line);
  }
  if (options.compact) {
    report.compacted = true;
    report.sectors_before = layout.sectors_before;
    report.sectors_after = layout.sectors_after;
  }
  if (!out_close(out))
    return Outcome::failure(out_path + ": cannot write the file: " + std::strerror(out.error_number ? out.error_number : EIO));
  report.kept_layout = true;
  return {};
}

// A manifest may name any file (absolute paths and ".." are followed), so
// someone else's manifest can pack ~/.ssh/id_rsa into an archive the user
// then hands on: every file read from outside the manifest's folder, once
// ".." and links are resolved, is named in a warning, once, at the first
// line that names it. The manifests unpack writes name files beside
// themselves only.
void warn_outside(const Manifest& manifest, const fs::path& folder, const std::string& manifest_path,
                  const PackOptions& options) {
  if (!options.warn) return;
  std::error_code ec;
  const fs::path home = fs::weakly_canonical(fs::absolute(folder.empty() ? fs::path(".") : folder, ec), ec);
  if (ec) return;
  std::vector<fs::path> told;
  const auto check = [&](int line, const std::string& file) {
    std::error_code fail;
    // A bare name that is no link stands in the folder itself: one look, not
    // the resolution of every part of its path (all unpack's manifests name).
    if (file.find_first_of("/\\:") == std::string::npos && file != "." && file != ".." &&
        fs::symlink_status(folder / manifest_file(file), fail).type() != fs::file_type::symlink && !fail)
      return;
    fail.clear();
    const fs::path real = fs::weakly_canonical(fs::absolute(folder / manifest_file(file), fail), fail);
    if (fail) return;
    if (std::mismatch(home.begin(), home.end(), real.begin(), real.end()).first == home.end()) return;
    if (std::find(told.begin(), told.end(), real) != told.end()) return;
    told.push_back(real);
    options.warn(manifest_path + ":" + std::to_string(line) + ": reads " + quote_path(path_text(real)) +
                 ", outside the manifest's folder");
  };
  if (manifest.layout.given) check(manifest.layout.line, manifest.layout.file);
  for (const ManifestEntry& entry : manifest.entries) {
    if (!entry.original.empty()) check(entry.line, entry.original);
    for (const std::string& file : entry.files) check(entry.line, file);
  }
}

Outcome pack_into(const std::string& manifest_path, const std::string& out_path,
                  const PackOptions& options, PackReport& report) {
  Bytes text;
  if (const Outcome read = read_bounded(fs_path(manifest_path), manifest_bound, text, "the manifest"); !read.ok())
    return Outcome::failure(manifest_path + ": " + read.message);
  Manifest manifest;
  int line = 0;
  if (const Outcome parsed = parse_manifest(std::string(text.begin(), text.end()), manifest, line); !parsed.ok())
    return Outcome::failure(manifest_path + ":" + std::to_string(line) + ": " + parsed.message);
  const std::vector<ManifestEntry>& entries = manifest.entries;

  const fs::path folder = fs_path(manifest_path).parent_path();
  warn_outside(manifest, folder, manifest_path, options);
  std::vector<Task> tasks;
  for (const ManifestEntry& entry : entries) {
    if (!entry.original.empty()) {
      tasks.push_back({&entry, &entry.original, options.nearest, manifest.layout.given, options.compact});
      continue;
    }
    for (std::size_t i = 0; i < tasks_of(entry); ++i) tasks.push_back({&entry, &entry.files[i], options.nearest, manifest.layout.given, options.compact});
  }

  const auto write = [&](PieceSource& pieces) {
    return manifest.layout.given
               ? write_in_layout(manifest, pieces, manifest_path, out_path, options, report)
               : write_fresh(entries, pieces, manifest_path, out_path, options, report);
  };
  const std::size_t jobs = options.jobs > 1 ? static_cast<std::size_t>(options.jobs) : 1;
  if (jobs > 1 && tasks.size() > 1) {
    ParallelPieces pieces(tasks, folder, static_cast<int>(std::min(jobs, tasks.size())));
    if (pieces.running()) return write(pieces);
  }
  SequentialPieces pieces(tasks, folder);
  return write(pieces);
}

}  // namespace

// The archive goes through OutFile, which writes a name that exists under a
// fresh temporary name beside it and renames it onto the name only once it
// is complete: a failed run leaves no half-written archive and keeps an
// earlier one of the same name (and a new name that fails is removed).
Outcome pack_archive(const std::string& manifest_path, const std::string& out_path, const PackOptions& options,
                     PackReport* report) {
  PackReport own;
  PackReport& told = report ? *report : own;
  told = PackReport{};
  try {
    return pack_into(manifest_path, out_path, options, told);
  } catch (const std::bad_alloc&) {
    return Outcome::failure(manifest_path + ": out of memory");
  } catch (const std::exception& e) {
    return Outcome::failure(manifest_path + ": " + e.what());
  } catch (...) {
    return Outcome::failure(manifest_path + ": unexpected failure");
  }
}
