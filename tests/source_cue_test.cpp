// Cue sheets: what the parser takes from each line, every line it refuses
// with its message, and where the data track lands once the files are
// measured (pregaps, several files, sector sizes).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/text.h"
#include "disc/cue_sheet.h"
#include "disc/disc_reader.h"
#include "support/disc_image.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// One sheet mixes a byte order mark, CRLF and LF line ends, upper and lower case commands, and
// quoted and bare names. REM, PERFORMER and ISRC lines raise no error but still count as lines.
TEST(CueSheet, ReadsFilesTracksIndexesAndGaps) {
  // The escape \xBF ends here only because R is no hex digit. A first word starting with A to F
  // would be read as part of it.
  const std::string text =
      "\xEF\xBB\xBFREM GENRE Game\r\n"
      "PERFORMER \"Someone\"\r\n"
      "FILE \"Game (Track 1).bin\" BINARY\r\n"
      "  TRACK 01 MODE2/2352\r\n"
      "    INDEX 01 00:00:00\r\n"
      "  track 02 audio\r\n"
      "    PREGAP 00:02:00\r\n"
      "    INDEX 00 10:00:00\r\n"
      "    INDEX 01 10:02:00\r\n"
      "    INDEX 02 10:30:74\r\n"
      "    POSTGAP 00:00:10\r\n"
      "FILE track3.wav WAVE\r\n"
      "  TRACK 03 AUDIO\r\n"
      "    ISRC ABCDE1234567\r\n"
      "    INDEX 01 00:00:00\r\n"
      "FILE 'odd' MOTOROLA\n"
      "  TRACK 04 MODE1/2048\n"
      "    INDEX 01 00:00:00\n";
  CueSheet sheet;
  // An empty string from why() means success. This check and the size checks are ASSERTs, since
  // the lines below index into files and tracks.
  ASSERT_EQ(disc::why(parse_cue_sheet(text, "game.cue", sheet)), "");
  ASSERT_EQ(sheet.files.size(), 3u);
  EXPECT_EQ(sheet.files[0].name, "Game (Track 1).bin");
  EXPECT_EQ(sheet.files[0].type, CueFileType::binary);
  EXPECT_EQ(sheet.files[0].line, 3);
  EXPECT_EQ(sheet.files[1].type, CueFileType::audio_file);
  EXPECT_EQ(sheet.files[2].name, "'odd'");  // only double quotes group words
  EXPECT_EQ(sheet.files[2].type, CueFileType::motorola);
  // Where each name stands in the text (byte order mark included), quotes and all.
  for (const auto& [file, written] : {std::pair<std::size_t, const char*>{0, "\"Game (Track 1).bin\""}, {1, "track3.wav"}, {2, "'odd'"}})
    EXPECT_EQ(text.substr(sheet.files[file].name_at, sheet.files[file].name_bytes), written);
  ASSERT_EQ(sheet.tracks.size(), 4u);
  const CueTrack& t1 = sheet.tracks[0];
  EXPECT_EQ(t1.number, 1);
  EXPECT_EQ(t1.mode, TrackMode::mode2);
  EXPECT_EQ(t1.sector_size, 2352u);
  // The value is a position in sheet.files, counted from 0, of the FILE line that the track stands
  // under. Tracks 1 and 2 share file 0, track 3 has file 1.
  EXPECT_EQ(t1.file, 0u);
  const CueTrack& t2 = sheet.tracks[1];
  EXPECT_EQ(t2.mode, TrackMode::audio);
  EXPECT_EQ(t2.file, 0u);
  // Times are kept as frames, 75 to the second: PREGAP 00:02:00 is 2 * 75 = 150 and POSTGAP
  // 00:00:10 is 10.
  EXPECT_EQ(t2.pregap, 150u);
  EXPECT_EQ(t2.postgap, 10u);
  ASSERT_EQ(t2.indexes.size(), 3u);
  // first_frame() is the track's first index, here INDEX 00 at frame 45,000. start_frame() is
  // INDEX 01, 150 frames later. Both count from the start of the file, so the PREGAP, which no
  // file stores, adds nothing to them.
  EXPECT_EQ(t2.first_frame(), 10u * 60 * 75);
  EXPECT_EQ(t2.start_frame(), 10u * 60 * 75 + 150);
  // 10:30:74 is 630 seconds and 74 frames: 630 * 75 + 74 = 47,324. Frame 74 is the last in a
  // second.
  EXPECT_EQ(t2.indexes[2].frame, (10u * 60 + 30) * 75 + 74);
  EXPECT_EQ(t2.indexes[2].line, 10);
  EXPECT_EQ(sheet.tracks[2].file, 1u);
  EXPECT_EQ(sheet.tracks[3].mode, TrackMode::mode1);
  EXPECT_EQ(sheet.tracks[3].sector_size, 2048u);
  EXPECT_EQ(track_mode_text(sheet.tracks[3]), "MODE1/2048");
}

