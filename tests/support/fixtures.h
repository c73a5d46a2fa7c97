// Builders for the byte formats the tool reads, so that tests make their own
// small archives: N2 streams, TIM images, packs and whole archives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

// An N2 stream of literals only (an odd byte count is padded with a zero byte).
Bytes n2_literals(const Bytes& data);

// An N2 stream from explicit tokens: literal units and reference words.
struct Token {
  bool literal;
  std::uint16_t value;  // literal: the unit, low byte first in the stream; reference: w
};
Bytes n2_tokens(const std::vector<Token>& tokens);  // the end word is appended

// TIM images as a stream expands to.
Bytes tim16(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& pixels);
Bytes tim8(std::uint16_t width_pixels, std::uint16_t height, const std::vector<std::uint16_t>& colours,
           const Bytes& indices);
Bytes tim_other(std::uint8_t flags);  // a TIM that is no picture (flags neither 2 nor 9)

// A pack ("PMIT") of the given N2 streams, with its piece table and a closing zero record.
Bytes pack(const std::vector<Bytes>& streams);

struct Entry {
  std::string name;     // up to 8 bytes; shorter names are padded with spaces
  Bytes data;           // the entry's bytes (bare stream, pack, or anything)
  std::int64_t size = -1;  // the record's size field; -1: data.size()
};

// An archive: header, directory at sector 0, entries from sector 6 on, each
// sector-aligned. Records past the entries point at a blank sector (not admitted).
Bytes archive(const std::vector<Entry>& entries);

// An archive laid out by hand: every byte of `length` first drawn from a
// pattern of `seed` (so that the header's and the directory's unread bytes,
// gaps and padding are not zero), then the directory at sector 0 and each
// record's fields, and each record's `data` at its sector. Records past
// those given are blank: eight NUL bytes, size 0, `blank_sector`, whose
// first 32 bytes are zero. A record's `data` may be shorter than its size
// field.
struct LaidRecord {
  std::string name;        // the eight name bytes; shorter ones padded with spaces
  std::uint32_t size = 0;
  std::uint16_t sector = 0;
  Bytes data;
};
Bytes laid_archive(const std::vector<LaidRecord>& records, std::size_t length, std::uint16_t blank_sector,
                   std::uint32_t seed);

// Little helpers.
void put_le16(Bytes& b, std::size_t pos, std::uint16_t v);
void put_le32(Bytes& b, std::size_t pos, std::uint32_t v);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// The classic console's progress items for records `from` to `to`: the
// percentage k x 100 / 506 right-aligned in three characters, '%', '\r'.
std::string progress_items(int from, int to);

// Everything written to `f` (a std::tmpfile() standing in for a console),
// which is then closed.
std::string contents_and_close(std::FILE* f);

// `bytes` as lowercase hex digits, two a byte.
std::string hex_of(std::string_view bytes);

// `s` as one word for the shell, in single quotes.
std::string shell_quoted(const std::string& s);

// Runs a command through the shell; returns its exit code, with its standard
// output in `out` when given. The Windows build reads the shell forms that
// the tests use itself and starts Windows programs only; a Linux program
// there gives 127, "not found" (support/shell_win32.cpp).
int run_command(const std::string& command, std::string* out = nullptr);

}  // namespace fixture
