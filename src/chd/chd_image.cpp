/*
 * Opens a CHD image from a path or a byte source, reads its hunks and checks its SHA-1 sums.
 * Loading goes header, map, metadata, in that order, because each step relies on what the one
 * before it stored; if one fails, the caller gets no image. After that read_hunk serves single
 * hunks from the checked map, using a decoder that the caller supplies. The checksum methods run
 * the whole image through read_hunk, so they test the map's CRCs on the way. File reads go through
 * read_file, which checks the range and holds a lock.
 */
#include "chd/chd_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "common/sha1.h"

namespace chd {

namespace {

constexpr std::uint32_t cht2_tag = tag("CHT2");
constexpr std::uint32_t chtr_tag = tag("CHTR");
// Marks the entries whose SHA-1 goes into the overall checksum that verify computes.
constexpr std::uint8_t metadata_checksum_flag = 0x01;
// A CD has at most 99 tracks; a chain much longer than that is no CD's.
constexpr int max_metadata_entries = 1024;
// The length field could ask for almost 16 MiB; this limits what one entry makes load_metadata
// allocate.
constexpr std::uint32_t max_metadata_bytes = 1u << 16;

std::string number(std::uint64_t v) { return std::to_string(v); }

std::string hunk_text(std::uint32_t index) { return "hunk " + number(index); }

Outcome same_data_sha1(const Sha1& computed, const Sha1& recorded) {
  if (computed == recorded) return {};
  return Outcome::failure("the data's SHA-1 is " + hex(computed) + ", the header says " + hex(recorded));
}

}  // namespace

Outcome Image::open(const std::string& path, std::unique_ptr<Image>& image) {
  image.reset();
  std::unique_ptr<ByteSource> file = open_file_source(path);
  // errno is read at once, before another library call can change it.
  if (!file) return Outcome::failure(std::strerror(errno));
  return open(std::move(file), image);
}

// The new object takes over the source and is filled in place. On failure it is destroyed again,
// so a caller sees either a loaded image or null.
Outcome Image::open(std::unique_ptr<ByteSource> file, std::unique_ptr<Image>& image) {
  image.reset(new Image());
  Outcome loaded = image->load(std::move(file));
  if (!loaded.ok()) image.reset();
  return loaded;
}

bool Image::read_file(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  // Written as a subtraction so that a huge offset from the file cannot wrap around and pass. The
  // size does not change after load, so this test needs no lock.
  if (offset > file_bytes_ || count > file_bytes_ - offset) return false;
  std::lock_guard<std::mutex> hold(file_lock_);
  return file_->read(offset, into, count);
}

Outcome Image::load(std::unique_ptr<ByteSource> file) {
  file_ = std::move(file);
  const long long length = file_->length();
  if (length < 0) return Outcome::failure("its size cannot be told");
  // Has to be set before the first read_file, which tests each range against it.
  file_bytes_ = static_cast<std::uint64_t>(length);

  std::uint8_t head[header_bytes] = {};
  // A file shorter than the header is read as far as it goes, and parse_header then gives the
  // reason.
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes_, header_bytes));
  if (!read_file(0, head, got)) return Outcome::failure("its header cannot be read");
  if (Outcome header = parse_header(head, got, header_); !header.ok()) return header;
  if (Outcome map = load_map(); !map.ok()) return map;
  return load_metadata();
}

Outcome Image::load_map() {
  const Header& h = header_;
  // Nothing is allocated for the map before its bytes are known to lie in
  // the file: the header's counts are the file's word only.
  const auto past_the_end = [&](const char* what, std::uint64_t at, std::uint64_t bytes) {
    return Outcome::failure(std::string(what) + ": " + number(bytes) + " bytes at " + number(at) + ", the file has " +
                            number(file_bytes_));
  };
  // Takes the bytes that are left after the start instead of adding, so large values from the
  // header cannot wrap.
  const auto inside = [&](std::uint64_t at, std::uint64_t bytes) {
    return at <= file_bytes_ && bytes <= file_bytes_ - at;
  };
  if (!h.compressed()) {
    const std::uint64_t bytes = std::uint64_t{h.hunk_count} * 4;
    if (!inside(h.map_offset, bytes))
      return past_the_end("the hunk map lies beyond the end of the file", h.map_offset, bytes);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
    if (!read_file(h.map_offset, raw.data(), raw.size())) return Outcome::failure("the hunk map cannot be read");
    if (Outcome map = decode_uncompressed_map(h, raw.data(), raw.size(), map_); !map.ok()) return map;
  } else {
    std::uint8_t head_bytes[map_head_bytes];
    if (!read_file(h.map_offset, head_bytes, sizeof head_bytes))
      return Outcome::failure("the hunk map lies beyond the end of the file");
    const MapHead head = read_map_head(head_bytes);
    // A map needs far less than 16 bytes a hunk; more means a broken length.
    if (head.compressed_bytes > std::uint64_t{h.hunk_count} * 16 + 64)
      return Outcome::failure("a hunk map of " + number(head.compressed_bytes) + " bytes for " + number(h.hunk_count) +
                              " hunks");
    // Cannot wrap: the head was just read from this offset, so its 16 bytes lie inside the file.
    const std::uint64_t bits_at = h.map_offset + map_head_bytes;
    if (!inside(bits_at, head.compressed_bytes))
      return past_the_end("the hunk map runs past the end of the file", bits_at, head.compressed_bytes);
    std::vector<std::uint8_t> bits(head.compressed_bytes);
    if (!read_file(bits_at, bits.data(), bits.size())) return Outcome::failure("the hunk map cannot be read");
    if (Outcome map = decode_compressed_map(h, head, bits.data(), bits.size(), map_); !map.ok()) return map;
  }
  // Both kinds of map pass through here, and data_hunk and read_hunk rely on what it guarantees.
  return check_map(h, map_, file_bytes_);
}

