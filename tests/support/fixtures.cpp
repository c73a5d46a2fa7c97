/*
 * Builds the tool's input formats in memory, from the inside out: tokens become an N2 stream,
 * streams become a pack, and packs or other bytes become entries of an archive. The little-endian
 * writers put_le16 and put_le32 carry most of the fields and also append, as they grow the buffer.
 * The rest serves the tests around these: files, temporary folders, expected console text and
 * shell commands. Builders return fresh buffers, and bad archive layouts or file errors are thrown
 * as exceptions.
 */
#include "support/fixtures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fixture {

// Overwrites inside the buffer and grows it when needed, so a `pos` of b.size() appends; a gap
// before `pos` is filled with zeros.
void put_le16(Bytes& b, std::size_t pos, std::uint16_t v) {
  if (b.size() < pos + 2) b.resize(pos + 2);
  b[pos] = static_cast<std::uint8_t>(v);
  b[pos + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_le32(Bytes& b, std::size_t pos, std::uint32_t v) {
  if (b.size() < pos + 4) b.resize(pos + 4);
  for (int i = 0; i < 4; ++i) b[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes n2_tokens(const std::vector<Token>& tokens) {
  Bytes s(16, 0);
  s[0] = 'N';
  s[1] = '2';
  std::vector<Token> all = tokens;
  // The end word is an ordinary reference token of value 0, so it takes a flag bit like the
  // others. After exactly 16 tokens it opens a second group with a flag word of its own.
  all.push_back({false, 0});
  for (std::size_t g = 0; g < all.size(); g += 16) {
    // One flag word goes before each group of up to 16 tokens, the first token in the highest bit:
    // two literals and the end word give 0xC000.
    std::uint16_t flags = 0;
    for (std::size_t i = 0; i < 16 && g + i < all.size(); ++i)
      if (all[g + i].literal) flags |= static_cast<std::uint16_t>(0x8000u >> i);
    put_le16(s, s.size(), flags);
    for (std::size_t i = 0; i < 16 && g + i < all.size(); ++i) put_le16(s, s.size(), all[g + i].value);
  }
  return s;
}

Bytes n2_literals(const Bytes& data) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < data.size(); i += 2) {
    // The first byte of a pair is the low half of the unit: 41 42 43 becomes 0x4241 and 0x0043.
    const std::uint8_t lo = data[i], hi = i + 1 < data.size() ? data[i + 1] : 0;
    tokens.push_back({true, static_cast<std::uint16_t>(lo | (hi << 8))});
  }
  return n2_tokens(tokens);
}

Bytes tim16(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& pixels) {
  Bytes t(20, 0);
  t[0] = 0x10;
  t[4] = 2;
  // The block length counts its own 12-byte head: 2 x 2 pixels give 12 + 8 = 20.
  put_le32(t, 8, static_cast<std::uint32_t>(12 + pixels.size() * 2));
  put_le16(t, 16, width);
  put_le16(t, 18, height);
  for (std::uint16_t p : pixels) put_le16(t, t.size(), p);
  return t;
}

Bytes tim8(std::uint16_t width_pixels, std::uint16_t height, const std::vector<std::uint16_t>& colours,
           const Bytes& indices) {
  Bytes t(20, 0);
  t[0] = 0x10;
  t[4] = 9;
  const std::uint32_t table_block = static_cast<std::uint32_t>(12 + colours.size() * 2);
  put_le32(t, 8, table_block);
  put_le16(t, 16, static_cast<std::uint16_t>(colours.size()));
  put_le16(t, 18, 1);
  for (std::uint16_t c : colours) put_le16(t, t.size(), c);
  // The picture block follows the colour table: with 256 colours the table block is 12 + 512 = 524
  // bytes, so this one starts at 532.
  const std::size_t b = 8 + table_block;
  t.resize(b + 12, 0);
  put_le32(t, b, static_cast<std::uint32_t>(12 + indices.size()));
  // The width is stored in 16-bit units of two pixels, 64 pixels as 32, so `width_pixels` should
  // be even.
  put_le16(t, b + 8, static_cast<std::uint16_t>(width_pixels / 2));
  put_le16(t, b + 10, height);
  t.insert(t.end(), indices.begin(), indices.end());
  return t;
}

Bytes tim_other(std::uint8_t flags) {
  Bytes t(20, 0);
  t[0] = 0x10;
  t[4] = flags;
  return t;
}

Bytes pack(const std::vector<Bytes>& streams) {
  Bytes p(16, 0);
  std::memcpy(p.data(), "PMIT", 4);
  std::vector<std::uint32_t> offsets;
  for (const Bytes& s : streams) {
    // Offsets count from the start of the pack, so the first stream is at 16. Streams follow one
    // another without padding; only the table after them is aligned to 4 bytes.
    offsets.push_back(static_cast<std::uint32_t>(p.size()));
    p.insert(p.end(), s.begin(), s.end());
  }
  if (streams.empty()) {  // the admission test wants "N2" at byte 16 all the same
    p.push_back('N');
    p.push_back('2');
  }
  while (p.size() % 4 || p.size() < 32) p.push_back(0);  // every entry holds at least its 32-byte head
  const std::uint32_t table = static_cast<std::uint32_t>(p.size());
  for (std::uint32_t o : offsets) put_le32(p, p.size(), o);
  put_le32(p, p.size(), 0);  // points at "PMIT": the table ends
  // The table's place is known only now that the streams are laid, so the head is filled in last,
  // as a 24-bit number.
  p[8] = static_cast<std::uint8_t>(table);
  p[9] = static_cast<std::uint8_t>(table >> 8);
  p[10] = static_cast<std::uint8_t>(table >> 16);
  return p;
}

Bytes laid_archive(const std::vector<LaidRecord>& records, std::size_t length, std::uint16_t blank_sector,
                   std::uint32_t seed) {
  constexpr std::size_t sector = 2048;
  // The directory's 507 records of 24 bytes end at byte 2048 + 12,168 = 14,216, within the first
  // seven sectors; the eighth leaves room for data.
  if (records.size() > 507 || length < 8 * sector) throw std::invalid_argument("no room for the directory");
  Bytes a(length);
  for (std::uint8_t& b : a) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  put_le16(a, 20, 0);
  // Sector numbers in the directory do not count the header sector, so sector s starts at byte (s
  // + 1) x 2048.
  const std::size_t blank_at = (blank_sector + std::size_t{1}) * sector;
  if (blank_at + 32 > length) throw std::invalid_argument("the blank sector lies past the end");
  std::fill(a.begin() + static_cast<std::ptrdiff_t>(blank_at), a.begin() + static_cast<std::ptrdiff_t>(blank_at + 32), 0);
  for (std::size_t k = 0; k < 507; ++k) {
    const std::size_t r = sector + 24 * k;
    // Eight explicit NULs, because an empty name would be padded with spaces.
    const LaidRecord blank{std::string(8, '\0'), 0, blank_sector, {}};
    const LaidRecord& e = k < records.size() ? records[k] : blank;
    // Only the name, size and sector fields are set; the record's other bytes keep the pattern.
    for (std::size_t i = 0; i < 8; ++i) a[r + i] = i < e.name.size() ? static_cast<std::uint8_t>(e.name[i]) : ' ';
    a[r + 12] = static_cast<std::uint8_t>(e.size);
    a[r + 13] = static_cast<std::uint8_t>(e.size >> 8);
    a[r + 14] = static_cast<std::uint8_t>(e.size >> 16);
    put_le16(a, r + 20, e.sector);
  }
  // Data goes in after the directory and in the order given, so where records overlap the later
  // one wins. Bytes past the archive's end are dropped.
  for (const LaidRecord& e : records) {
    const std::size_t at = (e.sector + std::size_t{1}) * sector;
    for (std::size_t i = 0; i < e.data.size() && at + i < a.size(); ++i) a[at + i] = e.data[i];
  }
  return a;
}

Bytes archive(const std::vector<Entry>& entries) {
  if (entries.size() > 507) throw std::invalid_argument("too many entries");
  constexpr std::size_t sector = 2048;
  Bytes a(sector * 7, 0);  // header sector, directory in sectors 0..5 (bytes 2048..14335)
  put_le16(a, 20, 0);      // directory at sector 0
  const std::uint16_t blank = 6;  // a sector of zeros: not admitted
  std::size_t next = sector * 8;  // the first entry at sector 7
  std::vector<std::pair<std::size_t, const Entry*>> placed;
  for (const Entry& e : entries) {
    placed.push_back({next, &e});
    // Rounds up to whole sectors: 2,049 bytes take 4,096. An empty entry still gets a sector, so
    // that no two entries share a start.
    next += (e.data.size() + sector - 1) / sector * sector;
    if (e.data.empty()) next += sector;
  }
  // Zero-fills everything up to the last entry's end, the blank sector included, before the
  // entries are copied in.
  a.resize(next, 0);
  for (int k = 0; k < 507; ++k) {
    const std::size_t r = sector + 24 * static_cast<std::size_t>(k);
    if (static_cast<std::size_t>(k) < entries.size()) {
      const Entry& e = *placed[k].second;
      for (int i = 0; i < 8; ++i) a[r + i] = i < static_cast<int>(e.name.size()) ? e.name[i] : ' ';
      // A given size may disagree with the data, which lets a test make a record that lies; the
      // data is copied whole either way. The field holds 24 bits.
      const std::uint32_t size = e.size >= 0 ? static_cast<std::uint32_t>(e.size) : static_cast<std::uint32_t>(e.data.size());
      a[r + 12] = static_cast<std::uint8_t>(size);
      a[r + 13] = static_cast<std::uint8_t>(size >> 8);
      a[r + 14] = static_cast<std::uint8_t>(size >> 16);
      // The first entry, at byte 16,384, gets 16,384 / 2048 - 1 = 7.
      put_le16(a, r + 20, static_cast<std::uint16_t>(placed[k].first / sector - 1));
      std::copy(e.data.begin(), e.data.end(), a.begin() + static_cast<std::ptrdiff_t>(placed[k].first));
    } else {
      for (int i = 0; i < 8; ++i) a[r + i] = ' ';
      put_le16(a, r + 20, blank);
    }
  }
  return a;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  // In blocks: a byte at a time is slow in the sanitizer build.
  Bytes bytes;
  // The last, short block makes read() fail yet leaves its length in gcount(), so the loop tests
  // both; otherwise the file's tail would be lost.
  char block[65536];
  while (f.read(block, sizeof block) || f.gcount() > 0) bytes.insert(bytes.end(), block, block + f.gcount());
  if (f.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

namespace {
int process_id() {
#ifdef _WIN32
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
}
}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // The process number keeps parallel test programs apart, the counter the folders of one process.
  path = std::filesystem::temp_directory_path() /
         ("bndpix-test-" + std::to_string(process_id()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A folder that a test made read-only could not be emptied, so the owner's rights come back
  // first. Errors go to `ec`, as a destructor must not throw.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::string progress_items(int from, int to) {
  std::string s;
  char item[16];
  for (int k = from; k <= to; ++k) {
    // The division rounds down: record 5 gives "  0%", 253 gives " 50%" and only 506 gives "100%".
    std::snprintf(item, sizeof item, "%3d%%\r", k * 100 / 506);
    s += item;
  }
  return s;
}

std::string contents_and_close(std::FILE* f) {
  std::string text;
  std::fflush(f);
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

std::string hex_of(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (char c : bytes) {
    s += digits[static_cast<unsigned char>(c) >> 4];
    // Without the cast, a byte from 0x80 up could be negative as a char and index before the
    // table.
    s += digits[static_cast<unsigned char>(c) & 15];
  }
  return s;
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the word is closed, a quote added and the
    // word reopened: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

#ifndef _WIN32
// (Windows: support/shell_win32.cpp.)
int run_command(const std::string& command, std::string* out) {
  // The output is read to its end even when `out` is null, so that the command never blocks on a
  // full pipe. It is appended to `out`, not put in place of what is there.
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
    if (out) out->append(buf.data(), n);
  const int status = ::pclose(p);
  // A shell ended by a signal has no exit code and gives -1, as does a pipe that cannot be opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace fixture
