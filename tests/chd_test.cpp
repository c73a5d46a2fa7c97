// CHD images made by Debian's chdman from BIN/CUE images, read by the
// reader and by bndtool: the sectors agree with what chdman extracts back,
// the pictures are those of the BIN/CUE and of the loose archive, and bad
// images are refused with a message, exit code 1 and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "disc/cd_sector.h"
#include "chd/chd_format.h"
#include "chd/chd_image.h"
#include "support/chd_image.h"
#include "support/disc_image.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using chdfix::Bytes;
using chdfix::Disc;

namespace {

constexpr Disc all_discs[] = {Disc::mode2_raw, Disc::mode1_raw, Disc::mode1_cooked, Disc::mode2_and_audio};
// chdman's default, and each -c choice it offers for CDs.
const char* const codec_choices[] = {"", "cdlz", "cdzl", "cdfl", "none"};

std::string codec_label(const std::string& codecs) { return codecs.empty() ? "default" : codecs; }

// The CHD at `path`; null, with `error` saying why, when it does not open.
std::unique_ptr<chd::Image> open_chd(const fs::path& path, std::string& error) {
  std::unique_ptr<chd::Image> image;
  error = disc::why(chd::Image::open(path.string(), image));
  return image;
}

// The discs and their CHD images, made once for all tests.
class ChdmanImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!chdfix::have_chdman() || !disc::have_tool("genisoimage")) return;
    dir_ = new fixture::TempDir();
    for (Disc d : all_discs) {
      cues_[d] = chdfix::make_disc(dir_->path, d);
      for (const std::string codecs : codec_choices) {
        const fs::path chd = dir_->path / (std::string(chdfix::disc_name(d)) + "_" + codec_label(codecs) + ".chd");
        std::string log;
        if (!chdfix::createcd(cues_[d], chd, codecs, &log)) {
          failures_ += chd.filename().string() + ": " + log + "\n";
          continue;
        }
        images_[{d, codecs}] = chd;
      }
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    images_.clear();
    cues_.clear();
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "needs chdman (mame-tools) and genisoimage";
    ASSERT_EQ(failures_, "") << "chdman createcd failed";
  }

  static fs::path image(Disc d, const std::string& codecs = "") { return images_.at({d, codecs}); }
  static fs::path cue(Disc d) { return cues_.at(d); }
  static const fs::path& dir() { return dir_->path; }

 private:
  static inline fixture::TempDir* dir_ = nullptr;
  static inline std::map<std::pair<Disc, std::string>, fs::path> images_;
  static inline std::map<Disc, fs::path> cues_;
  static inline std::string failures_;
};

// What chdman info says after "NAME:".
std::string info_field(const std::string& info, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(info, m, std::regex("(^|\n)" + name + ":\\s*([^\n]*)"))) return {};
  return m[2];
}

TEST_F(ChdmanImages, ChdmanInfoDescribesEveryImage) {
  const std::map<std::string, std::string> compression = {
      {"", "cdlz (CD LZMA), cdzl (CD Deflate), cdfl (CD FLAC)"},
      {"cdlz", "cdlz (CD LZMA)"},
      {"cdzl", "cdzl (CD Deflate)"},
      {"cdfl", "cdfl (CD FLAC)"},
      {"none", "none"},
  };
  for (Disc d : all_discs)
    for (const std::string codecs : codec_choices) {
      const std::string info = chdfix::info(image(d, codecs));
      SCOPED_TRACE(image(d, codecs).filename().string());
      ASSERT_FALSE(info.empty());
      EXPECT_EQ(info_field(info, "File Version"), "5");
      EXPECT_EQ(info_field(info, "Compression"), compression.at(codecs));
      // Our reader sees the same header.
      std::string error;
      auto chd = open_chd(image(d, codecs), error);
      ASSERT_TRUE(chd) << error;
      const std::string hunks = info_field(info, "Total Hunks");
      EXPECT_EQ(std::regex_replace(hunks, std::regex(","), ""), std::to_string(chd->header().hunk_count));
      if (codecs != "none") {
        EXPECT_EQ(info_field(info, "Data SHA1"), chd::hex(chd->header().raw_sha1));
      }
      EXPECT_GE(chd->data_track()->frames, 100u);
    }
}

