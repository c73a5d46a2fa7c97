// The translator's round trip: bndtool unpack, edits to the picture files,
// bndtool pack, and what extraction of the rebuilt archive then shows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "archive/archive.h"
#include "bmp/bmp_read.h"
#include "n2/n2_encode.h"
#include "pack/manifest.h"
#include "pack/piece_content.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"
#include "png/png.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// Every named entry of an archive's bytes, by name.
std::map<std::string, Bytes> entries_of(const Bytes& archive) {
  // Bytes come from the size in each record, so whatever lies between the end of an entry and the
  // next one is left out of a comparison. Records without a name are passed over, and of two
  // records with the same name the later one wins, because the map is assigned in record order.
  std::map<std::string, Bytes> entries;
  const std::uint8_t* dir = archive.data() + sector_offset(directory_sector(archive.data()));
  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord r = read_directory_record(dir, k);
    const std::string name = entry_name(r);
    if (name.empty()) continue;
    const std::uint64_t at = sector_offset(r.sector);
    // EXPECT_LE reports a record that runs past the end but does not leave the loop, so the
    // condition after it must skip the record; otherwise the copy would read behind the archive's
    // last byte.
    EXPECT_LE(at + r.size, archive.size()) << name;
    if (at + r.size > archive.size()) continue;
    entries[name] = Bytes(archive.begin() + static_cast<std::ptrdiff_t>(at),
                          archive.begin() + static_cast<std::ptrdiff_t>(at + r.size));
  }
  return entries;
}

// A generated archive with what the sample lacks: STP bits and both kinds of
// black, an 8-bit picture showing palette entries past its own colours, a
// piece that is no picture, an entry that is not admitted, a screen whose
// pieces overlap and a damaged one.
Bytes generated_archive() {
  using fixture::tim16;
  using fixture::tim8;
  // Pairs that differ only in bit 15: 0x0000 and 0x8000 are the two blacks, 0x03E0 and 0x83E0 the
  // same green without and with STP. A path that drops the bit makes each pair equal.
  const Bytes stp = tim16(4, 2, {0x0000, 0x8000, 0x801F, 0x7FFF, 0x03E0, 0x83E0, 0x7C00, 0x0001});
  // Eight palette entries of one value. They are what the 8-bit picture after it finds in entries
  // 6 and 7, which its own three colours do not reach.
  const Bytes first8 = tim8(4, 1, std::vector<std::uint16_t>(8, 0x1234), {0, 1, 2, 7});
  const Bytes later8 = tim8(4, 2, {0x001F, 0x8000, 0x0000}, {0, 1, 2, 6, 7, 0, 1, 2});  // 6, 7: carried over
  // Losing the last 6 bytes leaves the stream without its end, so it cannot be decoded whole and
  // the entry has to travel as raw bytes.
  Bytes broken = fixture::n2_literals(tim16(8, 8, std::vector<std::uint16_t>(64, 0x1111)));
  broken.resize(broken.size() - 6);
  return fixture::archive({{"STP", fixture::n2_literals(stp)},
                           {"FIRST8", fixture::n2_literals(first8)},
                           {"MIXED", fixture::pack({fixture::n2_literals(later8), fixture::n2_literals(fixture::tim_other(5)),
                                                    fixture::n2_literals(stp)})},
                           {"NOTES", Bytes{'t', 'e', 'x', 't', 0, 1, 2}},
                           // A screen whose pieces 2 and 3 share one place.
                           {"GJ01D", fixture::pack({fixture::n2_literals(tim16(8, 8, std::vector<std::uint16_t>(64, 0x0011))),
                                                    fixture::n2_literals(tim16(8, 8, std::vector<std::uint16_t>(64, 0x0022))),
                                                    fixture::n2_literals(tim16(8, 8, std::vector<std::uint16_t>(64, 0x0033))),
                                                    fixture::n2_literals(tim16(8, 8, std::vector<std::uint16_t>(64, 0x0044)))})},
                           {"BROKEN", broken}});
}

// Returns void because ASSERT_EQ needs that. A failed run ends this helper alone, and the calling
// test goes on to its next statement, so the first failure in the log is the one to look at.
void unpack(const fs::path& work, const std::string& archive, const std::string& dir,
            const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"unpack", archive, "-o", dir, "-q"};
  args.insert(args.end(), more.begin(), more.end());
  const fixture::ToolRun run = fixture::run_bndtool(args, work);
  ASSERT_EQ(run.code, 0) << run.err;
}

// Leaves the exit code to the caller, since some tests want 0 and others want a refusal with 1.
// The manifest is named relative to `work`, which is why messages speak of un/manifest.txt.
fixture::ToolRun pack(const fs::path& work, const std::string& dir, const std::string& out) {
  return fixture::run_bndtool({"pack", dir + "/manifest.txt", "-o", out}, work);
}

