// The CHD reader's parts that need no tool: the header's checks, the CD
// track metadata and its layout, the compressed map (through the tests'
// own writer), the hunk codecs' framing, SHA-1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chd/chd_codecs.h"
#include "chd/chd_format.h"
#include "chd/chd_image.h"
#include "common/sha1.h"
#include "support/chd_image.h"

namespace {

using chdfix::Bytes;

// The error text is set on each call and is empty on success; the returned pointer is null when
// opening failed. Tests therefore check the pointer and print the text.
std::unique_ptr<chd::Image> open_bytes(const Bytes& file, std::string& error) {
  std::unique_ptr<chd::Image> image;
  error = disc::why(chd::Image::open(std::make_unique<BytesSource>(file), image));
  return image;
}

// A small CD image from the writer: `frames` frames of MODE1_RAW-like data
// (each frame's bytes depend on its number) and an audio track.
chdfix::WriterImage small_image(std::size_t frames = 40) {
  // Hunks hold eight frames, so the default 40 data frames fill hunks 0 to 4 exactly. Frames 16 to
  // 23, overwritten below with frames 0 to 7, are hunk 2, which is why other tests count on hunk 2
  // repeating hunk 0.
  chdfix::WriterImage image;
  chdfix::TrackData data{"MODE2_RAW", Bytes(frames * 2352), 2352};
  // The cast keeps the low eight bits: byte 2352, the first of frame 1, becomes 1 * 7 + 93 = 100,
  // and the largest sum in frame 39, 523, becomes 11. The pattern moves from frame to frame, so
  // hunks do not match unless they are made to.
  for (std::size_t i = 0; i < data.sectors.size(); ++i) data.sectors[i] = static_cast<std::uint8_t>(i / 2352 * 7 + i % 251);
  // Two equal stretches, so that some hunks repeat earlier ones.
  std::copy_n(data.sectors.begin(), 8 * 2352, data.sectors.begin() + 16 * 2352);
  // Ten frames are no multiple of four, so this track also brings the padding between tracks into
  // play.
  chdfix::TrackData audio{"AUDIO", Bytes(10 * 2352, 0x11), 2352};
  chdfix::lay_out(image, {data, audio});
  return image;
}

// The whole image is written first and then cut, so the header's offsets and sizes are those of a
// complete file. They point past the end of what is returned, which leaves it fit for
// parse_header() but not for opening.
Bytes header_of(const chdfix::WriterImage& image) {
  Bytes file = chdfix::write_chd(image);
  file.resize(chd::header_bytes);
  return file;
}

// The unpatched header must parse first; only then does a refusal further down prove that the
// patch caused it.
TEST(ChdHeader, RefusesWhatItDoesNotRead) {
  chdfix::WriterImage image = small_image();
  image.codecs[0] = chdfix::tag("cdzl");
  const Bytes good = header_of(image);
  chd::Header h;
  ASSERT_EQ(disc::why(chd::parse_header(good.data(), good.size(), h)), "");
  EXPECT_EQ(h.hunk_count, image.data.size() / image.hunk_bytes);
  // A frame is 2352 bytes of sector and 96 of subcode, 2448 together; eight of them give the 19584
  // that the unit size message below names.
  EXPECT_EQ(h.hunk_bytes, 8u * 2448);

  // A case overwrites the good header from offset `at` with `bytes`, and `size` is the length the
  // parser is told. With no bytes to write, as in "cut short", only the length differs. The
  // message has to match in full.
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    std::size_t size;
    const char* message;
  };
  // Numbers in the header are big-endian, so version 4 is written 0, 0, 0, 4. A unit of 7 bytes
  // goes 2797 times into a hunk of 19584 and leaves 5 over.
  const Case cases[] = {
      {"signature", 0, {'m'}, 124, "no CHD signature"},
      {"version 4", 12, {0, 0, 0, 4}, 124, "CHD version 4; only version 5 is read"},
      {"header length", 8, {0, 0, 0, 108}, 124, "a version 5 header of 108 bytes, not 124"},
      {"cut short", 0, {}, 100, "the header is cut short"},
      {"hunk size 0", 56, {0, 0, 0, 0}, 124, "a hunk size of 0 bytes"},
      {"units", 60, {0, 0, 0, 7}, 124, "a unit size of 7 bytes in hunks of 19584"},
      {"no data", 32, {0, 0, 0, 0, 0, 0, 0, 0}, 124, "a logical size of 0 bytes"},
      {"codec after none", 16, {0, 0, 0, 0}, 124, "codecs named after an empty first codec"},
  };
  for (const Case& c : cases) {
    // Each case patches its own copy, so that no damage carries over into the next.
    Bytes b = good;
    // This case needs two patches. The second codec, at byte 20, is filled here and the first, at
    // byte 16, is cleared by the general patch; clearing the first alone would only describe an
    // uncompressed image.
    if (std::string(c.what) == "codec after none") std::copy_n("cdlz", 4, b.begin() + 20);
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(c.at));
    chd::Header out;
    EXPECT_EQ(disc::why(chd::parse_header(b.data(), c.size, out)), c.message) << c.what;
  }
}

