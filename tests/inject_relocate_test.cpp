// bndtool inject --relocate: an archive that has outgrown its room put in
// new sectors after the data track's last one, on a one-track image, on
// one .bin that holds two audio tracks behind the data track, and on a
// file a track. What must hold: libcdio's iso-read and genisoimage's
// isoinfo (primary and Joliet trees) read the new archive from a 2048-byte
// copy of the data track, and so does the project's own reader from the
// new cue sheet; ZZ.DAT and every sector from the old archive's on stay as
// they were; every data sector meets the EDC/ECC checker, the new ones at
// their own addresses with the end flags on the last; the volume space
// size is the track's length; the audio tracks' bytes, cut out by the new
// cue sheet's times, are the old ones; and the cue sheet changes in the
// moved tracks' INDEX times (and the data FILE's name) alone. With
// --patch, the same for every sector format, through xdelta3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "disc/cd_sector.h"
#include "disc/cue_sheet.h"
#include "disc/disc_reader.h"
#include "disc/iso9660.h"
#include "files/byte_source.h"
#include "support/cd_reference.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/recorded.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::shell_quoted;

constexpr std::size_t raw = 2352;

// The disc around the data track.
enum class Shape { one_track, audio_behind_in_one_bin, file_a_track };

struct ShapeCase {
  const char* name;
  Shape shape;
};