// Each mode word, in any case, gives its mode and sector size; the word
// written back for them is the first that names them.
TEST(CueSheet, ModeWordsGiveModeAndSectorSize) {
  struct Case {
    const char* word;
    TrackMode mode;
    std::size_t sector_size;
    // Differs from `word` by more than case for CDI: CDI/2336 and MODE2/2336 give the same mode
    // and size, so MODE2/2336 is written back for both.
    const char* written;
  };
  const Case cases[] = {
      {"AUDIO", TrackMode::audio, 2352, "AUDIO"},           {"cdg", TrackMode::audio, 2448, "CDG"},
      {"Mode1/2048", TrackMode::mode1, 2048, "MODE1/2048"}, {"MODE1/2352", TrackMode::mode1, 2352, "MODE1/2352"},
      {"MODE1/2448", TrackMode::mode1, 2448, "MODE1/2448"}, {"mode2/2048", TrackMode::mode2, 2048, "MODE2/2048"},
      {"MODE2/2336", TrackMode::mode2, 2336, "MODE2/2336"}, {"MODE2/2352", TrackMode::mode2, 2352, "MODE2/2352"},
      {"MODE2/2448", TrackMode::mode2, 2448, "MODE2/2448"}, {"CDI/2336", TrackMode::mode2, 2336, "MODE2/2336"},
      {"cdi/2352", TrackMode::mode2, 2352, "MODE2/2352"},
  };
  for (const Case& c : cases) {
    CueSheet sheet;
    // The smallest sheet that parses: without INDEX 01 the track would be refused at the end of
    // the text.
    const std::string text = std::string("FILE a.bin BINARY\nTRACK 01 ") + c.word + "\nINDEX 01 00:00:00\n";
    ASSERT_EQ(disc::why(parse_cue_sheet(text, "x.cue", sheet)), "") << c.word;
    EXPECT_EQ(sheet.tracks[0].mode, c.mode) << c.word;
    EXPECT_EQ(sheet.tracks[0].sector_size, c.sector_size) << c.word;
    EXPECT_EQ(track_mode_text(sheet.tracks[0]), c.written) << c.word;
  }
  CueSheet sheet;
  EXPECT_EQ(disc::why(parse_cue_sheet("FILE a.bin BINARY\nTRACK 01 MODE2_RAW\n", "x.cue", sheet)),
            "x.cue:2: expected a track mode (AUDIO, MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352, ...), not "
            "'MODE2_RAW'");
}

