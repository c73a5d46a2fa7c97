// A CHD version 5 file opened for reading: its header, hunk map and CD
// tracks checked at opening, its hunks decompressed and checked against
// the CRC-16 that the map records for them. The formats are drawn in
// chd_format.h and chd_codecs.h.
//
// Memory: the map (24 bytes a hunk, at most 450,000 hunks) and whatever
// hunks the caller keeps; the image is never held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/byte_source.h"
#include "chd/chd_codecs.h"
#include "chd/chd_format.h"

namespace chd {

class Image {
 public:
  // Opens the CHD at `path` into `image`. A failure (a sentence without the
  // path, `image` null) when it cannot be opened or is no CD image this
  // reader takes: another version, a delta image, a map or metadata that
  // break the format or point outside the file.
  static Outcome open(const std::string& path, std::unique_ptr<Image>& image);
  // The same over bytes already open (the tests and the fuzz targets).
  static Outcome open(std::unique_ptr<ByteSource> file, std::unique_ptr<Image>& image);

  const Header& header() const { return header_; }
  const std::vector<HunkEntry>& map() const { return map_; }
  const std::vector<Track>& tracks() const { return tracks_; }
  std::uint64_t file_bytes() const { return file_bytes_; }

  // The first data track, or null when the image has none.
  const Track* data_track() const;

  // Decompresses hunk `index` into `out` (hunk_bytes) with `decoder`,
  // from the hunk its self reference names, and checks it against the map's CRC.
  // Safe to call from several threads, each with its own decoder. A failure
  // says "hunk N: what was wrong".
  Outcome read_hunk(std::uint32_t index, std::uint8_t* out, HunkDecoder& decoder);

  // Whether this build has the codecs of hunks first..last (through their
  // self references); a failure names the first hunk whose codec it lacks.
  Outcome check_codecs(std::uint32_t first, std::uint32_t last) const;

  // Reads every hunk and checks the data's SHA-1 and the SHA-1 over data
  // and metadata against the header (chdman records none for images
  // without codecs). A failure names the first thing that does not hold.
  Outcome verify();

  // Reads every hunk in order and checks the data's SHA-1 against the
  // header's; ok, reading nothing, when the header records none. For an
  // image without codecs the one check there is: its map holds no CRC.
  Outcome check_data_sha1();

 private:
  Image() = default;
  Outcome load(std::unique_ptr<ByteSource> file);
  Outcome load_map();
  Outcome load_metadata();
  bool read_file(std::uint64_t offset, std::uint8_t* into, std::size_t count);
  // The SHA-1 of the logical data, every hunk read (a failure: the first
  // that does not read).
  Outcome data_sha1(Sha1& digest);
  // The hunk that holds hunk `index`'s data: itself, or the one its self
  // reference points at (the map's references are resolved at opening).
  std::uint32_t data_hunk(std::uint32_t index) const;

  std::unique_ptr<ByteSource> file_;
  std::mutex file_lock_;
  std::uint64_t file_bytes_ = 0;
  Header header_;
  std::vector<HunkEntry> map_;
  std::vector<Track> tracks_;
  struct Checksummed {  // a metadata entry that the overall SHA-1 covers
    std::uint32_t tag;
    Sha1 sha1;
  };
  std::vector<Checksummed> checksummed_;
};

}  // namespace chd