// Exit code 1 is let through and the files are compared all the same; code 2 counts as a failure.
// Give each call a directory of its own, because the result is read from the directory afterwards
// and files of an earlier run would be mixed in.
std::map<std::string, Bytes> extract(const fs::path& work, const std::string& archive, const std::string& dir,
                                     const std::vector<std::string>& format) {
  std::vector<std::string> args = {"extract", archive, "-o", dir, "-q"};
  args.insert(args.end(), format.begin(), format.end());
  const fixture::ToolRun run = fixture::run_bndtool(args, work);
  EXPECT_NE(run.code, 2) << run.err;
  return fixture::files_of(work / dir);
}

PictureContent read_png_file(const fs::path& path) {
  PictureContent p;
  const Outcome read = read_picture_file(fixture::read_file(path), p);
  EXPECT_TRUE(read.ok()) << path << ": " << read.message;
  return p;
}

// Writes `p` back as PNG files as an editor would: RGBA, or indexed with
// tRNS (or, with `style` without alpha, RGB and indexed without tRNS).
void write_png_file(const fs::path& path, const PictureContent& p, ColourStyle style = {.alpha = true}) {
  Bytes png;
  OutFile out;
  out_open_memory(out, png);
  const auto w = static_cast<std::uint32_t>(p.width), h = static_cast<std::uint32_t>(p.height);
  if (p.kind == ContentKind::direct) {
    Bytes words;
    for (Color15 c : p.words) words.insert(words.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    ASSERT_TRUE(write_png_direct(words.data(), w, h, style, out).ok());
  } else {
    std::vector<Color15> palette = p.palette;
    palette.resize(256, 0);
    ASSERT_TRUE(write_png_indexed_entries(p.indexes.data(), w, h, palette.data(),
                                          static_cast<std::uint32_t>(p.palette.size()), style, out)
                    .ok());
  }
  ASSERT_TRUE(out_close(out));
  fixture::write_file(path, png);
}

// The first loop finds names that `b` lacks or holds with other bytes, the second adds names that
// only `b` has. An empty set therefore means equal maps, and a file that vanished or appeared
// counts as a difference just as an edited one does.
std::set<std::string> differing(const std::map<std::string, Bytes>& a, const std::map<std::string, Bytes>& b) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.insert(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.insert(name);
  return names;
}

// A 16-bit TIM of w x h: flat, or noise that does not compress.
Bytes tim16_of(std::uint16_t w, std::uint16_t h, bool noise, std::uint16_t colour = 0x1234) {
  std::vector<std::uint16_t> pixels(std::size_t{w} * h, colour);
  std::uint32_t seed = colour;
  if (noise)
    for (std::uint16_t& p : pixels) p = static_cast<std::uint16_t>((seed = seed * 69069u + 1u) >> 17);
  return fixture::tim16(w, h, pixels);
}

// An archive of what real discs and damaged copies hold, laid out by hand
// with junk in every byte that no entry covers (the header's and the
// directory's unread bytes, gaps, padding):
//   an entry right after the directory; entries out of directory order;
//   two records of one sector and one that starts inside another entry;
//   names empty, with a space, a control byte, bytes above 0x7F, '#', a
//   leading quote, differing in case only, twice the same, made safe ('A:B'
//   against 'A_B'); a pack of a picture, a piece that is no picture and a
//   picture of 0 x 46; an empty pack; a raw record above the largest entry
//   the extractor loads; a damaged entry; a named record of no bytes; a
//   record that runs past the end, which ends inside a sector.
constexpr std::uint16_t last_sector = 421;
Bytes every_kind_archive() {
  using fixture::n2_literals;
  const auto stream = [](std::uint16_t colour) { return n2_literals(tim16_of(8, 4, false, colour)); };
  const Bytes early = fixture::pack({n2_literals(tim16_of(40, 30, true)), n2_literals(fixture::tim_other(5)),
                                     n2_literals(fixture::tim16(0, 46, {}))});
  Bytes empty_pack = fixture::pack({});
  Bytes broken = n2_literals(tim16_of(8, 8, false));
  broken.resize(broken.size() - 6);
  Bytes big_raw(800000, 0x5A);
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  const Bytes flat = tim16_of(64, 40, false);
  const Bytes tight = n2_compress(flat.data(), flat.size());  // one sector; as noise, three
  const Bytes late = n2_literals(fixture::tim8(16, 2, {0x001F, 0x03E0, 0x7C00, 0x7FFF}, Bytes(32, 2)));
  const std::vector<fixture::LaidRecord> records = {
      {"TIGHT", size(tight), 6, tight},
      {"LATE", size(late), 40, late},
      {"EARLY", size(early), 7, early},
      {"SHARED", size(early), 7, {}},
      {"OVER", 2000, 8, {}},
      {std::string(8, '\0'), 100, 11, {}},
      {"A B", 0, 12, {}},
      {"\x01X", size(stream(1)), 13, stream(1)},
      {"\xE9T\xE9", size(stream(2)), 14, stream(2)},
      {"#HASH", size(stream(3)), 15, stream(3)},
      {"\"Q", size(stream(4)), 16, stream(4)},
      {"Title", size(stream(5)), 17, stream(5)},
      {"TITLE", size(stream(6)), 18, stream(6)},
      {"DUP", size(stream(7)), 19, stream(7)},
      {"DUP", size(stream(8)), 20, stream(8)},
      {"A:B", size(stream(9)), 21, stream(9)},
      {"A_B", size(stream(10)), 22, stream(10)},
      {"EMPTY", size(empty_pack), 23, empty_pack},
      {"BIGRAW", size(big_raw), 25, big_raw},
      {"BROKEN", size(broken), 418, broken},
      {"ZERO", 0, 30, {}},
      {"CUT", 5000, last_sector, Bytes{'c', 'u', 't'}},
  };
  // LATE lies inside BIGRAW's bytes: written after them, it is part of them.
  Bytes a = fixture::laid_archive(records, sector_offset(last_sector) + 1000, 420, 77);
  const Bytes again = fixture::laid_archive({records.begin() + 1, records.begin() + 2}, a.size(), 420, 77);
  std::copy(again.begin() + sector_offset(40), again.begin() + sector_offset(40) + late.size(),
            a.begin() + sector_offset(40));
  return a;
}

std::string text_file(const fs::path& path) {
  const Bytes b = fixture::read_file(path);
  return std::string(b.begin(), b.end());
}

TEST(RoundTrip, UnchangedArchiveOfEveryKindComesBackByteForByte) {
  fixture::TempDir work;
  const Bytes original = every_kind_archive();
  fixture::write_file(work.path / "MJ.BND", original);
  for (const char* format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    const std::string one = std::string("one_") + format, four = std::string("four_") + format;
    const fixture::ToolRun unpacked =
        fixture::run_bndtool({"unpack", "MJ.BND", "-o", one, "--format", format, "-j", "1"}, work.path);
    ASSERT_EQ(unpacked.code, 0) << unpacked.err;
    EXPECT_EQ(unpacked.err.find("not kept"), std::string::npos) << unpacked.err;
    unpack(work.path, "MJ.BND", four, {"--format", format, "-j", "4"});
    EXPECT_TRUE(fixture::files_of(work.path / one) == fixture::files_of(work.path / four));

    const fixture::ToolRun packed = pack(work.path, one, std::string("re_") + format + ".bnd");
    ASSERT_EQ(packed.code, 0) << packed.err;
    const Bytes rebuilt = fixture::read_file(work.path / (std::string("re_") + format + ".bnd"));
    ASSERT_EQ(rebuilt.size(), original.size());
    EXPECT_TRUE(rebuilt == original);
    EXPECT_NE(packed.out.find("22 entries unchanged"), std::string::npos) << packed.out;
  }
  // Every record is in the manifest, names the plain form cannot hold in
  // their hex form; files under extraction's names, each its own.
  const std::string manifest = text_file(work.path / "one_png/manifest.txt");
  for (const char* line : {"hex:0000000000000000 raw     RECORD5.BIN\n", "A        raw     A.BIN\n",
                           "hex:0158202020202020", "hex:E954E92020202020", "hex:2348415348202020", "hex:2251202020202020",
                           "EMPTY    pack\n", "BIGRAW   raw     BIGRAW.BIN\n", "ZERO     raw     ZERO.BIN\n",
                           "EARLY    pack    EARLY00.PNG EARLY_PIECE1.BIN EARLY_PIECE2.BIN\n",
                           "Title    stream  Title00.PNG\n", "TITLE    stream  TITLE00~2.PNG\n",
                           "DUP      stream  DUP00.PNG\n", "DUP      stream  DUP00~2.PNG\n"})
    EXPECT_NE(manifest.find(line), std::string::npos) << line << "\n" << manifest;
  EXPECT_TRUE(fs::exists(work.path / "one_png" / "_Q00.PNG"));  // a file name cannot begin with a quote
  const std::string made_safe = "A_B00.PNG";
  EXPECT_TRUE(fs::exists(work.path / "one_png" / made_safe));
  EXPECT_TRUE(fs::exists(work.path / "one_png" / "A_B00~2.PNG"));
  // The extraction of the same archive names the same pictures so.
  const auto extracted = extract(work.path, "MJ.BND", "ex", {"--format", "png"});
  for (const char* name : {"EARLY00.PNG", "LATE00.PNG", "TIGHT00.PNG", "DUP00.PNG", made_safe.c_str()})
    EXPECT_TRUE(extracted.count(name)) << name;
}

TEST(RoundTrip, AnEntryThatGrowsMovesAndEveryOtherSectorStays) {
  fixture::TempDir work;
  const Bytes original = every_kind_archive();
  fixture::write_file(work.path / "MJ.BND", original);
  unpack(work.path, "MJ.BND", "un");
  // TIGHT has sector 6 up to EARLY at 7; as noise it needs three, which no
  // hole holds, so it moves past the last used sector.
  PictureContent tight = read_png_file(work.path / "un/TIGHT00.PNG");
  std::uint32_t seed = 5;
  for (Color15& w : tight.words) w = static_cast<Color15>((seed = seed * 69069u + 1u) >> 17);
  write_png_file(work.path / "un/TIGHT00.PNG", tight);
  const fixture::ToolRun packed = pack(work.path, "un", "re.bnd");
  ASSERT_EQ(packed.code, 0) << packed.err;
  const Bytes rebuilt = fixture::read_file(work.path / "re.bnd");
  const std::uint64_t to = last_sector + 3;  // CUT's 5,000 bytes take sectors 421 to 423
  EXPECT_NE(packed.out.find("'TIGHT' moved from sector 6 to " + std::to_string(to) + " (it grew by"), std::string::npos)
      << packed.out;
  EXPECT_NE(packed.out.find("21 entries unchanged, 1 rebuilt (1 piece recompressed)"), std::string::npos) << packed.out;
  ASSERT_GT(rebuilt.size(), original.size());
  // Every byte before the end is as it was, but TIGHT's record (size and sector).
  const std::size_t record = sector_bytes + 12;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (i >= record && i < record + 10) continue;
    if (rebuilt[i] != original[i]) {
      ADD_FAILURE() << "byte " << i << " changed";
      break;
    }
  }
  const DirectoryRecord r = read_directory_record(rebuilt.data() + sector_bytes, 0);
  EXPECT_EQ(r.sector, to);
  // The extraction shows the new picture and every other one as before.
  EXPECT_EQ(differing(extract(work.path, "MJ.BND", "a", {}), extract(work.path, "re.bnd", "b", {})),
            (std::set<std::string>{"TIGHT00.BMP"}));

  // EARLY shares its sectors with SHARED's record and OVER's: edited, even
  // without growing, it moves rather than write over theirs, into the first
  // hole that holds its two sectors (9 and 10), and they keep their bytes.
  unpack(work.path, "MJ.BND", "un2");
  PictureContent early = read_png_file(work.path / "un2/EARLY00.PNG");
  early.words[0] ^= 0x001F;
  write_png_file(work.path / "un2/EARLY00.PNG", early);
  const fixture::ToolRun moved = pack(work.path, "un2", "re2.bnd");
  ASSERT_EQ(moved.code, 0) << moved.err;
  EXPECT_NE(moved.out.find("'EARLY' moved from sector 7 to 9 (another entry uses its sectors too)"),
            std::string::npos)
      << moved.out;
  const Bytes again = fixture::read_file(work.path / "re2.bnd");
  ASSERT_GE(again.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin() + sector_offset(6), original.begin() + sector_offset(9),
                         again.begin() + sector_offset(6)));
  EXPECT_EQ(differing(extract(work.path, "MJ.BND", "c", {}), extract(work.path, "re2.bnd", "d", {})),
            (std::set<std::string>{"EARLY00.BMP"}));
}

