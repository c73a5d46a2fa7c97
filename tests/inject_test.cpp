// bndtool inject: an archive put into disc images of every sector format in
// place of their MJ.BND, checked sector by sector against the old image, by
// the definition-level EDC/ECC checker and by libcdio's iso-read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/bytes.h"
#include "support/cd_reference.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "pack/piece_content.h"
#include "png/png.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// One way to store the sample volume. The first test runs every row; the later ones pick rows by
// index, so sector_size, format and cue have to agree within each row.
struct Case {
  const char* name;
  // Bytes one sector takes in the image file. 2048 stands for a plain volume without sector
  // framing, and several branches below test for that value.
  std::size_t sector_size;
  disc::Format format;  // for raw sizes
  // True when the image is given to bndtool as a cue sheet, with game.bin beside it holding the
  // sectors.
  bool cue;
};

// Other tests use cases[0] (plain ISO), cases[1] (raw mode 1) and cases[2] (mode 2 with a cue
// sheet) by position, so a new row belongs at the end.
const Case cases[] = {
    {"iso", 2048, disc::Format::mode1_2352, false},
    {"mode1_2352", 2352, disc::Format::mode1_2352, false},
    {"mode2_2352_cue", 2352, disc::Format::mode2_2352, true},
    {"mode2_2448", 2448, disc::Format::mode2_2448, false},
    {"mode2_2336", 2336, disc::Format::mode2_2336, false},
};

// The image of `iso` in the case's format; returns the path to give bndtool.
fs::path write_image(const fs::path& dir, const Case& c, const Bytes& iso) {
  // A plain volume is written as it is and c.format is not consulted, so the format in the "iso"
  // row is a mere placeholder.
  if (c.sector_size == 2048) {
    fixture::write_file(dir / "game.iso", iso);
    return dir / "game.iso";
  }
  // The path returned is the cue sheet's. Callers that need the sectors themselves read game.bin
  // in the same folder.
  if (c.cue) return disc::write_cue_image(dir, disc::raw_track(iso, c.format));
  fixture::write_file(dir / "game.bin", disc::raw_track(iso, c.format));
  return dir / "game.bin";
}

