// The data track of a disc image, read as 2048-byte sectors of user data.
//
// Where the track lies comes from a cue sheet (its first data track), or,
// for an image given alone, from its bytes: the sector size and format are
// those under which sector 16 holds an ISO 9660 volume descriptor, found in
// this order:
//   2352  raw sectors: the sync pattern at the start of sector 16, user data
//         at 16 (mode byte 1) or 24 (mode byte 2, CD-ROM XA Form 1)
//   2448  the same followed by 96 bytes of subchannel
//   2336  Mode 2 sectors without sync and address: user data at 8
//   2048  user data only (an .iso)
// For raw sectors the mode byte of sector 16 also decides where the user
// data lies when a cue sheet says otherwise (rips of Mode 2 discs labelled
// MODE1/2352 are common).
//
// Raw sectors are read in runs through one buffer: at least 16 sectors, and
// as many as one read asks for, up to 64 (the largest entry takes six
// reads); the buffer holds at most 64 x 2448 bytes (153 KiB). The last run
// is kept: the archive walk reads an entry's 32-byte head and then the
// rest, which would otherwise read its first sector twice. A run never
// reaches past the track, nor, for a file's byte source, past the file's
// last sector.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "disc/iso9660.h"
#include "files/byte_source.h"

struct DataTrackLayout {
  std::string file;              // the file that holds the track
  std::uint64_t first_byte = 0;  // where the track's first sector (its INDEX 01) is stored in it
  std::size_t sector_size = 2048;  // 2048, 2336, 2352, 2448
  std::size_t data_offset = 0;     // where the 2048 bytes of user data lie in a stored sector
  std::uint32_t first_lba = 0;     // the disc's number of the track's first sector
  std::uint32_t sectors = 0;       // stored sectors of the track
  int track = 0;                   // its number in the cue sheet; 0 without one
  int mode = 0;                    // 1 or 2 for raw sectors, as sector 16 says; 0 otherwise
};

// Looks at a file that may be a disc image: `layout` filled in when some
// sector format puts a volume descriptor at sector 16; else a failure whose
// message is the reason ("no ISO 9660 volume descriptor at sector 16", or
// why the file cannot be read). The file stays open in `file`.
Outcome detect_image_layout(ByteSource& file, const std::string& path, DataTrackLayout& layout);

// A CHD image (chd/ reads them) begins with these eight bytes.
inline constexpr char chd_signature[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
inline bool has_chd_signature(const std::uint8_t first[8]) {
  return std::memcmp(first, chd_signature, sizeof chd_signature) == 0;
}

// True when the file at `path` begins with the CHD signature.
bool is_chd_file(const std::string& path);

// Reads the cue sheet at `cue_path` and places its first data track in
// `layout`. A failure: the cue's own errors ("game.cue:3: expected ..."), a
// file it names that cannot be opened ("game.cue:1: cannot open
// 'game.bin': ..."), no data track.
Outcome cue_image_layout(const std::string& cue_path, DataTrackLayout& layout);

// How many bytes a cue sheet may have; a larger file is no cue sheet.
inline constexpr std::size_t max_cue_bytes = 1 << 20;

class DiscReader : public SectorReader {
 public:
  // Takes over `file`, which holds the track as `layout` says.
  DiscReader(std::unique_ptr<ByteSource> file, const DataTrackLayout& layout);

  bool read_sector(std::uint32_t lba, std::uint8_t* into) override;
  std::uint32_t end_sector() const override { return layout_.first_lba + layout_.sectors; }

  // Reads `count` bytes of user data that begin `skip` bytes into sector
  // `lba` and run on through the sectors after it, reading ahead no further
  // than the sector before `stop` (0: the track's end). False (errno as
  // ByteSource::read) when a sector lies outside the track or cannot be read.
  bool read_user_data(std::uint32_t lba, std::size_t skip, std::uint8_t* into, std::size_t count,
                      std::uint32_t stop = 0);

  const DataTrackLayout& layout() const { return layout_; }

 private:
  bool load_run(std::uint32_t index, std::uint32_t wanted, std::uint32_t stop_index);

  std::unique_ptr<ByteSource> file_;
  DataTrackLayout layout_;
  static constexpr std::uint32_t min_run_sectors = 16, max_run_sectors = 64;
  std::vector<std::uint8_t> run_;  // stored sectors [run_first_, run_first_ + run_count_) of the track
  std::uint32_t run_first_ = 0, run_count_ = 0;
};

// The bytes of one file of the disc: `size` bytes of user data from sector
// `lba`, never past them.
std::unique_ptr<ByteSource> open_extent_source(std::shared_ptr<DiscReader> disc, std::uint32_t lba, std::uint32_t size);