TEST(RoundTrip, UnchangedSampleRebuildsTheArchiveByteForByteFromPngAndBmp) {
  if (!fs::exists(BNDPIX_SAMPLE_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build does not draw it)";
  fixture::TempDir work;
  const Bytes sample = fixture::read_file(BNDPIX_SAMPLE_ARCHIVE);
  fixture::write_file(work.path / "MJ.BND", sample);
  for (const char* format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    const std::string dir = std::string("un_") + format, out = std::string("re_") + format + ".bnd";
    unpack(work.path, "MJ.BND", dir, {"--format", format});
    const Bytes manifest_bytes = fixture::read_file(work.path / dir / "manifest.txt");
    const std::string manifest(manifest_bytes.begin(), manifest_bytes.end());
    // Where a composite's pieces go, and the piece that shows twice.
    EXPECT_NE(manifest.find("# warning: 'GJ01D' piece 1 is drawn twice: an edit of it shows twice\n"), std::string::npos);
    EXPECT_NE(manifest.find("#   piece 1 (320 x 240) at 0,0\n#   piece 1 (320 x 240) at 320,240\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(work.path / dir / "GJ01D_SCREEN.BMP"));  // a preview, BMP whatever the format
    const fixture::ToolRun run = pack(work.path, dir, out);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fixture::read_file(work.path / out) == sample);
  }
}

TEST(RoundTrip, UnchangedGeneratedArchiveKeepsEveryEntryAndEveryExtraction) {
  fixture::TempDir work;
  const Bytes original = generated_archive();
  fixture::write_file(work.path / "MJ.BND", original);
  const fixture::ToolRun unpacked = fixture::run_bndtool({"unpack", "MJ.BND", "-o", "un"}, work.path);
  ASSERT_EQ(unpacked.code, 0) << unpacked.err;
  EXPECT_NE(unpacked.err.find("warning: damaged entry 'BROKEN' (record 5): "), std::string::npos) << unpacked.err;
  const Bytes manifest_bytes = fixture::read_file(work.path / "un/manifest.txt");
  const std::string manifest(manifest_bytes.begin(), manifest_bytes.end());
  EXPECT_NE(manifest.find("BROKEN   raw     BROKEN.BIN"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("NOTES    raw     NOTES.BIN"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("# warning: pieces 2 and 3 overlap on the screen"), std::string::npos) << manifest;
  // The later 8-bit picture shows entries 6 and 7, carried over: 8 entries in its PNG, 3 its own.
  EXPECT_NE(manifest.find("colours=3 entries=8"), std::string::npos) << manifest;
  EXPECT_EQ(read_png_file(work.path / "un/MIXED00.PNG").palette.size(), 8u);
  EXPECT_TRUE(fs::exists(work.path / "un/MIXED_PIECE1.BIN"));  // the piece that is no picture
  EXPECT_TRUE(fs::exists(work.path / "un/MIXED01.PNG"));        // the picture after it: extraction's name

  const fixture::ToolRun packed = pack(work.path, "un", "re.bnd");
  ASSERT_EQ(packed.code, 0) << packed.err;
  const Bytes rebuilt = fixture::read_file(work.path / "re.bnd");
  EXPECT_TRUE(entries_of(rebuilt) == entries_of(original));
  for (const std::vector<std::string>& format :
       {std::vector<std::string>{}, {"--format", "pic"}, {"--format", "png", "--alpha"}, {"--format", "tim"}}) {
    const std::string tag = format.empty() ? "bmp" : format[1];
    EXPECT_TRUE(extract(work.path, "MJ.BND", "a_" + tag, format) == extract(work.path, "re.bnd", "b_" + tag, format))
        << tag;
  }
}

TEST(RoundTrip, EditedPiecesChangeExactlyThePicturesThatShowThem) {
  if (!fs::exists(BNDPIX_SAMPLE_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build does not draw it)";
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::read_file(BNDPIX_SAMPLE_ARCHIVE));
  unpack(work.path, "MJ.BND", "un");
  const fs::path un = work.path / "un";

  PictureContent title = read_png_file(un / "TITLE00.PNG");  // 16-bit, a bare stream
  title.words[5 * title.width + 5] = 0x001F;
  write_png_file(un / "TITLE00.PNG", title);
  PictureContent tiles = read_png_file(un / "TILES00.PNG");  // 8-bit, 16 colours
  tiles.indexes[0] = 2;
  tiles.palette[12] = 0x03E0;  // an entry the later 8-bit picture of ICONS shows in its palette
  write_png_file(un / "TILES00.PNG", tiles);
  PictureContent piece = read_png_file(un / "GJ01D01.PNG");  // a composite's piece, drawn twice
  piece.words[0] = 0x7C00;
  write_png_file(un / "GJ01D01.PNG", piece);
  PictureContent rings = read_png_file(un / "RINGS00.PNG");  // only the STP bit of one pixel
  const std::size_t at = 3 * static_cast<std::size_t>(rings.width) + 40;
  ASSERT_NE(rings.words[at] & 0x7FFF, 0);
  rings.words[at] |= 0x8000;
  write_png_file(un / "RINGS00.PNG", rings);

  const fixture::ToolRun packed = pack(work.path, "un", "re.bnd");
  ASSERT_EQ(packed.code, 0) << packed.err;
  const auto before = entries_of(fixture::read_file(work.path / "MJ.BND"));
  const auto after = entries_of(fixture::read_file(work.path / "re.bnd"));
  EXPECT_EQ(differing(before, after), (std::set<std::string>{"TITLE", "TILES", "GJ01D", "RINGS"}));

  const auto bmp_a = extract(work.path, "MJ.BND", "a", {});
  const auto bmp_b = extract(work.path, "re.bnd", "b", {});
  EXPECT_EQ(differing(bmp_a, bmp_b), (std::set<std::string>{"TITLE00.BMP", "TILES00.BMP", "ICONS04.BMP", "GJ01D.BMP"}));
  const auto parsed = [](const Bytes& file, BmpPicture& picture) {
    const Outcome read = parse_bmp(file, picture);
    EXPECT_TRUE(read.ok()) << read.message;
    return read.ok();
  };
  BmpPicture shown;
  ASSERT_TRUE(parsed(bmp_b.at("TITLE00.BMP"), shown));
  BmpPicture was;
  ASSERT_TRUE(parsed(bmp_a.at("TITLE00.BMP"), was));
  for (std::size_t i = 0; i < shown.colours.size(); ++i)
    EXPECT_EQ(shown.colours[i], i == 5u * 320 + 5 ? Color15{0x001F} : was.colours[i]) << i;
  ASSERT_TRUE(parsed(bmp_b.at("GJ01D.BMP"), shown));
  EXPECT_EQ(shown.colours[0], 0x7C00);            // piece 1 at 0,0
  EXPECT_EQ(shown.colours[240 * 640 + 320], 0x7C00);  // and again at 320,240
  ASSERT_TRUE(parsed(bmp_b.at("TILES00.BMP"), shown));
  EXPECT_EQ(shown.indices[0], 2);
  EXPECT_EQ(shown.palette[12], 0x03E0);

  EXPECT_EQ(differing(extract(work.path, "MJ.BND", "pa", {"--format", "pic"}),
                      extract(work.path, "re.bnd", "pb", {"--format", "pic"})),
            (std::set<std::string>{"TITLE00.PIC", "TILES00.PIC", "ICONS04.PIC", "GJ01D.PIC"}));
  // The STP bit shows only where the files keep it: alpha in PNG, the TIM itself.
  const auto png_b = extract(work.path, "re.bnd", "nb", {"--format", "png", "--alpha"});
  EXPECT_TRUE(differing(extract(work.path, "MJ.BND", "na", {"--format", "png", "--alpha"}), png_b).count("RINGS00.PNG"));
  const auto tim_a = extract(work.path, "MJ.BND", "ta", {"--format", "tim"});
  const auto tim_b = extract(work.path, "re.bnd", "tb", {"--format", "tim"});
  EXPECT_TRUE(differing(tim_a, tim_b).count("RINGS00.TIM"));
  const Bytes& t = tim_b.at("RINGS00.TIM");
  EXPECT_EQ(read_le16(t.data(), 20 + 2 * at), rings.words[at]);
  EXPECT_EQ(read_le16(tim_a.at("RINGS00.TIM").data(), 20 + 2 * at), rings.words[at] & 0x7FFF);
}

TEST(RoundTrip, PackRefusesWhatDoesNotFitAndWarnsWhereStpIsLost) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", generated_archive());
  unpack(work.path, "MJ.BND", "un");
  const fs::path un = work.path / "un";
  const Bytes keep_stp = fixture::read_file(un / "STP00.PNG");
  const Bytes keep_mixed = fixture::read_file(un / "MIXED00.PNG");

  PictureContent wide = read_png_file(un / "STP00.PNG");
  wide.width = 2;
  wide.words.resize(4);
  write_png_file(un / "STP00.PNG", wide);
  fixture::ToolRun run = pack(work.path, "un", "re.bnd");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("manifest.txt:5: STP00.PNG: the picture is 2 x 2, its piece 4 x 2"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(work.path / "re.bnd"));
  fixture::write_file(un / "STP00.PNG", keep_stp);

  PictureContent past = read_png_file(un / "MIXED00.PNG");
  past.palette.resize(9, 0x1111);
  past.indexes[0] = 8;  // past the 8 entries it showed
  write_png_file(un / "MIXED00.PNG", past);
  run = pack(work.path, "un", "re.bnd");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("MIXED00.PNG: index 8 is past the 8 palette entries"), std::string::npos) << run.err;
  fixture::write_file(un / "MIXED00.PNG", keep_mixed);

  // A picture without alpha: the STP bits go, with a warning; black is 0x0000.
  PictureContent flat = read_png_file(un / "STP00.PNG");
  ASSERT_EQ(flat.kind, ContentKind::direct);
  ASSERT_EQ(flat.width, 4);
  ASSERT_EQ(flat.height, 2);
  flat.words[7] = 0x0002;
  write_png_file(un / "STP00.PNG", flat, {});
  run = pack(work.path, "un", "re.bnd");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("warning: un/manifest.txt:5: STP00.PNG: a picture without alpha replaces a piece with STP bits"),
            std::string::npos)
      << run.err;
  const auto tim = extract(work.path, "re.bnd", "t", {"--format", "tim"});
  const Bytes& t = tim.at("STP00.TIM");
  const std::vector<Color15> expected = {0x0000, 0x0000, 0x001F, 0x7FFF, 0x03E0, 0x03E0, 0x7C00, 0x0002};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read_le16(t.data(), 20 + 2 * i), expected[i]) << i;
}

