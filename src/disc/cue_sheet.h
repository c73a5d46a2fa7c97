// Cue sheets: the text file beside a raw disc image that says which files
// hold the disc's tracks and where each track begins.
//
//   REM a comment
//   FILE "Game (Track 1).bin" BINARY      a file; BINARY and MOTOROLA hold raw
//     TRACK 01 MODE2/2352                 sectors, WAVE/AIFF/MP3/FLAC/OGG audio
//       INDEX 01 00:00:00                 where the track's data begins, as
//   FILE "Game (Track 2).bin" BINARY      minutes:seconds:frames (75 frames a
//     TRACK 02 AUDIO                      second, one frame a sector) from the
//       PREGAP 00:02:00                   start of its FILE
//       INDEX 00 00:00:00
//       INDEX 01 00:02:00
//
// Keywords are matched without case. A name is one word or a string in
// double quotes. INDEX 00 marks a pregap stored in the file, PREGAP (and
// POSTGAP) one that is not. CATALOG, CDTEXTFILE, FLAGS, ISRC, PERFORMER,
// SONGWRITER and TITLE lines are read and not used.
//
// Track modes and their sector sizes: AUDIO 2352, CDG 2448, MODE1/2048,
// MODE1/2352, MODE2/2336, MODE2/2352, CDI/2336, CDI/2352; also taken, as
// some rippers write them: MODE1/2448 and MODE2/2448 (raw sectors with 96
// bytes of subchannel) and MODE2/2048 (Form 1 user data only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/report.h"

enum class CueFileType { binary, motorola, audio_file };
enum class TrackMode { audio, mode1, mode2 };

// A word for a track's mode and sector size.
struct TrackModeWord {
  const char* word;
  TrackMode mode;
  std::size_t sector_size;
};
// The words that CD images' own track metadata (a CHD's, chd/chd_format.cpp)
// also uses, meaning the same: one table for both readers. The rest stay
// apart on purpose: a cue sheet takes words no such metadata has (AUDIO's
// CDG, CDI/2352, the 2448-byte forms), while the metadata has words of its
// own ("MODE1_RAW", "MODE2_FORM_MIX") that tell apart what a cue sheet's
// mode and sector size do not, and is matched exactly where a cue sheet is
// matched without case.
inline constexpr TrackModeWord shared_track_mode_words[] = {
    {"MODE1/2048", TrackMode::mode1, 2048}, {"MODE1/2352", TrackMode::mode1, 2352},
    {"MODE2/2048", TrackMode::mode2, 2048}, {"MODE2/2336", TrackMode::mode2, 2336},
    {"MODE2/2352", TrackMode::mode2, 2352},
};

struct CueFile {
  std::string name;  // as written, relative to the cue sheet's folder unless absolute
  CueFileType type = CueFileType::binary;
  int line = 0;
  std::size_t name_at = 0, name_bytes = 0;  // where the name stands in the cue's text, its quotes included
};

struct CueIndex {
  int number = 0;
  std::uint32_t frame = 0;  // from the start of the track's file
  int line = 0;
  std::size_t time_at = 0, time_bytes = 0;  // where its mm:ss:ff stands in the cue's text
};

struct CueTrack {
  int number = 0;
  TrackMode mode = TrackMode::audio;
  std::size_t sector_size = 2352;
  std::size_t file = 0;  // index into CueSheet::files
  std::uint32_t pregap = 0, postgap = 0;  // frames not stored in the file
  std::vector<CueIndex> indexes;  // increasing numbers and frames; INDEX 01 always present
  int line = 0;
  bool data() const { return mode != TrackMode::audio; }
  // The frame of INDEX 01, and of the first index (00 when given).
  std::uint32_t start_frame() const;
  std::uint32_t first_frame() const { return indexes.front().frame; }
};

struct CueSheet {
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;  // in disc order, numbers increasing
};

// Parses the text of a cue sheet into `sheet`. A failure's message is one
// line, "<cue_name>:<line>: expected ...".
Outcome parse_cue_sheet(std::string_view text, const std::string& cue_name, CueSheet& sheet);

// "MODE2/2352", "AUDIO", ... for messages.
std::string track_mode_text(const CueTrack& track);
