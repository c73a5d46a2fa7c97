/*
 * Buffers the bytes of one output file and delivers them to a stdio file or to a caller's vector.
 * A create function opens the target, writes gather in the 64 KiB buffer and reach the target
 * through flush_buffer, and out_close decides the outcome: put in place, left to the caller, or
 * removed. The first failure stays in error_number and later file writes are skipped, so a caller
 * may go on writing and test only the result of out_close.
 */
#include "files/out_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "files/temporary.h"
#include "platform/system.h"

namespace {

// The file being written: the name itself, or the fresh name beside it.
const std::string& written_name(const OutFile& out) { return out.temporary.empty() ? out.path : out.temporary; }

}  // namespace

OutFile::~OutFile() {
  // Closed before it is removed, because Windows can refuse to delete a file that is still open.
  if (file) {
    std::fclose(file);
    drop_unfinished(written_name(*this));
  }
}

namespace {

// An OutFile about to open a file: nothing buffered, no error yet.
void start_file(OutFile& out, bool kept) {
  out.memory = nullptr;
  out.temporary.clear();
  out.kept = kept;
  out.used = 0;
  out.error_number = 0;
  errno = 0;
}

// The exclusive create comes first: its EEXIST tells that something stands at the path, and only
// then is a temporary opened. A failure clears out.temporary, because written_name chooses between
// the two names by whether it is empty.
bool create_at(OutFile& out, const std::string& path, bool may_replace) {
  start_file(out, false);
  out.path = path;
  out.file = create_unfinished(path);
  if (!out.file && errno == EEXIST && may_replace) {
    if (const int refusal = replace_refusal(path)) {
      out.error_number = refusal;
      return false;
    }
    out.file = create_temporary_beside(path, out.temporary);
  }
  if (!out.file) {
    out.error_number = errno ? errno : EIO;
    out.temporary.clear();
    return false;
  }
  return true;
}

}  // namespace

bool out_create(OutFile& out, const std::string& path) { return create_at(out, path, true); }

bool out_create_new(OutFile& out, const std::string& path) { return create_at(out, path, false); }

bool out_create_temporary(OutFile& out, const std::string& beside) {
  start_file(out, true);
  out.file = create_temporary_beside(beside, out.path);
  if (!out.file) {
    out.error_number = errno ? errno : EIO;
    return false;
  }
  return true;
}

void out_open_memory(OutFile& out, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  out.memory = &bytes;
  out.path.clear();
  out.used = 0;
  out.error_number = 0;
}

static void append(std::vector<std::uint8_t>& to, const void* bytes, std::size_t count) {
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  to.insert(to.end(), b, b + count);
}

// The buffer counts as empty afterwards even when the write failed, so there is room again for a
// caller that goes on writing.
static void flush_buffer(OutFile& out) {
  if (out.used == 0) return;
  if (out.memory) {
    append(*out.memory, out.buffer, out.used);
  } else if (out.error_number == 0) {
    errno = 0;
    if (std::fwrite(out.buffer, 1, out.used, out.file) != out.used) out.error_number = errno ? errno : EIO;
  }
  out.used = 0;
}

// Flushing first keeps the bytes in order. With 65000 bytes waiting, a write of 1000 sends out the
// 65000 and leaves used at 1000; a block of 65536 bytes or more goes straight to the target.
void out_write_slow(OutFile& out, const void* bytes, std::size_t count) {
  flush_buffer(out);
  if (count < sizeof out.buffer) {
    std::memcpy(out.buffer, bytes, count);
    out.used = count;
    return;
  }
  if (out.memory) {
    append(*out.memory, bytes, count);
  } else if (out.error_number == 0) {
    errno = 0;
    if (std::fwrite(bytes, 1, count, out.file) != count) out.error_number = errno ? errno : EIO;
  }
}

namespace {

bool seek_to(std::FILE* f, std::uint64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<long long>(offset), whence) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

}  // namespace

void out_write_at(OutFile& out, std::uint64_t offset, const void* bytes, std::size_t count) {
  flush_buffer(out);
  if (out.memory) {
    // Compared by subtraction so that offset + count cannot overflow: with 100 bytes held, offset
    // 96 takes at most 4.
    if (offset > out.memory->size() || count > out.memory->size() - offset) return;
    if (count) std::memcpy(out.memory->data() + offset, bytes, count);
    return;
  }
  if (out.error_number != 0) return;
  errno = 0;
  if (!seek_to(out.file, offset, SEEK_SET) || std::fwrite(bytes, 1, count, out.file) != count ||
      !seek_to(out.file, 0, SEEK_END))
    out.error_number = errno ? errno : EIO;
}

bool out_close(OutFile& out) {
  flush_buffer(out);
  if (out.memory) {
    out.memory = nullptr;
    return true;
  }
  errno = 0;
  if (std::fflush(out.file) != 0 && out.error_number == 0) out.error_number = errno ? errno : EIO;
  errno = 0;
  if (std::fclose(out.file) != 0 && out.error_number == 0) out.error_number = errno ? errno : EIO;
  out.file = nullptr;
  errno = 0;
  // Renamed only after the writes, flush and close have all succeeded, so a failure leaves what
  // stood at the path.
  if (out.error_number == 0 && !out.temporary.empty() && !commit_temporary(out.temporary, out.path, true))
    out.error_number = errno ? errno : EIO;
  if (out.error_number != 0) {
    drop_unfinished(written_name(out));
    return false;
  }
  // A committed temporary is already off the list, and a kept one stays listed for its caller.
  if (out.temporary.empty() && !out.kept) finished(out.path);
  return true;
}
