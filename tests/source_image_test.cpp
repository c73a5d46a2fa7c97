// The archive read from disc images, end to end through bndtool: every
// sector format and cue sheet shape gives the pictures, messages and exit
// code of the same archive given as a loose file, in both output modes, and
// list says where the image holds it.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "common/text.h"
#include "disc/cd_sector.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/tool_run.h"

namespace {

using disc::Bytes;
using disc::Format;
namespace fs = std::filesystem;

using fixture::ToolRun;

// Maps each file name to its bytes, so that == on two maps checks names, number and contents at
// once. A folder that does not exist gives an empty map, as after a run that wrote nothing.
std::map<std::string, Bytes> files_in(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = fixture::read_file(e.path());
  return files;
}

// The sector that libcdio's iso-info lists for `name` (compared without case).
long iso_info_sector(const fs::path& iso, const std::string& name) {
  // A failed iso-info run and a name that is not listed both give -1, which can be no file's
  // sector.
  std::string out;
  if (fixture::run_command("iso-info --no-header -l -i " + fixture::shell_quoted(iso.string()) + " 2>&1", &out) != 0)
    return -1;
  std::size_t at = 0;
  // Each round takes the text from "[LSN" to the line end. Without a final line feed `end` is
  // npos: substr then takes the rest, and the next find ends the loop.
  while ((at = out.find("[LSN", at)) != std::string::npos) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // The name stands last on the line, so only the end is compared; the size check keeps the
    // subtraction from wrapping. The number is read from behind the four characters "[LSN", and
    // stol stops at the first character after the digits.
    if (line.size() >= name.size() && ascii_lower(line).substr(line.size() - name.size()) == ascii_lower(name))
      return std::stol(line.substr(4));
    at = end;
  }
  return -1;
}

// One folder for the whole suite: the loose archive's output, the ISO
// volumes the raw images are made from.
struct World {
  // MJ.BND stays here after the constructor: the Video CD shapes pack it and the JSON test lists
  // it, so a test must not remove it.
  fixture::TempDir dir;
  Bytes archive;
  // What the loose archive gives in each mode, by file name. Image runs are compared with these
  // and with the printed text below, not with pictures stored for the tests.
  std::map<std::string, Bytes> bmp, pic;
  std::string bmp_out, pic_out, listing;
  Bytes volume;        // genisoimage: MJ.BND in the root behind two other files
  long volume_sector = -1;
  Bytes volume450;     // the same, its sectors numbered from 450
  // Empty when the suite can run. Tests must look at it first, because after the early return the
  // other fields are still empty.
  std::string problem;  // why the suite cannot run

  World() {
    if (!disc::have_tool("genisoimage")) {
      problem = "genisoimage missing";
      return;
    }
    archive = fixture::read_file(disc::sample_archive());
    fixture::write_file(dir.path / "MJ.BND", archive);
    const ToolRun b = fixture::run_bndtool({"extract", "MJ.BND", "-o", "out"}, dir.path);
    bmp = files_in(dir.path / "out");
    bmp_out = b.out;
    // The second run uses the same folder name, so the BMP files have to go first or they would be
    // counted as PIC output.
    fs::remove_all(dir.path / "out");
    const ToolRun p = fixture::run_bndtool({"extract", "MJ.BND", "-o", "out", "--pic"}, dir.path);
    pic = files_in(dir.path / "out");
    pic_out = p.out;
    fs::remove_all(dir.path / "out");
    listing = fixture::run_bndtool({"list", "MJ.BND"}, dir.path).out;
    // An empty map would match an image run that wrote nothing, so it counts as a problem just as
    // a bad exit code does.
    if (b.code != 0 || p.code != 0 || bmp.empty() || pic.empty()) problem = "the loose archive did not extract";

    const fs::path tree = dir.path / "tree";
    fs::create_directories(tree);
    fixture::write_file(tree / "AAA.DAT", disc::audio_track(40, 1));  // files whose data lie before the archive's
    fixture::write_file(tree / "BBB.TXT", Bytes(3000, 'b'));
    fixture::write_file(tree / "MJ.BND", archive);
    std::string log;
    if (!disc::genisoimage(tree, dir.path / "volume.iso", "", &log)) problem = "genisoimage failed: " + log;
    volume = fixture::read_file(dir.path / "volume.iso");
    // Asked of iso-info, so the expected sector comes from a reader other than bndtool.
    volume_sector = iso_info_sector(dir.path / "volume.iso", "MJ.BND");
    // The same files as a session that starts at sector 450: its sector
    // numbers are the disc's, as on a disc whose data follow audio tracks.
    if (!disc::genisoimage(tree, dir.path / "volume450.iso", "-C 0,450", &log)) problem = "genisoimage -C failed: " + log;
    volume450 = fixture::read_file(dir.path / "volume450.iso");
  }
};