// A raw sector (2352 bytes) from a stored one of `size` bytes at LBA `lba`.
Bytes raw_of(const Bytes& stored, std::size_t size, std::uint32_t lba) {
  // Sizes 2352 and 2448 both begin with the full raw sector, so cutting at 2352 drops the 96 extra
  // bytes of a 2448-byte sector. Only 2336 lacks the first 16 bytes and needs them rebuilt.
  if (size != 2336) return Bytes(stored.begin(), stored.begin() + 2352);
  Bytes raw(2352, 0);
  // Sector addresses count from two seconds before LBA 0, at 75 frames a second. LBA 24 gives
  // frame 174, which is minute 0, second 2, frame 24, stored as the BCD bytes 00 02 24.
  const std::uint32_t frames = lba + 150;
  // Packs two decimal digits into one byte, 24 becoming 0x24. It holds for values below 100 only,
  // which limits the minutes too.
  const auto bcd = [](unsigned v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
  raw[0] = 0;
  // The sync pattern is a zero, ten bytes of 0xFF and another zero; byte 11 keeps the zero the
  // buffer was filled with.
  for (int i = 1; i < 11; ++i) raw[static_cast<std::size_t>(i)] = 0xFF;
  raw[12] = bcd(frames / 75 / 60);
  raw[13] = bcd(frames / 75 % 60);
  raw[14] = bcd(frames % 75);
  // The mode byte. The caller reads it back to choose between the mode 1 and mode 2 layouts, so it
  // has to be set even though a 2336-byte sector does not store it.
  raw[15] = 2;
  // 2336 stored bytes after 16 rebuilt ones fill the 2352 exactly.
  std::copy(stored.begin(), stored.end(), raw.begin() + 16);
  return raw;
}

// Extracts MJ.BND with a reader independent of bndtool. `volume` must be plain 2048-byte sectors,
// so raw images go through disc::volume_of first. Each call overwrites check.iso and check.out in
// `dir`.
Bytes iso_read(const fs::path& dir, const Bytes& volume) {
  fixture::write_file(dir / "check.iso", volume);
  const fs::path out = dir / "check.out";
  // The quotes around the name matter: without them the shell would end the command at the
  // semicolon of ";1".
  EXPECT_EQ(fixture::run_command("iso-read -i " + fixture::shell_quoted((dir / "check.iso").string()) + " -e '/MJ.BND;1' -o " +
                                     fixture::shell_quoted(out.string()) + " 2>&1"),
            0);
  return fixture::read_file(out);
}

// Compares old and new image one sector at a time. Sectors outside the archive and its directory
// record must be identical; those inside must carry valid checksums, and in mode 2 the right
// subheader flags. The content itself is then checked through iso-read.
TEST(Inject, EveryFormatRewritesOnlyTheArchiveAndItsDirectoryRecord) {
  if (!disc::have_tool("genisoimage") || !disc::have_tool("iso-read")) GTEST_SKIP() << "genisoimage or iso-read missing";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::TempDir work;
    const Bytes iso = disc::sample_volume(work.path);
    const fs::path image = write_image(work.path, c, iso);
    const auto [first, old_size, record_sector, record_byte] = disc::find_in_root(iso, "MJ.BND");
    // A shorter archive: its size changes, so the directory record does too.
    Bytes archive = fixture::read_file(disc::sample_archive());
    // 5000 bytes is more than two sectors, so the new archive also ends at least two sectors
    // earlier and leaves a tail of the old extent to account for.
    archive.resize(archive.size() - 5000);
    // One changed byte in the first sector makes the content differ as well as the length, so an
    // image whose old data was left in place cannot pass.
    archive[100] ^= 0x5A;
    fixture::write_file(work.path / "NEW.BND", archive);

    const std::string out = c.cue ? "out/new.cue" : c.sector_size == 2048 ? "out/new.iso" : "out/new.bin";
    fs::create_directories(work.path / "out");
    const fixture::ToolRun run = fixture::run_bndtool({"inject", "NEW.BND", "--into", image.string(), "-o", out}, work.path);
    ASSERT_EQ(run.code, 0) << run.err;
    // With a cue sheet as output, the sectors go to a .bin of the same stem: out/new.cue brings
    // out/new.bin.
    const fs::path data_file = c.cue ? work.path / "out/new.bin" : work.path / out;
    const Bytes before = fixture::read_file(c.cue ? work.path / "game.bin" : image);
    const Bytes after = fixture::read_file(data_file);
    // Fatal on a mismatch, because the loop slices both images with offsets bounded by the old
    // one's size alone.
    ASSERT_EQ(after.size(), before.size());

    // Rounds up to whole sectors: 2048 bytes take one, 2049 take two.
    const std::uint32_t new_sectors = static_cast<std::uint32_t>((archive.size() + 2047) / 2048);
    const std::uint32_t old_sectors = (old_size + 2047) / 2048;
    for (std::uint32_t s = 0; s * c.sector_size < before.size(); ++s) {
      const auto at = static_cast<std::ptrdiff_t>(s * c.sector_size);
      const Bytes was(before.begin() + at, before.begin() + at + static_cast<std::ptrdiff_t>(c.sector_size));
      const Bytes now(after.begin() + at, after.begin() + at + static_cast<std::ptrdiff_t>(c.sector_size));
      // The range spans the longer of the two extents, so the tail a shorter archive gives up may
      // change too. Nothing here demands that it does; it only has to keep valid checksums.
      const bool rewritten = (s >= first && s < first + std::max(new_sectors, old_sectors)) || s == record_sector;
      if (!rewritten) {
        EXPECT_TRUE(was == now) << "sector " << s;
        continue;
      }
      // A 2048-byte sector has no EDC, ECC or subheader to check; its content is covered by
      // iso_read after the loop.
      if (c.sector_size == 2048) continue;
      // The 96 bytes after the raw sector are not derived from the user data, so they must survive
      // even where the sector is rewritten.
      if (c.sector_size == 2448) {
        EXPECT_TRUE(std::equal(was.begin() + 2352, was.end(), now.begin() + 2352)) << s;
      }
      const Bytes raw = raw_of(now, c.sector_size, s);
      const bool mode2 = raw[15] == 2;
      // In mode 2 (form 1) the EDC covers bytes 16 to 2071, the subheader and data, and is stored
      // at 2072. In mode 1 it covers bytes 0 to 2063, sync and header included, and is stored at
      // 2064.
      const std::size_t edc_end = mode2 ? 2072 : 2064;
      const std::size_t edc_from = mode2 ? 16 : 0;
      // Stored low byte first. The top byte is cast before its shift because it would otherwise be
      // a signed int, and a value of 0x80 or more would reach the sign bit.
      const std::uint32_t stored_edc = raw[edc_end] | raw[edc_end + 1] << 8 | raw[edc_end + 2] << 16 |
                                       static_cast<std::uint32_t>(raw[edc_end + 3]) << 24;
      EXPECT_EQ(stored_edc, cd_reference::edc(raw.data() + edc_from, edc_end - edc_from)) << "sector " << s;
      // Mode 2 parity is computed as if the address bytes were zero, mode 1 parity over the
      // address as it stands. With the wrong choice a correct sector would fail the check.
      const auto address = mode2 ? cd_reference::Address::zero : cd_reference::Address::as_stored;
      EXPECT_TRUE(cd_reference::ecc_syndromes_zero(raw.data(), address)) << "sector " << s;
      // Limited to the new archive's own sectors: the freed tail and the directory sector are not
      // held to these flags.
      if (mode2 && s >= first && s < first + new_sectors) {
        // 0x08 marks a data sector; 0x89 is the same with 0x80 (end of file) and 0x01 (end of
        // record) added. The four subheader bytes are stored twice, at 16 and at 20, so the
        // submode byte is found at both 18 and 22.
        const std::uint8_t expected = s + 1 == first + new_sectors ? 0x89 : 0x08;  // the end flags on the last
        EXPECT_EQ(raw[18], expected) << "sector " << s;
        EXPECT_EQ(raw[22], expected) << "sector " << s;
      }
    }
    EXPECT_TRUE(iso_read(work.path, disc::volume_of(after, c.sector_size)) == archive);
    if (c.cue) {
      const Bytes cue = fixture::read_file(work.path / out);
      EXPECT_NE(std::string(cue.begin(), cue.end()).find("FILE \"new.bin\" BINARY"), std::string::npos);
      // bndtool reads the new cue sheet's archive as it reads the loose one.
      const fixture::ToolRun listed = fixture::run_bndtool({"list", "--all", out}, work.path);
      const fixture::ToolRun loose = fixture::run_bndtool({"list", "--all", "NEW.BND"}, work.path);
      // rfind with position 0 tests for a prefix. This heading names the source and differs from
      // the loose archive's listing, so the comparison below starts after the first newline.
      ASSERT_EQ(listed.out.rfind("MJ.BND in out/new.cue: track 1, sector 24, ", 0), 0u) << listed.out.substr(0, 200);
      EXPECT_TRUE(listed.out.substr(listed.out.find('\n') + 1) == loose.out) << listed.err;
    }
  }
}

