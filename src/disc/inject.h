// Putting an archive into a disc image in place of its MJ.BND.
//
// The archive's bytes go into the sectors of the old file's extent, and on
// into the free sectors after it, up to the next file or folder of the ISO
// 9660 tree or the end of the data track; an archive that needs more is
// refused before anything is written, unless relocation is asked for
// (below). In a raw image (2352 or 2448 bytes a
// sector, or 2336 without sync and address) each rewritten sector keeps its
// mode and, for Mode 2, its XA subheader (file, channel, submode, coding),
// with the end-of-record and end-of-file bits moved to the new last sector;
// sectors past the old extent take the old last sector's subheader. Each is
// built anew as Mode 1 or Mode 2 Form 1, EDC and ECC included; 2448-byte
// sectors keep their subchannel bytes. An .iso (2048 bytes a sector) takes
// the archive as plain data. When the size changes, every directory record
// of the file (the primary tree's, and a Joliet tree's of the same path)
// gets the new size in both byte orders, and each sector holding one a new
// EDC and ECC; another file whose record points at the same sectors would
// change with it, and is refused. The rest of the image stays byte for byte
// as it was.
//
// The new image is written in one pass, the old image's bytes with the
// rewritten sectors in their places (a sector rebuilt as it was stays one
// of the old bytes), to a temporary file beside the output,
// which takes the output's name only once complete: a failure (a full disk)
// leaves any file of that name as it was, and with in_place the old image.
// The temporary file is created exclusively under a fresh name (host,
// process and a count in it), never through a link nor over anything that
// stands there. A file to be replaced that the user may not write is
// refused; the new one takes its mode, and its owner and group where the
// user may set them.
// With a cue sheet, the new one is written too, its FILE line for the data
// track naming the new data file; other FILE lines name the old files. In
// place, or with a patch, a cue sheet is written only when tracks move: in
// place the image's own, with a patch patched.cue beside it.
// Relocated, the archive goes instead into new sectors after the data
// track's last stored one, put into the data file before whatever follows
// the track there: each a sector of its own address (Mode 1, or Mode 2
// Form 1 with the subheader of the file's sector of that index, the old
// last one's past them, end flags on the new last), EDC and ECC written;
// in a 2448-byte image with a subchannel of its own: P zero, Q in mode 1
// (control and ADR as the track's last sector's Q has them, else 0x41;
// the track number, index 01, the time from the track's index 01, the
// absolute address, the CRC), R to W zero, in the form (interleaved, or
// packed channel by channel) whose Q has a good CRC in the track's last
// sector, else interleaved as on the disc. Every record of the file takes
// the new extent and size (and no extended attributes), every primary and
// supplementary volume descriptor the new volume space size (the new
// extent's end); path tables list folders only and stay; the old extent
// stays as it was. Tracks stored behind the data track in its file move
// back by the added sectors: the new cue sheet's INDEX times for them are
// later by as many frames, and every other byte of it stays (a POSTGAP or
// a next track's pregap then lies after the new sectors). The sector
// header's last address, 99:59:74, bounds the growth; a CHD cannot grow.
// With a patch, the same pass is told instead to a VCDIFF patch of the
// data file (patch/vcdiff.h): the runs of old bytes as copies, the rebuilt
// sectors as new bytes, so that the patch gives exactly the file the image
// would have been, and costs the sectors that changed; nothing else is
// written, and the report has the data file's size and checksums.
// CHD images are refused: they are read-only here. The archive, the image
// and the cue sheet must be plain files (files/input_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "patch/checksums.h"

struct InjectRequest {
  std::string archive;      // the new MJ.BND
  std::string image;        // .cue, .bin/.img, .iso
  std::string output;       // the new image (a .cue for a .cue); empty with in_place
  bool in_place = false;
  // Instead of a new image: a VCDIFF patch (patch/vcdiff.h) that turns the
  // image's data file into the one `output` would be; no image is written.
  std::string patch;
  bool checksum = true;     // the patch's windows carry their Adler-32
  // An archive that needs more sectors than lie before the next file goes
  // after the data track's last sector instead (see above).
  bool relocate = false;
  bool force = false;       // replace an existing output
  std::string inside_path;  // the file in the image; empty: its one MJ.BND
  // When the archive needs more room than the image has: what grew, in a
  // few words, from the file as the image holds it and the new archive
  // (the caller knows the archive's layout). Empty: nothing to tell.
  std::function<std::string(const std::vector<std::uint8_t>& was, const std::vector<std::uint8_t>& now)> growth;
  // Why the new archive's bytes are no archive, in a few words; empty when
  // they may be one (the caller knows the archive's layout). Unset: any
  // bytes are taken.
  std::function<std::string(const std::vector<std::uint8_t>& archive)> check;
  // The most bytes an archive can hold, and how that comes about, for the
  // message of a larger file; a larger one is not read further. By default
  // the most that a directory record can give a file.
  std::uint64_t largest_archive = 0xFFFFFFFFu;
  std::string largest_archive_is = "the largest size a directory record holds";
};

struct InjectReport {
  std::string file_path;          // the file in the image, "DATA/MJ.BND"
  std::uint32_t first_sector = 0;   // where the archive now begins
  bool relocated = false;
  std::uint32_t old_first_sector = 0;  // relocated: where it began
  std::uint32_t added_sectors = 0;     // relocated: the sectors the image grew by
  std::uint64_t disc_sectors = 0;      // relocated: the disc's sectors now, gaps included
  std::uint32_t old_size = 0, new_size = 0;
  std::uint32_t room_sectors = 0;  // sectors the archive may take
  std::uint32_t written_sectors = 0;
  std::string data_file;           // the image file written
  std::string cue_file;            // the cue sheet written, if any
  std::string patch_file;          // the patch written, if one was asked for
  // With a patch: the file it applies to, its size and checksums.
  std::string source_file;
  std::uint64_t source_size = 0;
  PublishedChecksums source_sums;
  std::vector<std::string> notes;     // what else moved, for the user
  std::vector<std::string> warnings;  // what may go wrong on the console
};

// What a player calls the file a patch makes of `data_file`: "patched"
// and its extension ("patched.bin"); a new cue sheet beside a patch,
// patched.cue, names it.
std::string patched_file_name(const std::string& data_file);

// A failure has one line and leaves nothing written (a temporary file is removed).
Outcome inject_archive(const InjectRequest& request, InjectReport& report);
