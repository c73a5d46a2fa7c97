#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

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

std::FILE* create_new_file(const std::string& path) {
  // O_EXCL with O_CREAT fails on any name that exists, a dangling link too.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    close(fd);
    unlink(path.c_str());
    errno = e;
  }
  return f;
}

int replace_refusal(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // A file that the user could not open for writing is not theirs to replace.
  if (S_ISREG(st.st_mode) && access(path.c_str(), W_OK) != 0 && errno == EACCES) return EACCES;
  return 0;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }
