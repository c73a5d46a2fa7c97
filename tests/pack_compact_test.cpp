// pack --compact: the unchanged archive unpacked and packed again with every
// stream compressed anew and the entries laid out tight shows exactly the
// pictures it showed, in fewer sectors; what the format carries from stream
// to stream, what records share and what a stream's head holds stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/text.h"
#include "n2/n2_encode.h"
#include "support/fixtures.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

constexpr std::size_t sector = 2048;

std::uint64_t sectors_of(std::uint64_t bytes) { return (bytes + sector - 1) / sector; }

DirectoryRecord record_named(const Bytes& archive, const std::string& name) {
  const std::uint8_t* dir = archive.data() + sector_offset(directory_sector(archive.data()));
  for (int k = 0; k < directory_records; ++k)
    if (entry_name(read_directory_record(dir, k)) == name) return read_directory_record(dir, k);
  ADD_FAILURE() << "no record " << name;
  return {};
}

Bytes entry_named(const Bytes& archive, const std::string& name) {
  const DirectoryRecord r = record_named(archive, name);
  const std::uint64_t at = sector_offset(r.sector);
  if (at + r.size > archive.size()) return {};
  return Bytes(archive.begin() + static_cast<std::ptrdiff_t>(at),
               archive.begin() + static_cast<std::ptrdiff_t>(at + r.size));
}

Bytes two_valued(std::size_t count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint16_t> pixels(count);
  for (auto& p : pixels) p = rng() % 2 ? 0x7FFF : 0x001F;
  return fixture::tim16(64, static_cast<std::uint16_t>(count / 64), pixels);
}

// The second stream of STALE copies its pixels with references of distance
// 0: they show what the first stream left in the piece buffer.
Bytes stale_stream() {
  Bytes head = fixture::tim16(8, 8, {});
  fixture::put_le32(head, 8, 12 + 128);  // the block's length, its 64 pixels counted
  std::vector<fixture::Token> tokens;
  for (std::size_t i = 0; i < head.size(); i += 2)
    tokens.push_back({true, static_cast<std::uint16_t>(head[i] | head[i + 1] << 8)});
  for (int k = 0; k < 4; ++k) tokens.push_back({false, 15});  // 16 units from 0 units back
  return fixture::n2_tokens(tokens);
}

// Laid out by hand, junk in every byte no entry covers: a literals-only
// stream whose head's unread bytes are not zero, gaps, a pack whose second
// stream leans on the first, two records of one sector, a record inside a
// raw entry's bytes, a named empty record and a stream of noise that the
// best parse made already.
Bytes laid_out_archive() {
  Bytes lits = fixture::n2_literals(two_valued(64 * 40, 1));
  for (std::size_t i = 2; i < 16; ++i) lits[i] = static_cast<std::uint8_t>(0xA0 + i);
  const Bytes stale = fixture::pack({fixture::n2_literals(two_valued(64 * 8, 2)), stale_stream()});
  const Bytes big(5000, 0x33);
  std::mt19937 rng(4);
  std::vector<std::uint16_t> noise(64 * 16);
  for (auto& p : noise) p = static_cast<std::uint16_t>(rng());
  const Bytes noise_tim = fixture::tim16(64, 16, noise);
  Bytes noisy = n2_compress(noise_tim.data(), noise_tim.size(), N2Parse::best);  // no shorter stream holds it
  noisy[9] = 0x99;
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  return fixture::laid_archive({{"LITS", size(lits), 7, lits},
                                {"STALE", size(stale), 12, stale},
                                {"BIG", size(big), 20, big},
                                {"INNER", 200, 21, {}},
                                {"ZERO", 0, 30, {}},
                                {"NOISE", size(noisy), 40, noisy},
                                {"SHARED", size(noisy), 40, {}}},
                               sector_offset(41) + 1000, 6, 11);
}

class PackCompact : public ::testing::Test {
 protected:
  fixture::TempDir work_;