// A parent SHA-1 that is not all zero makes the image a delta. The twenty bytes run from 0x10 to
// 0x23, all different, so a byte dropped or out of order would show in the message.
TEST(ChdHeader, DeltaImageNamesItsParent) {
  chdfix::WriterImage image = small_image();
  for (int i = 0; i < 20; ++i) image.parent_sha1[i] = static_cast<std::uint8_t>(0x10 + i);
  const Bytes head = header_of(image);
  chd::Header h;
  EXPECT_EQ(disc::why(chd::parse_header(head.data(), head.size(), h)),
            "a delta image that needs its parent CHD (SHA-1 101112131415161718191a1b1c1d1e1f20212223); "
            "only complete images are read");
}

TEST(ChdTracks, ParsesTrackMetadata) {
  chd::Track t;
  ASSERT_EQ(disc::why(chd::parse_track_metadata(
                std::string("TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:353 PREGAP:150 PGTYPE:VAUDIO PGSUB:RW POSTGAP:0\0", 86),
                t)),
            "");
  EXPECT_EQ(t.number, 2);
  EXPECT_EQ(t.type, chd::TrackType::audio);
  EXPECT_EQ(t.frames, 353u);
  EXPECT_EQ(t.pregap, 150u);
  // The V in front of the PGTYPE says that the pregap's frames are stored in the image and counted
  // in FRAMES: here 150 of the 353.
  EXPECT_TRUE(t.pregap_stored);

  // The older form, without gaps.
  ASSERT_EQ(disc::why(chd::parse_track_metadata("TRACK:1 TYPE:MODE1_RAW SUBTYPE:RW_RAW FRAMES:1000", t)), "");
  EXPECT_EQ(t.type, chd::TrackType::mode1_raw);
  // The same track object still held 150 and true from the text before, so these two lines also
  // show that parsing resets what the new text leaves out.
  EXPECT_EQ(t.pregap, 0u);
  EXPECT_FALSE(t.pregap_stored);
  EXPECT_EQ(chd::track_data_bytes(t.type), 2352u);
  ASSERT_EQ(
      disc::why(chd::parse_track_metadata("TRACK:1 TYPE:MODE2_FORM1 SUBTYPE:NONE FRAMES:9 PREGAP:0 PGTYPE:MODE1", t)), "");
  EXPECT_EQ(chd::track_data_bytes(t.type), 2048u);

  // The number is checked first, since the other messages name the track by it: the text with "1!"
  // lacks a type and a frame count too, yet only its number is reported. A number must fill its
  // whole field, so "1x" is no count. A stored pregap is part of the track and cannot be longer
  // than it, as 20 frames in 10 would be.
  const std::pair<const char*, const char*> bad[] = {
      {"TYPE:MODE1 FRAMES:10", "track metadata without a track number from 1 to 99: 'TYPE:MODE1 FRAMES:10'"},
      {"TRACK:100 TYPE:MODE1 FRAMES:10", "track metadata without a track number from 1 to 99: 'TRACK:100 TYPE:MODE1 FRAMES:10'"},
      {"TRACK:1 FRAMES:10", "track 1 has no type"},
      {"TRACK:1 TYPE:MODE3 FRAMES:10", "track 1 has the unknown type 'MODE3'"},
      {"TRACK:1 TYPE:MODE1", "track 1 has no frame count"},
      {"TRACK:1 TYPE:MODE1 FRAMES:1x", "track 1 has no frame count"},
      {"TRACK:1 TYPE:MODE1 FRAMES:10 PREGAP:-1", "track 1 has a gap that is not a number"},
      {"TRACK:1 TYPE:MODE1 FRAMES:10 PREGAP:20 PGTYPE:VMODE1", "track 1 stores a pregap of 20 frames in 10"},
      // Text from the file reaches the console as one line of plain characters.
      {"TRACK:1!\n\x1b[2J\\ \xE9", "track metadata without a track number from 1 to 99: 'TRACK:1!\\x0A\\x1B[2J\\\\ \\xE9'"},
      {"TRACK:1 TYPE:MODE\r\x7F FRAMES:10", "track 1 has the unknown type 'MODE\\x0D\\x7F'"},
  };
  for (const auto& [text, message] : bad) EXPECT_EQ(disc::why(chd::parse_track_metadata(text, t)), message) << text;
}

