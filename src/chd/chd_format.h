// CHD ("compressed hunks of data") version 5: the header, the hunk map and
// the CD track metadata, read from bytes already in memory. The file itself
// is read elsewhere (chd_image); everything here is a pure function of its
// input, so that it can be fuzzed on its own.
//
// All numbers are big-endian. The header, 124 bytes at offset 0:
//
//   0  "MComprHD"                 8  header length (124)     12  version (5)
//  16  four codec tags (0: none) 32  logical bytes (u64)     40  map offset (u64)
//  48  metadata offset (u64)     56  hunk bytes (u32)        60  unit bytes (u32)
//  64  SHA-1 of the logical data 84  SHA-1 of data + metadata
// 104  SHA-1 of the parent (all zero without one)
//
// The logical data is cut into hunks of `hunk bytes`; the map says where
// each hunk lives. Without codecs (first tag 0) the map is a plain table of
// u32, hunk i at file offset entry x hunk bytes (0: a hunk of zeros). With
// codecs it is compressed; at the map offset a 16-byte head:
//
//   0  compressed map bytes (u32)      4  file offset of the first hunk (u48)
//  10  CRC-16 of the decoded map      12  bits of a length  13  bits of a self
//  14  bits of a parent reference     15  reserved
//
// then a bit stream, most significant bit first: a Huffman code of 16
// symbols (code lengths up to 8 bits, stored run-length coded, 4 bits each:
// a length, or 1 followed by 1 for a length of 1, or 1, a length and a
// repeat count - 3), the kind of every hunk in that code (with two run
// symbols that repeat the previous kind), then for each hunk its fields:
//
//   codec 0-3   length (length bits), CRC-16 (16 bits); data follow the last hunk's
//   none        CRC-16; hunk bytes stored as they are, likewise placed
//   self        the number of an earlier hunk it repeats (self bits)
//   parent      a unit number in the parent (parent bits)
//   self+0/+1   the last self reference again, or plus one (no bits)
//   parent...   the same hunk of the parent, the last parent reference, or
//               the one after it (no bits)
//
// The CRC-16 of the map covers 12 bytes per hunk: kind (self and parent
// forms folded), length (u24), offset (u48), CRC (u16).
//
// Metadata is a chain of entries from the metadata offset, each with a
// 16-byte head: tag (4 bytes), flags (1), data length (u24), next offset
// (u64, 0 at the end). A CD image has one "CHT2" entry per track, a text
// such as "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1234 PREGAP:0
// PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" (older images: "CHTR", without the
// gap fields).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"

