// Input that holds no usable archive, through bndtool: each gives its one
// message on standard error, exit code 1 and no output at all. Also --path,
// which picks one of several archives in an image, and the console dialog
// of bndpix outside Windows, which takes a disc image too.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "common/bytes.h"
#include "input/archive_input.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/tool_run.h"

namespace {

using disc::Bytes;
using disc::Format;
namespace fs = std::filesystem;
using fixture::shell_quoted;

using fixture::ToolRun;

std::string text_of(const fs::path& p) {
  const Bytes b = fixture::read_file(p);
  return std::string(b.begin(), b.end());
}

// Writes numbers the way the messages do. A comma goes before a digit when the count of digits
// left is a multiple of 3: for 34816 that is at i = 2, giving 34,816. The test i > 0 keeps 100000
// from becoming ",100,000".
std::string grouped(std::uint64_t n) {
  std::string d = std::to_string(n), out;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

// The directory record named `name` in the first sector of the directory
// at `lba` of an ISO image: its offset in the image.
std::size_t record_in(const Bytes& iso, std::uint32_t lba, const std::string& name) {
  // Looks at one sector of 2048 bytes, so a directory that runs on into a second sector is not
  // searched further. Each record starts with its own length, which is the step to the next; a
  // length of 0 ends the records of the sector.
  std::size_t at = std::size_t{lba} * 2048;
  const std::size_t end = at + 2048;
  while (at < end && iso[at] != 0) {
    const std::size_t n = iso[at + 32];
    // The name's length is at byte 32 of the record and the name itself at 33. Comparing just the
    // start lets "MJ.BND" match "MJ.BND;1", but it also means that the first record with that
    // beginning wins: "A" would find "A.DAT" if it came before the folder A.
    if (std::string(reinterpret_cast<const char*>(&iso[at + 33]), n).rfind(name, 0) == 0) return at;
    at += iso[at];
  }
  ADD_FAILURE() << "no record " << name;
  return 0;
}

// The primary volume descriptor is sector 16, the root's directory record begins at its byte 156,
// and the extent's sector number is at byte 2 of the record: 16 * 2048 + 156 + 2 = 32926.
std::uint32_t root_of(const Bytes& iso) { return read_le32(iso.data(), 16 * 2048 + 156 + 2); }

// ISO 9660 stores the sector number twice, little-endian at byte 2 and big-endian at byte 6, and
// both are set so that they agree. For 1,000,000, which is 0x000F4240, the second copy reads 00 0F
// 42 40. The length of the extent stays as it was.
void set_extent(Bytes& iso, std::size_t record, std::uint32_t lba) {
  fixture::put_le32(iso, record + 2, lba);
  for (int i = 0; i < 4; ++i) iso[record + 6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(lba >> (24 - 8 * i));
}

class BadInput : public ::testing::Test {
 protected:
  // Leaves archive_ null when genisoimage is not installed. SetUp() takes that null as the sign to
  // skip, and a skip there keeps the test body, which dereferences archive_, from running.
  static void SetUpTestSuite() {
    if (!disc::have_tool("genisoimage")) return;
    archive_ = new Bytes(fixture::read_file(disc::sample_archive()));
  }
  static void TearDownTestSuite() {
    delete archive_;
    archive_ = nullptr;
  }
  void SetUp() override {
    if (!archive_) GTEST_SKIP() << "genisoimage missing";
  }
  // An ISO image of the files `files` (path -> bytes) made by genisoimage.
  Bytes iso_of(const std::map<std::string, Bytes>& files) {
    const fs::path tree = dir_.path / "tree";
    // The tree is rebuilt for each image, so files from an earlier call in the same test cannot
    // slip into this one.
    fs::remove_all(tree);
    fs::create_directories(tree);
    for (const auto& [path, bytes] : files) {
      // A path that ends in '/' stands for an empty folder. The parent path of "tree/EMPTY/" is
      // "tree/EMPTY", so this call already creates the folder itself, and the next line skips the
      // file that would otherwise be written.
      fs::create_directories((tree / path).parent_path());
      if (path.back() == '/') continue;
      fixture::write_file(tree / path, bytes);
    }
    std::string log;
    EXPECT_TRUE(disc::genisoimage(tree, dir_.path / "made.iso", "", &log)) << log;
    fs::remove_all(tree);
    Bytes iso = fixture::read_file(dir_.path / "made.iso");
    // Only the returned bytes outlive the call. Tests alter them and write them under a name of
    // their own, as that name is part of the expected message.
    fs::remove(dir_.path / "made.iso");
    return iso;
  }
  void write(const std::string& name, const Bytes& bytes) { fixture::write_file(dir_.path / name, bytes); }
  void write(const std::string& name, const std::string& text) { write(name, Bytes(text.begin(), text.end())); }

  // bndtool extract and list both refuse `input` with exactly `message`
  // and write nothing.
  void expect_refused(const std::vector<std::string>& args_after_input, const std::string& input,
                      const std::string& message) {
    SCOPED_TRACE(input);
    for (const char* command : {"extract", "list"}) {
      std::vector<std::string> args = {command, input};
      if (std::string(command) == "extract") args.insert(args.end(), {"-o", "out"});
      args.insert(args.end(), args_after_input.begin(), args_after_input.end());
      const ToolRun run = fixture::run_bndtool(args, dir_.path);
      EXPECT_EQ(run.code, 1) << command;
      EXPECT_EQ(run.err, "bndtool: " + message + "\n") << command;
      EXPECT_EQ(run.out, "") << command;
      EXPECT_FALSE(fs::exists(dir_.path / "out")) << command;
    }
  }

  fixture::TempDir dir_;
  // Owned by the suite: allocated in SetUpTestSuite() and deleted in TearDownTestSuite(). Null
  // means that the tests are skipped.
  static Bytes* archive_;
};

Bytes* BadInput::archive_ = nullptr;

TEST_F(BadInput, FilesThatAreNeitherArchiveNorImage) {
  Bytes random(5000);
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // The message gives the directory's place as (16 + 1) * 2048 = 34,816, and a directory of 12,168
  // bytes then ends at byte 46,983. The file has 5,000 bytes, so both numbers lie far behind its
  // end.
  random[20] = 0x10, random[21] = 0x00;  // the directory field: sector 16, byte 34,816
  write("random.dat", random);
  expect_refused({}, "random.dat",
                 "'random.dat': not an MJ.BND archive or a CD image: no ISO 9660 volume descriptor at sector 16, and "
                 "the directory its header points at (bytes 34,816 to 46,983) lies beyond the end of the file "
                 "(5,000 bytes)");

  // A small picture: its header's bytes 20-21 are the top of its height, 0.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0x40, 0, 0, 0, 0xF0};
  // The two bytes give directory sector 0, hence byte 2,048 as its start and 2,048 + 12,167 =
  // 14,215 as its last byte. At 200 bytes the file is long enough for an archive's header but not
  // for that directory.
  png.resize(200, 0x55);
  write("picture.png", png);
  expect_refused({}, "picture.png",
                 "'picture.png': not an MJ.BND archive or a CD image: no ISO 9660 volume descriptor at sector 16, and "
                 "the directory its header points at (bytes 2,048 to 14,215) lies beyond the end of the file (200 bytes)");

  // With one byte there is no header to take a directory position from, so the message speaks of
  // the 32 bytes a header needs. It also checks the singular "1 byte".
  write("tiny", Bytes(1, 0));
  expect_refused({}, "tiny",
                 "'tiny': not an MJ.BND archive or a CD image: no ISO 9660 volume descriptor at sector 16, and at 1 "
                 "byte it is shorter than an archive's header (32 bytes)");

  // Named as images, without a volume descriptor: zeros, and noise such as an audio track.
  write("blank.iso", Bytes(40 * 2048, 0));
  expect_refused({}, "blank.iso", "'blank.iso': not an MJ.BND archive or a CD image: no ISO 9660 volume descriptor at sector 16");
  write("music.bin", disc::audio_track(40, 3));
  expect_refused({}, "music.bin", "'music.bin': not an MJ.BND archive or a CD image: no ISO 9660 volume descriptor at sector 16");
}

TEST_F(BadInput, ImagesWithoutTheArchiveOrCutShort) {
  // The folder OTHER holds a file of its own, yet the message must list just the root, with
  // folders marked by a slash. EMPTY/ becomes an empty folder through the trailing slash that
  // iso_of() looks for.
  write("other.iso", iso_of({{"README.TXT", Bytes(10, 'r')}, {"OTHER/X.DAT", Bytes(10, 'x')}, {"EMPTY/", {}}}));
  expect_refused({}, "other.iso", "no MJ.BND in 'other.iso'; its root folder holds EMPTY/, OTHER/ and README.TXT");
  write("none.iso", iso_of({}));
  expect_refused({}, "none.iso", "no MJ.BND in 'none.iso'; its root folder is empty");

  // The archive's last sectors missing, in each kind of image.
  const Bytes iso = iso_of({{"A.DAT", Bytes(9000, 1)}, {"MJ.BND", *archive_}, {"Z.DAT", Bytes(70000, 2)}});
  const std::size_t record = record_in(iso, root_of(iso), "MJ.BND");
  const std::uint32_t first = read_le32(iso.data(), record + 2);
  // Example with made-up numbers: a first sector of 30 and 100 sectors give last = 129 and kept =
  // 126. Sectors 0 to 125 remain, the message says the image ends at 125, and the archive lacks
  // its last four, 126 to 129.
  const std::uint32_t last = first + static_cast<std::uint32_t>(archive_->size() / 2048) - 1;
  const std::uint32_t kept = last - 3;  // sectors 0 .. kept - 1 remain
  const std::string needs = "; MJ.BND needs sectors up to " + grouped(last);
  const std::string ends = "the image ends at sector " + grouped(kept - 1) + needs;

  write("cut.iso", Bytes(iso.begin(), iso.begin() + static_cast<std::ptrdiff_t>(kept) * 2048));
  expect_refused({}, "cut.iso", "'cut.iso': " + ends);
  // The same cut in raw sectors of 2352 bytes. The 1000 bytes behind the last whole sector must
  // not be counted, or the reported end would be one sector too high.
  Bytes raw = disc::raw_track(iso, Format::mode2_2352);
  raw.resize(std::size_t{kept} * 2352 + 1000);  // a partial sector does not count
  write("cut.bin", raw);
  expect_refused({}, "cut.bin", "'cut.bin': " + ends);
  // Describes the cut file just written, so the end reported through a cue sheet must be the same
  // as for the bare .bin; only the input's name in the message changes.
  write("cut.cue", "FILE cut.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  expect_refused({}, "cut.cue", "'cut.cue': " + ends);
  // An audio track right behind the data track ends the data.
  raw = disc::raw_track(iso, Format::mode2_2352);
  write("tracks.bin", raw);
  write("tracks.cue", "FILE tracks.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                      "    INDEX 01 " + disc::msf_text(kept) + "\n");
  expect_refused({}, "tracks.cue", "'tracks.cue': " + ends);
}

TEST_F(BadInput, CueSheetsThatCannotBeRead) {
  write("missing.cue", "REM a rip\nFILE \"Missing (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  expect_refused({}, "missing.cue",
                 "missing.cue:2: cannot open 'Missing (Track 1).bin': " + std::string(std::strerror(ENOENT)));
  write("broken.cue", "FILE game.bin BINARY\n  TRACK 01 MODE2/2353\n");
  expect_refused({}, "broken.cue",
                 "broken.cue:2: expected a track mode (AUDIO, MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352, ...), not "
                 "'MODE2/2353'");
  write("audio.bin", disc::audio_track(10, 1));
  write("audio.cue", "FILE audio.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  expect_refused({}, "audio.cue", "'audio.cue' has no data track: every track is AUDIO");
  // The cue's data track holds no file system.
  write("nofs.cue", "FILE audio.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  expect_refused({}, "nofs.cue", "'nofs.cue': no primary volume descriptor from sector 16");
}

TEST_F(BadInput, DirectoriesThatLoopOrLeaveTheImage) {
  const Bytes iso = iso_of({{"A/B/C.DAT", Bytes(10, 'c')}, {"MJ.BND", *archive_}});
  const std::uint32_t root = root_of(iso);
  // The two records are found in turn: A in the root's sector, then B in the sector that A's
  // record points to. Each case below starts again from the untouched `iso`, so just one record is
  // wrong at a time.
  const std::size_t a = record_in(iso, root, "A");
  const std::uint32_t a_lba = read_le32(iso.data(), a + 2);
  const std::size_t b = record_in(iso, a_lba, "B");
  // The number of sectors, which is also the first sector number past the end. The last valid one,
  // as the messages print it, is end - 1.
  const std::uint32_t end = static_cast<std::uint32_t>(iso.size() / 2048);

  Bytes loop = iso;
  // Reading A/B now yields A's records again, among them B, and so on without end. The walk has to
  // notice that the sector belongs to a folder it is already inside.
  set_extent(loop, b, a_lba);  // A/B is A again
  write("loop.iso", loop);
  expect_refused({}, "loop.iso", "'loop.iso': directory loop: 'A/B' leads back to 'A' (sector " + grouped(a_lba) + ")");
  loop = iso;
  set_extent(loop, a, root);  // A is the root again
  write("rootloop.iso", loop);
  expect_refused({}, "rootloop.iso",
                 "'rootloop.iso': directory loop: 'A' leads back to the root (sector " + grouped(root) + ")");

  Bytes outside = iso;
  // Just the position changes. The folder still takes one sector, so the range in the message
  // begins and ends with 1,000,000.
  set_extent(outside, b, 1000000);
  write("outside.iso", outside);
  expect_refused({}, "outside.iso",
                 "'outside.iso': the directory record of 'A/B' points outside the image (sectors 1,000,000 to "
                 "1,000,000; the image ends at sector " + grouped(end - 1) + ")");
  outside = iso;
  // Writes the little-endian number alone, the one root_of() reads. The value is the nearest wrong
  // one, so a bounds check that is off by one would let it through.
  fixture::put_le32(outside, 16 * 2048 + 156 + 2, end);  // the root one past the end
  write("root.iso", outside);
  expect_refused({}, "root.iso",
                 "'root.iso': the root directory points outside the image (sectors " + grouped(end) + " to " +
                     grouped(end) + "; the image ends at sector " + grouped(end - 1) + ")");
  Bytes broken = iso;
  // The fixed part of a directory record is 33 bytes, so a length of 20 cannot be right. The
  // message gives the byte within the sector, which is the record's offset in the image less root
  // * 2048.
  broken[a] = 20;  // a record shorter than its fixed part
  write("broken.iso", broken);
  expect_refused({}, "broken.iso",
                 "'broken.iso': a broken directory record in the root (sector " + grouped(root) + ", byte " +
                     std::to_string(a - std::size_t{root} * 2048) + ")");
}

TEST_F(BadInput, TwoArchivesNeedPathWhichPicksOne) {
  Bytes other = *archive_;
  other.resize(other.size() - 2048);  // a different archive: its last entry cut
  write("two.iso", iso_of({{"MJ.BND", *archive_}, {"DISC2/MJ.BND", other}}));
  expect_refused({}, "two.iso", "two files named MJ.BND in 'two.iso': MJ.BND and DISC2/MJ.BND; choose one with --path");
  expect_refused({"--path", "NOPE/MJ.BND"}, "two.iso", "no 'NOPE/MJ.BND' in 'two.iso'");
  expect_refused({"--path=disc2"}, "two.iso", "'two.iso': 'DISC2' is a folder");
  expect_refused({"--path", "MJ.BND/X"}, "two.iso", "no 'MJ.BND/X' in 'two.iso'");
  write("MJ.BND", *archive_);
  expect_refused({"--path", "MJ.BND"}, "MJ.BND", "'MJ.BND' is not a disc image, so there is no 'MJ.BND' in it");
  fs::create_directories(dir_.path / "empty");
  expect_refused({}, "empty", "no MJ.BND in the folder 'empty'");

  // --path picks each one; names without case, with their version, '\' between folders.
  write("second.BND", other);
  for (const auto& [path, loose] : std::vector<std::pair<std::string, std::string>>{
           {"MJ.BND", "MJ.BND"}, {"/mj.bnd;1", "MJ.BND"}, {"disc2/mj.bnd", "second.BND"}, {"Disc2\\MJ.BND", "second.BND"}}) {
    SCOPED_TRACE(path);
    const ToolRun image = fixture::run_bndtool({"list", "two.iso", "--path", path}, dir_.path);
    const ToolRun plain = fixture::run_bndtool({"list", loose}, dir_.path);
    EXPECT_EQ(image.code, plain.code);
    ASSERT_NE(image.out.find('\n'), std::string::npos);
    EXPECT_EQ(image.out.substr(image.out.find('\n') + 1), plain.out);
    EXPECT_EQ(image.err, plain.err);
  }
}

// bndpix outside Windows, the archive picked in the console dialog (a path
// piped to standard input): a disc image gives the pictures of the loose
// archive; any other file the classic console.
TEST_F(BadInput, ConsoleDialogTakesADiscImage) {
  write("game.bin", disc::raw_track(iso_of({{"DATA/MJ.BND", *archive_}}), Format::mode2_2352));
  write("game.cue", "FILE game.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  write("MJ.BND", *archive_);
  write("junk.txt", std::string(100, 'j'));
  struct Run {
    int code;
    std::string out, err;
    std::map<std::string, Bytes> files;
  };
  auto run_dialog = [&](const std::string& answer, const std::vector<std::string>& args) {
    const fs::path bin = dir_.path / "bin";
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::copy_file(BNDPIX_EXE, bin / "bndpix");
    write("answer", answer + "\n");
    std::string command = "cd " + shell_quoted(dir_.path.string()) + " && bin/bndpix";
    for (const std::string& a : args) command += " " + a;
    command += " <answer >dialog.out 2>dialog.err";
    Run r;
    r.code = fixture::run_command(command);
    r.out = text_of(dir_.path / "dialog.out");
    r.err = text_of(dir_.path / "dialog.err");
    for (const auto& e : fs::directory_iterator(bin))
      if (e.path().filename() != "bndpix") r.files[e.path().filename().string()] = fixture::read_file(e.path());
    return r;
  };
  const Run loose = run_dialog("MJ.BND", {});
  ASSERT_EQ(loose.code, 0) << loose.err;
  ASSERT_FALSE(loose.files.empty());
  const Run image = run_dialog("game.cue", {});
  EXPECT_EQ(image.code, 0) << image.err;
  EXPECT_EQ(image.out, loose.out);
  EXPECT_EQ(image.err, loose.err);  // the one line that says where the pictures went
  EXPECT_TRUE(image.files == loose.files);

  // A file that is no disc image is read as the classic tool reads its
  // archive: a text's "directory" lies beyond its end.
  const Run junk = run_dialog("junk.txt", {});
  EXPECT_EQ(junk.code, 1);
  EXPECT_EQ(junk.out, "file read error![" + (fs::canonical(dir_.path) / "junk.txt").string() + "]\n");
  EXPECT_EQ(junk.err, "");
  EXPECT_TRUE(junk.files.empty());
}

}  // namespace
