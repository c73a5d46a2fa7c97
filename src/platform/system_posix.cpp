/*
 * Each function wraps one or two POSIX calls; the move to a new name prefers a single rename that
 * refuses to replace, and otherwise looks first and then calls replace_file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#if defined(__linux__)
#include <fcntl.h>  // AT_FDCWD
#endif

#include "platform/system.h"

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool move_to_new_name(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // File systems without the flag say EINVAL; old kernels ENOSYS.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  return !path_exists(to) && replace_file(from, to);
}

bool path_exists(const std::string& path) {
  struct stat st;
  // A dangling link still counts, because lstat reports on the link itself.
  return lstat(path.c_str(), &st) == 0;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }
