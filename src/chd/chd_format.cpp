/*
 * Turns the raw bytes of a CHD image into a header, a list of hunk entries and CD tracks, and
 * reports bad input as an Outcome. parse_header comes first, because both map decoders size their
 * output by its hunk_count and the compressed one also divides by its unit_bytes. The decoders
 * take the map as written, and check_map then holds it against the file size and resolves copies,
 * so entries are fit for reading after that call. Track texts are parsed one at a time and then
 * placed together by lay_out_tracks. No state is kept between calls apart from constant tables.
 */
#include "chd/chd_format.h"

#include "common/report.h"
#include "common/text.h"
#include "disc/cue_sheet.h"
#include "disc/disc_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace chd {

namespace {

// Shifts the bytes in from the left, so 00 00 01 02 gives 258. At most 8 bytes fit; with more, the
// first ones would be shifted out. The caller makes sure that the bytes exist.
std::uint64_t read_be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

std::string number(std::uint64_t v) { return std::to_string(v); }

// Bits most significant first. Reading past the end yields zero bits and
// marks the reader as overrun; the caller checks once at the end.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Returns the next bits without using them up, as a number in the low bits. The result holds 32
  // bits, so that is the widest request. Zero is handled apart, because shifting a 64-bit value by
  // 64 is undefined.
  std::uint32_t peek(int bits) {
    fill(bits);
    return bits == 0 ? 0 : static_cast<std::uint32_t>(buffer_ >> (64 - bits));
  }
  void skip(int bits) {
    fill(bits);
    buffer_ <<= bits;
    held_ -= bits;
    consumed_ += static_cast<std::uint64_t>(bits);
  }
  std::uint32_t read(int bits) {
    const std::uint32_t v = peek(bits);
    skip(bits);
    return v;
  }
  // Counts skipped bits, not loaded ones: decode peeks 8 bits even for a short code, and looking
  // past the end that way is no error. With 2 bytes of data, 16 bits used is fine and 17 is an
  // overrun.
  bool overrun() const { return consumed_ > 8 * static_cast<std::uint64_t>(size_); }

 private:
  // Loads whole bytes until enough bits are held. For requests up to 32 bits a byte is loaded with
  // at most 31 bits held, so the shift stays at 25 or more and the new byte lands right below the
  // held bits.
  void fill(int bits) {
    while (held_ < bits) {
      const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
      ++next_;
      buffer_ |= byte << (56 - held_);
      held_ += 8;
    }
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::uint64_t buffer_ = 0;  // held bits at the top
  int held_ = 0;
  std::uint64_t consumed_ = 0;
};

// The map's Huffman code: 16 symbols, codes of at most 8 bits. Codes are
// canonical with the longest codes taking the lowest values.
class MapCode {
 public:
  static constexpr int symbols = 16;
  static constexpr int max_bits = 8;

  // Reads the run-length coded code lengths and builds the lookup table.
  Outcome import(BitReader& in) {
    // Zero means the symbol has no code. Past the end of the data read() gives 0, which still
    // fills a slot, so a cut stream ends this loop too.
    int lengths[symbols] = {};
    int n = 0;
    while (n < symbols) {
      int bits = static_cast<int>(in.read(4));
      // The value 1 is the escape, so any other value is a length for one symbol.
      if (bits != 1) {
        lengths[n++] = bits;
        continue;
      }
      bits = static_cast<int>(in.read(4));
      if (bits == 1) {
        lengths[n++] = 1;
        continue;
      }
      // The shortest run is 3, since shorter ones are written out as plain lengths. The values 1,
      // 5, 2 give length 5 to the next 5 symbols. The check that follows keeps the writes inside
      // the array.
      const int repeat = static_cast<int>(in.read(4)) + 3;
      if (n + repeat > symbols) return Outcome::failure("the map's code lengths run past its 16 symbols");
      for (int r = 0; r < repeat; ++r) lengths[n++] = bits;
    }
    return build(lengths);
  }

  // The next symbol, or -1 for a bit pattern that is no code.
  int decode(BitReader& in) {
    // Looks at 8 bits at once, whatever the length of the code, and then skips as many bits as the
    // code really has. A valid entry has a length of at least 1 in its low four bits, so even
    // symbol 0 differs from an empty entry. Nothing is consumed when the pattern is no code.
    const std::uint16_t entry = table_[in.peek(max_bits)];
    if (entry == 0) return -1;
    in.skip(entry & 0x0F);
    return entry >> 4;
  }

