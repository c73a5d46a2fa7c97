// The peak resident memory of a tool run as a child process, for bounds on
// what hostile input makes it allocate. Address space limits (ulimit -v)
// do not work under the sanitizers, which reserve terabytes of it; the
// pages actually touched do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

// How many times over a sanitizer of this build makes the memory a run
// touches resident: ThreadSanitizer keeps shadow memory several times the
// size of what the program touches (AddressSanitizer's eighth is lost in
// the bounds' margins). A bound on a child of this build is scaled by it.
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t resident_scale = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::uint64_t resident_scale = 4;
#else
constexpr std::uint64_t resident_scale = 1;
#endif
#else
constexpr std::uint64_t resident_scale = 1;
#endif

struct MeasuredRun {
  int code = -1;
  std::string err;
  std::uint64_t peak_bytes = 0;  // the child's peak resident set
};

// Runs `exe` with `args` in `cwd` (standard output discarded) from a Python
// process that has no other child, and takes getrusage(RUSAGE_CHILDREN)'s
// peak resident set: that of this one run alone.
MeasuredRun run_measured(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd);

}  // namespace fixture
