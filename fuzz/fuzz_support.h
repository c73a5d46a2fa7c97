// What the fuzz targets share: the archive's bytes in memory, work buffers
// kept from run to run, a Reporter that remembers what a run claimed, the
// checks that hold after every run whatever the input was, and a scratch
// folder (in memory where the system has /dev/shm) for the runs that write
// real files.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sched.h>
#include <unistd.h>
#include <vector>

#include "common/report.h"
#include "common/run_context.h"
#include "common/workspace.h"
#include "files/byte_source.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// A crash that libFuzzer records with the input that caused it.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A number that follows from the input alone, for deciding which inputs
// get the costly checks: all of its bytes count, eight at a time, so that a
// mutation anywhere changes it. (A hash of the ends alone let the mutants of
// a large input that took the costly path take it again and again.)
inline std::uint32_t input_hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0x9E3779B97F4A7C15u ^ size;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  std::uint64_t last = 0;
  std::memcpy(&last, data + i, size - i);
  h = (h ^ last) * 0xC4CEB9FE1A85EC53u;
  return static_cast<std::uint32_t>(h ^ (h >> 29) ^ (h >> 47));
}

// For as long as it lives, the calling thread, and every thread it starts
// meanwhile, runs on the processor the calling thread is on now; then the
// calling thread gets its former processors back (the threads it started
// must be gone by then). A walk through the read-ahead hands every entry
// from thread to thread: on one processor each hand-over is a switch on
// that processor, where across processors it is a wake-up of another one,
// which costs the process several times the CPU time. Meanwhile they are
// also batch threads (SCHED_BATCH): one woken by another does not preempt
// it, so the walk takes several records before the read-ahead's threads
// run again, not one. The threads still run as threads, each preempted at
// any point of its time slice.
class OneProcessor {
 public:
  OneProcessor() {
    const int cpu = sched_getcpu();
    if (cpu < 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    if (!pinned_) return;
    saved_policy_ = sched_getscheduler(0);
    if (saved_policy_ >= 0 && sched_getparam(0, &saved_param_) == 0) {
      const sched_param batch{};
      batched_ = sched_setscheduler(0, SCHED_BATCH, &batch) == 0;
    }
  }
  ~OneProcessor() {
    if (batched_) sched_setscheduler(0, saved_policy_, &saved_param_);
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
  int saved_policy_ = -1;
  sched_param saved_param_{};
  bool batched_ = false;
};

// The work buffers of a workspace, kept from one run to the next and handed
// out zero-filled as the workspace expects. Allocated afresh, each one is
// mapped anew and its pages faulted in, which costs more than a small run.
// A buffer is zeroed again only as far as it may have been written: all of
// it, unless the harness tells the pool less after a run (`written`).
class BufferPool {
 public:
  static void use(Workspace& ws) {
    ws.allocate = allocate;
    ws.deallocate = deallocate;
  }
  // Since it was last handed out, the buffer of `bytes` bytes (the four
  // differ in size) was written in its first `extent` bytes at most.
  static void written(std::size_t bytes, std::size_t extent) {
    for (Buffer& b : buffers())
      if (b.bytes == bytes && !b.in_use) b.dirty = extent < bytes ? extent : bytes;
  }

 private:
  struct Buffer {
    std::size_t bytes = 0;
    std::uint8_t* block = nullptr;
    bool in_use = false;
    std::size_t dirty = 0;  // the bytes to zero before it is handed out again
  };
  struct Buffers : std::vector<Buffer> {
    ~Buffers() {
      for (Buffer& b : *this) std::free(b.block);
    }
  };
  static Buffers& buffers() {
    static Buffers all;
    return all;
  }
  static void* allocate(std::size_t bytes) {
    for (Buffer& b : buffers())
      if (!b.in_use && b.bytes == bytes) {
        b.in_use = true;
        std::memset(b.block, 0, b.dirty);
        b.dirty = bytes;
        return b.block;
      }
    Buffer b{bytes, static_cast<std::uint8_t*>(std::calloc(bytes, 1)), true, bytes};
    check(b.block != nullptr, "allocation");
    buffers().push_back(b);
    return b.block;
  }
  static void deallocate(void* block) {
    if (!block) return;
    for (Buffer& b : buffers())
      if (b.block == block) {
        check(b.in_use, "a work buffer released twice");
        b.in_use = false;
        return;
      }
    fail("a work buffer that the pool did not give");
  }
};

// Remembers the claims of one run, and a digest of its reports but the
// progress items (each report with the record of the progress item before
// it, a written file's name without its extension), which is the same for
// a BMP and a PIC run that report the same. With `log`, also keeps every
// report in order, file names relative to `prefix`.
struct ClaimsReporter : Reporter {
  int next_record = 0;
  bool records_in_order = true;
  int damaged_count = 0;
  int failures = 0;
  Failure last_failure{};
  bool done = false;
  std::set<std::string> written_names;  // file names, relative to the prefix
  std::string prefix;
  bool written_outside = false;
  std::uint64_t digest = 14695981039346656037u;
  bool log = false;
  std::vector<std::pair<int, std::string>> events;

  void progress(int record, int percent, std::string_view name) override {
    if (record != next_record || percent != record * 100 / 506) records_in_order = false;
    ++next_record;
    if (log) events.emplace_back(record, "progress " + std::string(name));
  }
  void damaged(std::string_view name, std::string_view) override {
    ++damaged_count;
    note('d', name);
    if (log) events.emplace_back(next_record - 1, "damaged " + std::string(name));
  }
  void written(const std::string& path, std::string_view) override {
    const bool inside = path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos;
    if (!inside) written_outside = true;
    else written_names.insert(path.substr(prefix.size()));
    note('w', std::string_view(path).substr(0, path.size() < 4 ? 0 : path.size() - 4));
    if (log) events.emplace_back(next_record - 1, "written " + (inside ? path.substr(prefix.size()) : path));
  }
  void failed(Failure what, const std::string& path, int error_number) override {
    ++failures;
    last_failure = what;
    const std::string text = std::to_string(static_cast<int>(what)) + " " + path + " " + std::to_string(error_number);
    note('f', text);
    if (log) events.emplace_back(next_record - 1, "failed " + text);
  }
  void completed() override {
    done = true;
    note('c', {});
    if (log) events.emplace_back(next_record - 1, "completed");
  }

 private:
  void mix(std::uint8_t b) { digest = (digest ^ b) * 1099511628211u; }
  void note(char kind, std::string_view text) {
    for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(next_record >> (8 * i)));
    mix(static_cast<std::uint8_t>(kind));
    for (const char c : text) mix(static_cast<std::uint8_t>(c));
    mix(0);
  }
};

// What holds after any decode or run: the status agrees with what was
// reported, every picture reported written is there (`present`: the names
// of the files the run left), and no other file is.
inline void check_claims(const ClaimsReporter& rec, Status status, const RunContext& run,
                         const std::set<std::string>& present) {
  check(!rec.written_outside, "a picture was written outside the output folder");
  check(rec.damaged_count == run.damaged_entries, "damaged entries counted and reported differ");
  switch (status) {
    case Status::ok: check(rec.damaged_count == 0 && rec.failures == 0, "ok after damage or failure"); break;
    case Status::damaged: check(rec.damaged_count > 0 && rec.failures == 0, "damaged without a damaged entry"); break;
    case Status::failed: check(rec.failures == 1, "failed without exactly one failure"); break;
  }
  check(static_cast<int>(rec.written_names.size()) <= run.pictures_written, "more names than pictures written");
  check(present == rec.written_names, "the output holds other files than the written pictures");
}

// Folders of this process under /dev/shm (or the system's temporary
// folder), removed at exit.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch s;
    return s;
  }
  const std::filesystem::path& root() const { return root_; }

  // An empty folder `name` under the root, and its output prefix.
  std::string empty_folder(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove_all(root_ / name, ec);
    std::filesystem::create_directories(root_ / name);
    return (root_ / name).string() + "/";
  }

  // The files in a folder, by name.
  static std::map<std::string, Bytes> files(const std::string& prefix) {
    std::map<std::string, Bytes> all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(prefix, ec)) {
      Bytes bytes;
      if (std::FILE* f = std::fopen(e.path().c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
      }
      all[e.path().filename().string()] = std::move(bytes);
    }
    return all;
  }

 private:
  Scratch() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    // libFuzzer may end a process without running exit handlers: folders
    // of processes that are gone are removed here.
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("bndpix-fuzz-", 0) == 0 && !std::filesystem::exists("/proc/" + name.substr(12), ec))
        std::filesystem::remove_all(e.path(), ec);
    }
    root_ = base / ("bndpix-fuzz-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::remove_all(root_, ec);
    std::filesystem::create_directories(root_);
    std::atexit([] { std::error_code e; std::filesystem::remove_all(Scratch::get().root_, e); });
  }
  std::filesystem::path root_;
};

}  // namespace fuzz