// The archive is made exactly three sectors larger than the place it has to fit, and its directory
// is edited to match, so that both the sector counts and the name of the grown entry can be
// predicted.
TEST(Inject, TooLargeIsRefusedWithBothNumbersAndNothingWritten) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  const Bytes iso = disc::sample_volume(work.path);
  const fs::path image = write_image(work.path, cases[2], iso);
  Bytes archive = fixture::read_file(disc::sample_archive());
  const std::uint32_t old_sectors = static_cast<std::uint32_t>((archive.size() + 2047) / 2048);
  // Adding whole sectors raises the rounded-up count by exactly 3, whatever the old size leaves in
  // its last sector.
  archive.resize(archive.size() + 2048 * 3);
  // Its first entry, TITLE, as if it grew into those sectors: the message names it.
  const std::uint32_t title = read_le24(archive.data(), 2048 + 12) + 2048 * 3;
  archive[2048 + 12] = static_cast<std::uint8_t>(title);
  archive[2048 + 13] = static_cast<std::uint8_t>(title >> 8);
  archive[2048 + 14] = static_cast<std::uint8_t>(title >> 16);
  fixture::write_file(work.path / "BIG.BND", archive);
  const fixture::ToolRun run = fixture::run_bndtool({"inject", "BIG.BND", "--into", "game.cue", "-o", "new.cue"}, work.path);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("needs " + std::to_string((archive.size() + 2047) / 2048) + " sectors"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("has room for " + std::to_string(old_sectors)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; the entries that grew: 'TITLE' by 3 sectors\n"), std::string::npos) << run.err;
  // The refusal has to come before any output is opened, so neither the cue sheet, its data file
  // nor a partial one may exist.
  EXPECT_FALSE(fs::exists(work.path / "new.cue"));
  EXPECT_FALSE(fs::exists(work.path / "new.bin"));
  EXPECT_FALSE(fs::exists(work.path / "new.bin.part"));
}

// The failing run comes first, on the image the second run then replaces, so the success also
// shows that the failure left the image usable.
TEST(Inject, InPlaceReplacesTheImageAndAFullDiskLeavesItWhole) {
  if (!disc::have_tool("genisoimage") || !disc::have_tool("iso-read")) GTEST_SKIP() << "genisoimage or iso-read missing";
  fixture::TempDir work;
  const Bytes iso = disc::sample_volume(work.path);
  write_image(work.path, cases[1], iso);
  const Bytes before = fixture::read_file(work.path / "game.bin");
  Bytes archive = fixture::read_file(disc::sample_archive());
  // The length stays the same, so the changed byte is what tells the new archive from the one
  // already in the image.
  archive[5000] ^= 0xFF;
  fixture::write_file(work.path / "NEW.BND", archive);
  // A disk that fills up after 100 KiB: the copy fails, the image stays.
  const std::string command = "cd " + fixture::shell_quoted(work.path.string()) + " && trap '' XFSZ && ulimit -f 100 && " +
                              fixture::shell_quoted(BNDTOOL_EXE) + " inject NEW.BND --into game.bin --in-place 2>&1";
  std::string output;
  EXPECT_NE(fixture::run_command(command, &output), 0) << output;
  EXPECT_NE(output.find("cannot write"), std::string::npos) << output;
  EXPECT_TRUE(fixture::read_file(work.path / "game.bin") == before);
  // The partial copy must be removed after the failure as well.
  EXPECT_FALSE(fs::exists(work.path / "game.bin.part"));

  const fixture::ToolRun run = fixture::run_bndtool({"inject", "NEW.BND", "--into", "game.bin", "--in-place"}, work.path);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(iso_read(work.path, disc::volume_of(fixture::read_file(work.path / "game.bin"), 2352)) == archive);
}

// Each row is a command line with its exit code and a piece of its message: code 1 where the files
// given are refused, code 2 where the options are incomplete or contradict each other.
TEST(Inject, RefusalsOfTheCommandLine) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  write_image(work.path, cases[0], disc::sample_volume(work.path));
  fs::copy_file(disc::sample_archive(), work.path / "NEW.BND");
  fixture::write_file(work.path / "taken.iso", Bytes{1, 2, 3});
  // The eight letters are the signature of a CHD file. Ten bytes are enough, since the image is to
  // be refused before anything more of it is needed.
  fixture::write_file(work.path / "game.chd", Bytes{'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0});
  fs::copy_file(work.path / "game.chd", work.path / "chd.img");  // known by its signature alone
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } refusals[] = {
      {{"inject", "NEW.BND", "--into", "game.iso", "-o", "taken.iso"}, 1, "'taken.iso' exists; use --force"},
      {{"inject", "NEW.BND", "--into", "game.chd", "-o", "new.iso"}, 1, "CHD images are read-only"},
      {{"inject", "NEW.BND", "--into", "chd.img", "-o", "new.iso"}, 1, "'chd.img': CHD images are read-only"},
      {{"inject", "NEW.BND", "--into", "game.iso"}, 2, "missing -o NEW_IMAGE (or --in-place or --patch FILE)"},
      {{"inject", "NEW.BND", "-o", "x.iso"}, 2, "missing --into IMAGE"},
      {{"inject", "NEW.BND", "--into", "game.iso", "-o", "x.iso", "--in-place"}, 2, "-o and --in-place: choose one"},
  };
  for (const auto& r : refusals) {
    const fixture::ToolRun run = fixture::run_bndtool(r.args, work.path);
    EXPECT_EQ(run.code, r.code) << r.message;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  }
  // Checked before the forced run below, which is meant to overwrite these three bytes.
  EXPECT_TRUE(fixture::read_file(work.path / "taken.iso") == (Bytes{1, 2, 3}));
  const fixture::ToolRun forced =
      fixture::run_bndtool({"inject", "NEW.BND", "--into", "game.iso", "-o", "taken.iso", "--force"}, work.path);
  EXPECT_EQ(forced.code, 0) << forced.err;
}

// The new cue sheet is the old one line for line: the data track's FILE
// names the new data file, the other FILE lines the old files as seen from
// the new cue's folder, each name now quoted.
TEST(Inject, NewCueSheetNamesTheNewDataFileAndTheOldOthers) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  // Supplies game.bin; the cue sheet written along with it is replaced by the handmade one below.
  write_image(work.path, cases[2], disc::sample_volume(work.path));
  fixture::write_file(work.path / "audio.bin", disc::audio_track(4, 1));
  // Irregular on purpose: CRLF line ends, a lower-case unquoted FILE line with tabs and a trailing
  // space, and no newline at the end. A writer that rebuilt the sheet from parsed values would
  // lose some of this.
  const std::string cue =
      "REM made by hand\r\n"
      "FILE \"game.bin\" BINARY\r\n"
      "  TRACK 01 MODE2/2352\r\n"
      "    INDEX 01 00:00:00\r\n"
      "\tfile  audio.bin\tbinary \r\n"
      "  TRACK 02 AUDIO\r\n"
      "    INDEX 01 00:00:00";
  fixture::write_file(work.path / "game.cue", Bytes(cue.begin(), cue.end()));
  fs::copy_file(disc::sample_archive(), work.path / "NEW.BND");
  fs::create_directories(work.path / "out");
  const fixture::ToolRun run =
      fixture::run_bndtool({"inject", "NEW.BND", "--into", "game.cue", "-o", "out/new.cue"}, work.path);
  ASSERT_EQ(run.code, 0) << run.err;
  const Bytes written = fixture::read_file(work.path / "out/new.cue");
  // Only the two names differ from the input. The sheet now lies in out/, so audio.bin is reached
  // as ../audio.bin.
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "REM made by hand\r\n"
            "FILE \"new.bin\" BINARY\r\n"
            "  TRACK 01 MODE2/2352\r\n"
            "    INDEX 01 00:00:00\r\n"
            "\tfile  \"../audio.bin\"\tbinary \r\n"
            "  TRACK 02 AUDIO\r\n"
            "    INDEX 01 00:00:00");
}

