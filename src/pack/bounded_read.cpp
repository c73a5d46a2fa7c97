/*
 * Reads a regular file whole into memory under a byte limit and words the refusals. read_bounded
 * opens the path, asks the open descriptor for the kind and size, refuses what does not fit, then
 * calls read_some until the end of the file. The wrappers give Windows and POSIX the same four
 * calls. Once opened, the descriptor is closed on each way out, and a failure leaves `bytes`
 * empty.
 */
#include "pack/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

std::string kind_of(unsigned mode) {
  // The whole type field is compared, not single bits, because the kinds share bits: a block
  // device is 0060000, which contains a folder's 0040000.
  if ((mode & S_IFMT) == S_IFDIR) return "a folder";
#ifdef S_IFIFO
  if ((mode & S_IFMT) == S_IFIFO) return "a FIFO";
#endif
  if ((mode & S_IFMT) == S_IFCHR) return "a character device";
#ifdef S_IFBLK
  if ((mode & S_IFMT) == S_IFBLK) return "a block device";
#endif
#ifdef S_IFSOCK
  if ((mode & S_IFMT) == S_IFSOCK) return "a socket";
#endif
  return "something other than a file";
}

std::string too_large(const std::string& size, const ReadBound& bound) {
  return size + " bytes, more than the " + grouped(bound.bytes) + " bytes " + bound.holder;
}

#ifdef _WIN32
using Stat = struct _stat64;
// Without _O_BINARY, Windows would turn CR LF into LF and stop at a Ctrl-Z byte.
int open_file(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
int stat_of(int fd, Stat& st) { return _fstat64(fd, &st); }
long read_some(int fd, std::uint8_t* into, std::size_t count) {
  return _read(fd, into, static_cast<unsigned>(count > (1u << 30) ? (1u << 30) : count));
}
void close_file(int fd) { _close(fd); }
#else
using Stat = struct stat;
int open_file(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
int stat_of(int fd, Stat& st) { return ::fstat(fd, &st); }
long read_some(int fd, std::uint8_t* into, std::size_t count) { return static_cast<long>(::read(fd, into, count)); }
void close_file(int fd) { ::close(fd); }
#endif

}  // namespace

Outcome read_bounded(const std::filesystem::path& path, const ReadBound& bound, std::vector<std::uint8_t>& bytes,
                     const char* reading) {
  const auto failed = [reading](int error_number) {
    return Outcome::failure(std::string("cannot read ") + reading + ": " + std::strerror(error_number ? error_number : EIO));
  };
  bytes.clear();
#ifdef _WIN32
  // Windows opens no folder as a file: its kind is told from its name.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Outcome::failure("a folder, not a file");
#endif
  errno = 0;
  const int fd = open_file(path.string());
  if (fd < 0) return failed(errno);
  Stat st{};
  if (stat_of(fd, st) != 0) {
    // Saved first, since closing may overwrite errno.
    const int error_number = errno;
    close_file(fd);
    return failed(error_number);
  }
  if ((st.st_mode & S_IFMT) != S_IFREG) {
    close_file(fd);
    return Outcome::failure(kind_of(static_cast<unsigned>(st.st_mode)) + ", not a file");
  }
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > bound.bytes) {
    close_file(fd);
    return Outcome::failure(too_large(grouped(static_cast<std::uint64_t>(st.st_size)), bound));
  }
  // One read of the size the file has, then on while it grows, up to one
  // byte past the bound.
  bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > bound.bytes) break;
      // A reported size of 0 starts with a 1-byte buffer; once that is full, the next is 1 * 2 +
      // 65,536 = 65,538 bytes, unless bound + 1 is less. As `got` is at most the bound here, the
      // buffer does grow.
      bytes.resize(std::min<std::uint64_t>(bound.bytes + 1, std::uint64_t{got} * 2 + (1 << 16)));
    }
    const long n = read_some(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error_number = errno;
      close_file(fd);
      bytes.clear();
      return failed(error_number);
    }
    // For a steady 100-byte file the buffer is 101 bytes, so the spare byte lets a second read
    // return 0 and end the loop without growing.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close_file(fd);
  if (got > bound.bytes) {
    bytes.clear();
    return Outcome::failure("it grew past the " + grouped(bound.bytes) + " bytes " + bound.holder + " while it was read");
  }
  bytes.resize(got);
  return {};
}
