// One checked output file. Whoever writes a picture creates it, writes
// through it and closes it; every write and the close are checked, and a
// picture that could not be written whole is removed, so no half-written
// file is left behind. Each thread that writes pictures has its own.
//
// A name is never written through: a new name is created exclusively, and
// where something already stands (a file, a link planted there), the new
// file is written under a fresh temporary name beside it
// (files/temporary.h) and renamed onto the name once it is complete, which
// replaces a file or a link alike and leaves whatever stood there whole
// when the new file fails. Until then the file is listed as unfinished, so
// that an interrupted run removes it.
//
// An OutFile can also collect a file's bytes in memory (out_open_memory),
// for whoever wants an encoded picture without a file system: the same
// encoders write through it, and nothing is created, checked or removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct OutFile {
  std::FILE* file = nullptr;
  std::vector<std::uint8_t>* memory = nullptr;  // instead of a file: where the bytes go
  std::string path;
  std::string temporary;  // where the file is written until out_close, when something stood at `path`
  bool kept = false;      // a temporary file (out_create_temporary) that its caller puts in place
  int error_number = 0;  // errno of the first failing write, or 0
  std::size_t used = 0;  // bytes waiting in `buffer`
  std::uint8_t buffer[1 << 16];

  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();  // an output file still open here was not finished: it is removed
};

// Creates the file that will stand at `path`: a new one, or one that takes
// the place of what stands there at out_close. False when it cannot, with
// the errno in out.error_number; a folder at `path`, or a file the user may
// not write, refuses it.
bool out_create(OutFile& out, const std::string& path);

// Creates a fresh temporary file beside `beside` (files/temporary.h) and
// writes into it; its name is out.path. out_close leaves it there, listed
// as unfinished, for the caller to put in place (commit_temporary) or
// remove (drop_unfinished). False as out_create.
bool out_create_temporary(OutFile& out, const std::string& beside);

// The same, for a name where nothing may stand: a new file is created
// there exclusively, and anything standing at `path` refuses it (EEXIST).
bool out_create_new(OutFile& out, const std::string& path);

// Collects the bytes written through `out` in `bytes`, which is emptied
// first (its capacity is kept), until out_close.
void out_open_memory(OutFile& out, std::vector<std::uint8_t>& bytes);

void out_write_slow(OutFile& out, const void* bytes, std::size_t count);

inline void out_write(OutFile& out, const void* bytes, std::size_t count) {
  if (count <= sizeof out.buffer - out.used) {
    // A row of no pixels may come from no buffer at all (a copied empty
    // picture), and memcpy must not be given a null pointer even for 0 bytes.
    if (count) std::memcpy(out.buffer + out.used, bytes, count);
    out.used += count;
  } else {
    out_write_slow(out, bytes, count);
  }
}

inline void out_put_byte(OutFile& out, std::uint8_t b) {
  if (out.used == sizeof out.buffer) out_write_slow(out, &b, 1);
  else out.buffer[out.used++] = b;
}

// Writes `count` bytes at byte `offset` of what has been written so far,
// over bytes already there (a header whose fields are known only at the
// end), then goes on at the end as before. The bytes must lie within what
// was written. Checked like every write.
void out_write_at(OutFile& out, std::uint64_t offset, const void* bytes, std::size_t count);

// Flushes and closes the file. If any write or the close failed, removes the
// file and returns false, with the first errno in out.error_number. Bytes
// collected in memory are complete after it, and it returns true.
bool out_close(OutFile& out);

// The little-endian numbers of the BMP headers.
inline void put_le16(OutFile& out, std::uint16_t value) {
  out_put_byte(out, static_cast<std::uint8_t>(value & 0xFF));
  out_put_byte(out, static_cast<std::uint8_t>(value >> 8));
}

inline void put_le32(OutFile& out, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i, v >>= 8) out_put_byte(out, static_cast<std::uint8_t>(v & 0xFF));
}