 private:
  // Gives out the codes from the lengths alone, then spreads them over the lookup table. If all
  // lengths are 0 this succeeds with an empty table, and decode then returns -1 for whatever
  // comes.
  Outcome build(const int (&lengths)[symbols]) {
    std::uint32_t count[max_bits + 1] = {};
    for (int length : lengths) {
      // Four bits can hold lengths up to 15, so this also keeps the index into count in range.
      if (length > max_bits) return Outcome::failure("a map code longer than 8 bits");
      ++count[length];
    }
    // The first code of each length, from the longest length down.
    std::uint32_t start[max_bits + 1] = {};
    std::uint32_t next = 0;
    // Each pair of codes at one length takes up one code of the next shorter length, hence the
    // halving. For lengths 2, 2 and 1, the 2-bit codes start at 0 and leave next at 1, so the
    // codes are 00, 01 and 1.
    for (int length = max_bits; length > 0; --length) {
      const std::uint32_t sum = next + count[length];
      // An odd sum leaves a code without its partner, so the halving would lose half a code.
      // Length 1 is exempt, which lets a code with a single 1-bit symbol through; patterns that
      // begin with the other bit then stay empty in the table.
      if (length != 1 && (sum & 1)) return Outcome::failure("the map's code lengths make no prefix code");
      start[length] = next;
      next = sum >> 1;
    }
    std::memset(table_, 0, sizeof table_);
    for (int s = 0; s < symbols; ++s) {
      const int length = lengths[s];
      if (length == 0) continue;
      const std::uint32_t code = start[length]++;
      // Catches more codes than the length has room for: three symbols of length 1 would get 0, 1
      // and 2, and 2 needs two bits. It also keeps the fill below within the 256 entries.
      if (code >> length) return Outcome::failure("the map's code lengths make no prefix code");
      const int shift = max_bits - length;
      // Every 8-bit pattern that begins with the code gets its entry. The 3-bit code 101 fills 160
      // to 191, which is 32 entries.
      for (std::uint32_t i = code << shift; i < (code + 1) << shift; ++i)
        table_[i] = static_cast<std::uint16_t>((s << 4) | length);
    }
    return {};
  }
  std::uint16_t table_[1 << max_bits] = {};  // symbol << 4 | length; 0: no code
};

// The kinds in the compressed map's code.
enum MapSymbol {
  // The values 0 to 3 double as the index into Header::codecs, so decode_compressed_map stores
  // them in HunkEntry::codec unchanged.
  codec0 = 0,  // ... codec3 = 3
  stored = 4,
  self_ref = 5,
  parent_ref = 6,
  run_small = 7,
  run_large = 8,
  self_same = 9,
  self_next = 10,
  parent_self = 11,
  parent_same = 12,
  parent_next = 13,
};

// The kind byte the map's CRC sees for an entry.
std::uint8_t crc_kind(const HunkEntry& e) {
  // The short forms such as self_next are already resolved into self or parent by the time an
  // entry gets here. No zeros entry arrives from decode_compressed_map, which has set the kind of
  // each entry before it asks for the CRC.
  switch (e.kind) {
    case HunkKind::codec: return e.codec;
    case HunkKind::none: return stored;
    case HunkKind::self: return self_ref;
    case HunkKind::parent: return parent_ref;
    case HunkKind::zeros: break;
  }
  return stored;
}

// Rebuilds the 12-byte record of each hunk and chains the CRC through them, feeding each result
// into the next call. It has to run before check_map, which rewrites the offsets of self entries
// and would change the sum.
std::uint16_t map_crc(const std::vector<HunkEntry>& entries) {
  std::uint16_t crc = 0xFFFF;
  for (const HunkEntry& e : entries) {
    std::uint8_t raw[12];
    raw[0] = crc_kind(e);
    // Three bytes, highest first; bits above the 24th are dropped. The offset below is written the
    // same way in six bytes.
    for (int i = 0; i < 3; ++i) raw[1 + i] = static_cast<std::uint8_t>(e.length >> (16 - 8 * i));
    for (int i = 0; i < 6; ++i) raw[4 + i] = static_cast<std::uint8_t>(e.offset >> (40 - 8 * i));
    raw[10] = static_cast<std::uint8_t>(e.crc >> 8);
    raw[11] = static_cast<std::uint8_t>(e.crc);
    crc = crc16(raw, sizeof raw, crc);
  }
  return crc;
}

bool all_zero(const Sha1& d) {
  return std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string tag_text(std::uint32_t t) {
  char text[5];
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(t >> (24 - 8 * i));
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second. One unprintable byte turns the whole tag into hex.
    if (c < 0x20 || c > 0x7E) {
      char hex_text[16];
      std::snprintf(hex_text, sizeof hex_text, "0x%08X", static_cast<unsigned>(t));
      return hex_text;
    }
    text[i] = c;
  }
  text[4] = 0;
  return text;
}

// Gives 40 lower-case digits, two for each byte with the high half first.
std::string hex(const Sha1& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : digest) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// A complete image has 20 zero bytes here, so a single nonzero byte marks a delta image, which
// parse_header refuses.
bool Header::has_parent() const { return !all_zero(parent_sha1); }

// Eight bytes a step ("slicing"): the CRC is linear, so the register after
// eight bytes is the sum of what each byte, at its distance from the end,
// contributes alone. Table k holds a byte's contribution followed by k
// zero bytes; table 0 is the one-byte step.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
  // Built on the first call and shared by later ones; the language makes this initialization
  // happen once even when threads race to it.
  static const auto tables = [] {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    for (int i = 0; i < 256; ++i) {
      std::uint16_t c = static_cast<std::uint16_t>(i << 8);
      // Runs one byte through the register bit by bit: when the top bit falls out, the polynomial
      // is added by XOR.
      for (int b = 0; b < 8; ++b) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[0][static_cast<std::size_t>(i)] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
      for (std::size_t i = 0; i < 256; ++i) {
        const std::uint16_t c = t[k - 1][i];
        // Adds one more zero byte to the contribution in table k - 1: the low byte moves up, and
        // the high byte that leaves goes through table 0.
        t[k][i] = static_cast<std::uint16_t>((c << 8) ^ t[0][c >> 8]);
      }
    return t;
  }();
  const auto& t = tables;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint8_t* d = data + i;
    // The register is 16 bits wide, so it mixes with the first two bytes alone. The first byte has
    // seven bytes after it and so uses table 7; the last has none and uses table 0.
    crc = static_cast<std::uint16_t>(t[7][(crc >> 8) ^ d[0]] ^ t[6][(crc & 0xFF) ^ d[1]] ^ t[5][d[2]] ^ t[4][d[3]] ^
                                     t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]]);
  }
  // The last 0 to 7 bytes go one at a time with the ordinary step. An empty input returns the
  // starting value unchanged.
  for (; i < size; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

Outcome parse_header(const std::uint8_t* b, std::size_t size, Header& h) {
  // Sixteen bytes are enough for the signature, length and version. The full 124 are asked for
  // after the version test, so a file of another version is told apart from a short one.
  if (size < 16 || !has_chd_signature(b)) return Outcome::failure("no CHD signature");
  const std::uint32_t length = static_cast<std::uint32_t>(read_be(b + 8, 4));
  const std::uint32_t version = static_cast<std::uint32_t>(read_be(b + 12, 4));
  if (version != 5) return Outcome::failure("CHD version " + number(version) + "; only version 5 is read");
  if (length != header_bytes) return Outcome::failure("a version 5 header of " + number(length) + " bytes, not 124");
  if (size < header_bytes) return Outcome::failure("the header is cut short");
  for (int i = 0; i < 4; ++i) h.codecs[i] = static_cast<std::uint32_t>(read_be(b + 16 + 4 * i, 4));
  h.logical_bytes = read_be(b + 32, 8);
  h.map_offset = read_be(b + 40, 8);
  h.metadata_offset = read_be(b + 48, 8);
  h.hunk_bytes = static_cast<std::uint32_t>(read_be(b + 56, 4));
  h.unit_bytes = static_cast<std::uint32_t>(read_be(b + 60, 4));
  std::memcpy(h.raw_sha1.data(), b + 64, 20);
  std::memcpy(h.sha1.data(), b + 84, 20);
  std::memcpy(h.parent_sha1.data(), b + 104, 20);
  // Tested before the sizes, so a delta image is reported as such whatever its other fields hold.
  if (h.has_parent())
    return Outcome::failure("a delta image that needs its parent CHD (SHA-1 " + hex(h.parent_sha1) +
                            "); only complete images are read");
  // A hunk must hold whole units, and no more than 16 MiB (the map's
  // lengths have 24 bits).
  if (h.hunk_bytes == 0 || h.hunk_bytes > (1u << 24))
    return Outcome::failure("a hunk size of " + number(h.hunk_bytes) + " bytes");
  // The test for zero has to come first, because the remainder would otherwise divide by zero.
  // Whole units per hunk are also what makes units_per_hunk exact in decode_compressed_map.
  if (h.unit_bytes == 0 || h.hunk_bytes % h.unit_bytes != 0)
    return Outcome::failure("a unit size of " + number(h.unit_bytes) + " bytes in hunks of " + number(h.hunk_bytes));
  if (h.logical_bytes == 0 || h.logical_bytes > max_logical_bytes)
    return Outcome::failure("a logical size of " + number(h.logical_bytes) + " bytes" +
                            (h.logical_bytes ? ", more than a CD of " + number(max_cd_frames) + " frames holds" : ""));
  // Rounds up, so a partly filled last hunk counts. 1,000,000 bytes in hunks of 19,584 make 52
  // hunks. The logical size is already bounded, so the sum cannot overflow.
  const std::uint64_t hunks = (h.logical_bytes + h.hunk_bytes - 1) / h.hunk_bytes;
  // A small logical size can still mean a huge map if the hunks are tiny. This bound limits what
  // the map decoders allocate and makes the count fit 32 bits.
  if (hunks > max_cd_frames)
    return Outcome::failure(number(hunks) + " hunks of " + number(h.hunk_bytes) + " bytes, more than a CD has frames (" +
                            number(max_cd_frames) + ")");
  h.hunk_count = static_cast<std::uint32_t>(hunks);
  // compressed() looks at the first codec alone, so later codecs behind an empty first one would
  // make the header contradict itself.
  if (!h.compressed() && std::any_of(h.codecs + 1, h.codecs + 4, [](std::uint32_t c) { return c != 0; }))
    return Outcome::failure("codecs named after an empty first codec");
  return {};
}

// Needs 15 readable bytes; the reserved last byte of the head is not looked at. The bit widths are
// taken as they come and tested in decode_compressed_map.
MapHead read_map_head(const std::uint8_t* b) {
  MapHead m;
  m.compressed_bytes = static_cast<std::uint32_t>(read_be(b, 4));
  m.first_offset = read_be(b + 4, 6);
  m.crc = static_cast<std::uint16_t>(read_be(b + 10, 2));
  m.length_bits = b[12];
  m.self_bits = b[13];
  m.parent_bits = b[14];
  return m;
}

// Works in two passes over one bit stream, because the kinds of all hunks come before the fields
// of the first. The entries still need check_map: references and offsets are not tested here, and
// on failure the list may be half filled.
Outcome decode_compressed_map(const Header& header, const MapHead& head, const std::uint8_t* bits,
                                  std::size_t size, std::vector<HunkEntry>& entries) {
  // The widths are whole bytes in the file and may say up to 255, but BitReader returns at most 32
  // bits.
  if (head.length_bits > 32 || head.self_bits > 32 || head.parent_bits > 32)
    return Outcome::failure("a map with fields wider than 32 bits");
  BitReader in(bits, size);
  MapCode code;
  if (Outcome code_read = code.import(in); !code_read.ok()) return code_read;

  // The kinds first, with their runs.
  const std::uint32_t n = header.hunk_count;
  std::vector<std::uint8_t> kinds(n);
  std::uint8_t last = 0;
  std::uint32_t repeat = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // A run may be longer than the hunks that are left; what remains of it is dropped when the
    // loop ends.
    if (repeat > 0) {
      kinds[i] = last;
      --repeat;
      continue;
    }
    const int symbol = code.decode(in);
    // The code has 16 symbols but the kinds stop at 13, so 14 and 15 can be decoded and still mean
    // nothing.
    if (symbol < 0 || symbol > parent_next) return Outcome::failure("the map holds a hunk kind that does not exist");
    if (symbol != run_small && symbol != run_large) {
      last = static_cast<std::uint8_t>(symbol);
      kinds[i] = last;
      continue;
    }
    // A run: this hunk and 2 + n (small) or 18 + n (large, n in two
    // symbols) more repeat the kind before it.
    const int high = code.decode(in);
    const int low = symbol == run_large ? code.decode(in) : 0;
    if (high < 0 || low < 0) return Outcome::failure("the map holds a run length that is no code");
    // With high 1 and low 2, a large run gives 18 + 16 + 2 = 36 more hunks after this one. A small
    // run reaches 17 more at most, and a large one starts at 18, so the two ranges do not overlap.
    repeat = symbol == run_small ? 2 + static_cast<std::uint32_t>(high)
                                 : 18 + (static_cast<std::uint32_t>(high) << 4) + static_cast<std::uint32_t>(low);
    kinds[i] = last;
    // Leaves early once the data has run out; the check after the second pass reports it.
    if (in.overrun()) break;
  }

  entries.assign(n, HunkEntry{});
  // The map stores no offsets for hunk data. They follow from adding up the lengths, so one wrong
  // length moves all later data hunks.
  std::uint64_t offset = head.first_offset;
  std::uint64_t last_self = 0, last_parent = 0;
  const std::uint64_t units_per_hunk = header.hunk_bytes / header.unit_bytes;
  for (std::uint32_t i = 0; i < n && !in.overrun(); ++i) {
    HunkEntry& e = entries[i];
    const std::uint8_t k = kinds[i];
    if (k <= 3 || k == stored) {
      e.kind = k == stored ? HunkKind::none : HunkKind::codec;
      e.codec = k == stored ? 0 : k;
      // A stored hunk has no length field in the stream, since its size is known. Reading one here
      // would put all later fields out of step.
      e.length = k == stored ? header.hunk_bytes : in.read(head.length_bits);
      e.offset = offset;
      // Hunks with data alone move the offset. From 1,000, a codec hunk of 300 bytes, a self
      // reference and another codec hunk put the two data hunks at 1,000 and 1,300.
      offset += e.length;
      e.crc = static_cast<std::uint16_t>(in.read(16));
      e.has_crc = true;
      continue;
    }
    switch (k) {
      // The last reference survives hunks of other kinds in between. After self_ref 5, self_next
      // gives 6, and a self_same further on gives 6 again.
      case self_ref: last_self = in.read(head.self_bits); break;
      case self_next: ++last_self; break;
      case self_same: break;
      case parent_ref: last_parent = in.read(head.parent_bits); break;
      // Parent references count units, not hunks: with 8 units to a hunk, hunk 3 refers to unit
      // 24. They are decoded in full, though check_map refuses them, because the bits must be
      // consumed and the CRC covers them.
      case parent_self: last_parent = std::uint64_t{i} * units_per_hunk; break;
      case parent_next: last_parent += units_per_hunk; break;
      case parent_same: break;
      default: return Outcome::failure("the map's runs have no kind to repeat");
    }
    const bool self = k == self_ref || k == self_next || k == self_same;
    e.kind = self ? HunkKind::self : HunkKind::parent;
    e.offset = self ? last_self : last_parent;
  }
  // Comes before the CRC test, because a cut stream leaves entries unset or made of padding zeros,
  // and the CRC message would hide the real cause.
  if (in.overrun()) return Outcome::failure("the map's bit stream is cut short");
  if (map_crc(entries) != head.crc) return Outcome::failure("the map's CRC does not match");
  return {};
}