// Built on the first call and then shared by the tests of this process. Registering the tests
// calls shapes(), which must not build it: the makers there call world() only when they run.
World& world() {
  static World w;
  return w;
}

// An image shape: writes its files into `dir` and returns the operand for
// bndtool and what list should say about it.
struct Shape {
  // Also the source of the test's name. The test compares it with "a folder holding MJ.BND" to
  // choose its checks, so that text must be changed in both places.
  std::string name;
  // Returns a path relative to `dir`, where bndtool is run, or an empty string when the image
  // could not be made. An empty description means that list's location line is not compared in
  // full.
  std::function<std::string(const fs::path& dir, std::string& description)> make;
  std::vector<std::string> tools;  // skip when one is missing
};

// A comma goes before a digit when the digits from it to the end are a multiple of three: in 1234
// that is at i = 1, giving 1,234. The test i > 0 keeps 450 from becoming ,450.
std::string grouped_sector(long s) {
  std::string d = std::to_string(s), out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

// What list says of the genisoimage volume's archive in `file`.
std::string described(const std::string& file, const std::string& where, const World& w) {
  // With "track 1" as `where` this gives "MJ.BND in game.cue: track 1, sector N, 141,312 bytes";
  // an empty `where` drops the track and its comma. The size is that of the sample archive and
  // must change with it.
  return "MJ.BND in " + file + ": " + where + (where.empty() ? "" : ", ") + "sector " + grouped_sector(w.volume_sector) +
         ", 141,312 bytes";
}

// A single-bin cue of one data track.
std::string one_track_cue(const std::string& bin, const std::string& mode) {
  return "FILE \"" + bin + "\" BINARY\n  TRACK 01 " + mode + "\n    INDEX 01 00:00:00\n";
}

// Called again for the count, for each test's name and for each test run, so the order must be the
// same each time. Building the list writes no files; only `make` does.
std::vector<Shape> shapes() {
  std::vector<Shape> s;
  auto raw_cue = [](const std::string& name, Format f, const std::string& mode) {
    // f and mode are captured by value: `make` runs long after raw_cue has returned, when
    // references to its parameters would dangle.
    return Shape{name, [f, mode](const fs::path& dir, std::string& d) {
                   const World& w = world();
                   fixture::write_file(dir / "game.bin", disc::raw_track(w.volume, f));
                   const std::string cue = one_track_cue("game.bin", mode);
                   fixture::write_file(dir / "game.cue", Bytes(cue.begin(), cue.end()));
                   d = described("game.cue", "track 1", w);
                   return std::string("game.cue");
                 }, {}};
  };
  // Without a cue sheet nothing states the sector format, so it has to be found from the image
  // itself. The description names no track.
  auto raw_alone = [](const std::string& name, Format f, const std::string& file) {
    return Shape{name, [f, file](const fs::path& dir, std::string& d) {
                   const World& w = world();
                   fixture::write_file(dir / file, disc::raw_track(w.volume, f));
                   d = described(file, "", w);
                   return file;
                 }, {}};
  };
  s.push_back({"iso, files before the archive", [](const fs::path& dir, std::string& d) {
                 const World& w = world();
                 fixture::write_file(dir / "game.iso", w.volume);
                 d = described("game.iso", "", w);
                 return std::string("game.iso");
               }, {}});
  s.push_back({"iso by xorriso, lower-case name in a sub-folder", [](const fs::path& dir, std::string& d) {
                 const World& w = world();
                 fs::create_directories(dir / "tree" / "data" / "more");
                 fixture::write_file(dir / "tree" / "data" / "more" / "other.bin", Bytes(5000, 7));
                 fixture::write_file(dir / "tree" / "data" / "mj.bnd", w.archive);
                 std::string log;
                 // The empty operand makes the test fail at its ASSERT_FALSE instead of running
                 // bndtool on nothing.
                 if (!disc::xorriso(dir / "tree", dir / "game.iso", "-allow-lowercase", &log)) return std::string();
                 // Only the image may remain, so that the archive cannot be read from the folder
                 // it was made from.
                 fs::remove_all(dir / "tree");
                 const long sector = iso_info_sector(dir / "game.iso", "mj.bnd");
                 d = "data/mj.bnd in game.iso: sector " + grouped_sector(sector) + ", 141,312 bytes";
                 return std::string("game.iso");
               }, {"xorriso"}});
  s.push_back(raw_cue("cue, Mode 2 Form 1, 2352", Format::mode2_2352, "MODE2/2352"));
  s.push_back(raw_cue("cue, Mode 1, 2352", Format::mode1_2352, "MODE1/2352"));
  // The label puts user data at byte 16 of a sector, but in these sectors it starts at 24. The
  // pictures match only if the sectors' contents outweigh the label.
  s.push_back(raw_cue("cue, Mode 2 sectors labelled MODE1/2352", Format::mode2_2352, "MODE1/2352"));
  s.push_back(raw_cue("cue, 2336", Format::mode2_2336, "MODE2/2336"));
  s.push_back(raw_cue("cue, 2448 with subchannel", Format::mode1_2448, "MODE1/2448"));
  s.push_back({"cue, one bin: data, audio with INDEX 00, audio with PREGAP", [](const fs::path& dir, std::string& d) {
                 const World& w = world();
                 Bytes bin = disc::raw_track(w.volume, Format::mode2_2352);
                 // Must be taken before the audio is added, while `bin` still holds the data track
                 // alone.
                 const std::uint32_t data_frames = static_cast<std::uint32_t>(bin.size() / 2352);
                 // Track 2 has 150 frames of stored pregap and 300 of sound, so its INDEX 00 is at
                 // data_frames, its INDEX 01 at + 150, and track 3 starts at + 450. Track 3's
                 // PREGAP is not in the bin and shifts no index.
                 const Bytes a2 = disc::audio_track(150 + 300, 2), a3 = disc::audio_track(200, 3);
                 bin.insert(bin.end(), a2.begin(), a2.end());
                 bin.insert(bin.end(), a3.begin(), a3.end());
                 fixture::write_file(dir / "Game.bin", bin);
                 const std::string cue = "REM made by the tests\r\nCATALOG 0000000000000\r\nFILE \"Game.bin\" BINARY\r\n"
                                         "  TRACK 01 MODE2/2352\r\n    FLAGS DCP\r\n    INDEX 01 00:00:00\r\n"
                                         "  TRACK 02 AUDIO\r\n    TITLE \"Song\"\r\n    INDEX 00 " +
                                         disc::msf_text(data_frames) + "\r\n    INDEX 01 " +
                                         disc::msf_text(data_frames + 150) + "\r\n  TRACK 03 AUDIO\r\n    PREGAP 00:02:00\r\n"
                                         "    INDEX 01 " + disc::msf_text(data_frames + 450) + "\r\n";
                 fixture::write_file(dir / "Game.cue", Bytes(cue.begin(), cue.end()));
                 d = described("Game.cue", "track 1", w);
                 return std::string("Game.cue");
               }, {}});
  s.push_back({"cue, one bin per track in a sub-folder, names with spaces, MOTOROLA, lower case",
               [](const fs::path& dir, std::string& d) {
                 const World& w = world();
                 fs::create_directories(dir / "bins");
                 fixture::write_file(dir / "bins" / "Game (Track 1).bin", disc::raw_track(w.volume, Format::mode1_2352));
                 fixture::write_file(dir / "bins" / "Game (Track 2).bin", disc::audio_track(400, 4));
                 fixture::write_file(dir / "bins" / "Game (Track 3).bin", disc::audio_track(100, 5));
                 // Times start again with each FILE, so every track here begins at 00:00:00 of its
                 // own bin.
                 const std::string cue = "file \"bins/Game (Track 1).bin\" motorola\n  track 01 mode1/2352\n"
                                         "    index 01 00:00:00\nfile \"bins/Game (Track 2).bin\" binary\n"
                                         "  track 02 audio\n    index 00 00:00:00\n    index 01 00:02:00\n"
                                         "FILE \"bins/Game (Track 3).bin\" BINARY\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n"
                                         "    INDEX 01 00:00:00\n";
                 fixture::write_file(dir / "game.cue", Bytes(cue.begin(), cue.end()));
                 d = described("game.cue", "track 1", w);
                 return std::string("game.cue");
               }, {}});
  s.push_back({"cue, an audio track first, the data track behind a PREGAP", [](const fs::path& dir, std::string& d) {
                 const World& w = world();
                 fixture::write_file(dir / "track1.bin", disc::audio_track(300, 8));
                 // The 450 must agree in three places: 300 audio sectors and the 150 of the PREGAP
                 // put the data track there, volume450 numbers its sectors from there, and
                 // raw_track is given the same start.
                 fixture::write_file(dir / "track2.bin", disc::raw_track(w.volume450, Format::mode2_2352, 450));
                 const std::string cue = "FILE track1.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "FILE track2.bin BINARY\n  TRACK 02 MODE2/2352\n    PREGAP 00:02:00\n"
                                         "    INDEX 01 00:00:00\n";
                 fixture::write_file(dir / "game.cue", Bytes(cue.begin(), cue.end()));
                 // Both volumes hold the same tree, so the archive lies equally deep in each; list
                 // must give the disc's sector number, not the one within track2.bin.
                 d = "MJ.BND in game.cue: track 2, sector " + grouped_sector(w.volume_sector + 450) + ", 141,312 bytes";
                 return std::string("game.cue");
               }, {}});
  s.push_back(raw_alone(".bin without cue, Mode 2, 2352", Format::mode2_2352, "game.bin"));
  s.push_back(raw_alone(".img without cue, Mode 1, 2448", Format::mode1_2448, "game.img"));
  s.push_back(raw_alone(".bin without cue, Mode 2, 2448", Format::mode2_2448, "game.bin"));
  s.push_back(raw_alone(".bin without cue, 2336", Format::mode2_2336, "game.bin"));
  // Raw 2352-byte sectors under a name that suggests plain 2048-byte ones: the extension must not
  // decide the format.
  s.push_back(raw_alone("raw image named .iso", Format::mode2_2352, "game.iso"));
  for (bool s2336 : {false, true}) {
    s.push_back({s2336 ? "Video CD by vcdimager, 2336" : "Video CD by vcdimager, 2352",
                 [s2336](const fs::path& dir, std::string& d) {
                   std::string log;
                   // The parent of `dir` is the suite's folder, which holds the loose MJ.BND. A
                   // shape made in a folder elsewhere would not find it.
                   if (disc::video_cd(dir, dir.parent_path() / "MJ.BND", "MJ.BND", s2336, &log).empty()) return std::string();
                   d.clear();  // its sector is vcdimager's choice: checked below by prefix only
                   return std::string("video.cue");
                 }, {"vcdxbuild", "ffmpeg"}});
  }
  s.push_back({"a folder holding MJ.BND", [](const fs::path& dir, std::string& d) {
                 fs::create_directories(dir / "game");
                 fixture::write_file(dir / "game" / "MJ.BND", world().archive);
                 d.clear();
                 return std::string("game");
               }, {}});
  return s;
}

// The parameter is a position in shapes(), not a Shape: the test and the name generator each build
// the list again and look it up.
class DiscImage : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DiscImage, ExtractsAndListsLikeTheLooseArchive) {
  World& w = world();
  if (!w.problem.empty()) GTEST_SKIP() << w.problem;
  // An ISO 9660 volume begins with 16 reserved sectors and its descriptors, and two files precede
  // the archive, so a real sector is well above 20. The -1 of a failed lookup stops here.
  ASSERT_GT(w.volume_sector, 20) << "iso-info found no MJ.BND";
  const Shape shape = shapes()[GetParam()];
  SCOPED_TRACE(shape.name);
  for (const std::string& t : shape.tools)
    if (!disc::have_tool(t)) GTEST_SKIP() << t << " missing";
  // A folder inside the suite's folder, so that the Video CD can name ../MJ.BND.
  const fs::path dir = w.dir.path / "case";
  // Tests in one process share the suite's folder, so files of an earlier shape could still be
  // there.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string description;
  const std::string input = shape.make(dir, description);
  ASSERT_FALSE(input.empty());

