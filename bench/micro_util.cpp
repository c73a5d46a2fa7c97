/*
 * Sets up one output directory per process on first use and sends single pictures through a
 * FileSink into it.
 */
#include "micro_util.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "pipeline/file_sink.h"

namespace bench {

namespace {
struct OutputDir {
  std::filesystem::path path;
  bool owned = false;
  OutputDir() {
    if (const char* env = std::getenv("BNDPIX_BENCH_OUT")) {
      path = env;
    } else {
      path = std::filesystem::temp_directory_path() / ("bndpix-micro-" + std::to_string(::getpid()));
      owned = true;
    }
    std::filesystem::create_directories(path);
  }
  ~OutputDir() {
    std::error_code ec;
    if (owned) std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::string& bench_output_prefix() {
  static OutputDir dir;
  // Joining with an empty component ends the prefix in a separator, so a file name can follow
  // directly.
  static const std::string prefix = (dir.path / "").string();
  return prefix;
}

Status write_file(const FileFormat& format, const Picture& picture) {
  RunContext run;
  run.output_prefix = bench_output_prefix();
  FileSink sink(format, run);
  const Status s = sink.picture(picture);
  // finish() runs even after a failed picture(), and its own failure overrides s.
  return sink.finish() == Status::failed ? Status::failed : s;
}

}  // namespace bench