  void run(const std::vector<std::string>& args, fixture::ToolRun* out = nullptr) {
    const fixture::ToolRun r = fixture::run_bndtool(args, work_.path);
    EXPECT_EQ(r.code, 0) << r.err;
    if (out) *out = r;
  }
  std::map<std::string, Bytes> pictures(const std::string& archive, const std::string& dir) {
    run({"extract", archive, "-o", dir, "-q"});
    return fixture::files_of(work_.path / dir);
  }
  // The line the run gives, from the sizes of the two archives.
  static std::string compact_line(std::uint64_t before_bytes, std::uint64_t after_bytes) {
    const std::uint64_t before = sectors_of(before_bytes), after = sectors_of(after_bytes);
    return "--compact: " + grouped(before) + " sectors \xE2\x86\x92 " + grouped(after) + " (" +
           grouped(before - after) + " saved)\n";
  }
  // Unpacks `archive`, packs it with --compact (and `more`), and checks
  // the line the run gives; the compacted archive's bytes.
  Bytes compact(const std::string& archive, const std::string& out, const std::vector<std::string>& more = {}) {
    const Bytes original = fixture::read_file(work_.path / archive);
    if (!fs::exists(work_.path / "u")) run({"unpack", archive, "-o", "u", "-q"});
    std::vector<std::string> args = {"pack", "u/manifest.txt", "-o", out, "--compact"};
    args.insert(args.end(), more.begin(), more.end());
    fixture::ToolRun r;
    run(args, &r);
    const Bytes made = fixture::read_file(work_.path / out);
    EXPECT_NE(r.out.find(compact_line(original.size(), made.size())), std::string::npos) << r.out;
    return made;
  }
};

TEST_F(PackCompact, TheArchiveShowsTheSamePicturesInFewerSectors) {
  const Bytes original = laid_out_archive();
  fixture::write_file(work_.path / "MJ.BND", original);
  const Bytes made = compact("MJ.BND", "C.BND");
  ASSERT_FALSE(made.empty());
  EXPECT_LT(sectors_of(made.size()), sectors_of(original.size()));
  const auto before = pictures("MJ.BND", "before"), after = pictures("C.BND", "after");
  EXPECT_FALSE(before.empty());
  EXPECT_TRUE(before == after);

  // Compressed again, the head as it stood; the stream that leans on the
  // one before it as it stood, and still beside it; the noise as it stood.
  const Bytes lits = entry_named(made, "LITS"), old_lits = entry_named(original, "LITS");
  EXPECT_LT(lits.size(), old_lits.size());
  ASSERT_GE(lits.size(), 16u);
  EXPECT_TRUE(std::equal(lits.begin(), lits.begin() + 16, old_lits.begin()));
  const Bytes stale = stale_stream(), packed = entry_named(made, "STALE");
  EXPECT_NE(std::search(packed.begin(), packed.end(), stale.begin(), stale.end()), packed.end());
  EXPECT_LT(packed.size(), entry_named(original, "STALE").size());
  EXPECT_TRUE(entry_named(made, "NOISE") == entry_named(original, "NOISE"));

  // What records shared they share still, and where.
  EXPECT_EQ(record_named(made, "SHARED").sector, record_named(made, "NOISE").sector);
  EXPECT_EQ(record_named(made, "SHARED").size, record_named(made, "NOISE").size);
  EXPECT_EQ(record_named(made, "INNER").sector, record_named(made, "BIG").sector + 1);
  EXPECT_TRUE(entry_named(made, "INNER") == entry_named(original, "INNER"));

  // Tight: the header's sector, the directory's six, the blank sector the
  // blank records point at, and each entry's sectors, one after the other.
  std::uint64_t used = 1 + 6 + 1;
  for (const char* name : {"LITS", "STALE", "BIG", "NOISE"}) used += sectors_of(record_named(made, name).size);
  EXPECT_EQ(sectors_of(made.size()), used);
  EXPECT_EQ(record_named(made, "LITS").sector, 7);
  EXPECT_EQ(record_named(made, "ZERO").sector, 6);

  // The same bytes for every job count, and again from its own unpacking.
  EXPECT_TRUE(compact("MJ.BND", "C1.BND", {"-j", "1"}) == made);
  fs::remove_all(work_.path / "u");
  EXPECT_TRUE(compact("C.BND", "C2.BND") == made);
}

TEST_F(PackCompact, TheSampleShowsTheSamePictures) {
  ASSERT_EQ(fixture::run_command(fixture::shell_quoted(MAKE_SAMPLE_EXE) + " " +
                                 fixture::shell_quoted((work_.path / "sample").string()) + " >/dev/null 2>&1"),
            0);
  fs::copy_file(work_.path / "sample" / "MJ.BND", work_.path / "MJ.BND");
  const Bytes made = compact("MJ.BND", "C.BND");
  EXPECT_LT(made.size(), fixture::read_file(work_.path / "MJ.BND").size());
  EXPECT_TRUE(pictures("MJ.BND", "before") == pictures("C.BND", "after"));
}