const ShapeCase shapes[] = {
    {"one_track", Shape::one_track},
    {"audio_behind_in_one_bin", Shape::audio_behind_in_one_bin},
    {"file_a_track", Shape::file_a_track},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Writes `dir`/game.cue and its files around `data` (a Mode 2 track of
// 2352-byte sectors); the audio tracks are noise.
void write_disc(const fs::path& dir, Shape shape, const Bytes& data) {
  const auto frames = static_cast<std::uint32_t>(data.size() / raw);
  std::string cue;
  switch (shape) {
    case Shape::one_track:
      disc::write_cue_image(dir, data);
      return;
    case Shape::audio_behind_in_one_bin: {
      Bytes bin = data;
      const Bytes two = disc::audio_track(350, 2), three = disc::audio_track(300, 3);
      bin.insert(bin.end(), two.begin(), two.end());
      bin.insert(bin.end(), three.begin(), three.end());
      fixture::write_file(dir / "game.bin", bin);
      cue = "REM made by hand\r\nCATALOG 1234567890123\r\nFILE \"game.bin\" BINARY\r\n"
            "  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
            "  TRACK 02 AUDIO\r\n    FLAGS DCP\r\n    INDEX 00 " + disc::msf_text(frames) + "\r\n"
            "    INDEX 01 " + disc::msf_text(frames + 150) + "\r\n"
            "  TRACK 03 AUDIO\r\n    PREGAP 00:01:00\r\n    INDEX 01 " + disc::msf_text(frames + 350) + "\r\n";
      break;
    }
    case Shape::file_a_track:
      fixture::write_file(dir / "game (Track 1).bin", data);
      fixture::write_file(dir / "game (Track 2).bin", disc::audio_track(300, 2));
      cue = "FILE \"game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n    POSTGAP 00:02:00\n"
            "FILE \"game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
      break;
  }
  fixture::write_file(dir / "game.cue", Bytes(cue.begin(), cue.end()));
}

// The sample archive grown by `sectors` sectors of noise at its end.
Bytes grown_archive(std::uint32_t sectors) {
  Bytes archive = fixture::read_file(disc::sample_archive());
  const Bytes more = disc::audio_track(1, 9);
  for (std::uint32_t i = 0; i < sectors * 2048; ++i) archive.push_back(more[i % more.size()]);
  return archive;
}

// The file at `image` as the project's own reader gives it: its first
// sector and bytes, and the data track's length in sectors.
struct ReadBack {
  std::uint32_t sector = 0, track_sectors = 0;
  Bytes bytes;
};
ReadBack read_back(const fs::path& image, const std::string& name) {
  ReadBack r;
  DataTrackLayout layout;
  std::unique_ptr<ByteSource> file;
  if (image.extension() == ".cue") {
    EXPECT_EQ(disc::why(cue_image_layout(image.string(), layout)), "");
    file = open_file_source(layout.file);
  } else {
    file = open_file_source(image.string());
    EXPECT_TRUE(file);
    if (!file) return r;
    EXPECT_EQ(disc::why(detect_image_layout(*file, image.string(), layout)), "");
  }
  if (!file) return r;
  auto disc = std::make_shared<DiscReader>(std::move(file), layout);
  IsoSearch found;
  EXPECT_EQ(disc::why(search_iso(*disc, layout.first_lba, name, "", found)), "");
  if (found.matches.size() != 1) {
    ADD_FAILURE() << found.matches.size() << " files named " << name;
    return r;
  }
  const IsoEntry& e = found.matches.front();
  r.sector = e.sector;
  r.track_sectors = layout.sectors;
  r.bytes.resize(e.size);
  const std::unique_ptr<ByteSource> extent = open_extent_source(disc, e.sector, e.size);
  EXPECT_TRUE(extent && extent->read(0, r.bytes.data(), r.bytes.size()));
  return r;
}

// The tracks of a cue sheet, each as its bytes in its file: from its first
// index to the next track of the file, or the file's end.
std::vector<Bytes> track_bytes(const fs::path& cue_path) {
  const Bytes text = fixture::read_file(cue_path);
  CueSheet sheet;
  EXPECT_EQ(disc::why(parse_cue_sheet(text_of(text), cue_path.string(), sheet)), "");
  std::vector<Bytes> tracks;
  for (std::size_t k = 0; k < sheet.tracks.size(); ++k) {
    const CueTrack& t = sheet.tracks[k];
    const Bytes file = fixture::read_file(cue_path.parent_path() / sheet.files[t.file].name);
    std::size_t end = file.size();
    if (k + 1 < sheet.tracks.size() && sheet.tracks[k + 1].file == t.file)
      end = std::size_t{sheet.tracks[k + 1].first_frame()} * raw;
    const std::size_t begin = std::size_t{t.first_frame()} * raw;
    tracks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(std::min(begin, file.size())),
                        file.begin() + static_cast<std::ptrdiff_t>(std::min(end, file.size())));
  }
  return tracks;
}

// A cue sheet's lines, their line breaks kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The answers of iso-read and isoinfo on a 2048-byte volume: each reading
// of MJ.BND compared with `archive`, ZZ.DAT with `zz`, and the volume size
// isoinfo gives. An empty string when all agree, else what they said.
std::string outside_readers(const fs::path& dir, const Bytes& volume, const fs::path& archive, const fs::path& zz,
                            std::uint32_t* volume_size) {
  const fs::path iso = dir / "check.iso";
  fixture::write_file(iso, volume);
  const std::string i = shell_quoted(iso.string()), d = shell_quoted(dir.string());
  const std::string command =
      "cd " + d + " && iso-read -i " + i + " -e '/MJ.BND;1' -o a.out 2>&1 && cmp a.out " +
      shell_quoted(archive.string()) + " && isoinfo -i " + i + " -x '/MJ.BND;1' > b.out && cmp b.out " +
      shell_quoted(archive.string()) + " && isoinfo -J -i " + i + " -x /MJ.BND > c.out && cmp c.out " +
      shell_quoted(archive.string()) + " && iso-read -i " + i + " -e '/ZZ.DAT;1' -o z.out 2>&1 && cmp z.out " +
      shell_quoted(zz.string()) + " && isoinfo -J -i " + i + " -x /ZZ.DAT > y.out && cmp y.out " +
      shell_quoted(zz.string()) + " && isoinfo -d -i " + i + " | sed -n 's/^Volume size is: //p'";
  const fixture::LinuxAnswer a = fixture::ask_linux_program(command, {iso, archive, zz});
  if (!a.answered) return "(not answered)";
  if (a.exit_code != 0) return a.out.empty() ? "failed" : a.out;
  *volume_size = static_cast<std::uint32_t>(std::stoul(a.out));
  return "";
}

class Relocate : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Relocate, TheNewArchiveIsReadBackAndNothingElseMoves) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const Shape shape = GetParam().shape;
  fixture::TempDir work;
  const fs::path& dir = work.path;
  const Bytes volume = disc::recorded_sample_volume(dir, "-J");
  if (volume.empty()) return;
  const disc::RootFile old_file = disc::find_in_root(volume, "MJ.BND");
  Bytes data = disc::raw_track(volume, disc::Format::mode2_2352);
  disc::mark_file_end(data, old_file);
  const auto old_track = static_cast<std::uint32_t>(data.size() / raw);
  write_disc(dir, shape, data);
  const Bytes archive = grown_archive(40);
  fixture::write_file(dir / "BIG.BND", archive);
  const auto added = static_cast<std::uint32_t>((archive.size() + 2047) / 2048);
  const std::vector<Bytes> old_tracks = track_bytes(dir / "game.cue");

  const fixture::ToolRun run =
      fixture::run_bndtool({"inject", "BIG.BND", "--into", "game.cue", "-o", "new.cue", "--relocate"}, dir);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("warning: MJ.BND moved from sector " + std::to_string(old_file.sector) + " to " +
                         std::to_string(old_track) + ", after the data track's last sector: a game that reads this "
                         "file at a fixed sector instead of through the file system will not find it moved\n"),
            std::string::npos)
      << run.err;
  if (shape == Shape::audio_behind_in_one_bin) {
    EXPECT_NE(run.out.find("tracks 2 and 3, behind the data track in "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("track 2's pregap (00:02:00) stays before it"), std::string::npos) << run.out;
  }
  if (shape == Shape::file_a_track) {
    EXPECT_NE(run.out.find("the data track's postgap (POSTGAP 00:02:00) follows the new sectors"), std::string::npos)
        << run.out;
  }

  // The data track, grown by the archive's sectors.
  const std::vector<Bytes> new_tracks = track_bytes(dir / "new.cue");
  ASSERT_EQ(new_tracks.size(), old_tracks.size());
  const Bytes& track = new_tracks.front();
  ASSERT_EQ(track.size(), std::size_t{old_track + added} * raw);
  for (std::uint32_t s = 0; s < old_track + added; ++s) {
    const std::uint8_t* sector = track.data() + std::size_t{s} * raw;
    const cd::Msf msf = cd::lba_to_msf(s);
    EXPECT_TRUE(sector[12] == cd::to_bcd(msf.minute) && sector[13] == cd::to_bcd(msf.second) &&
                sector[14] == cd::to_bcd(msf.frame) && sector[15] == 2)
        << "the header of sector " << s;
    EXPECT_EQ(read_le32(sector, 2072), cd_reference::edc(sector + 16, 2056)) << "sector " << s;
    EXPECT_TRUE(cd_reference::ecc_syndromes_zero(sector, cd_reference::Address::zero)) << "sector " << s;
    if (s >= old_track) {
      const std::uint8_t flags = s + 1 == old_track + added ? 0x89 : 0x08;
      EXPECT_TRUE(sector[18] == flags && sector[22] == flags) << "the submode of sector " << s;
    } else if (s >= old_file.sector) {
      // The old archive's sectors and ZZ.DAT's stay as they were.
      EXPECT_TRUE(std::equal(sector, sector + raw, data.begin() + static_cast<std::ptrdiff_t>(s * raw))) << s;
    }
  }
  // Every other track, its bytes as they were.
  for (std::size_t k = 1; k < old_tracks.size(); ++k) EXPECT_TRUE(new_tracks[k] == old_tracks[k]) << "track " << k + 1;

  // In place, the image's own files become the ones -o wrote (the cue
  // sheet naming its own data file as it did).
  {
    const fs::path copy = dir / "in place";
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename().string().rfind("game", 0) == 0)
        fs::copy_file(entry.path(), copy / entry.path().filename());
    fs::copy_file(dir / "BIG.BND", copy / "BIG.BND");
    const fixture::ToolRun in_place =
        fixture::run_bndtool({"inject", "BIG.BND", "--into", "game.cue", "--in-place", "--relocate", "-q"}, copy);
    ASSERT_EQ(in_place.code, 0) << in_place.err;
    const fs::path data_file = shape == Shape::file_a_track ? "game (Track 1).bin" : "game.bin";
    EXPECT_TRUE(fixture::read_file(copy / data_file) == fixture::read_file(dir / "new.bin"));
    std::string from_o = text_of(fixture::read_file(dir / "new.cue"));
    from_o.replace(from_o.find("\"new.bin\""), 9, "\"" + data_file.string() + "\"");
    EXPECT_EQ(text_of(fixture::read_file(copy / "game.cue")), from_o);
  }

  // The cue sheet: the moved tracks' INDEX lines, later by the added
  // sectors, and the data FILE line alone changed.
  const std::string was_text = text_of(fixture::read_file(dir / "game.cue"));
  const std::string now_text = text_of(fixture::read_file(dir / "new.cue"));
  CueSheet was_sheet, now_sheet;
  ASSERT_EQ(disc::why(parse_cue_sheet(was_text, "game.cue", was_sheet)), "");
  ASSERT_EQ(disc::why(parse_cue_sheet(now_text, "new.cue", now_sheet)), "");
  ASSERT_EQ(now_sheet.tracks.size(), was_sheet.tracks.size());
  std::vector<int> changed_lines = {now_sheet.files[0].line};
  for (std::size_t k = 0; k < was_sheet.tracks.size(); ++k) {
    const CueTrack &w = was_sheet.tracks[k], &n = now_sheet.tracks[k];
    ASSERT_EQ(n.indexes.size(), w.indexes.size());
    const bool moves = k > 0 && shape == Shape::audio_behind_in_one_bin;
    for (std::size_t j = 0; j < w.indexes.size(); ++j) {
      EXPECT_EQ(n.indexes[j].frame, w.indexes[j].frame + (moves ? added : 0)) << "track " << k + 1;
      if (moves) changed_lines.push_back(n.indexes[j].line);
    }
    EXPECT_EQ(n.pregap, w.pregap);
    EXPECT_EQ(n.postgap, w.postgap);
  }
  const std::vector<std::string> was = lines_of(was_text), now = lines_of(now_text);
  ASSERT_EQ(now.size(), was.size());
  for (std::size_t l = 0; l < was.size(); ++l) {
    const bool may_change = std::find(changed_lines.begin(), changed_lines.end(), static_cast<int>(l + 1)) !=
                            changed_lines.end();
    if (!may_change) {
      EXPECT_EQ(now[l], was[l]) << "line " << l + 1;
    }
  }
  EXPECT_NE(now_text.find("FILE \"new.bin\" BINARY"), std::string::npos) << now_text;

  // The readers nobody here wrote, and the project's own.
  std::uint32_t volume_size = 0;
  fixture::write_file(dir / "ZZ.DAT", fixture::read_file(dir / "tree" / "ZZ.DAT"));
  EXPECT_EQ(outside_readers(dir, disc::volume_of(track, raw), dir / "BIG.BND", dir / "ZZ.DAT", &volume_size), "");
  EXPECT_EQ(volume_size, old_track + added);
  const ReadBack mine = read_back(dir / "new.cue", "MJ.BND");
  EXPECT_EQ(mine.sector, old_track);
  EXPECT_EQ(mine.track_sectors, old_track + added);
  EXPECT_TRUE(mine.bytes == archive);
  // Both volume descriptors, primary and Joliet's, give the track's length.
  const Bytes iso = disc::volume_of(track, raw);
  for (std::uint32_t lba : {16u, 17u}) {
    EXPECT_EQ(iso[lba * 2048 + 1], 'C');
    EXPECT_EQ(read_le32(iso.data(), lba * 2048 + 80), old_track + added) << "descriptor at " << lba;
  }
}

