// CHD images for the tests: made by Debian's chdman from BIN/CUE images
// (the real thing), and, for what chdman cannot or will not write (the
// zstd codecs its Debian build lacks, damage of every kind), by a small
// writer of version 5 files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/disc_image.h"
#include "support/fixtures.h"

namespace chdfix {

using fixture::Bytes;
namespace fs = std::filesystem;

bool have_chdman();

// chdman createcd -i CUE -o CHD [-c CODECS] [-op PARENT]; false with its
// output in `log`. `codecs` empty: chdman's default.
bool createcd(const fs::path& cue, const fs::path& chd, const std::string& codecs, std::string* log,
              const fs::path& parent = {});
// chdman info -i CHD: its output, empty on failure.
std::string info(const fs::path& chd);
// chdman extractcd back to one .bin with its .cue.
bool extractcd(const fs::path& chd, const fs::path& cue, const fs::path& bin, std::string* log);

// The shapes of disc the tests make, each holding the sample archive in
// an ISO 9660 volume, with a file before it so that the data track has
// well over 100 sectors.
enum class Disc {
  mode2_raw,        // one MODE2/2352 track (CD-ROM XA Form 1), as PlayStation discs are
  mode1_raw,        // one MODE1/2352 track: every sector's parity left to the reader to rebuild
  mode1_cooked,     // one MODE1/2048 track (the .iso itself)
  mode2_and_audio,  // MODE2/2352 data, then two audio tracks with pregaps, in one .bin
};
const char* disc_name(Disc d);

// Writes `dir`/NAME.cue (and its .bin or .iso); returns the .cue's path.
// The ISO volume is made once and kept in `dir`/volume.iso.
fs::path make_disc(const fs::path& dir, Disc d);

// --- A version 5 writer ------------------------------------------------------------

constexpr std::uint32_t tag(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

struct WriterHunk {
  enum class How { stored, compressed, self };
  How how = How::stored;
  int codec = 0;            // compressed: slot in the header's codecs
  Bytes payload;            // compressed: the bytes in the file
  std::uint32_t copy_of = 0;  // self: the earlier hunk it repeats
  bool wrong_crc = false;  // damage on purpose: the map records another CRC
};

struct WriterImage {
  std::uint32_t codecs[4] = {};
  std::uint32_t hunk_bytes = 8 * 2448;
  std::uint32_t unit_bytes = 2448;
  Bytes data;                        // the logical data, whole hunks
  std::vector<WriterHunk> hunks;     // one per hunk of `data`
  std::vector<std::string> tracks;   // CHT2 texts, in order
  std::uint8_t parent_sha1[20] = {};
  std::uint64_t first_offset_override = 0;  // damage: the map places the hunks' bytes here (0: where they are)
};

// The file, with a compressed map (a code of 4 bits for every kind), the
// tracks' metadata and both SHA-1s.
Bytes write_chd(const WriterImage& image);

// A header and nothing behind it but, for a compressed map (`codec` not 0,
// in slot 0), the map's 16-byte head claiming `map_bytes`: `logical_bytes`
// in hunks of `hunk_bytes` (units of a frame, or of the whole hunk when it
// is smaller), the map right after the header. What a hostile file needs
// to make a reader allocate for a map it does not hold.
Bytes bare_image(std::uint32_t codec, std::uint64_t logical_bytes, std::uint32_t hunk_bytes,
                 std::uint32_t map_bytes = 0);

// The frames (2,448 bytes each) of a disc's tracks as a CHD holds them,
// and the CHT2 texts for them: `tracks` as (type, frames) pairs with the
// frames' sector data (2,352 or 2,048 bytes a frame, padded).
struct TrackData {
  std::string type;   // MODE2_RAW, AUDIO, ...
  Bytes sectors;      // the track's sector data, frame after frame
  std::size_t sector_bytes = 2352;
};
void lay_out(WriterImage& image, const std::vector<TrackData>& tracks);

// Every hunk of `image.data` compressed with `codec` ("cdzs", "cdzl",
// "zlib", "zstd") into slot 0, or stored where that does not shrink it;
// hunks equal to an earlier one become self references.
void compress_all(WriterImage& image, std::uint32_t codec);

// The compressed forms the writer makes.
Bytes deflate_raw(const Bytes& data);
Bytes zstd_frame(const Bytes& data);
Bytes cd_hunk(std::uint32_t codec, const Bytes& hunk);  // cdzl or cdzs, no frames flagged

}  // namespace chdfix