TEST_F(PackCompact, AnEntryThatGrewTakesItsPlaceInOrder) {
  fixture::write_file(work_.path / "MJ.BND", laid_out_archive());
  run({"unpack", "MJ.BND", "-o", "u", "-q"});
  const auto raw = fixture::files_of(work_.path / "u");
  std::string big_file;
  for (const auto& [name, bytes] : raw)
    if (bytes == Bytes(5000, 0x33)) big_file = name;
  ASSERT_FALSE(big_file.empty());
  const Bytes grown(9000, 0x44);  // 5 sectors where it had 3
  fixture::write_file(work_.path / "u" / big_file, grown);
  const Bytes made = compact("MJ.BND", "C.BND");
  EXPECT_TRUE(entry_named(made, "BIG") == grown);
  EXPECT_EQ(record_named(made, "BIG").sector,
            record_named(made, "STALE").sector + sectors_of(record_named(made, "STALE").size));
  // What lay inside its old bytes keeps them, on a sector of its own now.
  EXPECT_EQ(record_named(made, "INNER").sector, record_named(made, "BIG").sector + 5);
  EXPECT_TRUE(entry_named(made, "INNER") == entry_named(fixture::read_file(work_.path / "MJ.BND"), "INNER"));
  EXPECT_EQ(record_named(made, "NOISE").sector, record_named(made, "INNER").sector + 1);
  EXPECT_TRUE(pictures("MJ.BND", "before") == pictures("C.BND", "after"));
}

TEST_F(PackCompact, AnEditedPictureTakesItsPlaceInOrder) {
  fixture::write_file(work_.path / "MJ.BND", laid_out_archive());
  run({"unpack", "MJ.BND", "-o", "u", "-q", "--format", "bmp"});
  Bytes edited = fixture::read_file(work_.path / "u" / "LITS00.BMP");
  ASSERT_GT(edited.size(), 64u);
  const std::size_t pixels = edited[10] | edited[11] << 8 | edited[12] << 16;
  ASSERT_LT(pixels, edited.size());
  edited[pixels] ^= 0x80;  // the blue of the first pixel of the bottom row
  fixture::write_file(work_.path / "u" / "LITS00.BMP", edited);
  const Bytes made = compact("MJ.BND", "C.BND");
  EXPECT_EQ(record_named(made, "LITS").sector, 7);
  EXPECT_EQ(record_named(made, "STALE").sector, 7 + sectors_of(record_named(made, "LITS").size));
  auto before = pictures("MJ.BND", "before");
  const auto after = pictures("C.BND", "after");
  ASSERT_TRUE(before.count("LITS00.BMP"));
  EXPECT_FALSE(before["LITS00.BMP"] == edited);
  before["LITS00.BMP"] = edited;
  EXPECT_TRUE(before == after);
}

TEST_F(PackCompact, AManifestWithoutLayoutTakesTheBestParse) {
  fixture::write_file(work_.path / "a.tim", two_valued(64 * 64, 9));
  const std::string manifest = "A stream a.tim\n";
  fixture::write_file(work_.path / "manifest.txt", Bytes(manifest.begin(), manifest.end()));
  fixture::ToolRun r;
  run({"pack", "manifest.txt", "-o", "Q.BND"});
  run({"pack", "manifest.txt", "-o", "B.BND", "--compact"}, &r);
  EXPECT_EQ(r.out.find("--compact"), std::string::npos) << r.out;
  const Bytes tim = two_valued(64 * 64, 9);
  EXPECT_TRUE(entry_named(fixture::read_file(work_.path / "B.BND"), "A") ==
              n2_compress(tim.data(), tim.size(), N2Parse::best));
  EXPECT_LT(entry_named(fixture::read_file(work_.path / "B.BND"), "A").size(),
            entry_named(fixture::read_file(work_.path / "Q.BND"), "A").size());
  EXPECT_TRUE(pictures("Q.BND", "q") == pictures("B.BND", "b"));
}

}  // namespace