// Every type word, the metadata's own and those it shares with cue sheets,
// names its type; the cue sheet's words no image writes, and words in
// another case, are unknown.
TEST(ChdTracks, TypeWordsNameTheirTypes) {
  using T = chd::TrackType;
  // In the words with a slash, the number is the bytes of a sector. MODE2/2336 stands for mode2,
  // not for mode2_form_mix.
  const std::pair<const char*, T> known[] = {
      {"MODE1", T::mode1},           {"MODE1/2048", T::mode1},         {"MODE1_RAW", T::mode1_raw},
      {"MODE1/2352", T::mode1_raw},  {"MODE2", T::mode2},              {"MODE2/2336", T::mode2},
      {"MODE2_FORM1", T::mode2_form1}, {"MODE2/2048", T::mode2_form1}, {"MODE2_FORM2", T::mode2_form2},
      {"MODE2/2324", T::mode2_form2}, {"MODE2_FORM_MIX", T::mode2_form_mix}, {"MODE2_RAW", T::mode2_raw},
      {"MODE2/2352", T::mode2_raw},  {"AUDIO", T::audio},
  };
  for (const auto& [word, type] : known) {
    chd::Track t;
    ASSERT_EQ(disc::why(chd::parse_track_metadata(std::string("TRACK:1 TYPE:") + word + " FRAMES:10", t)), "") << word;
    EXPECT_EQ(t.type, type) << word;
    // The word is kept as written even where two words share a type: MODE1/2048 stays that, though
    // its type is the one MODE1 has.
    EXPECT_EQ(t.type_name, word);
  }
  for (const char* word : {"CDG", "CDI/2352", "CDI/2336", "MODE1/2448", "MODE2/2448", "mode1_raw", "Mode1/2352"}) {
    chd::Track t;
    EXPECT_EQ(disc::why(chd::parse_track_metadata(std::string("TRACK:1 TYPE:") + word + " FRAMES:10", t)),
              std::string("track 1 has the unknown type '") + word + "'");
  }
}

// Tracks come in the order 3, 1, 2 and keep their places in the vector, while their frames are
// given out by number. Track 1 has 321 frames, padded to 324, so track 2 starts at 324 and track 3
// at 324 + 4 = 328, ending at 336.
TEST(ChdTracks, TracksArePaddedToFourFrames) {
  std::vector<chd::Track> tracks(3);
  tracks[0].number = 3, tracks[0].frames = 8;
  tracks[1].number = 1, tracks[1].frames = 321;
  tracks[2].number = 2, tracks[2].frames = 4;
  ASSERT_EQ(disc::why(chd::lay_out_tracks(tracks, (324 + 4 + 8) * 2448)), "");
  EXPECT_EQ(tracks[0].first_frame, 0u);
  EXPECT_EQ(tracks[1].first_frame, 324u);
  EXPECT_EQ(tracks[2].first_frame, 328u);
  // One frame less than the padded total is already too small; the padding counts as needed space.
  EXPECT_EQ(disc::why(chd::lay_out_tracks(tracks, (324 + 4 + 7) * 2448)),
            "the tracks need 336 frames; the image holds 335");
  // The numbers are now 3, 1 and 4, which leaves a gap at 2. The size is large enough for all the
  // frames, so that only the numbering can be at fault.
  tracks[2].number = 4;
  EXPECT_EQ(disc::why(chd::lay_out_tracks(tracks, 1 << 30)), "the tracks are not numbered 1 to 3");
}