// A 24-bit BMP of one colour, rows bottom up.
Bytes flat_bmp(std::int32_t width, std::int32_t height) {
  // BMP rows are padded to a multiple of 4 bytes. A width of 5 takes 15 bytes, and (15 + 3) & ~3
  // gives 16; a width of 320 takes 960 and needs no padding.
  const std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  // 54 is the 14-byte file header plus the 40-byte info header. The whole buffer starts as 0x40,
  // the pixel value, so each header byte has to be written afterwards, including those that are
  // zero.
  Bytes b(54 + row * static_cast<std::uint32_t>(height), 0x40);
  b[0] = 'B';
  b[1] = 'M';
  fixture::put_le32(b, 2, static_cast<std::uint32_t>(b.size()));
  fixture::put_le32(b, 6, 0);
  fixture::put_le32(b, 10, 54);
  fixture::put_le32(b, 14, 40);
  fixture::put_le32(b, 18, static_cast<std::uint32_t>(width));
  fixture::put_le32(b, 22, static_cast<std::uint32_t>(height));
  fixture::put_le16(b, 26, 1);
  fixture::put_le16(b, 28, 24);
  // The rest of the info header: compression, image size, resolution and colour counts. Zero in
  // the compression field means plain pixels; the 0x40 left by the fill would announce something
  // else.
  for (std::size_t i = 30; i < 54; ++i) b[i] = 0;
  return b;
}