// --path names one file by its whole path from the root, without regard to
// case, '\\' taken as '/', a leading '/' and the last name's version allowed.
TEST(Inject, PathChoosesOneOfTwoArchivesByItsWholePath) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  fs::create_directories(work.path / "tree/DATA");
  fs::copy_file(disc::sample_archive(), work.path / "tree/MJ.BND");
  fs::copy_file(disc::sample_archive(), work.path / "tree/DATA/MJ.BND");
  std::string log;
  ASSERT_TRUE(disc::genisoimage(work.path / "tree", work.path / "game.iso", "", &log)) << log;
  fs::copy_file(disc::sample_archive(), work.path / "NEW.BND");
  const struct {
    const char* path;  // nullptr: no --path
    int code;
    const char* output;  // on standard error, or on standard output for code 0
  } runs[] = {
      {nullptr, 1, "'game.iso': 2 files named MJ.BND in the image; choose one with --path\n"},
      {"DATA/MJ.BND", 0, "as DATA/MJ.BND at sector "},
      {"/data\\mj.bnd;1", 0, "as DATA/MJ.BND at sector "},
      {"mj.bnd.", 0, "as MJ.BND at sector "},
      {"DATA//MJ.BND", 1, "'game.iso': no 'DATA//MJ.BND' in the image\n"},
      {"DATA;1/MJ.BND", 1, "'game.iso': no 'DATA;1/MJ.BND' in the image\n"},
      {"DATA/MJ.BND/", 1, "'game.iso': no 'DATA/MJ.BND/' in the image\n"},
      {"DATA", 1, "'game.iso': no 'DATA' in the image\n"},
      {"DATA/NONE.BND", 1, "'game.iso': no 'DATA/NONE.BND' in the image\n"},
  };
  for (const auto& r : runs) {
    std::vector<std::string> args = {"inject", "NEW.BND", "--into", "game.iso", "-o", "new.iso", "--force"};
    if (r.path) args.insert(args.end(), {"--path", r.path});
    const fixture::ToolRun run = fixture::run_bndtool(args, work.path);
    EXPECT_EQ(run.code, r.code) << (r.path ? r.path : "") << ": " << run.err;
    // The line saying where the archive went is on standard output, refusals on standard error, so
    // the expected code selects the stream to search.
    const std::string& text = r.code == 0 ? run.out : run.err;
    EXPECT_NE(text.find(r.output), std::string::npos) << text;
    EXPECT_EQ(fs::exists(work.path / "new.iso"), r.code == 0) << (r.path ? r.path : "");
    // Cleared after each run so that the existence check speaks for the next run alone.
    fs::remove(work.path / "new.iso");
  }
}

// What stands where a careless tool would put its temporary file (a file of
// the user's, a link to another file, a dangling link) is left as it was,
// and the run leaves no file of its own behind.
TEST(Inject, WritesBesideTheImageUnderFreshNamesOnly) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  const fs::path dir = work.path / "disc";
  fs::create_directories(dir);
  write_image(dir, cases[2], disc::sample_volume(work.path));
  fs::copy_file(disc::sample_archive(), dir / "NEW.BND");
  const Bytes victim{'k', 'e', 'e', 'p'};
  fixture::write_file(work.path / "victim", victim);
  fixture::write_file(dir / "new.bin.part", victim);
  std::error_code ec;
  fs::create_symlink("../victim", dir / "game.bin.part", ec);
  // Creating links can fail for lack of support or of rights. The first attempt reports through ec
  // and skips the test; the later ones may throw.
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  fs::create_symlink("../victim", dir / "new.cue.part");
  fs::create_symlink("../nowhere", dir / "game.cue.part");
  // Sorted because a directory iterator gives no particular order.
  const auto names = [&]() {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  std::vector<std::string> expected = names();
  const std::vector<std::vector<std::string>> runs = {{"inject", "NEW.BND", "--into", "game.cue", "-o", "new.cue"},
                                                      {"inject", "NEW.BND", "--into", "game.cue", "--in-place"}};
  // The first run adds these two files and the in-place run adds none, so one list serves both. A
  // leftover temporary file would show as an extra name.
  expected.insert(expected.end(), {"new.bin", "new.cue"});
  std::sort(expected.begin(), expected.end());
  for (const auto& args : runs) {
    const fixture::ToolRun run = fixture::run_bndtool(args, dir);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(names(), expected) << args.back();
    EXPECT_TRUE(fixture::read_file(work.path / "victim") == victim);
    EXPECT_TRUE(fixture::read_file(dir / "new.bin.part") == victim);
    // Reads the link's own text rather than its target, which shows that the link was not
    // replaced. On an error this overload returns an empty path, and the comparison fails.
    EXPECT_EQ(fs::read_symlink(dir / "game.bin.part", ec), fs::path("../victim"));
    EXPECT_EQ(fs::read_symlink(dir / "new.cue.part", ec), fs::path("../victim"));
    EXPECT_EQ(fs::read_symlink(dir / "game.cue.part", ec), fs::path("../nowhere"));
  }
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(work.path / "nowhere"));
}