// Every frame the reader decompresses agrees with what chdman extracts
// back: the data tracks' sectors byte for byte, the audio tracks with the
// byte order chdman turns back for a .bin; and the whole data hashes to the
// SHA-1s of the header.
TEST_F(ChdmanImages, SectorsAgreeWithChdmanExtractcd) {
  for (Disc d : all_discs)
    for (const std::string codecs : codec_choices) {
      const fs::path chd_path = image(d, codecs);
      SCOPED_TRACE(chd_path.filename().string());
      const fs::path out_cue = dir() / "extracted.cue", out_bin = dir() / "extracted.bin";
      std::string log;
      ASSERT_TRUE(chdfix::extractcd(chd_path, out_cue, out_bin, &log)) << log;
      const Bytes bin = fixture::read_file(out_bin);

      std::string error;
      auto chd = open_chd(chd_path, error);
      ASSERT_TRUE(chd) << error;
      EXPECT_EQ(disc::why(chd->verify()), "");
      chd::HunkDecoder decoder(chd->header().hunk_bytes);
      Bytes hunk(chd->header().hunk_bytes);
      std::int64_t loaded = -1;
      std::size_t at = 0;  // in the extracted .bin
      std::size_t data_sectors = 0;
      for (const chd::Track& t : chd->tracks()) {
        const std::size_t size = chd::track_data_bytes(t.type);
        const bool audio = t.type == chd::TrackType::audio;
        for (std::uint32_t f = 0; f < t.frames; ++f, at += size) {
          const std::uint64_t byte = (t.first_frame + f) * chd::frame_bytes;
          const auto index = static_cast<std::int64_t>(byte / hunk.size());
          if (index != loaded) {
            ASSERT_EQ(disc::why(chd->read_hunk(static_cast<std::uint32_t>(index), hunk.data(), decoder)), "");
            loaded = index;
          }
          const std::uint8_t* frame = hunk.data() + byte % hunk.size();
          ASSERT_LE(at + size, bin.size());
          bool same = true;
          for (std::size_t i = 0; i < size && same; ++i) same = frame[audio ? i ^ 1 : i] == bin[at + i];
          ASSERT_TRUE(same) << "track " << t.number << " frame " << f;
          data_sectors += !audio;
        }
      }
      EXPECT_EQ(at, bin.size());
      EXPECT_GE(data_sectors, 100u);
    }
}

struct ToolRun {
  int code = 0;
  std::string out, err;
  std::vector<std::pair<std::string, Bytes>> files;  // what the run wrote, by name
};

// bndtool ARGS in a fresh folder `work`; extract writes into work/out.
ToolRun bndtool(const fs::path& work, const std::string& args) {
  fs::remove_all(work);
  fs::create_directories(work);
  ToolRun r;
  r.code = fixture::run_command("cd " + fixture::shell_quoted(work.string()) + " && " +
                                    fixture::shell_quoted(BNDTOOL_EXE) + " " + args +
                                    (args.rfind("extract ", 0) == 0 ? " -o out" : "") + " 2>err.txt",
                                &r.out);
  r.err = [&] {
    const Bytes e = fixture::read_file(work / "err.txt");
    return std::string(e.begin(), e.end());
  }();
  if (fs::is_directory(work / "out"))
    for (const auto& entry : fs::directory_iterator(work / "out"))
      r.files.emplace_back(entry.path().filename().string(), fixture::read_file(entry.path()));
  std::sort(r.files.begin(), r.files.end());
  return r;
}