// Follows the chain of entries, collecting tracks and the SHA-1 of each entry flagged for the
// checksum. The tracks stay in a local list until they have been laid out.
Outcome Image::load_metadata() {
  std::set<std::uint64_t> seen;
  std::vector<Track> tracks;
  std::uint64_t at = header_.metadata_offset;
  for (int n = 0; at != 0; ++n) {
    // An offset met twice would lead round the same entries again. The count also ends a chain
    // that keeps going to new offsets.
    if (n == max_metadata_entries || !seen.insert(at).second) return Outcome::failure("the metadata chain loops");
    std::uint8_t head_bytes[metadata_head_bytes];
    if (!read_file(at, head_bytes, sizeof head_bytes)) return Outcome::failure("metadata beyond the end of the file");
    const MetadataHead head = read_metadata_head(head_bytes);
    const bool track = head.tag == cht2_tag || head.tag == chtr_tag;
    // Entries that are neither tracks nor checksummed are passed over without reading their data,
    // so their length is not limited.
    if (track || (head.flags & metadata_checksum_flag)) {
      if (head.length > max_metadata_bytes)
        return Outcome::failure("a metadata entry of " + number(head.length) + " bytes");
      std::vector<std::uint8_t> data(head.length);
      if (!read_file(at + metadata_head_bytes, data.data(), data.size()))
        return Outcome::failure("metadata beyond the end of the file");
      if (head.flags & metadata_checksum_flag) {
        // Hashes the data without the 16-byte head; the tag is kept beside the digest because
        // verify needs both.
        Sha1Hasher hasher;
        hasher.add(data.data(), data.size());
        checksummed_.push_back({head.tag, hasher.finish()});
      }
      if (track) {
        Track t;
        const std::string text(data.begin(), data.end());
        if (Outcome parsed = parse_track_metadata(text, t); !parsed.ok()) return parsed;
        if (std::any_of(tracks.begin(), tracks.end(), [&](const Track& o) { return o.number == t.number; }))
          return Outcome::failure("track " + number(static_cast<std::uint64_t>(t.number)) + " is described twice");
        tracks.push_back(t);
      }
    }
    at = head.next;
  }
  if (tracks.empty()) return Outcome::failure("no CD track metadata: not a CD image");
  if (Outcome laid = lay_out_tracks(tracks, header_.logical_bytes); !laid.ok()) return laid;
  // Must come before the test below, since data_track searches the member and not the local list.
  tracks_ = std::move(tracks);
  if (!data_track())
    return Outcome::failure(tracks_.size() == 1 ? std::string("no data track: its one track is audio")
                                                : "no data track: its " + number(tracks_.size()) + " tracks are audio");
  return {};
}

// One step is enough, because check_map has pointed copies straight at the hunk that holds the
// data. The index must lie inside the map; callers check that.
std::uint32_t Image::data_hunk(std::uint32_t index) const {
  const HunkEntry& e = map_[index];
  return e.kind == HunkKind::self ? static_cast<std::uint32_t>(e.offset) : index;
}

// The tracks are sorted, so this is the data track with the lowest number. The pointer refers into
// tracks_ and lives as long as the image does.
const Track* Image::data_track() const {
  for (const Track& t : tracks_)
    if (is_data_track(t.type)) return &t;
  return nullptr;
}