// An image the user may not write is refused, though its folder would let
// a new file take its name; one that is replaced keeps its mode and, where
// the user may keep them, its owner and group. Run as an unprivileged user,
// since root may write any file.
TEST(Inject, ReadOnlyImagesAreRefusedAndReplacedOnesKeepTheirMode) {
#ifdef _WIN32
  GTEST_SKIP() << "file modes and owners are POSIX's";
#else
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  const bool root = geteuid() == 0;
  if (root && !disc::have_tool("setpriv")) GTEST_SKIP() << "setpriv (util-linux) missing: cannot drop root";
  // Put in front of the bndtool command when the test itself is root; empty otherwise, as the
  // running user is then already unprivileged.
  const std::string as_user = root ? "setpriv --reuid=nobody --regid=nogroup --clear-groups" : "";
  fixture::TempDir work;
  const fs::path dir = work.path / "shared";
  fs::create_directories(dir);
  // With the folder open to all, a refusal can come only from the image's own mode and not from a
  // failure to create files beside it.
  fs::permissions(dir, fs::perms::all);  // the unprivileged user may create files here
  const Bytes iso = disc::sample_volume(work.path);
  Bytes archive = fixture::read_file(disc::sample_archive());
  archive[5000] ^= 0xFF;
  fixture::write_file(dir / "NEW.BND", archive);
  const auto owner_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return std::pair{st.st_uid, st.st_gid};
  };
  const struct {
    const char* name;
    fs::perms mode;
    bool user_owns;   // the file is the unprivileged user's (else root's, or the running user's)
    bool as_root;     // run as root (only when the test runs as root)
    bool in_place;    // else -o taken.iso --force onto it
    // The order of rows matters: the last one reads mine.iso as its source, which the second row
    // creates. The modes 0640 and 0604 differ from the 0644 a new file gets under the usual umask,
    // so a mode that was not carried over shows up.
    const char* refusal;  // null: written
  } cases_[] = {
      {"readonly.iso", fs::perms(0444), false, false, true, "'readonly.iso' is read-only"},
      {"mine.iso", fs::perms(0640), true, false, true, nullptr},
      {"theirs.iso", fs::perms(0604), true, true, true, nullptr},
      {"taken.iso", fs::perms(0444), false, false, false, "'taken.iso' is read-only"},
  };
  for (const auto& c : cases_) {
    SCOPED_TRACE(c.name);
    if (c.as_root && !root) continue;
    const fs::path image = dir / c.name;
    fixture::write_file(image, iso);
    if (c.user_owns && root) {
      // 65534 is the usual number of nobody and nogroup, the names given to setpriv above. The two
      // must agree, or the user would not own the file.
      ASSERT_EQ(::chown(image.c_str(), 65534, 65534), 0);
    }
    // Set after the content is written, since some rows take away write permission.
    fs::permissions(image, c.mode);
    const auto owner = owner_of(image);
    std::vector<std::string> args = {"inject", "NEW.BND", "--into", c.in_place ? c.name : "mine.iso"};
    if (c.in_place) args.push_back("--in-place");
    else args.insert(args.end(), {"-o", c.name, "--force"});
    const fixture::ToolRun run = fixture::run_tool(BNDTOOL_EXE, args, dir, c.as_root ? "" : as_user);
    EXPECT_EQ(run.code, c.refusal ? 1 : 0) << run.err;
    if (c.refusal) {
      EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
      EXPECT_TRUE(fixture::read_file(image) == iso);
    } else {
      // These images are plain 2048-byte volumes, so the file can go to iso_read without
      // volume_of.
      EXPECT_TRUE(iso_read(work.path, fixture::read_file(image)) == archive);
    }
    EXPECT_EQ(fs::status(image).permissions(), c.mode);
    EXPECT_EQ(owner_of(image), owner);
  }
#endif
}

// Every view of the file gets its new size: the primary tree's record, the
// Joliet tree's and Rock Ridge's reading of the primary one, each sector
// they lie in with a new EDC and ECC in a raw image. Another file that
// shares the archive's sectors would change with it: refused, naming it.
TEST(Inject, EveryRecordOfTheFileGetsItsSizeAndASharedExtentIsRefused) {
  if (!disc::have_tool("genisoimage") || !disc::have_tool("isoinfo")) GTEST_SKIP() << "genisoimage or isoinfo missing";
  fixture::TempDir work;
  Bytes archive = fixture::read_file(disc::sample_archive());
  // The size has to change for this test to mean anything: a view whose record kept the old size
  // would return 5000 bytes too many.
  archive.resize(archive.size() - 5000);
  fixture::write_file(work.path / "NEW.BND", archive);
  const Bytes joliet = disc::sample_volume(work.path, "-J -R");
  for (const Case& c : {cases[0], cases[1]}) {
    SCOPED_TRACE(c.name);
    write_image(work.path, c, joliet);
    const fixture::ToolRun run = fixture::run_bndtool(
        {"inject", "NEW.BND", "--into", c.sector_size == 2048 ? "game.iso" : "game.bin", "-o", "new.img", "--force"},
        work.path);
    ASSERT_EQ(run.code, 0) << run.err;
    const Bytes image = fixture::read_file(work.path / "new.img");
    fixture::write_file(work.path / "check.iso", disc::volume_of(image, c.sector_size));
    // The first view reads the primary tree by its ISO name with the version, -J reads the Joliet
    // tree and -R the Rock Ridge names.
    for (const char* view : {"-x '/MJ.BND;1'", "-J -x /MJ.BND", "-R -x /MJ.BND"}) {
      std::string out;
      EXPECT_EQ(fixture::run_command("isoinfo -i " + fixture::shell_quoted((work.path / "check.iso").string()) + " " +
                                         view,
                                     &out),
                0);
      EXPECT_TRUE(Bytes(out.begin(), out.end()) == archive) << view << ": " << out.size() << " bytes";
    }
    // Runs for the raw image only. It checks every sector and not just the expected ones, so a
    // directory sector changed without new checksums is found wherever it lies.
    for (std::size_t at = 0; c.sector_size == 2352 && at + 2352 <= image.size(); at += 2352) {
      const Bytes raw(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + 2352));
      // Mode 1 layout: the EDC at 2064 covers the 2064 bytes before it.
      const std::uint32_t edc = raw[2064] | raw[2065] << 8 | raw[2066] << 16 | static_cast<std::uint32_t>(raw[2067]) << 24;
      EXPECT_EQ(edc, cd_reference::edc(raw.data(), 2064)) << "sector " << at / 2352;
      EXPECT_TRUE(cd_reference::ecc_syndromes_zero(raw.data(), cd_reference::Address::as_stored)) << at / 2352;
    }
  }

  // ZZ.DAT's record made to point at the archive's sectors.
  fixture::TempDir plain;
  Bytes shared = disc::sample_volume(plain.path);
  const disc::RootFile mj = disc::find_in_root(shared, "MJ.BND");
  const disc::RootFile zz = disc::find_in_root(shared, "ZZ.DAT");
  std::uint8_t* record = shared.data() + std::size_t{zz.record_sector} * 2048 + zz.record_byte;
  // An ISO 9660 record holds the extent's sector twice, low byte first at offsets 2 to 5 and high
  // byte first at 6 to 9. For sector 24 the loop writes 0x18 at offsets 2 and 9 and zeros between
  // them. Both copies must agree for the record to be valid.
  for (int b = 0; b < 4; ++b) {
    record[2 + b] = static_cast<std::uint8_t>(mj.sector >> (8 * b));
    record[9 - b] = static_cast<std::uint8_t>(mj.sector >> (8 * b));
  }
  fixture::write_file(work.path / "shared.iso", shared);
  const fixture::ToolRun run =
      fixture::run_bndtool({"inject", "NEW.BND", "--into", "shared.iso", "-o", "refused.iso"}, work.path);
  EXPECT_EQ(run.code, 1);
  // The whole of standard error is compared, so an extra message would fail too.
  EXPECT_EQ(run.err, "bndtool: 'shared.iso': MJ.BND shares its sectors (from " + std::to_string(mj.sector) +
                         ") with 'ZZ.DAT'; rewriting them would change that too\n");
  EXPECT_FALSE(fs::exists(work.path / "refused.iso"));
}