  // The error output must be empty and the rest equal to the loose archive's. "out" is removed
  // after each round, so the PIC round starts without BMP files.
  for (bool pic : {false, true}) {
    std::vector<std::string> args = {"extract", input, "-o", "out"};
    if (pic) args.push_back("--pic");
    const ToolRun run = fixture::run_bndtool(args, dir);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, pic ? w.pic_out : w.bmp_out);
    // EXPECT_TRUE with == instead of EXPECT_EQ keeps a mismatch from printing whole pictures; the
    // mode's name is enough.
    EXPECT_TRUE(files_in(dir / "out") == (pic ? w.pic : w.bmp)) << (pic ? "PIC" : "BMP");
    fs::remove_all(dir / "out");
  }

  const ToolRun list = fixture::run_bndtool({"list", input}, dir);
  EXPECT_EQ(list.code, 0) << list.err;
  // A folder is no image, so list prints no location line and its whole output must equal the
  // loose listing.
  if (shape.name == "a folder holding MJ.BND") {
    EXPECT_EQ(list.out, w.listing);
    return;
  }
  // For an image the first line is the location, and what follows the line feed must be the loose
  // listing to the byte.
  const std::size_t first = list.out.find('\n');
  ASSERT_NE(first, std::string::npos);
  // For a Video CD the description is empty, and rfind from position 0 tests that the line starts
  // with the given text, whatever sector follows.
  if (!description.empty()) EXPECT_EQ(list.out.substr(0, first), description);
  else EXPECT_EQ(list.out.rfind("MJ.BND in video.cue: track 1, sector ", 0), 0u) << list.out.substr(0, first);
  EXPECT_EQ(list.out.substr(first + 1), w.listing);
}