Outcome decode_uncompressed_map(const Header& header, const std::uint8_t* bytes, std::size_t size,
                                    std::vector<HunkEntry>& entries) {
  // The count is widened to 64 bits before the multiplication, so the product cannot wrap.
  if (size < std::uint64_t{header.hunk_count} * 4) return Outcome::failure("the map is cut short");
  entries.assign(header.hunk_count, HunkEntry{});
  for (std::uint32_t i = 0; i < header.hunk_count; ++i) {
    const std::uint64_t block = read_be(bytes + 4 * std::size_t{i}, 4);
    HunkEntry& e = entries[i];
    // The entry keeps its default kind, which is zeros.
    if (block == 0) continue;  // zeros
    e.kind = HunkKind::none;
    e.length = header.hunk_bytes;
    // Entries count in hunks from the start of the file: entry 3 with hunks of 19,584 bytes means
    // offset 58,752. This map has no checksums, so has_crc stays false and Image::read_hunk makes
    // no comparison.
    e.offset = block * header.hunk_bytes;
  }
  return {};
}

// Goes through the hunks in ascending order, and resolving copies depends on that: whatever an
// entry refers to has already been checked and resolved.
Outcome check_map(const Header& header, std::vector<HunkEntry>& entries, std::uint64_t file_bytes) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    HunkEntry& e = entries[i];
    const std::string which = "hunk " + number(i);
    switch (e.kind) {
      case HunkKind::codec:
      case HunkKind::none:
        if (e.kind == HunkKind::codec && header.codecs[e.codec] == 0)
          return Outcome::failure(which + " names codec slot " + number(e.codec) + ", which the header leaves empty");
        if (e.length == 0 || e.length > header.hunk_bytes)
          return Outcome::failure(which + " has " + number(e.length) + " compressed bytes, hunks hold " +
                                  number(header.hunk_bytes));
        // Compares the length with what is left after the offset, since adding the two first could
        // wrap for a huge offset. The subtraction is valid because the offset was tested just
        // before.
        if (e.offset < header_bytes || e.offset > file_bytes || e.length > file_bytes - e.offset)
          return Outcome::failure(which + " lies at bytes " + number(e.offset) + "-" + number(e.offset + e.length) +
                                  ", outside the file of " + number(file_bytes) + " bytes");
        break;
      case HunkKind::self:
        // Rules out a hunk that repeats itself, and keeps the index into entries in range. If hunk
        // 5 repeats 3 and hunk 9 repeats 5, hunk 9 ends up pointing at 3.
        if (e.offset >= i)
          return Outcome::failure(which + " repeats hunk " + number(e.offset) + ", which does not come before it");
        // Every hunk before this one already points at its data.
        if (entries[e.offset].kind == HunkKind::self) e.offset = entries[e.offset].offset;
        break;
      case HunkKind::parent: return Outcome::failure(which + " lies in the parent image, which is not given");
      case HunkKind::zeros: break;
    }
  }
  return {};
}