// What is no archive, and what is no file at all, is refused before
// anything else is read: a FIFO would hold the run, a device never end. The
// runs are bounded by `timeout` so that a regression fails instead of
// holding the suite.
TEST(Inject, RefusesWhatIsNoArchiveAndWhatIsNoFile) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  write_image(work.path, cases[0], disc::sample_volume(work.path));
  fs::copy_file(disc::sample_archive(), work.path / "NEW.BND");
  fixture::write_file(work.path / "x.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
  // Longer than the 32-byte header but ending before the directory, so this reaches a later check
  // than x.txt does.
  fixture::write_file(work.path / "short.bnd", Bytes(40, 0));
  // Long enough to contain the whole directory, bytes 2,048 to 14,215. Those 12,168 bytes are 507
  // records of 24 bytes, the count the message gives.
  fixture::write_file(work.path / "zeros.bnd", Bytes(100000, 0));
  fixture::write_file(work.path / "big.bnd", Bytes{});
  // The limit works out as 65,536 sectors of 2,048 bytes plus an entry of 16,777,215 bytes, which
  // is 150,994,943. Growing the file by resizing avoids writing that much data.
  fs::resize_file(work.path / "big.bnd", 150994944);  // sparse: one byte more than an archive can hold
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Refusal> refusals = {
      {{"x.txt", "--into", "game.iso"},
       "'x.txt' is not an MJ.BND archive: at 5 bytes it is shorter than an archive's header (32 bytes)"},
      {{"short.bnd", "--into", "game.iso"},
       "'short.bnd' is not an MJ.BND archive: the directory its header points at (bytes 2,048 to 14,215) lies beyond "
       "its end (40 bytes)"},
      // Of an archive's shape, but with no entry and no name: what the other
      // commands refuse too. A disc image given as the archive is the same.
      {{"zeros.bnd", "--into", "game.iso"},
       "'zeros.bnd' is not an MJ.BND archive: no record of the directory its header points at (bytes 2,048 to "
       "14,215) leads to an N2 stream or a PMIT pack in the file, and its 507 records are all blank"},
      {{"game.iso", "--into", "game.iso"},
       "'game.iso' is not an MJ.BND archive: no record of the directory its header points at (bytes 2,048 to "
       "14,215) leads to an N2 stream or a PMIT pack in the file, and its 507 records are all blank"},
      {{"big.bnd", "--into", "game.iso"},
       "'big.bnd' holds more than 150,994,943 bytes, the most an archive can (an entry of the largest size, 16,777,215 "
       "bytes, at the last sector, 65,535)"},
  };
#ifndef _WIN32
  // One FIFO for each way a file gets opened: as the archive, as an image, as a cue sheet and as
  // the data file a cue sheet names.
  for (const char* fifo : {"pipe", "pipe.iso", "pipe.cue", "pipe.bin"})
    ASSERT_EQ(::mkfifo((work.path / fifo).c_str(), 0600), 0) << fifo;
  const std::string cue = "FILE \"pipe.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  fixture::write_file(work.path / "fifo.cue", Bytes(cue.begin(), cue.end()));
  refusals.insert(refusals.end(),
                  {
                      {{"/dev/zero", "--into", "game.iso"}, "'/dev/zero': a character device, not a file"},
                      {{"pipe", "--into", "game.iso"}, "'pipe': a FIFO, not a file"},
                      {{"NEW.BND", "--into", "pipe.iso"}, "'pipe.iso': a FIFO, not a file"},
                      {{"NEW.BND", "--into", "pipe.cue"}, "'pipe.cue': a FIFO, not a file"},
                      {{"NEW.BND", "--into", "fifo.cue"}, "fifo.cue:1: 'pipe.bin': a FIFO, not a file"},
                  });
#endif
  for (Refusal& r : refusals) {
    // The rows leave out what they share: the command goes in front and the output option at the
    // end.
    r.args.insert(r.args.begin(), "inject");
    r.args.insert(r.args.end(), {"-o", "new.img"});
    // When the time runs out, `timeout` exits with 124, which fails the check for code 1.
    const fixture::ToolRun run = fixture::run_tool(BNDTOOL_EXE, r.args, work.path, "timeout 30");
    EXPECT_EQ(run.code, 1) << r.message;
    EXPECT_EQ(run.err, "bndtool: " + r.message + "\n");
    EXPECT_FALSE(fs::exists(work.path / "new.img")) << r.message;
  }
}

