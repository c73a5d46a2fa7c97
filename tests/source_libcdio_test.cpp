// libcdio's command-line tools as the independent reader: for every image
// kind they read (ISO images through iso-info/iso-read, raw 2352-byte
// images through cd-info/cd-read with the cue), the file they find and its
// bytes are those the project's reader hands the archive walk.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "input/archive_input.h"
#include "support/disc_image.h"
#include "support/fixtures.h"

namespace {

using disc::Bytes;
using disc::Format;
namespace fs = std::filesystem;
using fixture::shell_quoted;

// Both fields stay at -1 until a listing line matches, so callers can tell a missing file from one
// that really starts at sector 0. check_iso and check_cue stop on a negative sector before they
// use either number to compare or to build the next command.
struct Listed {
  long sector = -1;
  long size = -1;
};

// The sector and size that a listing of iso-info -l or cd-info --iso9660
// gives for the file `name` ("... [LSN 258] 141312 ... mj.bnd").
Listed find_listed(const std::string& listing, const std::string& name) {
  Listed found;
  std::size_t at = 0;
  while ((at = listing.find("[LSN", at)) != std::string::npos) {
    // On a last line without a newline, end is npos: substr then takes the rest of the text, and
    // the next find from npos ends the loop.
    const std::size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end;
    // The name is compared with the end of the line and without regard to case, so "mj.bnd" finds
    // a file stored as MJ.BND. The length test comes first because the subtraction would wrap
    // around on a shorter line.
    if (line.size() < name.size() || ascii_lower(line.substr(line.size() - name.size())) != ascii_lower(name)) continue;
    // Skips the four characters of "[LSN"; stol passes over the blanks and stops at the bracket.
    // "[LSN 258] 141312" gives sector 258, then size 141312 from the text after the bracket. The
    // loop goes on after a match, so the last matching line wins.
    found.sector = std::stol(line.substr(4));
    found.size = std::stol(line.substr(line.find(']') + 1));
  }
  return found;
}

// Everything the reader hands out for the archive in `image`.
Bytes read_through_source(const fs::path& image, std::string& description) {
  ArchiveInput in;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. After a failure the caller gets empty bytes and an unchanged description.
  EXPECT_EQ(disc::why(open_archive_input(image.string(), "", in)), "");
  if (!in.source) return {};
  description = in.description;
  Bytes all(static_cast<std::size_t>(in.source->length()));
  EXPECT_TRUE(in.source->read(0, all.data(), all.size()));
  return all;
}

// The probes run whenever a Tools is constructed. The libcdio tools count in pairs, since one
// program of each pair gives the sector and size and the other extracts the bytes.
struct Tools {
  bool iso = disc::have_tool("iso-info") && disc::have_tool("iso-read");
  bool cd = disc::have_tool("cd-info") && disc::have_tool("cd-read");
  bool genisoimage = disc::have_tool("genisoimage");
};

// The listing is searched by bare name, but iso-read needs the full path inside the volume, hence
// two parameters. A failed ASSERT leaves only this helper; the calling test carries on with its
// next image.
void check_iso(const fs::path& iso, const std::string& name_in_listing, const std::string& path_for_iso_read) {
  std::string listing;
  ASSERT_EQ(fixture::run_command("iso-info --no-header -l -i " + shell_quoted(iso.string()) + " 2>&1", &listing), 0);
  const Listed listed = find_listed(listing, name_in_listing);
  ASSERT_GE(listed.sector, 0) << listing;
  // Written beside the image, so a second image in the same folder overwrites the first one's
  // output.
  const fs::path out = iso.parent_path() / "iso-read.out";
  ASSERT_EQ(fixture::run_command("iso-read -i " + shell_quoted(iso.string()) + " -e " + shell_quoted(path_for_iso_read) +
                                 " -o " + shell_quoted(out.string()) + " >/dev/null 2>&1"),
            0);
  std::string description;
  const Bytes ours = read_through_source(iso, description);
  EXPECT_EQ(ours, fixture::read_file(out));
  // The comma after the number keeps a shorter number from matching the start of a longer one:
  // "sector 25, " is not found in "sector 258, ".
  EXPECT_NE(description.find("sector " + std::to_string(listed.sector) + ", "), std::string::npos) << description;
  EXPECT_EQ(static_cast<long>(ours.size()), listed.size);
}

// cd-read knows sectors, not files, so the place and length come from cd-info's listing and the
// output is cut to the file's size afterwards. read_mode has to fit the track's sector format.
void check_cue(const fs::path& cue, const char* read_mode) {
  std::string listing;
  ASSERT_EQ(fixture::run_command("cd-info --no-header --no-device-info --iso9660 --cue-file " +
                                     shell_quoted(cue.string()) + " 2>&1",
                                 &listing),
            0);
  const Listed listed = find_listed(listing, "mj.bnd");
  ASSERT_GE(listed.sector, 0) << listing;
  const fs::path out = cue.parent_path() / "cd-read.out";
  // Rounds up to whole sectors: 141312 bytes give 69, and one byte more gives 70.
  const long sectors = (listed.size + 2047) / 2048;
  ASSERT_EQ(fixture::run_command("cd-read --no-header --no-hexdump -c " + shell_quoted(cue.string()) + " -m " +
                                 read_mode + " -s " + std::to_string(listed.sector) + " -n " + std::to_string(sectors) +
                                 " -o " + shell_quoted(out.string()) + " >/dev/null 2>&1"),
            0);
  Bytes theirs = fixture::read_file(out);
  // Has to come before the resize, which would fill a short output up with zeros and hide that
  // cd-read delivered too little.
  ASSERT_GE(theirs.size(), static_cast<std::size_t>(listed.size));
  theirs.resize(static_cast<std::size_t>(listed.size));
  std::string description;
  EXPECT_EQ(read_through_source(cue, description), theirs);
  EXPECT_NE(description.find("track 1, sector " + std::to_string(listed.sector) + ", "), std::string::npos)
      << description;
}

TEST(Libcdio, IsoImagesGiveTheBytesIsoReadGives) {
  const Tools tools;
  if (!tools.iso || !tools.genisoimage) GTEST_SKIP() << "libcdio-utils or genisoimage missing";
  fixture::TempDir dir;
  const Bytes archive = fixture::read_file(disc::sample_archive());
  fs::create_directories(dir.path / "a" / "DATA");
  // A second file on the volume, so the reader has to pick out the archive.
  fixture::write_file(dir.path / "a" / "FIRST.DAT", disc::audio_track(30, 9));
  fixture::write_file(dir.path / "a" / "DATA" / "MJ.BND", archive);
  std::string log;
  ASSERT_TRUE(disc::genisoimage(dir.path / "a", dir.path / "a.iso", "", &log)) << log;
  check_iso(dir.path / "a.iso", "mj.bnd", "/data/mj.bnd");

  // An if rather than a skip: without xorriso the genisoimage half of the test still counts.
  if (disc::have_tool("xorriso")) {
    fs::create_directories(dir.path / "b" / "x" / "y");
    // This volume differs from the first in two ways: the names are stored in lower case, and the
    // archive lies two folders deep.
    fixture::write_file(dir.path / "b" / "x" / "y" / "mj.bnd", archive);
    fixture::write_file(dir.path / "b" / "x" / "a.txt", Bytes(100, 'a'));
    ASSERT_TRUE(disc::xorriso(dir.path / "b", dir.path / "b.iso", "-allow-lowercase", &log)) << log;
    check_iso(dir.path / "b.iso", "mj.bnd", "/x/y/mj.bnd");
  }
}

TEST(Libcdio, RawImagesWithTheirCueGiveTheBytesCdReadGives) {
  const Tools tools;
  if (!tools.cd || !tools.genisoimage) GTEST_SKIP() << "libcdio-utils or genisoimage missing";
  fixture::TempDir dir;
  fs::create_directories(dir.path / "t");
  fixture::write_file(dir.path / "t" / "A.DAT", disc::audio_track(20, 1));
  fixture::write_file(dir.path / "t" / "MJ.BND", fixture::read_file(disc::sample_archive()));
  std::string log;
  ASSERT_TRUE(disc::genisoimage(dir.path / "t", dir.path / "v.iso", "", &log)) << log;
  const Bytes volume = fixture::read_file(dir.path / "v.iso");

  // cue_mode is written into the cue's TRACK line and read_mode goes to cd-read. Both must
  // describe the same sector layout as format, which decides how the volume is wrapped.
  struct Case {
    const char* name;
    Format format;
    const char* cue_mode;
    const char* read_mode;
    bool audio_after;
  };
  const Case cases[] = {{"mode2", Format::mode2_2352, "MODE2/2352", "m2f1", false},
                        {"mode1", Format::mode1_2352, "MODE1/2352", "m1f1", false},
                        {"mode2 with audio tracks", Format::mode2_2352, "MODE2/2352", "m2f1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps its game.bin, game.cue and cd-read.out apart from those of the
    // others.
    const fs::path folder = dir.path / c.name;
    fs::create_directories(folder);
    Bytes bin = disc::raw_track(volume, c.format);
    // Counted before any audio is appended, because this is where track 2 begins. With a data
    // track of 400 frames, INDEX 00 lies at frame 400 and INDEX 01 at 550.
    const std::uint32_t frames = static_cast<std::uint32_t>(bin.size() / 2352);
    std::string cue = std::string("FILE \"game.bin\" BINARY\n  TRACK 01 ") + c.cue_mode + "\n    INDEX 01 00:00:00\n";
    if (c.audio_after) {
      // 150 frames, two seconds, fill the gap between INDEX 00 and INDEX 01; the other 200 are the
      // track itself.
      const Bytes audio = disc::audio_track(150 + 200, 7);
      bin.insert(bin.end(), audio.begin(), audio.end());
      cue += "  TRACK 02 AUDIO\n    INDEX 00 " + disc::msf_text(frames) + "\n    INDEX 01 " +
             disc::msf_text(frames + 150) + "\n";
    }
    fixture::write_file(folder / "game.bin", bin);
    fixture::write_file(folder / "game.cue", Bytes(cue.begin(), cue.end()));
    check_cue(folder / "game.cue", c.read_mode);
  }
}

TEST(Libcdio, AVideoCdByVcdimagerGivesTheBytesCdReadGives) {
  const Tools tools;
  if (!tools.cd || !disc::have_tool("vcdxbuild") || !disc::have_tool("ffmpeg")) GTEST_SKIP() << "tools missing";
  fixture::TempDir dir;
  std::string log;
  const fs::path cue = disc::video_cd(dir.path, disc::sample_archive(), "MJ.BND", false, &log);
  ASSERT_FALSE(cue.empty()) << log;
  check_cue(cue, "m2f1");
  std::string description;
  // check_cue only shows that two readers agree; this compares with the archive that went onto the
  // disc.
  EXPECT_EQ(read_through_source(cue, description), fixture::read_file(disc::sample_archive()));
}

}  // namespace

namespace {

// The disc_image fuzz target's seeds that are plain ISO images (format byte
// 0): the reader finds the file that iso-read finds, with its bytes, and
// where the volume holds two files named MJ.BND it refuses to choose.
TEST(Libcdio, FuzzSeedsFindTheFileIsoReadFinds) {
  if (!Tools().iso) GTEST_SKIP() << "libcdio-utils missing";
  const fs::path seeds = fs::path(BNDPIX_SOURCE_DIR) / "fuzz" / "corpus" / "disc_image";
  fixture::TempDir dir;
  // Counted so that the test cannot pass when the corpus is empty or every seed is skipped.
  int checked = 0, refused = 0;
  for (const auto& e : fs::directory_iterator(seeds)) {
    const Bytes seed = fixture::read_file(e.path());
    // The first three bytes are a header: the format, the flags and the number of zero sectors to
    // append. A shorter seed has no complete header.
    if (seed.size() < 3 || seed[0] != 0) continue;
    SCOPED_TRACE(e.path().filename().string());
    // Sectors 0 to 15 zero, the seed's user data, then its zero sectors.
    const std::size_t data = 16 * 2048 + seed.size() - 3;
    // Rounds the data up to a whole sector before adding the zero sectors. A seed of 5003 bytes
    // with a count of 4 has data up to 37768, which rounds to 38912 (19 sectors), and the image
    // becomes 47104 bytes (23 sectors).
    Bytes iso((data + 2047) / 2048 * 2048 + std::size_t{seed[2]} * 2048, 0);
    std::copy(seed.begin() + 3, seed.end(), iso.begin() + 16 * 2048);
    const fs::path image = dir.path / "seed.iso";
    fixture::write_file(image, iso);
    ArchiveInput in;
    // Bit 0 of the flags decides whether the archive is asked for by path. The outcome is not
    // asserted here, because a refusal can be the right answer.
    const Outcome opened = open_archive_input(image.string(), (seed[1] & 1) ? "DATA/MJ.BND" : "", in);
    std::string listing;
    ASSERT_EQ(fixture::run_command("iso-info --no-header -l -i " + shell_quoted(image.string()) + " 2>&1", &listing), 0);
    if (!in.source) {
      // The only refusal accepted is the one for several candidates, and the listing must then
      // show exactly two.
      EXPECT_TRUE(in.several) << disc::why(opened);
      std::size_t named = 0;
      // The newline in the search text ties the match to the end of a line, and ++at steps past
      // each hit so that it is not counted twice.
      for (std::size_t at = 0; (at = ascii_lower(listing).find("mj.bnd\n", at)) != std::string::npos; ++at) ++named;
      EXPECT_EQ(named, 2u) << listing;
      ++refused;
      continue;
    }
    // The description starts with the path of the file the reader chose, up to " in ". iso-read is
    // asked for that same path, so both extract the same file.
    const std::string path = in.description.substr(0, in.description.find(" in "));
    const fs::path out = dir.path / "out";
    ASSERT_EQ(fixture::run_command("iso-read -i " + shell_quoted(image.string()) + " -e " + shell_quoted("/" + ascii_lower(path)) +
                                   " -o " + shell_quoted(out.string()) + " >/dev/null 2>&1"),
              0)
        << path;
    Bytes ours(static_cast<std::size_t>(in.source->length()));
    ASSERT_TRUE(in.source->read(0, ours.data(), ours.size()));
    EXPECT_EQ(ours, fixture::read_file(out));
    EXPECT_EQ(find_listed(listing, fs::path(path).filename().string()).sector, static_cast<long>(in.sector));
    ++checked;
  }
  EXPECT_GE(checked, 3);
  EXPECT_GE(refused, 1);
}

}  // namespace
