/*
 * Makes CHD images in two ways: by running chdman over the BIN/CUE images that make_disc writes,
 * and by building version 5 files byte by byte. The second way works in steps on one WriterImage:
 * lay_out fills the data and track texts and resets the hunks, compress_all chooses how each hunk
 * is held, and write_chd turns the result into a file. Changes to a hunk's kind or payload belong
 * between the last two steps, since compress_all overwrites them. write_chd appends hunks, map and
 * metadata behind the header, then goes back to fill in offsets and hashes.
 */
#include "support/chd_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <zlib.h>
#include <zstd.h>

#include "common/sha1.h"

namespace chdfix {

using fixture::run_command;
using fixture::shell_quoted;

namespace {

// The error stream is folded into the captured output, so the log holds both. It is replaced on
// success as well as on failure, and may be null.
bool run_logged(const std::string& command, std::string* log) {
  std::string out;
  const int rc = run_command(command + " 2>&1", &out);
  if (log) *log = out;
  return rc == 0;
}

// Overwrites bytes that must already exist in `b`, most significant first; bits of `v` above the
// given width drop out. 124 in 4 bytes becomes 00 00 00 7C.
void put_be(Bytes& b, std::size_t pos, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}
// Callers may pass a value made from b.size(): it is worked out before the buffer grows here,
// which bare_image relies on.
void append_be(Bytes& b, std::uint64_t v, int bytes) {
  b.resize(b.size() + static_cast<std::size_t>(bytes));
  put_be(b, b.size() - static_cast<std::size_t>(bytes), v, bytes);
}

// Each byte enters at the top of the register, and each of its 8 shifts folds in the polynomial
// when a 1 falls out; nothing is inverted at the end. The ASCII digits 123456789 give 0x29B1, and
// no bytes give the start value.
std::uint16_t crc16(const std::uint8_t* p, std::size_t n, std::uint16_t crc = 0xFFFF) {
  // Bit by bit, polynomial 0x1021: the reader's table is not used here.
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Packs values high bit first with no alignment between them. A zero byte is added whenever the
// last one is full, so unused low bits at the end stay zero: 4 and then 5, in 4 bits each, make
// the byte 0x45.
class BitWriter {
 public:
  void put(std::uint64_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((v >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

// `frames` is the track's own length, without the padding frames lay_out adds. The closing zero
// byte is added later, by write_chd.
std::string text_of_track(int number, const TrackData& t, std::size_t frames) {
  char text[160];
  std::snprintf(text, sizeof text, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%zu PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                number, t.type.c_str(), frames);
  return text;
}

}  // namespace

bool have_chdman() { return disc::have_tool("chdman"); }

bool createcd(const fs::path& cue, const fs::path& chd, const std::string& codecs, std::string* log,
              const fs::path& parent) {
  std::string command = "chdman createcd -f -i " + shell_quoted(cue.string()) + " -o " + shell_quoted(chd.string());
  if (!codecs.empty()) command += " -c " + codecs;
  if (!parent.empty()) command += " -op " + shell_quoted(parent.string());
  return run_logged(command, log);
}

std::string info(const fs::path& chd) {
  std::string out;
  return run_command("chdman info -i " + shell_quoted(chd.string()) + " 2>&1", &out) == 0 ? out : std::string();
}

bool extractcd(const fs::path& chd, const fs::path& cue, const fs::path& bin, std::string* log) {
  return run_logged("chdman extractcd -f -i " + shell_quoted(chd.string()) + " -o " + shell_quoted(cue.string()) +
                        " -ob " + shell_quoted(bin.string()),
                    log);
}

// make_disc uses the name as the stem of its files, so two shapes sharing a name would overwrite
// each other in one directory.
const char* disc_name(Disc d) {
  switch (d) {
    case Disc::mode2_raw: return "mode2_raw";
    case Disc::mode1_raw: return "mode1_raw";
    case Disc::mode1_cooked: return "mode1_cooked";
    case Disc::mode2_and_audio: return "mode2_and_audio";
  }
  return "";
}

fs::path make_disc(const fs::path& dir, Disc d) {
  const fs::path iso = dir / "volume.iso";
  if (!fs::exists(iso)) {
    const fs::path tree = dir / "volume";
    fs::create_directories(tree);
    // A file before the archive (names sort), so that the archive does not
    // start the volume and the track has well over 100 sectors.
    Bytes intro(100 * 1024);
    // 102,400 bytes fill 50 sectors of 2,048 bytes.
    for (std::size_t i = 0; i < intro.size(); ++i) intro[i] = static_cast<std::uint8_t>("intro text\n"[i % 11]);
    fixture::write_file(tree / "INTRO.TXT", intro);
    fs::copy_file(disc::sample_archive(), tree / "MJ.BND");
    std::string log;
    if (!disc::genisoimage(tree, iso, "", &log)) throw std::runtime_error("genisoimage failed: " + log);
  }
  const Bytes volume = fixture::read_file(iso);
  const std::string name = disc_name(d);
  const fs::path cue = dir / (name + ".cue");
  std::string sheet;
  switch (d) {
    case Disc::mode1_cooked:
      fs::copy_file(iso, dir / (name + ".iso"), fs::copy_options::overwrite_existing);
      sheet = "FILE \"" + name + ".iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
      break;
    case Disc::mode1_raw:
    case Disc::mode2_raw: {
      const bool mode1 = d == Disc::mode1_raw;
      fixture::write_file(dir / (name + ".bin"),
                          disc::raw_track(volume, mode1 ? disc::Format::mode1_2352 : disc::Format::mode2_2352));
      sheet = "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 " + (mode1 ? "MODE1" : "MODE2") +
              "/2352\n    INDEX 01 00:00:00\n";
      break;
    }
    case Disc::mode2_and_audio: {
      Bytes bin = disc::raw_track(volume, disc::Format::mode2_2352);
      const auto data_frames = static_cast<std::uint32_t>(bin.size() / 2352);
      const Bytes second = disc::audio_track(150 + 203, 2);  // a stored pregap of 150 frames, then 203
      const Bytes third = disc::audio_track(150, 3);         // after a pregap the file does not store
      bin.insert(bin.end(), second.begin(), second.end());
      bin.insert(bin.end(), third.begin(), third.end());
      fixture::write_file(dir / (name + ".bin"), bin);
      // Cue times are positions in the .bin. Track 2's pregap is stored, so its INDEX 01 lies 150
      // frames after its INDEX 00. Track 3's PREGAP, 2 seconds or 150 frames, takes no room in the
      // file, so its INDEX 01 follows track 2 directly. With 400 data frames the three indexes
      // fall at frames 400, 550 and 753.
      sheet = "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n" +
              "  TRACK 02 AUDIO\n    INDEX 00 " + disc::msf_text(data_frames) + "\n    INDEX 01 " +
              disc::msf_text(data_frames + 150) + "\n  TRACK 03 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 " +
              disc::msf_text(data_frames + 150 + 203) + "\n";
      break;
    }
  }
  fixture::write_file(cue, Bytes(sheet.begin(), sheet.end()));
  return cue;
}

// The negative window size makes zlib write a bare deflate stream, without its header and
// checksum. The buffer has deflateBound's worst-case size, so a single Z_FINISH call can complete
// the stream.
Bytes deflate_raw(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes zstd_frame(const Bytes& data) {
  Bytes out(ZSTD_compressBound(data.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  out.resize(n);
  return out;
}

// Compresses the 2,352 sector bytes and the 96 subcode bytes of the frames as two separate
// streams. The subcode stream comes last and has no length of its own: it runs to the end. `hunk`
// must be whole frames, as a remainder would be dropped.
Bytes cd_hunk(std::uint32_t codec, const Bytes& hunk) {
  const std::size_t frames = hunk.size() / 2448;
  Bytes sectors, subcode;
  for (std::size_t f = 0; f < frames; ++f) {
    const auto at = hunk.begin() + static_cast<std::ptrdiff_t>(f * 2448);
    sectors.insert(sectors.end(), at, at + 2352);
    subcode.insert(subcode.end(), at + 2352, at + 2448);
  }
  const bool zstd = codec == tag("cdzs");
  const Bytes base = zstd ? zstd_frame(sectors) : deflate_raw(sectors);
  const Bytes sub = zstd ? zstd_frame(subcode) : deflate_raw(subcode);
  Bytes out((frames + 7) / 8, 0);  // no frame's parity left out
  // The width of the length field depends on the unpacked hunk, not on the packed size. A hunk of
  // 8 frames is 19,584 bytes, so 2 bytes follow a 1-byte bitmap and the sector stream starts at
  // byte 3.
  append_be(out, base.size(), hunk.size() < 65536 ? 2 : 3);
  out.insert(out.end(), base.begin(), base.end());
  out.insert(out.end(), sub.begin(), sub.end());
  return out;
}

// Needs `hunk_bytes` set beforehand, and leaves `codecs` as they are. Each track's `sector_bytes`
// must lie between 1 and 2,448, the size of a frame.
void lay_out(WriterImage& image, const std::vector<TrackData>& tracks) {
  image.data.clear();
  image.tracks.clear();
  int number = 1;
  for (const TrackData& t : tracks) {
    const std::size_t frames = (t.sectors.size() + t.sector_bytes - 1) / t.sector_bytes;
    // Zero frames fill each track up to a multiple of 4: 353 frames take 356 here, while the
    // track's text still says 353. Shorter sectors sit at the start of their frame, so one of
    // 2,048 bytes leaves 400 zero bytes behind it.
    for (std::size_t f = 0; f < (frames + 3) / 4 * 4; ++f) {
      Bytes frame(2448, 0);
      if (f < frames) {
        const std::size_t at = f * t.sector_bytes;
        const std::size_t n = std::min(t.sector_bytes, t.sectors.size() - at);
        std::copy_n(t.sectors.begin() + static_cast<std::ptrdiff_t>(at), n, frame.begin());
      }
      image.data.insert(image.data.end(), frame.begin(), frame.end());
    }
    image.tracks.push_back(text_of_track(number++, t, frames));
  }
  // 356 frames in hunks of 8 grow to 360. compress_all and write_chd find a hunk's data by its
  // index, so `hunks` must have one entry per hunk of `data`.
  image.data.resize((image.data.size() + image.hunk_bytes - 1) / image.hunk_bytes * image.hunk_bytes, 0);
  image.hunks.assign(image.data.size() / image.hunk_bytes, WriterHunk{});
}

void compress_all(WriterImage& image, std::uint32_t codec) {
  image.codecs[0] = codec;
  const std::size_t n = image.hunk_bytes;
  for (std::size_t i = 0; i < image.hunks.size(); ++i) {
    const std::uint8_t* at = image.data.data() + i * n;
    const Bytes hunk(at, at + n);
    WriterHunk& h = image.hunks[i];
    std::size_t same = 0;
    // Passing over self references loses nothing, because the hunk they repeat comes earlier and
    // has already been compared. A reference therefore never leads to another one: of hunks A B A
    // A, the last two both point at hunk 0.
    while (same < i && (image.hunks[same].how == WriterHunk::How::self || std::memcmp(image.data.data() + same * n, at, n) != 0))
      ++same;
    if (same < i) {
      h.how = WriterHunk::How::self;
      h.copy_of = static_cast<std::uint32_t>(same);
      continue;
    }
    Bytes packed = codec == tag("zlib")   ? deflate_raw(hunk)
                   : codec == tag("zstd") ? zstd_frame(hunk)
                                          : cd_hunk(codec, hunk);
    // A packed form of equal size is not used either. A stored hunk takes its bytes from
    // `image.data`, not from `payload`.
    if (packed.size() < hunk.size()) {
      h.how = WriterHunk::How::compressed;
      h.codec = 0;
      h.payload = std::move(packed);
    } else {
      h.how = WriterHunk::How::stored;
    }
  }
}

namespace {

// The offsets of the map (40) and metadata (48) and the three SHA-1 fields (64, 84, 104) are left
// zero for the caller to fill.
Bytes header(const std::uint32_t (&codecs)[4], std::uint64_t logical_bytes, std::uint32_t hunk_bytes,
             std::uint32_t unit_bytes) {
  Bytes file(124, 0);
  std::copy_n("MComprHD", 8, file.begin());
  put_be(file, 8, 124, 4);
  put_be(file, 12, 5, 4);
  for (int i = 0; i < 4; ++i) put_be(file, 16 + 4 * static_cast<std::size_t>(i), codecs[i], 4);
  put_be(file, 32, logical_bytes, 8);
  put_be(file, 56, hunk_bytes, 4);
  put_be(file, 60, unit_bytes, 4);
  return file;
}

}  // namespace

// With `codec` 0, `map_bytes` is unused and the file ends with the header, at 124 bytes.
Bytes bare_image(std::uint32_t codec, std::uint64_t logical_bytes, std::uint32_t hunk_bytes, std::uint32_t map_bytes) {
  Bytes file = header({codec, 0, 0, 0}, logical_bytes, hunk_bytes, hunk_bytes % 2448 == 0 ? 2448 : hunk_bytes);
  put_be(file, 40, file.size(), 8);
  if (codec != 0) {
    append_be(file, map_bytes, 4);
    // The file is 128 bytes long at this point, so 12 more gives 140, the end of the 16-byte head
    // that began at 124.
    append_be(file, file.size() + 12, 6);  // the first hunk's bytes: after the head
    file.resize(file.size() + 6, 0);
    // Byte 12 of that head, the same field as head[12] in write_chd.
    file[136] = 24;  // length bits
  }
  return file;
}

// Payloads and references are not checked, so damage put into the hunks reaches the file as given,
// while both SHA-1s are still taken from `data` and the track texts.
Bytes write_chd(const WriterImage& image) {
  Bytes file = header(image.codecs, image.data.size(), image.hunk_bytes, image.unit_bytes);
  std::copy_n(image.parent_sha1, 20, file.begin() + 104);

  // The hunks' bytes, in map order, and the map's entries beside them.
  const std::uint64_t first_offset = file.size();
  BitWriter bits;
  // Sixteen codes of 4 bits use up all 16 patterns, which is why a kind can be written below as
  // its own number.
  for (int s = 0; s < 16; ++s) bits.put(4, 4);  // every kind a 4-bit code: kind k is code k
  std::vector<std::uint8_t> kinds;
  Bytes raw_map;
  struct Fields {
    std::uint64_t length = 0, self = 0;
    std::uint16_t crc = 0;
  };
  std::vector<Fields> fields;
  for (std::size_t i = 0; i < image.hunks.size(); ++i) {
    const WriterHunk& h = image.hunks[i];
    const std::uint8_t* data = image.data.data() + i * image.hunk_bytes;
    std::uint16_t crc = crc16(data, image.hunk_bytes);
    // XOR with a non-zero value always changes the CRC. The changed value goes into both the entry
    // and the bits, so the map's own CRC still agrees. A self reference records no CRC, so the
    // flag does nothing there.
    if (h.wrong_crc) crc ^= 0x5A5A;
    // The unpacked form of a map entry: kind, 3-byte length, 6-byte offset, 2-byte CRC. It is used
    // only for the map's CRC and is not itself written to the file.
    Bytes entry(12, 0);
    // Where the map says the bytes are (elsewhere, for damage on purpose).
    const std::uint64_t offset =
        file.size() - first_offset + (image.first_offset_override ? image.first_offset_override : first_offset);
    Fields f;
    switch (h.how) {
      case WriterHunk::How::compressed:
        kinds.push_back(static_cast<std::uint8_t>(h.codec));
        file.insert(file.end(), h.payload.begin(), h.payload.end());
        f.length = h.payload.size();
        f.crc = crc;
        entry[0] = static_cast<std::uint8_t>(h.codec);
        put_be(entry, 1, f.length, 3);
        put_be(entry, 4, offset, 6);
        put_be(entry, 10, crc, 2);
        break;
      case WriterHunk::How::stored:
        kinds.push_back(4);
        file.insert(file.end(), data, data + image.hunk_bytes);
        f.crc = crc;
        entry[0] = 4;
        put_be(entry, 1, image.hunk_bytes, 3);
        put_be(entry, 4, offset, 6);
        put_be(entry, 10, crc, 2);
        break;
      case WriterHunk::How::self:
        kinds.push_back(5);
        f.self = h.copy_of;
        entry[0] = 5;
        // The offset field holds a hunk number here, not a file position, and no bytes are added
        // to the file.
        put_be(entry, 4, h.copy_of, 6);
        break;
    }
    fields.push_back(f);
    raw_map.insert(raw_map.end(), entry.begin(), entry.end());
  }
  // All kinds come first, then each hunk's fields. Offsets are not written, as they follow from
  // the first offset and the lengths before; a stored hunk's length is simply `hunk_bytes`. One
  // compressed and one stored hunk take 64 + 8 + 40 + 16 = 128 bits.
  for (std::uint8_t k : kinds) bits.put(k, 4);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] <= 3) bits.put(fields[i].length, 24);
    if (kinds[i] <= 4) bits.put(fields[i].crc, 16);
    if (kinds[i] == 5) bits.put(fields[i].self, 24);
  }
  const std::uint64_t map_offset = file.size();
  Bytes head(16, 0);
  put_be(head, 0, bits.bytes().size(), 4);
  put_be(head, 4, image.first_offset_override ? image.first_offset_override : first_offset, 6);
  put_be(head, 10, crc16(raw_map.data(), raw_map.size()), 2);
  // These widths must match the bit counts used for the fields above.
  head[12] = 24;  // length bits
  head[13] = 24;  // self bits
  head[14] = 0;   // parent bits
  file.insert(file.end(), head.begin(), head.end());
  file.insert(file.end(), bits.bytes().begin(), bits.bytes().end());
  put_be(file, 40, map_offset, 8);

  // The tracks' metadata, each entry pointing at the next.
  std::vector<std::array<std::uint8_t, 24>> records;
  // Has to come before the first entry is appended, while the file's size is still that entry's
  // position.
  put_be(file, 48, image.tracks.empty() ? 0 : file.size(), 8);
  for (std::size_t t = 0; t < image.tracks.size(); ++t) {
    Bytes text(image.tracks[t].begin(), image.tracks[t].end());
    // The closing zero counts in both the entry's length and its hash.
    text.push_back(0);
    const std::size_t at = file.size();
    file.resize(at + 16);
    put_be(file, at, tag("CHT2"), 4);
    file[at + 4] = 0x01;  // checksummed
    put_be(file, at + 5, text.size(), 3);
    file.insert(file.end(), text.begin(), text.end());
    // The next entry's position is known only once this text is in place. The last entry gets 0,
    // which ends the chain.
    put_be(file, at + 8, t + 1 < image.tracks.size() ? file.size() : 0, 8);
    Sha1Hasher h;
    h.add(text.data(), text.size());
    const auto digest = h.finish();
    std::array<std::uint8_t, 24> r{};
    r[0] = 'C', r[1] = 'H', r[2] = 'T', r[3] = '2';
    std::copy(digest.begin(), digest.end(), r.begin() + 4);
    records.push_back(r);
  }

  Sha1Hasher raw;
  raw.add(image.data.data(), image.data.size());
  const auto raw_sha1 = raw.finish();
  // Sorting by tag and digest keeps the overall hash independent of the order of the entries in
  // the file.
  std::sort(records.begin(), records.end());
  Sha1Hasher overall;
  overall.add(raw_sha1.data(), raw_sha1.size());
  for (const auto& r : records) overall.add(r.data(), r.size());
  const auto sha1 = overall.finish();
  std::copy(raw_sha1.begin(), raw_sha1.end(), file.begin() + 64);
  std::copy(sha1.begin(), sha1.end(), file.begin() + 84);
  return file;
}

}  // namespace chdfix