// Unpacks, packs and injects twice: once without a change, where the image must come back byte for
// byte, and once with a single pixel changed, where one extracted picture may differ.
TEST(Inject, ThreeCommandsFromADiscImageToAPatchedOne) {
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir work;
  const Bytes iso = disc::sample_volume(work.path);
  write_image(work.path, cases[2], iso);
  // As on a pressed disc, the file's last sector carries the end-of-record and end-of-file flags.
  Bytes bin = fixture::read_file(work.path / "game.bin");
  // Inject sets the end flags on the last sector it writes, so the source has to carry them
  // already for the comparison of same.bin with game.bin to hold.
  disc::mark_file_end(bin, disc::find_in_root(iso, "MJ.BND"));
  fixture::write_file(work.path / "game.bin", bin);
  const auto run = [&](const std::vector<std::string>& args) {
    const fixture::ToolRun r = fixture::run_bndtool(args, work.path);
    EXPECT_EQ(r.code, 0) << r.err;
  };
  run({"unpack", "game.cue", "-o", "work", "-q"});
  run({"pack", "work/manifest.txt", "-o", "SAME.BND"});
  run({"inject", "SAME.BND", "--into", "game.cue", "-o", "same.cue"});
  EXPECT_TRUE(fixture::read_file(work.path / "same.bin") == fixture::read_file(work.path / "game.bin"));

  PictureContent title;
  const Outcome read = read_picture_file(fixture::read_file(work.path / "work/TITLE00.PNG"), title);
  ASSERT_TRUE(read.ok()) << read.message;
  // All fifteen colour bits set, which is white, in the first pixel: the top left one.
  title.words[0] = 0x7FFF;
  Bytes words;
  // Two bytes for each pixel, low byte first: 0x7FFF becomes FF 7F.
  for (Color15 c : title.words) words.insert(words.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  Bytes png;
  OutFile out;
  out_open_memory(out, png);
  ASSERT_TRUE(write_png_direct(words.data(), 320, 240, {true, false}, out).ok());
  // Closed and checked before `png` is used, so that a failure in finishing the output is not
  // mistaken for a finished picture.
  ASSERT_TRUE(out_close(out));
  fixture::write_file(work.path / "work/TITLE00.PNG", png);
  run({"pack", "work/manifest.txt", "-o", "NEW.BND"});
  // Starts again from game.cue, which the earlier inject left alone by writing to same.cue.
  run({"inject", "NEW.BND", "--into", "game.cue", "-o", "patched.cue"});
  run({"extract", "game.cue", "-o", "before", "-q"});
  run({"extract", "patched.cue", "-o", "after", "-q"});
  const auto before = fixture::files_of(work.path / "before");
  const auto after = fixture::files_of(work.path / "after");
  ASSERT_EQ(before.size(), after.size());
  // Both directions in one check: TITLE00.BMP must differ and every other file must be equal. A
  // name missing from the second set makes at() throw, which also fails the test.
  for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name) == bytes, name != "TITLE00.BMP") << name;
  const Bytes& bmp = after.at("TITLE00.BMP");
  // 54 bytes of headers, then 239 rows of 960 bytes, which gives offset 229,494. A row of 960
  // bytes is a multiple of four and so needs no padding.
  const std::size_t top_left = 54 + 239 * 320 * 3;  // rows bottom up: the top row is the last
  // A five-bit channel at its maximum of 31, shifted up by three bits, is 248 and not 255.
  EXPECT_EQ(bmp[top_left], 248);
  EXPECT_EQ(bmp[top_left + 1], 248);
  EXPECT_EQ(bmp[top_left + 2], 248);
}

}  // namespace
