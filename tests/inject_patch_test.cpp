// bndtool inject --patch: the patch of a one-picture edit of a disc image,
// applied by decoders nobody here wrote (Debian's xdelta3, as the run tells
// players to type it, and the npm registry's JavaScript decoder), must give
// the image that -o writes, byte for byte; it costs the sectors that
// changed and little more; it refuses another image by its checksums; and
// what the run prints of the file it applies to is what coreutils and zlib
// say of that file. The volume and every answer of those programs are
// recorded by the native build and replayed by the Windows one, whose
// patches must be the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/recorded.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::shell_quoted;

struct Case {
  const char* name;
  bool cue;  // a Mode 2 BIN/CUE image of 2352-byte sectors; else an .iso
};

const Case cases[] = {{"bin_cue", true}, {"iso", false}};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A work folder with an image of the sample volume, the archive edited in
// one of its entries' bytes, and the image that -o makes of it.
struct Edited {
  fixture::TempDir work;
  std::string image;     // what --into names
  fs::path source;       // the data file a patch applies to
  fs::path expected;     // the data file -o writes
  std::size_t sector = 2048;
  bool ready = false;

  explicit Edited(const Case& c) {
    const Bytes volume = disc::recorded_sample_volume(work.path);
    if (volume.empty()) return;
    if (c.cue) {
      Bytes bin = disc::raw_track(volume, disc::Format::mode2_2352);
      disc::mark_file_end(bin, disc::find_in_root(volume, "MJ.BND"));
      disc::write_cue_image(work.path, bin);
      image = "game.cue";
      source = work.path / "game.bin";
      expected = work.path / "new.bin";
      sector = 2352;
    } else {
      fixture::write_file(work.path / "game.iso", volume);
      image = "game.iso";
      source = work.path / "game.iso";
      expected = work.path / "new.iso";
    }
    // One entry's bytes edited, as a repainted picture changes them: a
    // run of bytes within two of the archive's sectors.
    Bytes archive = fixture::read_file(disc::sample_archive());
    for (std::size_t i = 30 * 2048 + 1500; i < 30 * 2048 + 2600; ++i) archive[i] = static_cast<std::uint8_t>(~archive[i]);
    fixture::write_file(work.path / "NEW.BND", archive);
    const fixture::ToolRun run =
        fixture::run_bndtool({"inject", "NEW.BND", "--into", image, "-o", path_of(c.cue ? "new.cue" : "new.iso")},
                             work.path);
    EXPECT_EQ(run.code, 0) << run.err;
    ready = run.code == 0;
  }

  std::string path_of(const std::string& name) const { return (work.path / name).string(); }

  // The run of --patch `patch` with `more` options: what it printed.
  std::string patch(const std::string& patch, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"inject", "NEW.BND", "--into", image, "--patch", patch};
    args.insert(args.end(), more.begin(), more.end());
    const fixture::ToolRun run = fixture::run_bndtool(args, work.path);
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
  }
};

// The data file's stored sectors that differ between two files of the same size.
std::size_t sectors_that_differ(const Bytes& a, const Bytes& b, std::size_t sector) {
  EXPECT_EQ(a.size(), b.size());
  std::size_t count = 0;
  for (std::size_t at = 0; at < a.size() && at < b.size(); at += sector)
    if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(at),
                    a.begin() + static_cast<std::ptrdiff_t>(std::min(at + sector, a.size())),
                    b.begin() + static_cast<std::ptrdiff_t>(at)))
      ++count;
  return count;
}

// The line of `text` that begins with `start`, without it; empty when none does.
std::string line_after(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0) return line.substr(start.size());
  return "";
}

class InjectPatch : public ::testing::TestWithParam<Case> {};

// The command the run prints, typed in the folder of the image and the
// patch, gives the image -o writes; and the patch costs the sectors that
// changed, a hundredth more and a kilobyte.
TEST_P(InjectPatch, XdeltaAsThePlayerTypesItGivesTheNewImage) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const Edited e(GetParam());
  if (!e.ready) return;
  const std::string out = e.patch("game.xdelta");
  const std::string command = line_after(out, "Players apply it with: ");
  const std::string patched = GetParam().cue ? "patched.bin" : "patched.iso";
  EXPECT_EQ(command, "xdelta3 -d -s " + e.source.filename().string() + " game.xdelta " + patched) << out;
  const fs::path patch = e.work.path / "game.xdelta";
  const fixture::LinuxAnswer a = fixture::ask_linux_program(
      "cd " + shell_quoted(e.work.path.string()) + " && " + command + " 2>&1 && cmp " + patched + " " +
          shell_quoted(e.expected.string()) + " 2>&1",
      {e.source, patch, e.expected});
  if (!a.answered) return;
  EXPECT_EQ(a.exit_code, 0) << a.out;

  const Bytes before = fixture::read_file(e.source), after = fixture::read_file(e.expected);
  const std::size_t changed = sectors_that_differ(before, after, e.sector) * e.sector;
  EXPECT_GT(changed, 0u);
  EXPECT_LE(fs::file_size(patch), changed + changed / 100 + 1024);
}

