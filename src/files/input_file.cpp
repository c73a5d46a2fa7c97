/*
 * Opens input files and turns away those whose kind the caller cannot use. open_kind does every
 * open here and gives a null two meanings: with a kind other than `other` it is a refusal, with
 * `other` a failure that errno explains. read_input reads a whole file under a bound and reports
 * its end as a value without a message; read_bounded and read_plain_file put that end into words,
 * each in its own way.
 */
#include "files/input_file.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/paths.h"
#include "common/text.h"
#include "platform/system.h"

namespace {

const char* kind_text(FileKind kind) {
  switch (kind) {
    case FileKind::regular: return "a file";
    case FileKind::directory: return "a folder";
    case FileKind::fifo: return "a FIFO";
    case FileKind::character_device: return "a character device";
    case FileKind::block_device: return "a block device";
    case FileKind::socket: return "a socket";
    case FileKind::other: break;
  }
  return "not a regular file";
}

bool taken(FileKind kind, InputUse use) {
  return kind == FileKind::regular || (kind == FileKind::block_device && use == InputUse::disc);
}

// "'x': a FIFO, not a file": the one form of every whole refusal by kind.
std::string not_a_file(const std::string& path, const std::string& kind) {
  return quote_path(path) + ": " + kind + ", not a file";
}

std::string refusal_text(const std::string& path, FileKind kind) { return not_a_file(path, kind_text(kind)); }

// An errno of 0 would be worded as success, so a failure that left none is told as an I/O error.
std::string reason(int error_number) { return std::strerror(error_number ? error_number : EIO); }

// open_for_reading, and `kind` set to what is refused for its kind (else
// other): also what the open alone refuses, a socket (ENXIO), whose kind is
// then looked up by its name. errno is the open's.
std::FILE* open_kind(const std::string& path, InputUse use, FileKind& kind) {
  errno = 0;
  std::FILE* f = open_for_reading(path, use == InputUse::disc, kind);
  if (f || taken(kind, use)) {
    // Reset even when the open failed: a regular file that cannot be opened must reach the caller
    // as null with `other`, so that errno is blamed and not the kind.
    kind = FileKind::other;
    return f;
  }
  if (kind == FileKind::other && errno == ENXIO) {
    const int error_number = errno;
    const FileKind named = kind_of_path(path);
    // If the name now stands for a kind that is taken, there is nothing to refuse, and ENXIO
    // remains the reason.
    if (named != FileKind::other && !taken(named, use)) kind = named;
    errno = error_number;
  }
  return nullptr;
}

// The size of the open file `f`, false (errno set) when it is not known.
bool size_of(std::FILE* f, std::uint64_t& size) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0) return false;
#else
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return false;
#endif
  // A negative size would turn into a huge unsigned number, so it counts as 0.
  size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

// Closes `f` at the end of its scope.
struct Closer {
  std::FILE* f;
  explicit Closer(std::FILE* file) : f(file) {}
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() { std::fclose(f); }
};

}  // namespace

std::FILE* open_input(const std::string& path, InputUse use, std::string& refusal) {
  refusal.clear();
  FileKind kind = FileKind::other;
  std::FILE* f = open_kind(path, use, kind);
  if (!f && kind != FileKind::other) {
    // Building the message may change errno, which the caller still reads after a null.
    const int error_number = errno;
    refusal = refusal_text(path, kind);
    errno = error_number;
  }
  return f;
}

std::string input_refusal(const std::string& path, InputUse use) {
  const FileKind kind = kind_of_path(path);
  // `other` alone does not tell an absent path from a kind without a name of its own; only the
  // absent one gets no message.
  if (kind == FileKind::other && !path_exists(path)) return {};
  return taken(kind, use) ? std::string() : refusal_text(path, kind);
}

std::string unplain_kind(const std::string& path) {
  FileKind kind = FileKind::other;
  if (std::FILE* f = open_kind(path, InputUse::file, kind)) std::fclose(f);
  // With InputUse::file open_kind refuses a folder too, so it has to be let through by name here.
  return kind == FileKind::other || kind == FileKind::directory ? std::string() : kind_text(kind);
}

Outcome check_plain_file(const std::string& path) {
  const std::string kind = unplain_kind(path);
  return kind.empty() ? Outcome{} : Outcome::failure(not_a_file(path, kind));
}