// The writer's images read back hunk for hunk, with every kind of map
// entry it writes (compressed, stored, self references).
TEST(ChdImage, ReadsWhatTheWriterWrote) {
  // Two of the codecs pack sector data and subcode apart, the other two the hunk as one piece.
  for (const std::uint32_t tag : {chdfix::tag("cdzl"), chdfix::tag("cdzs"), chdfix::tag("zlib"), chdfix::tag("zstd")}) {
    const std::string codec = chd::tag_text(tag);
    chdfix::WriterImage image = small_image();
    chdfix::compress_all(image, tag);
    // Makes sure that one hunk is stored uncompressed; the opened map lists such a hunk as
    // HunkKind::none.
    image.hunks.back().how = chdfix::WriterHunk::How::stored;
    std::string error;
    auto chd_image = open_bytes(chdfix::write_chd(image), error);
    ASSERT_TRUE(chd_image) << codec << ": " << error;
    int selves = 0;
    for (const chd::HunkEntry& e : chd_image->map()) selves += e.kind == chd::HunkKind::self;
    EXPECT_GT(selves, 0) << codec;
    EXPECT_EQ(chd_image->map().back().kind, chd::HunkKind::none);
    ASSERT_EQ(chd_image->tracks().size(), 2u);
    EXPECT_EQ(chd_image->data_track()->number, 1);
    chd::HunkDecoder decoder(image.hunk_bytes);
    // read_hunk() is given no buffer size, so the buffer must hold a full hunk of the image.
    Bytes hunk(image.hunk_bytes);
    for (std::uint32_t i = 0; i < chd_image->header().hunk_count; ++i) {
      ASSERT_EQ(disc::why(chd_image->read_hunk(i, hunk.data(), decoder)), "") << codec << " hunk " << i;
      ASSERT_TRUE(std::equal(hunk.begin(), hunk.end(), image.data.begin() + static_cast<std::ptrdiff_t>(i * image.hunk_bytes)))
          << codec << " hunk " << i;
    }
    EXPECT_EQ(disc::why(chd_image->verify()), "") << codec;
  }
}

