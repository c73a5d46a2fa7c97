// The tool's own path and the processors it may use on Linux, macOS and
// other POSIX systems. The open-file dialog's stand-in is in
// console_dialog_posix.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <sys/stat.h>

#include "platform/platform.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

std::string module_path(const char* argv0) {
#if defined(__linux__)
  // The link names the running executable, symbolic links resolved; it has
  // no length limit of its own, so the buffer grows until the name fits.
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) break;
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
#elif defined(__APPLE__)
  // The path the executable was started by (possibly relative or through
  // links), made absolute and resolved by realpath.
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size + 1, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) == 0) {
    if (char* real = realpath(raw.c_str(), nullptr)) {
      std::string path(real);
      std::free(real);
      return path;
    }
  }
#endif
  return argv0 ? argv0 : "";
}

int available_processors() {
#if defined(__linux__)
  // The affinity mask may name more processors than a cpu_set_t holds; grow
  // the set until the kernel accepts its size (EINVAL: too small).
  for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int n = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return std::max(n, 1);
    if (errno != EINVAL) break;
  }
#endif
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

int default_job_count() { return std::min(available_processors(), max_default_jobs); }

bool names_existing_file(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A terminal's window is the terminal's, not the program's.
bool console_is_own_window() { return false; }