TEST(CueSheet, EveryBrokenLineIsNamedWithWhatWasExpected) {
  const std::string file = "FILE \"a.bin\" BINARY\n";
  const std::string track = file + "TRACK 01 MODE2/2352\n";
  struct Case {
    // A std::string, because one text holds a NUL byte. That case passes its length, 34: 18 bytes
    // for the FILE line, 14 for TRACK 01 AUDIO, the NUL and the line feed. Without the length the
    // text would end at the NUL.
    std::string text, error;
  };
  // A missing INDEX 01 shows only when the track ends, so it is reported on the next TRACK line or
  // the last line, with the track's own line in brackets. A second track in the same file must
  // start later than the first: 00:00:00 twice is refused. The escape byte in the last case comes
  // out as '?'.
  const Case cases[] = {
      {"", "x.cue:1: expected a TRACK line; the cue sheet has none"},
      {"REM only\n", "x.cue:1: expected a TRACK line; the cue sheet has none"},
      {"TRACK 01 MODE1/2352\n", "x.cue:1: expected a FILE line before the first TRACK"},
      {"INDEX 01 00:00:00\n", "x.cue:1: expected a TRACK line before INDEX"},
      {"FILE \"a.bin BINARY\n", "x.cue:1: expected a closing '\"'"},
      {"FILE a.bin\n", "x.cue:1: expected FILE \"name\" TYPE"},
      {"FILE a.bin BINARY extra\n", "x.cue:1: expected the end of the line after FILE \"name\" TYPE, not 'extra'"},
      {"FILE a.bin ZIP\n", "x.cue:1: expected a file type (BINARY, MOTOROLA, WAVE, AIFF, MP3), not 'ZIP'"},
      {file + "TRACK 01 MODE3/2352\n",
       "x.cue:2: expected a track mode (AUDIO, MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352, ...), not 'MODE3/2352'"},
      {file + "TRACK 1a AUDIO\n", "x.cue:2: expected a track number from 01 to 99, not '1a'"},
      {file + "TRACK 00 AUDIO\n", "x.cue:2: expected a track number from 01 to 99, not '00'"},
      {track + "INDEX 01 00:00:00\nTRACK 01 AUDIO\n", "x.cue:4: expected a track number above 1, not '01'"},
      {track + "INDEX 01 00:60:00\n",
       "x.cue:3: expected a time mm:ss:ff (seconds below 60, frames below 75), not '00:60:00'"},
      {track + "INDEX 01 00:00:75\n",
       "x.cue:3: expected a time mm:ss:ff (seconds below 60, frames below 75), not '00:00:75'"},
      {track + "INDEX 01 0:0\n", "x.cue:3: expected a time mm:ss:ff (seconds below 60, frames below 75), not '0:0'"},
      {track + "INDEX 02 00:00:00\n", "x.cue:3: expected INDEX 00 or 01 as the track's first index, not '02'"},
      {track + "INDEX 00 00:00:00\nINDEX 02 00:02:00\n", "x.cue:4: expected INDEX 01, not '02'"},
      {track + "INDEX 00 00:05:00\nINDEX 01 00:02:00\n", "x.cue:4: expected a time no earlier than the index before"},
      {track + "INDEX 00 00:00:00\n", "x.cue:3: expected INDEX 01 for track 01 (line 2)"},
      {track + "TRACK 02 AUDIO\n", "x.cue:3: expected INDEX 01 for track 01 (line 2)"},
      {track + "INDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       "x.cue:5: expected a time after the start of track 1"},
      {track + "INDEX 01 00:00:00\nPREGAP 00:02:00\n", "x.cue:4: expected PREGAP before the track's INDEX lines"},
      {track + "INDEX 01 00:00:00\nFROB 1\n",
       "x.cue:4: expected a cue sheet command (FILE, TRACK, INDEX, PREGAP, REM, ...), not 'FROB'"},
      {"FILE a.wav WAVE\nTRACK 01 MODE1/2352\n", "x.cue:2: expected a BINARY file for data track 1, not an audio file"},
      {std::string("FILE a.bin BINARY\nTRACK 01 AUDIO\0\n", 34), "x.cue:2: expected a line of text, not a NUL byte"},
      {"\x1b[2J x\n", "x.cue:1: expected a cue sheet command (FILE, TRACK, INDEX, PREGAP, REM, ...), not '?[2J'"},
  };
  for (const Case& c : cases) {
    // A new sheet for each case, so that nothing left by a refused text reaches the next.
    CueSheet sheet;
    EXPECT_EQ(disc::why(parse_cue_sheet(c.text, "x.cue", sheet)), c.error) << c.text;
  }
}

// The data track's place: which file, from which byte, its first sector's
// number on the disc and how many sectors it has.
TEST(CueSheet, DataTrackPlacedByFileSizesIndexesAndGaps) {
  // The files are zero-filled, so the expected layouts can rest only on the sheet and the file
  // sizes, not on sector headers.
  fixture::TempDir dir;
  fixture::write_file(dir.path / "one.bin", Bytes(2352 * 1000, 0));
  fixture::write_file(dir.path / "audio.bin", Bytes(2352 * 300, 0));
  // The last 100 bytes make no whole sector: the layout must count 500.
  fixture::write_file(dir.path / "DATA.BIN", Bytes(2336 * 500 + 100, 0));
  fixture::write_file(dir.path / "cooked.iso", Bytes(2048 * 40, 0));
  struct Case {
    const char* what;
    std::string cue;
    std::string file;
    // The byte where INDEX 01 stands in the file. A pregap stored from 00:00:00 to 00:02:00 moves
    // it to 150 * 2352 and leaves 1000 - 150 = 850 sectors.
    std::uint64_t first_byte;
    // data_offset is where user data starts within a sector: 16 in Mode 1 (12 sync and 4 header
    // bytes), 24 in Mode 2 (8 subheader bytes more), 8 in 2336-byte sectors, which begin at the
    // subheader, and 0 in cooked ones.
    std::size_t sector_size, data_offset;
    // first_lba includes gaps that no file stores: 300 audio sectors and a PREGAP of 150 give 450;
    // frame 225, a POSTGAP of 10 and a PREGAP of 5 give 240. A pregap stored before track 1 is not
    // counted, so that track stays at 0.
    std::uint32_t first_lba, sectors;
    int track;
  };
  // A track ends at the next track's first index, not at its INDEX 01: with INDEX 00 at 00:08:00
  // the data track has 8 * 75 = 600 sectors, not 750.
  const Case cases[] = {
      {"one track", "FILE one.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "one.bin", 0, 2352, 24, 0, 1000, 1},
      {"a stored pregap before track 1",
       "FILE one.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n", "one.bin", 150 * 2352, 2352,
       16, 0, 850, 1},
      {"audio behind it in the same file",
       "FILE one.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:08:00\n"
       "INDEX 01 00:10:00\n",
       "one.bin", 0, 2352, 16, 0, 600, 1},
      {"behind an audio file and a PREGAP",
       "FILE audio.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE DATA.BIN BINARY\nTRACK 02 MODE2/2336\n"
       "PREGAP 00:02:00\nINDEX 01 00:00:00\n",
       "DATA.BIN", 0, 2336, 8, 450, 500, 2},
      {"behind audio tracks in the same file, a POSTGAP and a PREGAP",
       "FILE one.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n"
       "TRACK 03 MODE1/2352\nPREGAP 00:00:05\nINDEX 00 00:02:00\nINDEX 01 00:03:00\n",
       "one.bin", 225 * 2352, 2352, 16, 225 + 10 + 5, 775, 3},
      {"a name in other case, cooked sectors", "FILE COOKED.ISO BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n",
       "cooked.iso", 0, 2048, 0, 0, 40, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::write_file(dir.path / "t.cue", Bytes(c.cue.begin(), c.cue.end()));
    DataTrackLayout layout;
    ASSERT_EQ(disc::why(cue_image_layout((dir.path / "t.cue").string(), layout)), "");
#ifdef _WIN32
    // Windows finds a file whatever the case of its name: the name stays as the cue sheet writes it.
    EXPECT_EQ(ascii_lower(fs::path(layout.file).filename().string()), ascii_lower(c.file));
#else
    // The sheet asks for COOKED.ISO and the folder holds cooked.iso: the layout must carry the
    // folder's spelling, the one that opens where case matters.
    EXPECT_EQ(fs::path(layout.file).filename().string(), c.file);
#endif
    EXPECT_EQ(layout.first_byte, c.first_byte);
    EXPECT_EQ(layout.sector_size, c.sector_size);
    EXPECT_EQ(layout.data_offset, c.data_offset);
    EXPECT_EQ(layout.first_lba, c.first_lba);
    EXPECT_EQ(layout.sectors, c.sectors);
    EXPECT_EQ(layout.track, c.track);
  }
}

TEST(CueSheet, FilesThatCannotBeUsedAreNamedWithTheirLine) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "here.bin", Bytes(2352 * 20, 0));
  // The name exists but is a folder, so the message must differ from the one for a missing file.
  fs::create_directories(dir.path / "folder.bin");
  // Windows refuses to open a folder as a file as access denied.
#ifdef _WIN32
  const std::string enoent = std::strerror(ENOENT), eisdir = std::strerror(EACCES);
#else
  const std::string enoent = std::strerror(ENOENT), eisdir = std::strerror(EISDIR);
#endif
  struct Case {
    std::string cue, error;
  };
  const std::string cue = (dir.path / "t.cue").string();
  const Case cases[] = {
      {"REM\nFILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n",
       cue + ":2: cannot open 'gone.bin': " + enoent},
      {"FILE here.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE gone.bin BINARY\nTRACK 02 MODE1/2352\n"
       "INDEX 01 00:00:00\n",
       cue + ":4: cannot open 'gone.bin': " + enoent},
      {"FILE folder.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", cue + ":1: cannot open 'folder.bin': " + eisdir},
      {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE here.bin BINARY\nTRACK 02 MODE1/2352\n"
       "INDEX 01 00:00:00\n",
       cue + ":1: cannot place data track 2 behind 'a.wav', an audio file of unknown length"},
      {"FILE here.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "'" + cue + "' has no data track: every track is AUDIO"},
      // An audio file that no data track comes after is never opened.
      {"FILE here.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE gone.bin BINARY\nTRACK 02 AUDIO\n"
       "INDEX 01 00:00:00\n",
       ""},
  };
  for (const Case& c : cases) {
    fixture::write_file(cue, Bytes(c.cue.begin(), c.cue.end()));
    DataTrackLayout layout;
    EXPECT_EQ(disc::why(cue_image_layout(cue, layout)), c.error) << c.cue;
  }
  // A "cue sheet" too large to be one.
  fixture::write_file(cue, Bytes(max_cue_bytes + 1, ' '));
  DataTrackLayout layout;
  // One byte over the limit of 1024 * 1024 = 1,048,576. The message gives the size and no line.
  EXPECT_EQ(disc::why(cue_image_layout(cue, layout)), "'" + cue + "' is no cue sheet: 1,048,577 bytes");
}

}  // namespace