TEST(RoundTrip, PackRefusesAScreenPieceThatReachesPastItsPlace) {
  fixture::TempDir work;
  fixture::write_file(work.path / "q0.bmp", flat_bmp(320, 240));
  fixture::write_file(work.path / "q1.bmp", flat_bmp(320, 240));
  fixture::write_file(work.path / "q2.bmp", flat_bmp(400, 240));
  const std::string text = "GJ01D pack q0.bmp q1.bmp q2.bmp\nPLAIN pack q2.bmp q2.bmp\n";
  fixture::write_file(work.path / "manifest.txt", Bytes(text.begin(), text.end()));
  fixture::ToolRun run = fixture::run_bndtool({"pack", "manifest.txt", "-o", "OUT.BND"}, work.path);
  EXPECT_EQ(run.code, 1);
  // Piece 2 goes to 320,0, and 320 + 400 = 720 is more than 640. At 320 wide it ends exactly at
  // 640, which the second run accepts.
  EXPECT_NE(run.err.find("manifest.txt:1: q2.bmp: piece 2 is 400 x 240; at 320,0 it reaches past the 640 x 480 screen "
                         "of GJ01D"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(work.path / "OUT.BND"));
  fixture::write_file(work.path / "q2.bmp", flat_bmp(320, 240));  // fits; a pack without a screen takes any size
  run = fixture::run_bndtool({"pack", "manifest.txt", "-o", "OUT.BND"}, work.path);
  EXPECT_EQ(run.code, 0) << run.err;
}

TEST(RoundTrip, ManifestNotesAndTheirErrors) {
  Manifest manifest;
  const std::vector<ManifestEntry>& entries = manifest.entries;
  int line = 0;
  const Outcome good = parse_manifest("A pack a.png b.bin\n  original-bytes A.BIN\n"
                                      "  piece-content 1 flags=7 hash=0123456789abcdef\n"
                                      "  piece-content 0 flags=9 size=4x2 clut=0,480 image=320,0 colours=3 entries=8 "
                                      "hash=0123456789abcdef rgb-hash=fedcba9876543210 stp=yes\n",
                                      manifest, line);
  ASSERT_TRUE(good.ok()) << good.message;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].original, "A.BIN");
  ASSERT_EQ(entries[0].notes.size(), 2u);
  EXPECT_EQ(entries[0].notes[0].entries, 8u);
  EXPECT_EQ(entries[0].notes[0].colours, 3u);
  EXPECT_TRUE(entries[0].notes[0].stp);
  EXPECT_EQ(entries[0].notes[0].width, 4);
  EXPECT_EQ(entries[0].notes[1].flags, 7);

  const struct {
    const char* text;
    int line;
    const char* error;
  } bad[] = {
      {"original-bytes A.BIN\n", 1, "'original-bytes' before any entry"},
      {"A stream a.png\n  piece-content 1 hash=0123456789abcdef\n", 2, "piece-content names no piece of entry 'A'"},
      {"A stream a.png\n  piece-content 0 hash=0123\n", 2, "bad value in 'hash=0123'"},
      {"A stream a.png\n  piece-content 0 flags=2\n", 2, "piece-content 0 has no hash"},
      {"A stream a.png\n  piece-content 0 colour=2 hash=0123456789abcdef\n", 2, "unknown piece-content field 'colour'"},
      {"A stream a.png\n  piece-content 0 entries=257 hash=0123456789abcdef\n", 2, "bad value in 'entries=257'"},
      {"A stream a.png\n  piece-content 0 hash=0123456789abcdef\n  piece-content 0 hash=0123456789abcdef\n", 3,
       "a second piece-content line for piece 0"},
  };
  for (const auto& c : bad) {
    const Outcome parsed = parse_manifest(c.text, manifest, line);
    EXPECT_EQ(parsed.status, Status::failed) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(parsed.message, c.error) << c.text;
  }
}

}  // namespace