void expect_same_run(const ToolRun& got, const ToolRun& want, const std::string& what) {
  EXPECT_EQ(got.code, want.code) << what;
  EXPECT_EQ(got.out, want.out) << what;
  EXPECT_EQ(got.err, want.err) << what;
  ASSERT_EQ(got.files.size(), want.files.size()) << what;
  for (std::size_t i = 0; i < got.files.size(); ++i) {
    EXPECT_EQ(got.files[i].first, want.files[i].first) << what;
    EXPECT_TRUE(got.files[i].second == want.files[i].second) << what << ": " << got.files[i].first;
  }
}

std::string quoted(const fs::path& p) { return fixture::shell_quoted(p.string()); }

TEST_F(ChdmanImages, ExtractionMatchesBinCueAndLooseArchive) {
  const fs::path work = dir() / "work";
  for (const char* mode : {"", " --pic"}) {
    const ToolRun loose = bndtool(work, "extract " + quoted(disc::sample_archive()) + mode);
    ASSERT_EQ(loose.code, 0) << loose.err;
    ASSERT_GT(loose.files.size(), 10u);
    for (Disc d : all_discs) {
      const std::string what = std::string(chdfix::disc_name(d)) + mode;
      expect_same_run(bndtool(work, "extract " + quoted(cue(d)) + mode), loose, what + " (cue)");
      expect_same_run(bndtool(work, "extract " + quoted(image(d)) + mode), loose, what + " (chd)");
    }
    // Each codec, and one job or several.
    for (const std::string codecs : codec_choices)
      for (const char* jobs : {" -j 1", " -j 4"})
        expect_same_run(bndtool(work, "extract " + quoted(image(Disc::mode2_raw, codecs)) + mode + jobs), loose,
                        "mode2_raw " + codec_label(codecs) + mode + jobs);
  }
}

TEST_F(ChdmanImages, ListSaysWhereTheArchiveIs) {
  const fs::path work = dir() / "work";
  const ToolRun from_cue = bndtool(work, "list " + quoted(cue(Disc::mode2_and_audio)));
  const ToolRun from_chd = bndtool(work, "list " + quoted(image(Disc::mode2_and_audio)));
  ASSERT_EQ(from_chd.code, 0) << from_chd.err;
  const std::string first = from_chd.out.substr(0, from_chd.out.find('\n'));
  EXPECT_TRUE(std::regex_match(first, std::regex("MJ\\.BND in .*mode2_and_audio_default\\.chd: track 1, sector [0-9,]+, 141,312 bytes")))
      << first;
  // The rest is the listing of the same archive.
  EXPECT_EQ(from_chd.out.substr(from_chd.out.find('\n')), from_cue.out.substr(from_cue.out.find('\n')));
}

// The console dialog of bndpix outside Windows takes a CHD image too.
TEST_F(ChdmanImages, ConsoleDialogTakesChd) {
  const fs::path work = dir() / "dialog";
  fs::remove_all(work);
  fs::create_directories(work / "chd");
  fs::create_directories(work / "loose");
  std::string out_chd, out_loose;
  for (const auto& [folder, input, out] :
       {std::tuple{work / "chd", image(Disc::mode2_raw), &out_chd}, std::tuple{work / "loose", disc::sample_archive(), &out_loose}}) {
    fs::copy_file(BNDPIX_EXE, folder / "bndpix");
    // Standard output alone: standard error says where the pictures went, a folder of each run's own.
    EXPECT_EQ(fixture::run_command("echo " + quoted(input) + " | " + quoted(folder / "bndpix") + " 2>/dev/null", out), 0);
    fs::remove(folder / "bndpix");
  }
  EXPECT_EQ(out_chd, out_loose);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(work / "loose")) {
    names.push_back(e.path().filename().string());
    EXPECT_TRUE(fixture::read_file(e.path()) == fixture::read_file(work / "chd" / e.path().filename()))
        << e.path().filename();
  }
  EXPECT_GT(names.size(), 10u);
}