// Fills out with one whole hunk, so the buffer needs room for hunk_bytes. After a failure its
// contents mean nothing, since the CRC is compared once the data is already in place.
Outcome Image::read_hunk(std::uint32_t index, std::uint8_t* out, HunkDecoder& decoder) {
  if (index >= map_.size())
    return Outcome::failure(hunk_text(index) + ": beyond the image's " + number(map_.size()) + " hunks");
  const std::uint32_t source = data_hunk(index);
  // From here on the entry of the source counts, including its CRC: a copy has no CRC of its own.
  const HunkEntry& e = map_[source];
  const std::string which =
      source == index ? hunk_text(index) : hunk_text(index) + " (a copy of hunk " + number(source) + ")";
  switch (e.kind) {
    case HunkKind::zeros:
      std::memset(out, 0, header_.hunk_bytes);
      return {};
    case HunkKind::none:
      if (!read_file(e.offset, out, header_.hunk_bytes))
        return Outcome::failure(which + ": cannot be read from the file");
      break;
    case HunkKind::codec: {
      std::vector<std::uint8_t> packed(e.length);
      if (!read_file(e.offset, packed.data(), packed.size()))
        return Outcome::failure(which + ": cannot be read from the file");
      if (Outcome unpacked = decoder.decompress(header_.codecs[e.codec], packed.data(), packed.size(), out);
          !unpacked.ok())
        return Outcome::failure(which + ": " + unpacked.message);
      break;
    }
    // check_map refuses parent entries and resolves copies of copies, so a source hunk has neither
    // kind in a loaded image.
    case HunkKind::self:
    case HunkKind::parent: return Outcome::failure(which + ": lies in a parent image");
  }
  // Entries from an uncompressed map have no CRC and are returned without this test.
  if (e.has_crc && crc16(out, header_.hunk_bytes) != e.crc)
    return Outcome::failure(which + ": its CRC does not match the map's");
  return {};
}

// Tells from the map alone whether a range can be decompressed, without reading hunk data. Both
// ends are included, and a range past the last hunk is cut off there. Copies are judged by their
// source but reported under their own number.
Outcome Image::check_codecs(std::uint32_t first, std::uint32_t last) const {
  for (std::uint32_t i = first; i <= last && i < map_.size(); ++i) {
    const HunkEntry& e = map_[data_hunk(i)];
    if (e.kind != HunkKind::codec) continue;
    if (Outcome usable = check_codec(header_.codecs[e.codec]); !usable.ok())
      return Outcome::failure(hunk_text(i) + ": compressed with " + usable.message);
  }
  return {};
}

Outcome Image::data_sha1(Sha1& digest) {
  HunkDecoder decoder(header_.hunk_bytes);
  std::vector<std::uint8_t> hunk(header_.hunk_bytes);
  Sha1Hasher raw;
  std::uint64_t left = header_.logical_bytes;
  for (std::uint32_t i = 0; i < header_.hunk_count; ++i) {
    if (Outcome read = read_hunk(i, hunk.data(), decoder); !read.ok()) return read;
    // The last hunk may reach past the logical size, and its filler must stay out of the sum. For
    // 1,000,000 bytes in hunks of 19,584, the 52nd adds 1,216 bytes.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, header_.hunk_bytes));
    raw.add(hunk.data(), n);
    left -= n;
  }
  digest = raw.finish();
  return {};
}

Outcome Image::check_data_sha1() {
  // Without a recorded sum there is nothing to compare, so the image is not read at all.
  if (header_.raw_sha1 == Sha1{}) return {};
  Sha1 raw_sha1;
  if (Outcome read = data_sha1(raw_sha1); !read.ok()) return read;
  return same_data_sha1(raw_sha1, header_.raw_sha1);
}

Outcome Image::verify() {
  Sha1 raw_sha1;
  // Comes before the test for missing checksums, so even an image without them has all its hunks
  // read and decompressed once.
  if (Outcome read = data_sha1(raw_sha1); !read.ok()) return read;
  // chdman writes images without codecs with no checksums (all zero).
  if (header_.raw_sha1 == Sha1{} && header_.sha1 == Sha1{}) return {};
  if (Outcome same = same_data_sha1(raw_sha1, header_.raw_sha1); !same.ok()) return same;

  // The overall SHA-1: the data's, then the SHA-1 of every checksummed
  // metadata entry after its tag, those 24-byte records in byte order.
  std::vector<std::array<std::uint8_t, 24>> records;
  for (const Checksummed& c : checksummed_) {
    std::array<std::uint8_t, 24> r{};
    // The tag goes in highest byte first, as in the file, so that sorting the records compares the
    // same bytes on any machine.
    for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.tag >> (24 - 8 * i));
    std::copy(c.sha1.begin(), c.sha1.end(), r.begin() + 4);
    records.push_back(r);
  }
  // Sorting makes the result independent of the order of the chain. Records compare by tag first,
  // then by digest.
  std::sort(records.begin(), records.end());
  Sha1Hasher overall;
  // Feeds in the 20 bytes of the computed digest, not the data again. With three records the
  // hasher sees 20 + 72 = 92 bytes.
  overall.add(raw_sha1.data(), raw_sha1.size());
  for (const auto& r : records) overall.add(r.data(), r.size());
  const Sha1 sha1 = overall.finish();
  if (sha1 != header_.sha1)
    return Outcome::failure("the SHA-1 over data and metadata is " + hex(sha1) + ", the header says " +
                            hex(header_.sha1));
  return {};
}

}  // namespace chd