// Runs while the tests are registered, before any of them, and gives 0 up to the number of shapes
// less one.
std::vector<std::size_t> every_shape() {
  std::vector<std::size_t> all(shapes().size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

// Each shape its own test, named after it: they run side by side.
INSTANTIATE_TEST_SUITE_P(Shapes, DiscImage, ::testing::ValuesIn(every_shape()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           const std::string words = shapes()[info.param].name;
                           std::string name;
                           // GoogleTest allows only letters, digits and underscores here. A run of
                           // other characters becomes one underscore, with none at either end:
                           // ".bin without cue, 2336" gives bin_without_cue_2336. Names must be
                           // unique, so two shapes may not differ in punctuation alone.
                           for (char c : words)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             else if (!name.empty() && name.back() != '_') name += '_';
                           while (!name.empty() && name.back() == '_') name.pop_back();
                           return name;
                         });

TEST(DiscImages, ListJsonCarriesTheLocation) {
  World& w = world();
  if (!w.problem.empty()) GTEST_SKIP() << w.problem;
  fixture::TempDir dir;
  fixture::write_file(dir.path / "game.iso", w.volume);
  const ToolRun run = fixture::run_bndtool({"list", "game.iso", "--json"}, dir.path);
  ASSERT_EQ(run.code, 0) << run.err;
  // Compared as a prefix, this fixes the order and indentation of the first two keys and leaves
  // the rest of the document open.
  const std::string expected = "{\n  \"archive\": \"game.iso\",\n  \"location\": \"" + described("game.iso", "", w) + "\",\n";
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
  // The loose archive's document has no location.
  const ToolRun loose = fixture::run_bndtool({"list", "MJ.BND", "--json"}, w.dir.path);
  EXPECT_EQ(loose.out.find("\"location\""), std::string::npos);
}

}  // namespace

namespace {

// A damaged archive in an image: the same damage messages, summary, exit
// code and pictures as the same bytes given loose.
TEST(DiscImages, DamagedArchiveGivesTheLooseArchivesMessages) {
  World& w = world();
  if (!w.problem.empty()) GTEST_SKIP() << w.problem;
  fixture::TempDir dir;
  Bytes damaged = w.archive;
  // 138,312 bytes remain, which is 67 sectors of 2048 and 1,096 bytes. The rest of the 68th sector
  // in the image is not part of the archive; whole, the archive fills exactly 69 sectors.
  damaged.resize(damaged.size() - 3000);  // the last entries run past the end
  fixture::write_file(dir.path / "MJ.BND", damaged);
  fs::create_directories(dir.path / "tree");
  fixture::write_file(dir.path / "tree" / "MJ.BND", damaged);
  std::string log;
  ASSERT_TRUE(disc::genisoimage(dir.path / "tree", dir.path / "d.iso", "", &log)) << log;
  fixture::write_file(dir.path / "d.bin", disc::raw_track(fixture::read_file(dir.path / "d.iso"), Format::mode2_2352));
  const std::string cue = one_track_cue("d.bin", "MODE2/2352");
  fixture::write_file(dir.path / "d.cue", Bytes(cue.begin(), cue.end()));
  for (bool pic : {false, true}) {
    // Each into the same folder name, so that the summary lines compare too.
    auto extract = [&](const std::string& input, std::map<std::string, Bytes>& files) {
      std::vector<std::string> args = {"extract", input, "-o", "out"};
      if (pic) args.push_back("--pic");
      const ToolRun run = fixture::run_bndtool(args, dir.path);
      files = files_in(dir.path / "out");
      // The next run must find no pictures from this one, or a missing file could go unnoticed.
      fs::remove_all(dir.path / "out");
      return run;
    };
    std::map<std::string, Bytes> loose_files, image_files;
    const ToolRun loose = extract("MJ.BND", loose_files);
    const ToolRun image = extract("d.cue", image_files);
    // The loose run is checked by itself first: it must report damage and still write pictures.
    // Otherwise two runs that failed alike for another reason would pass as equal.
    EXPECT_EQ(loose.code, 1);
    EXPECT_NE(loose.err.find("damaged entry"), std::string::npos) << loose.err;
    EXPECT_FALSE(loose_files.empty());
    EXPECT_EQ(image.code, loose.code);
    EXPECT_EQ(image.err, loose.err);
    EXPECT_EQ(image.out, loose.out);
    EXPECT_TRUE(image_files == loose_files);
  }
}

}  // namespace