// The hunks with bytes of their own (compressed or stored) that hold the archive's sectors, in an image of one
// data track without a pregap (sector n is frame n), from where bndtool
// list says the archive is.
std::vector<std::uint32_t> archive_hunks(const fs::path& chd_path) {
  std::string listing;
  fixture::run_command(fixture::shell_quoted(BNDTOOL_EXE) + " list " + fixture::shell_quoted(chd_path.string()), &listing);
  std::smatch m;
  std::vector<std::uint32_t> out;
  const std::string first = listing.substr(0, listing.find('\n'));
  if (!std::regex_search(first, m, std::regex("sector ([0-9,]+), ([0-9,]+) bytes"))) return out;
  const auto number = [](std::string s) { return std::stoul(std::regex_replace(s, std::regex(","), "")); };
  const std::uint64_t sector = number(m[1]), bytes = number(m[2]);
  std::string error;
  auto chd = open_chd(chd_path, error);
  if (!chd) return out;
  const std::uint32_t frames = chd->header().hunk_bytes / chd::frame_bytes;
  for (std::uint64_t h = sector / frames; h <= (sector + (bytes - 1) / 2048) / frames; ++h)
    if (chd->map()[h].kind == chd::HunkKind::codec || chd->map()[h].kind == chd::HunkKind::none)
      out.push_back(static_cast<std::uint32_t>(h));
  return out;
}

// Refused images: one line on standard error, exit code 1, no output folder.
TEST_F(ChdmanImages, BadImagesAreRefused) {
  const fs::path work = dir() / "work";
  const fs::path bad = dir() / "bad";
  fs::create_directories(bad);
  struct Case {
    std::string what;
    fs::path file;
    std::string message;  // a regular expression for the whole of standard error
  };
  std::vector<Case> cases;

  // chdman's own image, cut short.
  {
    Bytes file = fixture::read_file(image(Disc::mode2_raw));
    file.resize(file.size() * 3 / 5);
    fixture::write_file(bad / "truncated.chd", file);
    cases.push_back({"truncated", bad / "truncated.chd", "bndtool: '.*truncated\\.chd': CHD image: .*\n"});
  }
  // A compressed hunk under the archive with one byte changed.
  {
    const fs::path source = image(Disc::mode2_raw, "cdzl");
    const std::vector<std::uint32_t> hunks = archive_hunks(source);
    ASSERT_FALSE(hunks.empty());
    std::string error;
    auto chd = open_chd(source, error);
    const chd::HunkEntry& e = chd->map()[hunks[hunks.size() / 2]];
    Bytes file = fixture::read_file(source);
    file[e.offset + e.length / 2] ^= 0x40;
    fixture::write_file(bad / "flipped.chd", file);
    cases.push_back({"flipped", bad / "flipped.chd",
                     "bndtool: '.*flipped\\.chd': CHD image: hunk " + std::to_string(hunks[hunks.size() / 2]) +
                         ": .*\n"});
  }
  // A stored hunk under the archive whose bytes are not those the map's CRC
  // was taken of: only the CRC tells.
  {
    const Bytes bin = fixture::read_file(cue(Disc::mode2_raw).replace_extension(".bin"));
    chdfix::WriterImage stored;
    chdfix::lay_out(stored, {{"MODE2_RAW", bin, 2352}});
    chdfix::compress_all(stored, chdfix::tag("cdzl"));
    stored.hunks[13].how = chdfix::WriterHunk::How::stored;  // frames 104-111: the archive's
    stored.hunks[13].wrong_crc = true;
    fixture::write_file(bad / "stored.chd", chdfix::write_chd(stored));
    cases.push_back({"stored", bad / "stored.chd",
                     "bndtool: '.*stored\\.chd': CHD image: hunk 13: its CRC does not match the map's\n"});
  }
  // A delta image: chdman's child of another image.
  {
    std::string log;
    const fs::path parent = image(Disc::mode1_raw, "cdzl");
    ASSERT_TRUE(chdfix::createcd(cue(Disc::mode1_raw), bad / "child.chd", "cdzl", &log, parent)) << log;
    const std::string parent_sha1 = info_field(chdfix::info(parent), "SHA1");
    ASSERT_EQ(parent_sha1.size(), 40u);
    cases.push_back({"delta", bad / "child.chd",
                     "bndtool: '.*child\\.chd': CHD image: a delta image that needs its parent CHD \\(SHA-1 " +
                         parent_sha1 + "\\); only complete images are read\n"});
  }
  // A codec that is no library's: chdman's own Huffman coder.
  {
    std::string log;
    ASSERT_TRUE(chdfix::createcd(cue(Disc::mode2_raw), bad / "huff.chd", "huff", &log)) << log;
    cases.push_back({"huff", bad / "huff.chd",
                     "bndtool: '.*huff\\.chd': CHD image: hunk [0-9]+: compressed with the codec 'huff', which "
                     "this reader does not know\n"});
  }
  // The writer's images: a CD without a data track, a map pointing past the end.
  {
    chdfix::WriterImage audio;
    chdfix::lay_out(audio, {{"AUDIO", disc::audio_track(120, 5), 2352}});
    chdfix::compress_all(audio, chdfix::tag("cdzl"));
    fixture::write_file(bad / "audio.chd", chdfix::write_chd(audio));
    cases.push_back({"audio", bad / "audio.chd", "bndtool: '.*audio\\.chd': CHD image: no data track: its one track is audio\n"});
    audio.first_offset_override = 1u << 30;
    fixture::write_file(bad / "outside.chd", chdfix::write_chd(audio));
    cases.push_back({"outside", bad / "outside.chd",
                     "bndtool: '.*outside\\.chd': CHD image: hunk 0 lies at bytes 1073741824-[0-9]+, outside the file "
                     "of [0-9]+ bytes\n"});
  }

  for (const Case& c : cases) {
    for (const char* command : {"extract ", "list "}) {
      const ToolRun r = bndtool(work, command + quoted(c.file));
      EXPECT_EQ(r.code, 1) << c.what << " " << command;
      EXPECT_TRUE(std::regex_match(r.err, std::regex(c.message))) << c.what << " " << command << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.what << " " << command;
      EXPECT_FALSE(fs::exists(work / "out")) << c.what << " " << command;
    }
  }
}