namespace {

// A manifest written by hand may list PNG, BMP and TIM files alike: here
// the files extraction wrote of the sample's single pictures, each in a
// format of its own, pack to an archive whose pictures are those files'.
TEST(RoundTrip, AHandWrittenManifestTakesPngBmpAndTimFiles) {
  if (!fs::exists(BNDPIX_SAMPLE_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build does not draw it)";
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::read_file(BNDPIX_SAMPLE_ARCHIVE));
  extract(work.path, "MJ.BND", "png", {"--format", "png"});
  extract(work.path, "MJ.BND", "tim", {"--format", "tim"});
  const auto bmp = extract(work.path, "MJ.BND", "bmp", {});
  const std::string text = "TITLE   stream  png/TITLE00.PNG\n"   // 16-bit, RGB PNG
                           "TILES   stream  png/TILES00.PNG\n"   // 8-bit, indexed PNG
                           "PLASMA  stream  tim/PLASMA00.TIM\n"  // 8-bit, TIM
                           "RINGS   stream  bmp/RINGS00.BMP\n"   // 16-bit, 24-bit BMP
                           "ICONS   pack    png/ICONS00.PNG tim/ICONS01.TIM bmp/ICONS02.BMP\n";
  fixture::write_file(work.path / "manifest.txt", Bytes(text.begin(), text.end()));
  const fixture::ToolRun packed = fixture::run_bndtool({"pack", "manifest.txt", "-o", "HAND.BND"}, work.path);
  ASSERT_EQ(packed.code, 0) << packed.err;
  const auto again = extract(work.path, "HAND.BND", "again", {});
  for (const char* name : {"TITLE00.BMP", "TILES00.BMP", "PLASMA00.BMP", "RINGS00.BMP", "ICONS00.BMP", "ICONS01.BMP",
                           "ICONS02.BMP"}) {
    ASSERT_TRUE(again.count(name)) << name;
    EXPECT_TRUE(again.at(name) == bmp.at(name)) << name;
  }
}

}  // namespace

