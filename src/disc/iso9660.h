// ISO 9660 as far as finding one file takes: the primary volume descriptor
// and the directories, walked from the root.
//
// Volume descriptors stand at sectors 16, 17, ... of the data track, 2048
// bytes of user data each, until one of type 255:
//   0      type (1: primary, 255: terminator)
//   1..5   "CD001"
//   6      version 1
//   128    logical block size, 16 bits (both byte orders; the first is little-endian)
//   156    the root's directory record (34 bytes)
//
// A directory is an extent of sectors holding directory records, which
// never cross a sector's end (a zero length byte ends a sector's records):
//   0      record length (at least 34)
//   1      extended attribute record length, in blocks, before the file's data
//   2..5   extent: the first sector (little-endian; 6..9 big-endian)
//   10..13 data length in bytes (little-endian; 14..17 big-endian)
//   25     flags: 0x02 a directory, 0x04 an associated file, 0x80 more extents follow
//   26, 27 interleaving: file unit size and gap (0 for contiguous files)
//   32     length of the file identifier
//   33..   the identifier: "NAME.EXT;1"; the byte 0 and 1 stand for the
//          directory itself and its parent
// Sector numbers are those of the disc (sector 0 is the data track's first
// sector for a disc whose data is track 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"

// A logical block: one sector's 2048 bytes of user data.
inline constexpr std::size_t iso_block_size = 2048;

// The sectors that `bytes` bytes of a file take, the last one perhaps in part.
constexpr std::uint64_t sectors_for(std::uint64_t bytes) { return (bytes + iso_block_size - 1) / iso_block_size; }

// The user data of a data track, 2048 bytes a sector.
class SectorReader {
 public:
  virtual ~SectorReader() = default;
  // Reads sector `lba`'s 2048 bytes of user data. False when it cannot be
  // read; errno then tells why (0: the sector lies past the end).
  virtual bool read_sector(std::uint32_t lba, std::uint8_t* into) = 0;
  // One past the last sector that can be read.
  virtual std::uint32_t end_sector() const = 0;
};

struct IsoEntry {
  std::string path;          // from the root, "DATA/MJ.BND": names without their ";1" version
  std::uint32_t sector = 0;  // the first sector of the file's data (after any extended attributes)
  std::uint32_t size = 0;    // bytes
  bool directory = false;
  bool interleaved = false;  // stored interleaved or in several extents: not one run of sectors
  std::uint32_t record_sector = 0;  // where its directory record lies: the sector,
  std::uint32_t record_byte = 0;    // and the record's first byte in it
};

struct IsoSearch {
  std::vector<IsoEntry> matches;        // every file found, in the order of the walk (root first)
  std::vector<std::string> root_names;  // the root's entries, folders ending in '/'
  // Which sectors of the disc begin a file's or a folder's extent (its
  // extended attributes included), of every record met: a bit a sector, so
  // that what a walk keeps stays small whatever the tree holds.
  std::vector<bool> extent_starts;

  // The first sector after `sector`, and before `end`, that begins an extent; `end` when none does.
  std::uint32_t next_extent(std::uint32_t sector, std::uint32_t end) const;
};

// A name as matched: without its version (";1") and a trailing '.', its
// ASCII letters in lower case (names compare without case).
std::string iso_match_name(const std::string& recorded);

// True when sector `lba` holds a volume descriptor ("CD001", version 1) in
// its first bytes.
bool is_volume_descriptor(const std::uint8_t* sector);

// Finds the file. With `inside_path` empty, every file named `name` in any
// folder (compared as iso_match_name does); else the one file at
// `inside_path` ('/' or '\' between folders; each part compared the same way).
// `volume_start` is the data track's first sector (the descriptors are at
// volume_start + 16). A failure's message is one phrase: no primary volume
// descriptor, a directory that points outside the image, a directory loop,
// a broken directory record, a path that names a folder. A search that
// finds nothing goes well, with no matches.
Outcome search_iso(SectorReader& disc, std::uint32_t volume_start, const std::string& name,
                   const std::string& inside_path, IsoSearch& found);

// Every directory record, in the primary tree and in each Joliet tree (a
// supplementary volume descriptor, type 2, whose escape sequence at byte 88
// is "%/@", "%/C" or "%/E", with names in UCS-2, big-endian), whose data
// begins at `sector`: the views of one file under its names, or other files
// that share its sectors. `found.extent_starts` marks every extent of every tree.
Outcome search_extent(SectorReader& disc, std::uint32_t volume_start, std::uint32_t sector, IsoSearch& found);

// Finds the files at `inside_path` by their whole path: a search by the
// path's last name as above (every folder walked, every extent met), whose
// matches are then those whose path is `inside_path` with '\' read as '/'
// and any leading '/' dropped, the two compared as iso_match_name compares
// a name. So only the last name may carry a version or a trailing '.', and
// an empty part, a trailing '/' or a folder's path finds nothing, where
// search_iso's walk along a path compares each part by itself.
Outcome search_iso_by_whole_path(SectorReader& disc, std::uint32_t volume_start, const std::string& inside_path,
                                 IsoSearch& found);