// The npm decoder misreads the checksum flag: without checksums it gives
// the new image too.
TEST_P(InjectPatch, JavaScriptDecoderGivesTheNewImageWithoutChecksums) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const Edited e(GetParam());
  if (!e.ready) return;
  e.patch("plain.xdelta", {"--no-checksum"});
  const fs::path patch = e.work.path / "plain.xdelta", out = e.work.path / "decoded.bin";
  const fixture::LinuxAnswer a = fixture::ask_linux_program(
      "node " + shell_quoted(BNDPIX_SOURCE_DIR "/tests/support/vcdiff_decode.js") + " " +
          shell_quoted(BNDPIX_NODE_MODULES) + " " + shell_quoted(e.source.string()) + " " +
          shell_quoted(patch.string()) + " " + shell_quoted(out.string()) + " 2>&1 && cmp " +
          shell_quoted(out.string()) + " " + shell_quoted(e.expected.string()) + " 2>&1",
      {e.source, patch, e.expected});
  if (!a.answered) return;
  EXPECT_EQ(a.exit_code, 0) << a.out;
}

// Another image (one byte of a sector the edit leaves alone) is refused by
// the patch's checksums; and the size and sums the run prints for the
// image it does apply to are those of coreutils and zlib.
TEST_P(InjectPatch, RefusesAnotherImageAndPrintsTheChecksumsOfItsOwn) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const Edited e(GetParam());
  if (!e.ready) return;
  const std::string out = e.patch("game.xdelta");
  Bytes other = fixture::read_file(e.source);
  other[20 * e.sector + 100] ^= 1;
  const fs::path other_image = e.work.path / "other.img", patch = e.work.path / "game.xdelta";
  fixture::write_file(other_image, other);
  const fixture::LinuxAnswer refused = fixture::ask_linux_program(
      "xdelta3 -d -s " + shell_quoted(other_image.string()) + " " + shell_quoted(patch.string()) + " " +
          shell_quoted((e.work.path / "wrong.img").string()) + " 2>&1",
      {other_image, patch});
  if (!refused.answered) return;
  EXPECT_NE(refused.exit_code, 0) << refused.out;
  EXPECT_NE(refused.out.find("checksum mismatch"), std::string::npos) << refused.out;

  const fixture::LinuxAnswer sums = fixture::ask_linux_program(
      "f=" + shell_quoted(e.source.string()) +
          "; stat -c %s \"$f\"; md5sum < \"$f\"; sha1sum < \"$f\"; python3 -c 'import sys, zlib; print(\"%08x\" % "
          "zlib.crc32(open(sys.argv[1], \"rb\").read()))' \"$f\"",
      {e.source});
  if (!sums.answered) return;
  ASSERT_EQ(sums.exit_code, 0) << sums.out;
  std::istringstream said(sums.out);
  std::string size, md5, dash1, sha1, dash2, crc;
  said >> size >> md5 >> dash1 >> sha1 >> dash2 >> crc;
  EXPECT_NE(out.find("The patch applies to '" + e.source.filename().string() + "'"), std::string::npos) << out;
  std::string digits = line_after(out, "  size   ");
  digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
  EXPECT_EQ(digits, size + " bytes") << out;
  EXPECT_EQ(line_after(out, "  CRC32  "), crc) << out;
  EXPECT_EQ(line_after(out, "  MD5    "), md5) << out;
  EXPECT_EQ(line_after(out, "  SHA-1  "), sha1) << out;
}

INSTANTIATE_TEST_SUITE_P(Images, InjectPatch, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The patch is written as every file of the tool: not over a file that
// exists without --force, nor over the image; not with -o or --in-place;
// not for a CHD image; and its temporary file never stays.
TEST(InjectPatch, RefusalsAndTheFileItWrites) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const Edited e(cases[0]);
  if (!e.ready) return;
  const fs::path& dir = e.work.path;
  fixture::write_file(dir / "taken.xdelta", Bytes{1, 2, 3});
  fixture::write_file(dir / "game.chd", Bytes{'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D', 0, 0});
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } refusals[] = {
      {{"--into", "game.cue", "--patch", "taken.xdelta"}, 1, "'taken.xdelta' exists; use --force to replace it"},
      {{"--into", "game.cue", "--patch", "game.bin", "--force"}, 1, "'game.bin' is the image itself\n"},
      {{"--into", "game.cue", "--patch", "game.cue", "--force"}, 1, "'game.cue' is the image itself\n"},
      {{"--into", "game.chd", "--patch", "p.xdelta"}, 1, "CHD images are read-only here; convert it"},
      {{"--into", "game.cue", "--patch", "p.xdelta", "-o", "x.cue"}, 2, "-o and --patch: choose one"},
      {{"--into", "game.cue", "--patch", "p.xdelta", "--in-place"}, 2, "--in-place and --patch: choose one"},
      {{"--into", "game.cue", "-o", "x.cue", "--no-checksum"}, 2, "'--no-checksum' applies to a patch only"},
  };
  const Bytes image = fixture::read_file(dir / "game.bin");
  for (const auto& r : refusals) {
    std::vector<std::string> args = {"inject", "NEW.BND"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const fixture::ToolRun run = fixture::run_bndtool(args, dir);
    EXPECT_EQ(run.code, r.code) << r.message;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fixture::read_file(dir / "taken.xdelta") == (Bytes{1, 2, 3}));
  EXPECT_TRUE(fixture::read_file(dir / "game.bin") == image);
  EXPECT_FALSE(fs::exists(dir / "p.xdelta"));
  EXPECT_FALSE(fs::exists(dir / "x.cue"));

  e.patch("taken.xdelta", {"--force", "-q"});
  EXPECT_GT(fs::file_size(dir / "taken.xdelta"), 3u);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