// An image without codecs: its map holds no CRC, so the header's SHA-1 of
// the data is all there is to check, over every hunk, before anything is
// kept. chdman records none for such an image; here it is given the one
// that chdman records for the same disc compressed. Sound, the image gives
// the loose archive's pictures; with one byte of the archive changed it is
// refused naming both SHA-1s, nothing written, extract and list alike.
TEST_F(ChdmanImages, UncompressedImageIsCheckedByItsSha1) {
  const fs::path work = dir() / "work";
  const std::string sha1 = info_field(chdfix::info(image(Disc::mode2_raw)), "Data SHA1");
  ASSERT_EQ(sha1.size(), 40u);
  Bytes file = fixture::read_file(image(Disc::mode2_raw, "none"));
  ASSERT_TRUE(std::all_of(file.begin() + 64, file.begin() + 84, [](std::uint8_t b) { return b == 0; }));
  for (std::size_t i = 0; i < 20; ++i) file[64 + i] = static_cast<std::uint8_t>(std::stoi(sha1.substr(2 * i, 2), nullptr, 16));
  const fs::path sound = dir() / "none_sha1.chd", flipped = dir() / "none_flipped.chd";
  fixture::write_file(sound, file);
  expect_same_run(bndtool(work, "extract " + quoted(sound)), bndtool(work, "extract " + quoted(disc::sample_archive())),
                  "sound");

  const std::vector<std::uint32_t> hunks = archive_hunks(sound);
  ASSERT_FALSE(hunks.empty());
  std::string error;
  auto chd = open_chd(sound, error);
  ASSERT_TRUE(chd) << error;
  const chd::HunkEntry& e = chd->map()[hunks[hunks.size() / 2]];
  ASSERT_EQ(e.kind, chd::HunkKind::none);
  file[e.offset + e.length / 2] ^= 0x40;
  fixture::write_file(flipped, file);
  for (const char* command : {"extract ", "list "}) {
    const ToolRun r = bndtool(work, command + quoted(flipped));
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("bndtool: '.*none_flipped\\.chd': CHD image: the data's SHA-1 is "
                                                   "[0-9a-f]{40}, the header says " + sha1 + "\n")))
        << command << r.err;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_FALSE(fs::exists(work / "out")) << command;
  }
}

