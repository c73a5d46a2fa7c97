// A CHD disc image as the disc reader sees it: the image's frames (2,448
// bytes each, decompressed on demand through a small hunk cache) as one
// byte source, and where its data track lies in them.
//
// A CD image's frames are its tracks one after the other, each padded to a
// multiple of four frames; every frame holds the track type's sector data
// at its start (2,352 bytes raw; 2,048 for MODE1 and MODE2_FORM1; 2,336 for
// MODE2) and 96 bytes of subcode at 2,352. The data track's sectors are
// numbered as on the disc: track 1's first sector after its pregap is
// sector 0, and the gaps a cue sheet would give (pregaps the image does not
// store, postgaps) count as they do there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/report.h"
#include "disc/disc_reader.h"
#include "files/byte_source.h"

struct ChdData {
  std::unique_ptr<ByteSource> frames;  // the image's decompressed frames
  DataTrackLayout layout;              // its data track within them
  // Names the sectors that will be read, those of a file in the data track
  // (`size` bytes from sector `lba`): decompression runs ahead within them
  // only, and damage beside them is no concern of any read. A failure when
  // this build lacks the codecs of their hunks, saying why.
  std::function<Outcome(std::uint32_t lba, std::uint32_t size)> watch_extent;
  // Makes sure that the sectors named by watch_extent are sound: every hunk
  // under them that no read has found sound yet is decompressed and
  // checked, on all threads. Every read checks the hunks it decompresses,
  // so after reads that covered them all this costs nothing. An image
  // without codecs, whose map holds no CRC, has the header's SHA-1 of its
  // whole data checked instead (every hunk read once more, in order), when
  // the header records one. A failure gives the lowest broken hunk's
  // reason, or the two SHA-1s.
  std::function<Outcome()> check_extent;
  // Both functions only while `frames` (or the reader it went to) lives.
  // How the last failed read of `frames` failed, for messages; ok while
  // none has.
  std::function<Outcome()> last_read;
};

// Opens the CHD at `path` into `data` with `jobs` threads for decompression
// (0: as many as the processors). A failure (a phrase without the path)
// when it is no CHD image this reader takes or has no data track.
Outcome open_chd_data(const std::string& path, int jobs, ChdData& data);