namespace chd {

constexpr std::size_t header_bytes = 124;
constexpr std::size_t map_head_bytes = 16;
constexpr std::size_t metadata_head_bytes = 16;

// The CD frame: 2,352 bytes of sector data and 96 of subcode.
constexpr std::uint32_t frame_bytes = 2448;
constexpr std::uint32_t sector_data_bytes = 2352;
constexpr std::uint32_t subcode_bytes = 96;

// The longest CD: its addresses run from 00:00:00 to 99:59:74, 450,000
// frames. No CD image holds more data than that (1,101,600,000 bytes), nor
// more hunks, since a hunk holds at least one whole frame; the map is
// bounded by this before anything is allocated for it.
constexpr std::uint32_t max_cd_frames = 100 * 60 * 75;
constexpr std::uint64_t max_logical_bytes = std::uint64_t{max_cd_frames} * frame_bytes;

constexpr std::uint32_t tag(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// "cdlz", or the tag's bytes in hex when they are not printable.
std::string tag_text(std::uint32_t tag);

using Sha1 = std::array<std::uint8_t, 20>;
std::string hex(const Sha1& digest);

struct Header {
  std::uint32_t codecs[4] = {};
  std::uint64_t logical_bytes = 0;
  std::uint64_t map_offset = 0;
  std::uint64_t metadata_offset = 0;
  std::uint32_t hunk_bytes = 0;
  std::uint32_t unit_bytes = 0;
  Sha1 raw_sha1{};
  Sha1 sha1{};
  Sha1 parent_sha1{};
  std::uint32_t hunk_count = 0;

  bool compressed() const { return codecs[0] != 0; }
  bool has_parent() const;
};

// Reads the header from the file's first `size` bytes. A failure says why
// the file is no CHD version 5 this reader takes (another version, a
// needed parent, sizes that make no sense, more data or hunks than a CD
// has frames).
Outcome parse_header(const std::uint8_t* bytes, std::size_t size, Header& header);

enum class HunkKind : std::uint8_t {
  codec,   // compressed with header.codecs[codec]
  none,    // stored as it is
  self,    // a copy of hunk `offset`
  parent,  // unit `offset` of the parent
  zeros,   // no data: all zero (uncompressed map, entry 0)
};

struct HunkEntry {
  HunkKind kind = HunkKind::zeros;
  std::uint8_t codec = 0;  // codec kind: index into header.codecs
  bool has_crc = false;
  std::uint16_t crc = 0;   // CRC-16 of the decompressed hunk
  std::uint32_t length = 0;  // bytes in the file
  std::uint64_t offset = 0;  // file offset; self: the hunk; parent: the unit
};

// The compressed map's head (16 bytes at the map offset).
struct MapHead {
  std::uint32_t compressed_bytes = 0;
  std::uint64_t first_offset = 0;
  std::uint16_t crc = 0;
  std::uint8_t length_bits = 0, self_bits = 0, parent_bits = 0;
};
MapHead read_map_head(const std::uint8_t* bytes);

// Decodes the compressed map (the bit stream after its head) into one
// entry per hunk. A failure gives the reason (a broken code, a stream cut
// short, a CRC that does not match).
Outcome decode_compressed_map(const Header& header, const MapHead& head, const std::uint8_t* bits, std::size_t size,
                              std::vector<HunkEntry>& entries);

// Decodes the uncompressed map (header.hunk_count u32 entries).
Outcome decode_uncompressed_map(const Header& header, const std::uint8_t* bytes, std::size_t size,
                                std::vector<HunkEntry>& entries);

// Checks every entry against the file: data inside the file and of a
// sensible length, self references to earlier hunks only. A failure names
// the first broken hunk. Then points every self reference straight at the
// hunk that holds its data (a reference to a reference is followed once,
// here), so that no read walks a chain.
Outcome check_map(const Header& header, std::vector<HunkEntry>& entries, std::uint64_t file_bytes);

// CRC-16 as the map and the hunks use it (polynomial 0x1021, start 0xFFFF).
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0xFFFF);

struct MetadataHead {
  std::uint32_t tag = 0;
  std::uint8_t flags = 0;
  std::uint32_t length = 0;
  std::uint64_t next = 0;
};
MetadataHead read_metadata_head(const std::uint8_t* bytes);

enum class TrackType { mode1, mode1_raw, mode2, mode2_form1, mode2_form2, mode2_form_mix, mode2_raw, audio };

struct Track {
  int number = 0;
  TrackType type = TrackType::audio;
  std::string type_name;      // as the metadata spells it
  std::uint32_t frames = 0;   // frames stored in the image, a stored pregap included
  std::uint32_t pregap = 0;
  bool pregap_stored = false;  // PGTYPE begins with 'V': the pregap's frames are in the data
  std::uint32_t postgap = 0;
  std::uint64_t first_frame = 0;  // where the track's frames begin in the image (tracks padded to 4 frames)
};

// Bytes of a track type's sector data at the start of each frame: 2,352
// for the raw forms and audio, 2,048 for the cooked ones, 2,336 and 2,324
// for the Mode 2 forms without sync and header.
std::uint32_t track_data_bytes(TrackType type);
bool is_data_track(TrackType type);

// Parses one "CHT2" (or "CHTR") text into `track`.
Outcome parse_track_metadata(const std::string& text, Track& track);

// Orders parsed tracks by number, checks that they run 1, 2, ... and fit
// in the logical data, and sets their first frames.
Outcome lay_out_tracks(std::vector<Track>& tracks, std::uint64_t logical_bytes);

}  // namespace chd