// The zstd codecs, which Debian's chdman does not write: the same tracks
// written by the tests' writer with cdzs (and zstd) read to the same
// pictures.
TEST_F(ChdmanImages, ZstdImagesExtractTheSame) {
  const fs::path work = dir() / "work";
  const Bytes bin = fixture::read_file(cue(Disc::mode2_and_audio).replace_extension(".bin"));
  const Bytes volume = fixture::read_file(dir() / "volume.iso");
  const std::size_t data = (volume.size() + 2047) / 2048 * 2352;
  chdfix::WriterImage image;
  chdfix::lay_out(image, {{"MODE2_RAW", Bytes(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(data)), 2352},
                          {"AUDIO", Bytes(bin.begin() + static_cast<std::ptrdiff_t>(data), bin.end()), 2352}});
  const ToolRun loose = bndtool(work, "extract " + quoted(disc::sample_archive()));
  for (const std::uint32_t codec : {chdfix::tag("cdzs"), chdfix::tag("zstd")}) {
    chdfix::compress_all(image, codec);
    const fs::path path = dir() / ("writer_" + chd::tag_text(codec) + ".chd");
    fixture::write_file(path, chdfix::write_chd(image));
    std::string error;
    auto chd = open_chd(path, error);
    ASSERT_TRUE(chd) << error;
    EXPECT_EQ(disc::why(chd->verify()), "");
    expect_same_run(bndtool(work, "extract " + quoted(path)), loose, chd::tag_text(codec));
  }
}

}  // namespace

namespace {

// Damage the archive's extraction never reads is no concern of it: a broken
// hunk in the file before the archive, and one just past its end, which
// the disc reader's runs of sectors reach into.
TEST_F(ChdmanImages, DamageBesideTheArchiveDoesNotMatter) {
  const fs::path work = dir() / "work";
  const ToolRun listing = bndtool(work, "list " + quoted(cue(Disc::mode2_raw)));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listing.out, m, std::regex("sector ([0-9]+), ([0-9,]+) bytes")));
  const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(m[1]));
  const std::uint32_t last = first + static_cast<std::uint32_t>(
                                         (std::stoul(std::regex_replace(std::string(m[2]), std::regex(","), "")) - 1) / 2048);
  const Bytes bin = fixture::read_file(cue(Disc::mode2_raw).replace_extension(".bin"));
  chdfix::WriterImage image;
  chdfix::lay_out(image, {{"MODE2_RAW", bin, 2352}});
  chdfix::compress_all(image, chdfix::tag("cdzl"));
  const std::uint32_t before = first / 8 - 1, after = last / 8 + 1;  // hunks of 8 frames, sector n in frame n
  ASSERT_GT(before, 3u);  // past the volume descriptors and directories
  ASSERT_LT(after, image.hunks.size());
  for (std::uint32_t h : {before, after}) {
    ASSERT_EQ(image.hunks[h].how, chdfix::WriterHunk::How::compressed);
    image.hunks[h].wrong_crc = true;
  }
  fixture::write_file(dir() / "beside.chd", chdfix::write_chd(image));
  expect_same_run(bndtool(work, "extract " + quoted(dir() / "beside.chd")),
                  bndtool(work, "extract " + quoted(disc::sample_archive())), "damage beside the archive");
}

}  // namespace