// Reads eight bytes, the most significant first: six zeros, 1 and 0x2C give 300. The caller must
// see to it that they lie within the file. The cases below use it at byte 40 of the header, where
// the map's offset is.
std::uint64_t read_be64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Each kind of damage, found where it is: at opening (the map and the
// metadata) or when the hunk is read. In small_image(), hunk 2 repeats
// hunk 0 and the others are compressed.
TEST(ChdImage, DamageIsNamed) {
  using Image = chdfix::WriterImage;
  // A case sets one of the two functions and leaves the other null. Damage to the image comes
  // before writing, so the writer still builds a consistent map around it; damage to the file
  // comes after, when nothing is recomputed. `at_open` is compared as a prefix, because some
  // messages go on with numbers that depend on the compressed sizes, while `at_read` is compared
  // in full.
  struct Case {
    const char* what;
    void (*damage_image)(Image&);
    void (*damage_file)(Bytes&);
    const char* at_open;  // the message at opening, or empty
    std::uint32_t hunk;   // else the hunk that fails to read, and why
    const char* at_read;
  };
  // In "garbage", the first 0xFF is taken for the bitmap and the next two for the length, 0xFFFF =
  // 65535, far more than the 100 bytes present. "map cut off" keeps the map's 16-byte head and 4
  // bytes more, so the map starts inside the file but does not end there; "hunks cut off" ends the
  // file 100 bytes before the map's start.
  const Case cases[] = {
      {"hunk CRC", [](Image& i) { i.hunks[1].wrong_crc = true; }, nullptr, "", 1,
       "hunk 1: its CRC does not match the map's"},
      {"copy of a bad hunk", [](Image& i) { i.hunks[0].wrong_crc = true; }, nullptr, "", 2,
       "hunk 2 (a copy of hunk 0): its CRC does not match the map's"},
      {"short data",
       [](Image& i) {
         // With plain zlib no CD framing surrounds the data, so the complaint comes from the
         // deflate stream itself. It ends cleanly after 9792 bytes, half of the hunk.
         chdfix::compress_all(i, chdfix::tag("zlib"));
         const Bytes half(i.data.begin() + 3 * i.hunk_bytes, i.data.begin() + 3 * i.hunk_bytes + i.hunk_bytes / 2);
         i.hunks[3].payload = chdfix::deflate_raw(half);
       },
       nullptr, "", 3, "hunk 3: deflate data shorter than its 19584 bytes"},
      {"long data",
       [](Image& i) {
         chdfix::compress_all(i, chdfix::tag("zlib"));
         Bytes more(i.data.begin() + 3 * i.hunk_bytes, i.data.begin() + 4 * i.hunk_bytes);
         // One byte too many is enough: the decoder has to notice that the stream goes on after
         // the hunk is full.
         more.push_back(1);
         i.hunks[3].payload = chdfix::deflate_raw(more);
       },
       nullptr, "", 3, "hunk 3: deflate data longer than its 19584 bytes"},
      {"garbage", [](Image& i) { i.hunks[1].payload.assign(100, 0xFF); }, nullptr, "", 1,
       "hunk 1: sector data of 65535 bytes in a hunk of 100"},
      {"unknown codec", [](Image& i) { i.codecs[0] = chdfix::tag("abcd"); }, nullptr, "", 1,
       "hunk 1: compressed with the codec 'abcd', which this reader does not know"},
      {"outside the file", [](Image& i) { i.first_offset_override = 1 << 20; }, nullptr, "hunk 0 lies at bytes 1048576-",
       0, ""},
      {"metadata cut off", nullptr, [](Bytes& f) { f.resize(f.size() - 10); }, "metadata beyond the end of the file", 0,
       ""},
      {"map cut off", nullptr, [](Bytes& f) { f.resize(static_cast<std::size_t>(read_be64(f, 40)) + 20); },
       "the hunk map runs past the end of the file", 0, ""},
      {"hunks cut off", nullptr, [](Bytes& f) { f.resize(static_cast<std::size_t>(read_be64(f, 40)) - 100); },
       "the hunk map lies beyond the end of the file", 0, ""},
      {"map CRC", nullptr, [](Bytes& f) { f[static_cast<std::size_t>(read_be64(f, 40)) + 10] ^= 1; },
       "the map's CRC does not match", 0, ""},
      {"audio only",
       [](Image& i) { i.tracks = {"TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:50 PREGAP:0 PGTYPE:AUDIO PGSUB:NONE POSTGAP:0"}; },
       nullptr, "no data track: its one track is audio", 0, ""},
      {"no metadata", [](Image& i) { i.tracks.clear(); }, nullptr, "no CD track metadata: not a CD image", 0, ""},
      {"self forward",
       [](Image& i) {
         i.hunks[1].how = chdfix::WriterHunk::How::self;
         // Hunk 3 itself is sound; the direction alone is refused. References that only point
         // backwards cannot form a loop.
         i.hunks[1].copy_of = 3;
       },
       nullptr, "hunk 1 repeats hunk 3, which does not come before it", 0, ""},
  };
  for (const Case& c : cases) {
    Image image = small_image();
    chdfix::compress_all(image, chdfix::tag("cdzl"));
    // "copy of a bad hunk" damages hunk 0 and reads hunk 2, which proves something only while hunk
    // 2 is a reference.
    ASSERT_EQ(image.hunks[2].how, chdfix::WriterHunk::How::self);
    if (c.damage_image) c.damage_image(image);
    Bytes file = chdfix::write_chd(image);
    if (c.damage_file) c.damage_file(file);
    std::string error;
    auto opened = open_bytes(file, error);
    if (*c.at_open) {
      EXPECT_FALSE(opened) << c.what;
      EXPECT_EQ(error.substr(0, std::strlen(c.at_open)), c.at_open) << c.what << ": " << error;
      continue;
    }
    ASSERT_TRUE(opened) << c.what << ": " << error;
    chd::HunkDecoder decoder(image.hunk_bytes);
    Bytes hunk(image.hunk_bytes);
    EXPECT_EQ(disc::why(opened->read_hunk(c.hunk, hunk.data(), decoder)), c.at_read) << c.what;
    // The wording of verify() is left open; it only has to object to an image that opened but
    // holds a bad hunk.
    EXPECT_NE(disc::why(opened->verify()), "") << c.what;
  }
}

// What a header claims is bounded before the map is allocated: the data by
// the longest CD, the hunks by its frames, the map's bytes by the file.
TEST(ChdImage, MapBoundedBeforeItIsRead) {
  const std::uint32_t cdzl = chdfix::tag("cdzl");
  const std::uint64_t longest = chd::max_logical_bytes;  // 450,000 frames
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // The first two cases also claim a map of 2^30 bytes, yet the message is about the size or the
  // hunk count, so those are checked before the map. At 16 bytes a hunk, 1101600000 bytes make
  // 68850000 hunks. An uncompressed map takes 4 bytes a hunk, 1800000 for 450000, and starts right
  // after the header at 124; a compressed one has a 16-byte head first, hence 140.
  const Case cases[] = {
      {"2^26 hunks", chdfix::bare_image(cdzl, std::uint64_t{19584} << 26, 19584, 1u << 30),
       "a logical size of 1314259992576 bytes, more than a CD of 450000 frames holds"},
      {"hunks of 16 bytes", chdfix::bare_image(cdzl, longest, 16, 1u << 30),
       "68850000 hunks of 16 bytes, more than a CD has frames (450000)"},
      {"compressed map past the end", chdfix::bare_image(cdzl, longest, 2448, 450000 * 16),
       "the hunk map runs past the end of the file: 7200000 bytes at 140, the file has 140"},
      {"uncompressed map past the end", chdfix::bare_image(0, longest, 2448),
       "the hunk map lies beyond the end of the file: 1800000 bytes at 124, the file has 124"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(open_bytes(c.file, error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
  // The limit itself is allowed: exactly 450000 hunks of one frame pass the header's checks.
  chd::Header h;
  const Bytes longest_cd = chdfix::bare_image(cdzl, longest, 2448);
  EXPECT_EQ(disc::why(chd::parse_header(longest_cd.data(), longest_cd.size(), h)), "");
  EXPECT_EQ(h.hunk_count, 450000u);
}

// A run of hunks each repeating the one before: every reference points
// straight at the hunk with the data once the image is open, so that no
// read follows a chain.
TEST(ChdImage, SelfReferencesAreOneStepFromTheirData) {
  chdfix::WriterImage image = small_image(200);
  // Filling the whole data, subcode and padding included, makes all hunks equal, so that each one
  // after hunk 0 becomes a reference to it.
  std::fill(image.data.begin(), image.data.end(), 0x5C);
  chdfix::compress_all(image, chdfix::tag("zlib"));
  // Turns the direct references into the longest chain possible: hunk 2 to 1, 3 to 2 and so on. It
  // starts at 2 because hunk 1 already points at the hunk before it.
  for (std::uint32_t i = 2; i < image.hunks.size(); ++i) image.hunks[i].copy_of = i - 1;
  ASSERT_EQ(image.hunks[1].how, chdfix::WriterHunk::How::self);
  ASSERT_EQ(image.hunks[1].copy_of, 0u);
  std::string error;
  auto opened = open_bytes(chdfix::write_chd(image), error);
  ASSERT_TRUE(opened) << error;
  chd::HunkDecoder decoder(image.hunk_bytes);
  Bytes hunk(image.hunk_bytes);
  for (std::uint32_t i = 1; i < image.hunks.size(); ++i) {
    EXPECT_EQ(opened->map()[i].kind, chd::HunkKind::self);
    // For a self reference, `offset` is the number of a hunk and not a position in the file; 0 is
    // the hunk that holds the data.
    EXPECT_EQ(opened->map()[i].offset, 0u) << i;
  }
  // The last hunk was the furthest from its data as written, so it is the one to read.
  const auto last = static_cast<std::uint32_t>(image.hunks.size() - 1);
  EXPECT_EQ(disc::why(opened->read_hunk(last, hunk.data(), decoder)), "");
  EXPECT_EQ(hunk, Bytes(image.hunk_bytes, 0x5C));
  EXPECT_EQ(disc::why(opened->verify()), "");
}

// For eight frames, a packed CD hunk is a bitmap of one byte, a big-endian length of two bytes,
// the sector data of that length and then the subcode. The cases break these parts one at a time,
// starting from a hunk that unpacks correctly.
TEST(ChdCodecs, CdHunkFramingIsChecked) {
  chd::HunkDecoder decoder(8 * 2448);
  Bytes out(8 * 2448);
  const Bytes hunk(8 * 2448, 0x42);
  Bytes packed = chdfix::cd_hunk(chdfix::tag("cdzl"), hunk);
  ASSERT_EQ(disc::why(decoder.decompress(chdfix::tag("cdzl"), packed.data(), packed.size(), out.data())), "");
  EXPECT_EQ(out, hunk);
  // The length of the sector data (after the one-byte bitmap) runs past the hunk.
  Bytes longer = packed;
  // The high byte of the length makes it at least 0xFF00 = 65280, whatever the low byte is.
  longer[1] = 0xFF;
  EXPECT_EQ(disc::why(decoder.decompress(chdfix::tag("cdzl"), longer.data(), longer.size(), out.data())),
            "sector data of " + std::to_string(0xFF00 | packed[2]) + " bytes in a hunk of " + std::to_string(packed.size()));
  // Two bytes hold the bitmap and only half of the length.
  EXPECT_EQ(disc::why(decoder.decompress(chdfix::tag("cdzl"), packed.data(), 2, out.data())),
            "a CD hunk shorter than its head");
  // The subcode cut off.
  const std::size_t base = std::size_t{packed[1]} << 8 | packed[2];
  // The input ends exactly where the subcode would begin, so the sector data is complete and the
  // failure is the subcode's. Only the nine characters of the prefix are compared; the rest is the
  // codec's own message.
  EXPECT_EQ(disc::why(decoder.decompress(chdfix::tag("cdzl"), packed.data(), 3 + base, out.data())).substr(0, 9),
            "subcode: ");
  // A CD codec on hunks that are no whole frames.
  chd::HunkDecoder odd(4096);
  // 4096 bytes are one frame and 1648 bytes over. The same input was accepted above, so the
  // refusal comes from the hunk size the decoder was made with.
  EXPECT_EQ(disc::why(odd.decompress(chdfix::tag("cdzl"), packed.data(), packed.size(), out.data())),
            "a CD codec on hunks of 4096 bytes, not whole frames");
  EXPECT_EQ(disc::why(decoder.decompress(chdfix::tag("huff"), packed.data(), packed.size(), out.data())),
            "compressed with the codec 'huff', which this reader does not know");
}

// The lengths try the padding as well: 56 bytes leave no room for it in their 64-byte block, and
// 1000000 bytes are exactly 15625 blocks, so in both cases a further block is needed.
TEST(Sha1, KnownDigests) {
  const std::pair<std::string, const char*> vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [text, digest] : vectors) {
    // Fed in uneven pieces, so that the block boundary is crossed every way.
    // No data at all, as an empty metadata item's, is no piece at all.
    Sha1Hasher h;
    h.add(nullptr, 0);
    // The pieces are 1, 4, 13, 40, 121, 110 bytes and so on, never more than 127, and the last is
    // cut to what is left. `at` has to move on by the old step before the step changes, or bytes
    // would be skipped or fed twice.
    for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 3 % 127 + 1)
      h.add(reinterpret_cast<const std::uint8_t*>(text.data()) + at, std::min(step, text.size() - at));
    EXPECT_EQ(chd::hex(h.finish()), digest) << text.size();
  }
}

}  // namespace
