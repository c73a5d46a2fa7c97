/*
 * Opens a path without waiting, asks the open descriptor what it stands for, and only then reads.
 * Every route goes through open_plain: unplain_kind keeps just the kind it found, while
 * read_plain_file reads on from the same descriptor, so the file judged is the file read.
 * Descriptor closes it on each way out.
 */
#include "disc/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/text.h"

namespace {

// An open file, closed at the end of its scope.
struct Descriptor {
  int fd = -1;
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
#ifdef _WIN32
    if (fd >= 0) _close(fd);
#else
    if (fd >= 0) close(fd);
#endif
  }
};

std::string reason(int e) { return std::strerror(e ? e : EIO); }

// Opens the file at `path`; `kind` what unplain_kind says, `size` its size.
Outcome open_plain(const std::string& path, Descriptor& d, std::uint64_t& size, std::string& kind) {
  // Cleared so that a failure that sets no errno does not report a stale one; reason turns a
  // remaining 0 into EIO.
  errno = 0;
#ifdef _WIN32
  d.fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  struct _stat64 st;
  const bool known = d.fd >= 0 && _fstat64(d.fd, &st) == 0;
#else
  d.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  const bool known = d.fd >= 0 && fstat(d.fd, &st) == 0;
#endif
  if (!known) return Outcome::failure("cannot open " + quote_name(path) + ": " + reason(errno));
  const auto type = st.st_mode & S_IFMT;
  if (type == S_IFCHR) kind = "a character device";
#ifndef _WIN32
  else if (type == S_IFIFO) kind = "a FIFO";
  else if (type == S_IFBLK) kind = "a block device";
  else if (type == S_IFSOCK) kind = "a socket";
#endif
  // Only a first test against the limit: read_plain_file still reads up to the end, so a file
  // whose size is given as 0 loses nothing.
  size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return {};
}

}  // namespace

std::string unplain_kind(const std::string& path) {
  Descriptor d;
  std::uint64_t size = 0;
  std::string kind;
  (void)open_plain(path, d, size, kind);
  return kind;
}

Outcome check_plain_file(const std::string& path) {
  const std::string kind = unplain_kind(path);
  return kind.empty() ? Outcome{} : Outcome::failure(quote_name(path) + ": " + kind + ", not a file");
}

Outcome read_plain_file(const std::string& path, std::uint64_t most, std::vector<std::uint8_t>& bytes, bool& larger) {
  bytes.clear();
  larger = false;
  Descriptor d;
  std::uint64_t size = 0;
  std::string kind;
  if (Outcome opened = open_plain(path, d, size, kind); !opened.ok()) return opened;
  if (!kind.empty()) return Outcome::failure(quote_name(path) + ": " + kind + ", not a file");
  // Larger already: nothing is read. A file that grows while it is read is
  // cut at `most` below.
  if (size > most) {
    larger = true;
    return {};
  }
  std::uint8_t buffer[1 << 16];
  for (;;) {
#ifdef _WIN32
    const int got = _read(d.fd, buffer, sizeof buffer);
#else
    const ssize_t got = read(d.fd, buffer, sizeof buffer);
#endif
    if (got < 0) {
      // A signal came before any byte was read, so the read is tried again.
      if (errno == EINTR) continue;
      return Outcome::failure("cannot read " + quote_name(path) + ": " + reason(errno));
    }
    if (got == 0) return {};
    const auto n = static_cast<std::size_t>(got);
    // bytes never holds more than `most`, so the subtraction below cannot wrap. With most 100000
    // and reads of 65536 and 34465 bytes, the second would make 100001: 34464 bytes are kept and
    // larger is set. Exactly 100000 passes, and the next read, returning 0, ends the loop.
    if (bytes.size() + n > most) {
      bytes.insert(bytes.end(), buffer, buffer + (most - bytes.size()));
      larger = true;
      return {};
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}