INSTANTIATE_TEST_SUITE_P(Discs, Relocate, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& i) { return std::string(i.param.name); });

// Every sector format, and an .iso, relocated through a patch: xdelta3
// makes of the old data file the one that -o writes, which the project's
// own reader reads the archive from; the new sectors' subchannel in a
// 2448-byte image is a Q of their own address with a good CRC. With the
// audio tracks behind the data track in one .bin, the new cue sheet goes
// beside the patch as patched.cue and is -o's but for the name of the data
// file, patched.bin.
struct FormatCase {
  const char* name;
  std::size_t sector_size;
  disc::Format format;
  bool audio_behind;
};

const FormatCase formats[] = {
    {"iso", 2048, disc::Format::mode1_2352, false},
    {"mode1_2352", 2352, disc::Format::mode1_2352, false},
    {"mode2_2352", 2352, disc::Format::mode2_2352, false},
    {"mode2_2448", 2448, disc::Format::mode2_2448, false},
    {"mode2_2336", 2336, disc::Format::mode2_2336, false},
    {"mode2_2352_audio_behind", 2352, disc::Format::mode2_2352, true},
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class RelocatePatch : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RelocatePatch, XdeltaGivesTheRelocatedImage) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const FormatCase& c = GetParam();
  fixture::TempDir work;
  const fs::path& dir = work.path;
  const Bytes volume = disc::recorded_sample_volume(dir);
  if (volume.empty()) return;
  std::string image, out;
  fs::path source, expected;
  if (c.audio_behind) {
    write_disc(dir, Shape::audio_behind_in_one_bin, disc::raw_track(volume, c.format));
    image = "game.cue", out = "new.cue", source = dir / "game.bin", expected = dir / "new.bin";
  } else {
    const std::string name = c.sector_size == 2048 ? "game.iso" : "game.bin";
    fixture::write_file(dir / name, c.sector_size == 2048 ? volume : disc::raw_track(volume, c.format));
    image = name, out = c.sector_size == 2048 ? "new.iso" : "new.bin", source = dir / name, expected = dir / out;
  }
  const auto old_track = static_cast<std::uint32_t>(volume.size() / 2048);
  const Bytes archive = grown_archive(10);
  fixture::write_file(dir / "BIG.BND", archive);
  const auto added = static_cast<std::uint32_t>((archive.size() + 2047) / 2048);
  const fixture::ToolRun made =
      fixture::run_bndtool({"inject", "BIG.BND", "--into", image, "-o", out, "--relocate"}, dir);
  ASSERT_EQ(made.code, 0) << made.err;
  const fixture::ToolRun patched =
      fixture::run_bndtool({"inject", "BIG.BND", "--into", image, "--patch", "big.xdelta", "--relocate"}, dir);
  ASSERT_EQ(patched.code, 0) << patched.err;
  EXPECT_EQ(fs::exists(dir / "patched.cue"), c.audio_behind);
  if (c.audio_behind) {
    EXPECT_NE(patched.out.find("Publish both 'big.xdelta' and the new cue sheet 'patched.cue', which names 'patched.bin'"),
              std::string::npos)
        << patched.out;
    std::string from_o = text_of(fixture::read_file(dir / "new.cue"));
    from_o.replace(from_o.find("new.bin"), 7, "patched.bin");
    EXPECT_EQ(text_of(fixture::read_file(dir / "patched.cue")), from_o);
  }
  const fs::path patch = dir / "big.xdelta";
  const fixture::LinuxAnswer a = fixture::ask_linux_program(
      "xdelta3 -d -s " + shell_quoted(source.string()) + " " + shell_quoted(patch.string()) + " " +
          shell_quoted((dir / "decoded").string()) + " 2>&1 && cmp " + shell_quoted((dir / "decoded").string()) + " " +
          shell_quoted(expected.string()) + " 2>&1",
      {source, patch, expected});
  if (!a.answered) return;
  EXPECT_EQ(a.exit_code, 0) << a.out;

  const ReadBack mine = read_back(dir / out, "MJ.BND");
  EXPECT_EQ(mine.sector, old_track);
  EXPECT_TRUE(mine.bytes == archive);
  // The new sectors' EDC and ECC (a 2336-byte sector without its sync and
  // address, which Mode 2's ECC takes as zero).
  const Bytes written = fixture::read_file(expected);
  for (std::uint32_t s = old_track; c.sector_size != 2048 && s < old_track + added; ++s) {
    std::uint8_t sector[raw] = {};
    const std::uint8_t* stored = written.data() + std::size_t{s} * c.sector_size;
    if (c.sector_size == 2336) std::copy(stored, stored + 2336, sector + 16);
    else std::copy(stored, stored + raw, sector);
    const bool mode1 = c.format == disc::Format::mode1_2352;
    EXPECT_EQ(mode1 ? read_le32(sector, 2064) : read_le32(sector, 2072),
              mode1 ? cd_reference::edc(sector, 2064) : cd_reference::edc(sector + 16, 2056))
        << "sector " << s;
    EXPECT_TRUE(cd_reference::ecc_syndromes_zero(sector, mode1 ? cd_reference::Address::as_stored
                                                              : cd_reference::Address::zero))
        << "sector " << s;
  }
  if (c.sector_size == 2448) {
    const Bytes bin = fixture::read_file(expected);
    ASSERT_EQ(bin.size(), std::size_t{old_track + added} * 2448);
    for (std::uint32_t s = old_track; s < old_track + added; ++s) {
      const std::uint8_t* sub = bin.data() + std::size_t{s} * 2448 + raw;
      std::uint8_t q[12] = {};
      for (std::size_t k = 0; k < 96; ++k) {
        EXPECT_EQ(sub[k] & 0xBF, 0) << "P and R to W are zero, sector " << s;
        if (sub[k] & 0x40) q[k / 8] = static_cast<std::uint8_t>(q[k / 8] | (0x80 >> (k % 8)));
      }
      EXPECT_TRUE(cd_reference::q_crc_ok(q)) << "sector " << s;
      const cd::Msf msf = cd::lba_to_msf(s);
      const std::uint8_t expected_q[10] = {0x41, 0x01, 0x01, cd::to_bcd(s / 4500), cd::to_bcd(s / 75 % 60),
                                           cd::to_bcd(s % 75), 0, cd::to_bcd(msf.minute), cd::to_bcd(msf.second),
                                           cd::to_bcd(msf.frame)};
      EXPECT_TRUE(std::equal(q, q + 10, expected_q)) << "the Q of sector " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RelocatePatch, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// Without --relocate the refusal says what it would do and cost; an image
// that cannot grow is refused with the reason, nothing written.
TEST(Relocate, RefusalsSayWhy) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  fixture::TempDir work;
  const fs::path& dir = work.path;
  const Bytes volume = disc::recorded_sample_volume(dir);
  if (volume.empty()) return;
  write_disc(dir, Shape::one_track, disc::raw_track(volume, disc::Format::mode2_2352));
  const Bytes archive = grown_archive(3);
  fixture::write_file(dir / "BIG.BND", archive);
  const auto needed = (archive.size() + 2047) / 2048;
  fixture::write_file(dir / "game.chd", Bytes{'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0});
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Refusal> refusals = {
      {{"--into", "game.cue", "-o", "new.cue"},
       "; --relocate puts it after the data track's last sector instead, growing the image by " +
           std::to_string(needed) + " sectors, which a game that reads the file at a fixed sector will not find"},
      {{"--into", "game.chd", "-o", "new.cue", "--relocate"}, "CHD images are read-only here"},
  };
#ifndef _WIN32
  // A track that ends a few sectors before 99:59:74 (sparse: only its
  // volume is stored).
  fixture::write_file(dir / "long.bin", disc::raw_track(volume, disc::Format::mode2_2352));
  fs::resize_file(dir / "long.bin", std::uintmax_t{449840} * raw);
  refusals.push_back({{"--into", "long.bin", "-o", "new.bin", "--relocate"},
                      "'long.bin': no room to grow: the archive's last sector would be " +
                          grouped(449840 + needed - 1) +
                          ", past the last address a sector's header holds (99:59:74, sector 449,849)"});
#endif
  for (Refusal& r : refusals) {
    r.args.insert(r.args.begin(), {"inject", "BIG.BND"});
    const fixture::ToolRun run = fixture::run_bndtool(r.args, dir);
    EXPECT_EQ(run.code, 1) << r.message;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "new.cue") || fs::exists(dir / "new.bin")) << r.message;
  }
}

// A disc that grows past 80 minutes is written, with a warning: an audio
// track of its own file (sparse, never read) takes it there.
TEST(Relocate, PastEightyMinutesWarns) {
  SKIP_ON_WINDOWS("an audio track past 80 minutes takes a sparse file");
  SKIP_WITHOUT_LINUX_ANSWERS();
  fixture::TempDir work;
  const fs::path& dir = work.path;
  const Bytes volume = disc::recorded_sample_volume(dir);
  if (volume.empty()) return;
  fixture::write_file(dir / "data.bin", disc::raw_track(volume, disc::Format::mode2_2352));
  const Bytes archive = grown_archive(3);
  fixture::write_file(dir / "BIG.BND", archive);
  const auto needed = (archive.size() + 2047) / 2048;
  fixture::write_file(dir / "long.bin", Bytes{});
  fs::resize_file(dir / "long.bin", std::uintmax_t{360000} * raw);
  const std::string cue = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                          "FILE \"long.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  fixture::write_file(dir / "long.cue", Bytes(cue.begin(), cue.end()));
  const fixture::ToolRun run =
      fixture::run_bndtool({"inject", "BIG.BND", "--into", "long.cue", "-o", "new.cue", "--relocate"}, dir);
  EXPECT_EQ(run.code, 0) << run.err;
  const std::uint64_t total = volume.size() / 2048 + 360000 + needed;
  EXPECT_NE(run.err.find("warning: the image grows to " + grouped(total) +
                         " sectors, past 80 minutes (360,000 sectors), more than most discs hold"),
            std::string::npos)
      << run.err;
}

}  // namespace