namespace {

// The admitted entries of a loose archive, as bndtool list shows them:
// (sector, size) in the archive.
std::vector<std::pair<std::uint32_t, std::uint32_t>> admitted_entries(const fs::path& archive) {
  std::string listing;
  fixture::run_command(fixture::shell_quoted(BNDTOOL_EXE) + " list " + fixture::shell_quoted(archive.string()), &listing);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const std::regex row("\n *[0-9]+ +[^ ]+ +([0-9]+) +([0-9]+) +(pack|stream) ");
  for (std::sregex_iterator it(listing.begin(), listing.end(), row), end; it != end; ++it)
    out.emplace_back(static_cast<std::uint32_t>(std::stoul((*it)[2])), static_cast<std::uint32_t>(std::stoul((*it)[1])));
  return out;
}

// A CHD image is read in one pass, each hunk checked as it is
// decompressed, so a broken hunk may come to light late: in the middle of
// an admitted entry, after the pictures of the entries before it were
// decoded and encoded, or only in the check after the walk, for a hunk of
// the archive that the walk never reads (here in a tail of 128 KiB behind
// the entries). Either way the run ends as when the image is checked
// before reading: the message naming the hunk, exit code 1, no picture
// written, no temporary file left, the folder not made, and a file of a
// picture's name in the folder as it was, with --force too. With one job
// and with several (hunks decompressed ahead of the walk).
TEST_F(ChdmanImages, LateDamageLeavesNothing) {
  const fs::path work = dir() / "late";
  Bytes archive = fixture::read_file(disc::sample_archive());
  const std::uint32_t entries_end = static_cast<std::uint32_t>(archive.size() / 2048);
  for (int i = 0; i < 128 * 1024; ++i) archive.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  const fs::path tree = dir() / "late_volume";
  fs::create_directories(tree);
  fixture::write_file(tree / "INTRO.TXT", Bytes(100 * 1024, 'i'));
  fixture::write_file(tree / "MJ.BND", archive);
  std::string log;
  ASSERT_TRUE(disc::genisoimage(tree, dir() / "late.iso", "", &log)) << log;
  const Bytes bin = disc::raw_track(fixture::read_file(dir() / "late.iso"), disc::Format::mode2_2352);
  fixture::write_file(dir() / "late.bin", bin);
  {
    const std::string sheet = "FILE \"late.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    fixture::write_file(dir() / "late.cue", Bytes(sheet.begin(), sheet.end()));
  }
  std::string listing;
  fixture::run_command(fixture::shell_quoted(BNDTOOL_EXE) + " list " + quoted(dir() / "late.cue"), &listing);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listing, m, std::regex("sector ([0-9]+), ")));
  const std::uint32_t start = static_cast<std::uint32_t>(std::stoul(m[1]));  // sector n is frame n

  const auto entries = admitted_entries(disc::sample_archive());
  ASSERT_GE(entries.size(), 6u);
  const auto& late_entry = entries[entries.size() * 2 / 3];  // pictures of several entries come before it
  ASSERT_GE(late_entry.second, 3u * 2048);
  const std::uint32_t frames_a_hunk = 8;
  struct Damage {
    std::string what;
    std::uint32_t hunk;
  };
  const Damage damages[] = {
      {"in an entry", (start + late_entry.first + late_entry.second / 2048 / 2) / frames_a_hunk},
      {"never read", (start + entries_end + 50) / frames_a_hunk},
  };
  ASSERT_GT(damages[0].hunk, (start + entries.front().first) / frames_a_hunk);

  chdfix::WriterImage image;
  chdfix::lay_out(image, {{"MODE2_RAW", bin, 2352}});
  chdfix::compress_all(image, chdfix::tag("cdzl"));
  fixture::write_file(dir() / "late.chd", chdfix::write_chd(image));
  // Sound, the image gives the loose archive's pictures.
  expect_same_run(bndtool(work, "extract " + quoted(dir() / "late.chd")),
                  bndtool(work, "extract " + quoted(disc::sample_archive())), "the sound image");

  const Bytes old_picture = {'o', 'l', 'd'};
  const std::string picture_name = "TITLE00.BMP";
  for (const Damage& d : damages) {
    chdfix::WriterImage broken = image;
    ASSERT_LT(d.hunk, broken.hunks.size());
    broken.hunks[d.hunk].wrong_crc = true;
    const fs::path chd = dir() / "late_broken.chd";
    fixture::write_file(chd, chdfix::write_chd(broken));
    for (const char* jobs : {" -j 1", " -j 4"})
      for (const char* folder : {"fresh", "a picture in the way", "a picture in the way, --force"}) {
        const std::string what = d.what + jobs + ", " + folder;
        fs::remove_all(work);
        fs::create_directories(work);
        const bool in_the_way = std::string(folder) != "fresh";
        if (in_the_way) {
          fs::create_directories(work / "out");
          fixture::write_file(work / "out" / picture_name, old_picture);
        }
        const std::string force = std::string(folder).find("--force") != std::string::npos ? " --force" : "";
        std::string out;
        const int code = fixture::run_command("cd " + fixture::shell_quoted(work.string()) + " && " +
                                                  fixture::shell_quoted(BNDTOOL_EXE) + " extract " + quoted(chd) +
                                                  " -o out" + jobs + force + " 2>err.txt",
                                              &out);
        const Bytes err = fixture::read_file(work / "err.txt");
        EXPECT_EQ(code, 1) << what;
        EXPECT_EQ(std::string(err.begin(), err.end()),
                  "bndtool: '" + chd.string() + "': CHD image: hunk " + std::to_string(d.hunk) +
                      ": its CRC does not match the map's\n")
            << what;
        EXPECT_EQ(out, "") << what;
        if (!in_the_way) {
          EXPECT_FALSE(fs::exists(work / "out")) << what;
          continue;
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(work / "out")) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{picture_name}) << what;
        EXPECT_EQ(fixture::read_file(work / "out" / picture_name), old_picture) << what;
      }
  }
}

}  // namespace

