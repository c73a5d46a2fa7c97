// What the fuzz targets share: a scratch folder (in memory where the system
// has /dev/shm), a Reporter that remembers what a run claimed, and the checks
// that hold after every run whatever the input was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

#include "common/report.h"
#include "common/run_context.h"

namespace fuzz {

// A crash that libFuzzer records with the input that caused it.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// One folder per process, removed at exit.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch s;
    return s;
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path out() const { return root_ / "out"; }
  // The output prefix: the out folder with its separator.
  std::string prefix() const { return out().string() + "/"; }

  // Removes every file that the last run left in the out folder.
  void clear_out() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(out(), ec)) std::filesystem::remove_all(e.path(), ec);
  }

  // The names of the files in the out folder.
  std::set<std::string> out_files() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(out(), ec)) names.insert(e.path().filename().string());
    return names;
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
    std::filesystem::create_directories(root_ / "out");
    std::atexit([] { std::error_code e; std::filesystem::remove_all(Scratch::get().root_, e); });
  }
  std::filesystem::path root_;
};

// Remembers the claims of one run.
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

  void progress(int record, int percent, std::string_view) override {
    if (record != next_record || percent != record * 100 / 506) records_in_order = false;
    ++next_record;
  }
  void damaged(std::string_view, std::string_view) override { ++damaged_count; }
  void written(const std::string& path, std::string_view) override {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.find('/', prefix.size()) != std::string::npos)
      written_outside = true;
    else
      written_names.insert(path.substr(prefix.size()));
  }
  void failed(Failure what, const std::string&, int) override {
    ++failures;
    last_failure = what;
  }
  void completed() override { done = true; }
};

// What holds after any decode or run: the status agrees with what was
// reported, every picture reported written is there, and no other file is.
inline void check_claims(const ClaimsReporter& rec, Status status, const RunContext& run) {
  check(!rec.written_outside, "a picture was written outside the output folder");
  check(rec.damaged_count == run.damaged_entries, "damaged entries counted and reported differ");
  switch (status) {
    case Status::ok: check(rec.damaged_count == 0 && rec.failures == 0, "ok after damage or failure"); break;
    case Status::damaged: check(rec.damaged_count > 0 && rec.failures == 0, "damaged without a damaged entry"); break;
    case Status::failed: check(rec.failures == 1, "failed without exactly one failure"); break;
  }
  check(static_cast<int>(rec.written_names.size()) <= run.pictures_written, "more names than pictures written");
  check(Scratch::get().out_files() == rec.written_names, "the output folder does not hold exactly the written pictures");
}

}  // namespace fuzz