InputRead read_input(const std::string& path, std::uint64_t most, std::vector<std::uint8_t>& bytes) {
  InputRead read;
  bytes.clear();
  FileKind kind = FileKind::other;
  std::FILE* f = open_kind(path, InputUse::file, kind);
  if (!f) {
    if (kind != FileKind::other) {
      read.end = InputRead::End::refused;
      read.kind = kind_text(kind);
    } else {
      read.end = InputRead::End::unopened;
      read.error_number = errno;
    }
    return read;
  }
  // Made only after the null test, since Closer calls fclose unconditionally; from here every
  // return closes the file.
  const Closer closer(f);
  std::uint64_t size = 0;
  errno = 0;
  if (!size_of(f, size)) {
    read.end = InputRead::End::unopened;
    read.error_number = errno;
    return read;
  }
  // Larger already: nothing is read.
  if (size > most) {
    read.end = InputRead::End::larger;
    read.size = size;
    return read;
  }
  // Has to come before the first read of the stream.
  std::setvbuf(f, nullptr, _IONBF, 0);  // read straight into `bytes`
  // The spare byte lets the end show without a larger buffer: for 100 bytes the buffer is 101, the
  // first read brings 100, and the next asks for 1, gets 0 and ends the loop.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > most) break;
      // The buffer stops at one byte past the bound, and that byte proves the file too large. With
      // a bound of 100, a file that was 50 bytes fills its 51, the buffer becomes 101, and if that
      // fills too the loop ends with got at 101.
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most + 1, std::uint64_t{got} * 2 + (1 << 16))));
    }
    errno = 0;
    const std::size_t n = std::fread(bytes.data() + got, 1, std::min<std::size_t>(bytes.size() - got, 1u << 30), f);
    got += n;
    // A short read is not yet the end; only a read that brings nothing asks whether it was the end
    // or an error.
    if (n > 0) continue;
    if (!std::ferror(f)) break;  // the end
    if (errno == EINTR) {
      // The error mark would otherwise stay set, and the true end would later pass for a failed
      // read.
      std::clearerr(f);
      continue;
    }
    read.end = InputRead::End::unread;
    read.error_number = errno;
    bytes.clear();
    return read;
  }
  if (got > most) {
    read.end = InputRead::End::grew;
    got = static_cast<std::size_t>(most);
  }
  bytes.resize(got);
  return read;
}

Outcome read_bounded(const std::filesystem::path& path, const ReadBound& bound, std::vector<std::uint8_t>& bytes,
                     const char* reading) {
  const InputRead read = read_input(path_text(path), bound.bytes, bytes);
  const std::string bytes_of_holder = " bytes " + std::string(bound.holder);
  std::string why;
  switch (read.end) {
    case InputRead::End::whole: return {};
    case InputRead::End::unopened:
    case InputRead::End::unread: why = std::string("cannot read ") + reading + ": " + reason(read.error_number); break;
    case InputRead::End::refused: why = std::string(read.kind) + ", not a file"; break;
    case InputRead::End::larger:
      why = grouped(read.size) + " bytes, more than the " + grouped(bound.bytes) + bytes_of_holder;
      break;
    case InputRead::End::grew:
      why = "it grew past the " + grouped(bound.bytes) + bytes_of_holder + " while it was read";
      break;
  }
  // After a file that grew, read_input leaves the bound's bytes; a failure from here leaves none.
  bytes.clear();
  return Outcome::failure(why);
}

Outcome read_plain_file(const std::string& path, std::uint64_t most, std::vector<std::uint8_t>& bytes, bool& larger) {
  const InputRead read = read_input(path, most, bytes);
  larger = read.end == InputRead::End::larger || read.end == InputRead::End::grew;
  switch (read.end) {
    case InputRead::End::whole:
    // Unlike in read_bounded, too large a file is no failure here, so the caller has to look at
    // `larger` before taking `bytes` for the whole file.
    case InputRead::End::larger:
    case InputRead::End::grew: return {};
    case InputRead::End::unopened:
      return Outcome::failure("cannot open " + quote_path(path) + ": " + reason(read.error_number));
    case InputRead::End::refused: return Outcome::failure(not_a_file(path, read.kind));
    case InputRead::End::unread: break;
  }
  return Outcome::failure("cannot read " + quote_path(path) + ": " + reason(read.error_number));
}
