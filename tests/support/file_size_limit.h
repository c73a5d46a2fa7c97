// A disk that fills, for tests in the process itself: while a FileSizeLimit
// lives, a write that would take a file past `bytes` fails (errno EFBIG,
// its signal SIGXFSZ ignored), as a write to a disk with that much room
// left fails with ENOSPC. POSIX only; on Windows the tests that use it are
// skipped (SKIP_ON_WINDOWS).
#pragma once

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace fixture {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace fixture
#endif