namespace {

// A file unpack cannot write ends the run with the system's reason, and
// whatever stood at the name is left as it was (a folder in the way was
// once removed with the failed file).
TEST(RoundTrip, UnpackThatCannotWriteSaysWhyAndRemovesNothingOfTheUsers) {
  SKIP_ON_WINDOWS("the shell's ulimit and a folder refused by its errno are POSIX");
  if (!fs::exists(BNDPIX_SAMPLE_ARCHIVE)) GTEST_SKIP() << "no sample archive (a cross build does not draw it)";
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::read_file(BNDPIX_SAMPLE_ARCHIVE));
  fs::create_directories(work.path / "un" / "TITLE.BIN");
  fixture::ToolRun run = fixture::run_bndtool({"unpack", "MJ.BND", "-o", "un", "-q", "--force", "-j", "1"}, work.path);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("TITLE.BIN: cannot write the file: " + std::string(std::strerror(EISDIR))), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_directory(work.path / "un" / "TITLE.BIN"));
  // A full disk: a file size limit, its signal ignored.
  run = fixture::run_tool(BNDTOOL_EXE, {"unpack", "MJ.BND", "-o", "full", "-q"}, work.path,
                          "trap '' XFSZ && ulimit -f 64 &&");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find(": cannot write the file: " + std::string(std::strerror(EFBIG))), std::string::npos) << run.err;
}

}  // namespace