namespace {

// What a run left in `folder`: each name, with the bytes of a regular file
// (a link is named only).
std::vector<std::pair<std::string, Bytes>> left_in(const fs::path& folder) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& e : fs::directory_iterator(folder))
    out.emplace_back(e.path().filename().string(),
                     e.is_symlink() || e.is_directory() ? Bytes{} : fixture::read_file(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

// A held picture of a CHD image that cannot be put in place: a folder
// stands at its name. The run ends as the BIN/CUE's does: the same
// message, exit code, pictures before it in place, none after it, and no
// temporary file.
TEST_F(ChdmanImages, HeldPictureThatCannotBePutInPlace) {
  const fs::path work = dir() / "full";
  for (const char* jobs : {" -j 1", " -j 4"}) {
    std::map<std::string, std::pair<std::string, std::vector<std::pair<std::string, Bytes>>>> runs;
    for (const fs::path& input : {cue(Disc::mode2_raw), image(Disc::mode2_raw)}) {
      fs::remove_all(work);
      fs::create_directories(work / "out");
      fs::create_directory(work / "out" / "GJ02A.BMP");
      std::string out;
      const int code = fixture::run_command("cd " + fixture::shell_quoted(work.string()) + " && " +
                                                fixture::shell_quoted(BNDTOOL_EXE) + " extract " + quoted(input) +
                                                " -o out --force" + jobs + " 2>err.txt",
                                            &out);
      const Bytes err = fixture::read_file(work / "err.txt");
      EXPECT_EQ(code, 1) << input << jobs;
      EXPECT_EQ(out, "") << input << jobs;
      runs[input.extension().string()] = {std::string(err.begin(), err.end()), left_in(work / "out")};
    }
    EXPECT_EQ(runs[".chd"].first, runs[".cue"].first) << jobs;
    EXPECT_EQ(runs[".cue"].first, "bndtool: cannot create 'out/GJ02A.BMP': Is a directory\n") << jobs;
    EXPECT_TRUE(runs[".chd"].second == runs[".cue"].second) << jobs;
    EXPECT_GT(runs[".chd"].second.size(), 3u) << jobs;  // the pictures before it
  }
}

}  // namespace