MetadataHead read_metadata_head(const std::uint8_t* b) {
  MetadataHead m;
  m.tag = static_cast<std::uint32_t>(read_be(b, 4));
  m.flags = b[4];
  // Flags and length share one 32-bit word, so the length is the three bytes after the flags and
  // stays below 16 MiB.
  m.length = static_cast<std::uint32_t>(read_be(b + 5, 3));
  m.next = read_be(b + 8, 8);
  return m;
}

namespace {

// The metadata's own words for the track types, each with its mode as a
// cue sheet names it and its bytes of sector data. Images may also carry
// the words shared with cue sheets (shared_track_mode_words, "MODE1/2352"):
// each names the first type here of its mode and sector size ("MODE2/2336"
// is MODE2, not MODE2_FORM_MIX). "MODE2/2324" is a word of that form that
// cue sheets do not take.
struct TypeName {
  const char* name;
  TrackType type;
  TrackMode mode;
  // Together with the mode this is the key for the words shared with cue sheets, and
  // track_data_bytes returns it.
  std::uint32_t data_bytes;
};
constexpr TypeName track_types[] = {
    {"MODE1", TrackType::mode1, TrackMode::mode1, 2048},
    {"MODE1_RAW", TrackType::mode1_raw, TrackMode::mode1, 2352},
    {"MODE2", TrackType::mode2, TrackMode::mode2, 2336},
    {"MODE2_FORM1", TrackType::mode2_form1, TrackMode::mode2, 2048},
    {"MODE2_FORM2", TrackType::mode2_form2, TrackMode::mode2, 2324},
    {"MODE2/2324", TrackType::mode2_form2, TrackMode::mode2, 2324},
    {"MODE2_FORM_MIX", TrackType::mode2_form_mix, TrackMode::mode2, 2336},
    {"MODE2_RAW", TrackType::mode2_raw, TrackMode::mode2, 2352},
    {"AUDIO", TrackType::audio, TrackMode::audio, 2352},
};

// The type a metadata word names, or null.
const TypeName* type_named(const std::string& word) {
  // The metadata's own words are tried first, then the shared ones are matched by mode and size.
  // The result points into the constant table, so it stays valid and needs no freeing.
  for (const TypeName& t : track_types)
    if (word == t.name) return &t;
  for (const TrackModeWord& w : shared_track_mode_words)
    if (word == w.word)
      for (const TypeName& t : track_types)
        if (t.mode == w.mode && t.data_bytes == w.sector_size) return &t;
  return nullptr;
}

// The value of "KEY:" in a metadata text, or false when it is missing.
bool field(const std::string& text, const char* key, std::string& value) {
  const std::string k = std::string(key) + ":";
  std::size_t at = 0;
  // A key counts at the start of the text or after a space. Without that, looking for TYPE would
  // also hit the end of SUBTYPE or PGTYPE and return the wrong value.
  while ((at = text.find(k, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == ' ') break;
    at += k.size();
  }
  if (at == std::string::npos) return false;
  const std::size_t begin = at + k.size();
  const std::size_t end = text.find(' ', begin);
  // The value runs to the next space or the end of the text, and it is empty when a space follows
  // the colon directly.
  value = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  return true;
}

enum class Presence { required, optional };  // of a field; an optional one missing reads as 0

bool number_field(const std::string& text, const char* key, std::uint32_t& value, Presence presence) {
  std::string s;
  if (!field(text, key, s)) {
    value = 0;
    return presence == Presence::optional;
  }
  // Nine digits give at most 999,999,999, which fits 32 bits, so the conversion below can neither
  // overflow nor throw. Signs are refused too. An optional field that is present must still be a
  // proper number.
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  value = static_cast<std::uint32_t>(std::stoul(s));
  return true;
}

}  // namespace

// Takes the first row of the type. The two rows for mode2_form2 agree on 2,324 bytes, so it makes
// no difference which one is found.
std::uint32_t track_data_bytes(TrackType type) {
  for (const TypeName& t : track_types)
    if (t.type == type) return t.data_bytes;
  return 0;
}

bool is_data_track(TrackType type) { return type != TrackType::audio; }

// Reads the number first, so that later messages can name the track. first_frame is left alone,
// since it depends on the other tracks and is set by lay_out_tracks.
Outcome parse_track_metadata(const std::string& raw, Track& track) {
  // The text may end in NUL bytes.
  const std::string text = raw.substr(0, raw.find('\0'));
  std::uint32_t number_value = 0;
  if (!number_field(text, "TRACK", number_value, Presence::required) || number_value == 0 || number_value > 99)
    return Outcome::failure("track metadata without a track number from 1 to 99: '" + shown_bytes(text) + "'");
  track.number = static_cast<int>(number_value);
  const std::string which = "track " + number(number_value);
  std::string type;
  if (!field(text, "TYPE", type)) return Outcome::failure(which + " has no type");
  const TypeName* found = type_named(type);
  if (!found) return Outcome::failure(which + " has the unknown type '" + shown_bytes(type) + "'");
  track.type = found->type;
  track.type_name = type;
  if (!number_field(text, "FRAMES", track.frames, Presence::required) || track.frames == 0)
    return Outcome::failure(which + " has no frame count");
  // Older entries have no gap fields, so a missing one reads as 0 and is no error.
  if (!number_field(text, "PREGAP", track.pregap, Presence::optional) ||
      !number_field(text, "POSTGAP", track.postgap, Presence::optional))
    return Outcome::failure(which + " has a gap that is not a number");
  std::string pregap_type;
  track.pregap_stored = field(text, "PGTYPE", pregap_type) && !pregap_type.empty() && pregap_type[0] == 'V';
  // A stored pregap is part of FRAMES, so it cannot be the longer of the two. One that is not
  // stored has no such limit.
  if (track.pregap_stored && track.pregap > track.frames)
    return Outcome::failure(which + " stores a pregap of " + number(track.pregap) + " frames in " +
                            number(track.frames));
  return {};
}

Outcome lay_out_tracks(std::vector<Track>& tracks, std::uint64_t logical_bytes) {
  if (tracks.empty()) return Outcome::failure("no CD track metadata");
  std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.number < b.number; });
  std::uint64_t frame = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // After sorting, track i must have number i + 1, which catches gaps, a first track other than
    // 1, and duplicates in one test.
    if (tracks[i].number != static_cast<int>(i) + 1)
      return Outcome::failure("the tracks are not numbered 1 to " + number(tracks.size()));
    tracks[i].first_frame = frame;
    // Rounds up to a multiple of 4: a track of 1,234 frames moves the next one on by 1,236.
    frame += (std::uint64_t{tracks[i].frames} + 3) / 4 * 4;
  }
  const std::uint64_t stored = logical_bytes / frame_bytes;
  const Track& last = tracks.back();
  // Uses the real frame count of the last track, so an image that leaves out the padding after it
  // is still accepted.
  if (last.first_frame + last.frames > stored)
    return Outcome::failure("the tracks need " + number(last.first_frame + last.frames) + " frames; the image holds " +
                            number(stored));
  return {};
}

}  // namespace chd
