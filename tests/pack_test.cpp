// The archive packer: a manifest of BMP pictures packed into an archive,
// read back by the extractor's own archive walk, and the manifest's errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "n2/n2.h"
#include "archive/archive.h"
#include "extract/extraction.h"
#include "archive/archive_write.h"
#include "pack/pack.h"
#include "support/fixtures.h"
#include "support/n2_model.h"

namespace {

// A pack that went through, or the message of one that should have.
::testing::AssertionResult packed(const Outcome& outcome) {
  // The gtest result carries the pack's own message, so a failed ASSERT_TRUE around it shows why
  // the pack failed and not only that it was false.
  if (outcome.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << outcome.message;
}
// The message of a pack that failed, as it should have.
std::string failure(const Outcome& outcome) {
  // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and this
  // function has to return a string. A pack that wrongly succeeds is recorded here, and the caller
  // goes on with whatever message it carries.
  EXPECT_EQ(outcome.status, Status::failed);
  return outcome.message;
}

namespace fs = std::filesystem;
using fixture::Bytes;

// The defaulted comparison covers all three components, so the pixel checks below match only when
// red, green and blue all agree.
struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// What the archive keeps of an 8-bit component: its top 5 bits.
Rgb five_bit(Rgb c) { return {static_cast<std::uint8_t>(c.r & 0xF8), static_cast<std::uint8_t>(c.g & 0xF8), static_cast<std::uint8_t>(c.b & 0xF8)}; }

// Red goes to bits 0-4, green to bits 5-9 and blue to bits 10-14; bit 15 stays clear. {255, 8, 16}
// gives 31 | 1 << 5 | 2 << 10, which is 0x083F.
std::uint16_t color15(Rgb c) { return static_cast<std::uint16_t>((c.r >> 3) | ((c.g >> 3) << 5) | ((c.b >> 3) << 10)); }

// at() does not check its arguments: x must be below width, y below height, and pixels must hold
// width x height colours. In a picture 10 wide, at(3, 2) reads element 23.
struct Picture24 {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // rows top to bottom
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// One byte for each pixel, an index into table. A source picture may have a short table, while
// read_bmp8 fills in all 256 colours, so the two tables can differ in length for the same picture.
struct Picture8 {
  int width = 0, height = 0;
  std::vector<Rgb> table;
  Bytes indices;  // rows top to bottom
};

// A picture whose components use all 8 bits, so that the dropped low bits show.
Picture24 pattern(int width, int height, unsigned seed) {
  // The sums are cut to a byte and wrap: with seed 7, x = 40 gives a red of 287, stored as 31. The
  // seed enters all three components, so pictures of different seeds can be told apart when pieces
  // are swapped.
  Picture24 p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels.push_back({static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 13 + seed * 3),
                          static_cast<std::uint8_t>((x ^ y) * 5 + seed * 11)});
  return p;
}

// Every index is taken modulo colours, so none points past the table; colours may be 256 at most
// for the index to fit its byte. The blue of the table falls by 3 a step and wraps below zero:
// colour 86 gives -3, stored as 253.
Picture8 pattern8(int width, int height, int colours, unsigned seed) {
  Picture8 p{width, height, {}, {}};
  for (int i = 0; i < colours; ++i)
    p.table.push_back({static_cast<std::uint8_t>(i * 37 + seed), static_cast<std::uint8_t>(i * 11 + 5),
                       static_cast<std::uint8_t>(255 - i * 3)});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.indices.push_back(static_cast<std::uint8_t>((x * 3 + y * 5 + seed) % colours));
  return p;
}

// A BMP file from its parts: 14-byte file header, 40-byte information header,
// colour table, then rows padded to 4 bytes, bottom row first unless the
// stored height is negative. `rows` are the unpadded pixel bytes, top row first.
struct BmpParts {
  int bits = 24;
  std::int32_t width = 0;
  std::int32_t height = 0;  // as stored: negative for top-down
  std::uint32_t compression = 0;
  // Kept apart from table.size() so that a header can say something else than the table that
  // follows it, as with the 0 that stands for 256 colours.
  std::uint32_t colours_used = 0;
  std::vector<Rgb> table;
  std::vector<Bytes> rows;
};

// Nothing is checked here: the header says what the parts say, even where they contradict each
// other, which is how the tests make unsupported files. The caller must see to it that height
// agrees with the number of rows when a good file is wanted.
Bytes bmp_bytes(const BmpParts& p) {
  const std::size_t table_bytes = p.table.size() * 4;
  // The bits of a row are rounded up to whole groups of 32, then counted in bytes. 37 pixels of 24
  // bits are 888 bits: (888 + 31) / 32 = 28 groups, so 112 bytes, one of them padding.
  const std::size_t stride = (static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.bits) + 31) / 32 * 4;
  // 54 is the file header's 14 bytes and the information header's 40. The offset follows the table
  // really written and not colours_used, so a table of 256 announced as 0 still puts the pixels at
  // 1078.
  const std::size_t data_offset = 54 + table_bytes;
  Bytes b(data_offset, 0);
  b[0] = 'B';
  b[1] = 'M';
  fixture::put_le32(b, 2, static_cast<std::uint32_t>(data_offset + stride * p.rows.size()));
  fixture::put_le32(b, 10, static_cast<std::uint32_t>(data_offset));
  fixture::put_le32(b, 14, 40);
  fixture::put_le32(b, 18, static_cast<std::uint32_t>(p.width));
  // A negative height becomes its two's complement, which a reader that takes the field as signed
  // sees as the same negative number again.
  fixture::put_le32(b, 22, static_cast<std::uint32_t>(p.height));
  fixture::put_le16(b, 26, 1);
  fixture::put_le16(b, 28, static_cast<std::uint16_t>(p.bits));
  fixture::put_le32(b, 30, p.compression);
  fixture::put_le32(b, 46, p.colours_used);
  // A colour takes four bytes, blue first; the fourth keeps the zero that the buffer was filled
  // with.
  for (std::size_t i = 0; i < p.table.size(); ++i) {
    b[54 + 4 * i] = p.table[i].b;
    b[55 + 4 * i] = p.table[i].g;
    b[56 + 4 * i] = p.table[i].r;
  }
  const bool top_down = p.height < 0;
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    // The rows come in top first, whatever the file's order. With 21 rows stored bottom first, the
    // first row written is number 20 and the last is number 0.
    const Bytes& row = p.rows[top_down ? k : p.rows.size() - 1 - k];
    Bytes padded = row;
    // This also cuts a row that is longer than the stride, so the file's size agrees with the
    // header for any row given.
    padded.resize(stride, 0);
    b.insert(b.end(), padded.begin(), padded.end());
  }
  return b;
}

// The order of the rows in the file: a negative height stores them top first.
enum class RowOrder { bottom_up, top_down };

// The sign of the height is the only difference between the two orders here: the rows are handed
// over top first in both cases, and bmp_bytes reads the sign to place them.
Bytes bmp24(const Picture24& pic, RowOrder order = RowOrder::bottom_up) {
  BmpParts p{24, pic.width, order == RowOrder::top_down ? -pic.height : pic.height, 0, 0, {}, {}};
  for (int y = 0; y < pic.height; ++y) {
    Bytes row;
    // A BMP stores a 24-bit pixel as blue, green, red, the reverse of the order in Rgb.
    for (int x = 0; x < pic.width; ++x) row.insert(row.end(), {pic.at(x, y).b, pic.at(x, y).g, pic.at(x, y).r});
    p.rows.push_back(row);
  }
  return bmp_bytes(p);
}

// colours_used 0 stands for a full table of 256 in the file's header.
Bytes bmp8(const Picture8& pic, std::uint32_t colours_used) {
  // The table is written at its own length and colours_used goes into the header unchanged, so the
  // caller has to give the table's length, or 0 with a table of 256.
  BmpParts p{8, pic.width, pic.height, 0, colours_used, pic.table, {}};
  for (int y = 0; y < pic.height; ++y)
    p.rows.emplace_back(pic.indices.begin() + y * pic.width, pic.indices.begin() + (y + 1) * pic.width);
  return bmp_bytes(p);
}

// The extractor's output files.
Picture24 read_bmp24(const fs::path& path) {
  // Only what the tests need is parsed: the low 16 bits of the width, height and data offset, and
  // rows stored bottom first. A top-down file would not be read correctly here.
  const Bytes f = fixture::read_file(path);
  EXPECT_EQ(f[28], 24) << path;
  Picture24 p;
  p.width = static_cast<int>(f[18] | (f[19] << 8));
  p.height = static_cast<int>(f[22] | (f[23] << 8));
  // Bytes rounded up to a multiple of 4: 37 pixels take 111 bytes, and (111 + 3) / 4 * 4 gives
  // 112. Leaving this out would shift each row further against the one before it.
  const std::size_t stride = (static_cast<std::size_t>(p.width) * 3 + 3) / 4 * 4;
  const std::size_t offset = f[10] | (f[11] << 8);
  p.pixels.resize(static_cast<std::size_t>(p.width * p.height));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // The top row stands last in the file: with a height of 21, y = 0 is found 20 strides after
      // the start of the pixels.
      const std::size_t at = offset + static_cast<std::size_t>(p.height - 1 - y) * stride + 3 * static_cast<std::size_t>(x);
      p.pixels[static_cast<std::size_t>(y * p.width + x)] = {f[at + 2], f[at + 1], f[at]};
    }
  return p;
}

// Relies on a full table of 256 colours, whatever the source had, and so on pixels that start at a
// fixed place. The header's data offset is not consulted, so an output with a shorter table would
// be misread.
Picture8 read_bmp8(const fs::path& path) {
  const Bytes f = fixture::read_file(path);
  EXPECT_EQ(f[28], 8) << path;
  Picture8 p;
  p.width = static_cast<int>(f[18] | (f[19] << 8));
  p.height = static_cast<int>(f[22] | (f[23] << 8));
  // The entries are stored blue, green, red, unused; the red of colour i is therefore at 56 + 4 *
  // i, and the three are turned round into Rgb's order.
  for (int i = 0; i < 256; ++i) p.table.push_back({f[56 + 4 * i], f[55 + 4 * i], f[54 + 4 * i]});
  const std::size_t stride = (static_cast<std::size_t>(p.width) + 3) / 4 * 4;
  for (int y = 0; y < p.height; ++y) {
    // 1078 is 54 bytes of headers and 256 colours of 4 bytes. Only width bytes are then copied,
    // which leaves the row's padding out of the indices.
    const std::size_t at = 1078 + static_cast<std::size_t>(p.height - 1 - y) * stride;
    p.indices.insert(p.indices.end(), f.begin() + static_cast<std::ptrdiff_t>(at),
                     f.begin() + static_cast<std::ptrdiff_t>(at) + p.width);
  }
  return p;
}

// Only the source is reduced to five bits. The written picture is compared as it is, so its low
// three bits have to be zero. A fatal failure here ends this helper, not the calling test, which
// goes on to its next picture; the trace tells which one failed.
void expect_same_picture(const Picture24& written, const Picture24& source, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(written.width, source.width);
  ASSERT_EQ(written.height, source.height);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      ASSERT_EQ(written.at(x, y), five_bit(source.at(x, y))) << "pixel " << x << ", " << y;
}

// The indices must match exactly, as only colours lose bits. The table is compared up to the
// source's length: of a 16-colour picture read back with 256 entries, entries 16 to 255 are not
// looked at.
void expect_same_picture(const Picture8& written, const Picture8& source, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(written.width, source.width);
  ASSERT_EQ(written.height, source.height);
  EXPECT_EQ(written.indices, source.indices);
  for (std::size_t i = 0; i < source.table.size(); ++i) EXPECT_EQ(written.table[i], five_bit(source.table[i])) << "colour " << i;
}

// prefix, the number, suffix.
std::string numbered(const char* prefix, int i, const char* suffix) {
  // numbered("E", 12, " stream p.bmp\n") gives a whole manifest line, "E12 stream p.bmp"; the
  // suffix brings its own line break.
  std::string s = prefix;
  s += std::to_string(i);
  s += suffix;
  return s;
}

// A junk entry, and a pack head whose bytes 16-17 are not "N2": both passed over.
Bytes junk_bytes() {
  Bytes b;
  for (int i = 0; i < 5000; ++i) b.push_back(static_cast<std::uint8_t>(i * 31 + 7));
  return b;
}
Bytes not_admitted_pack() {
  Bytes b(64, 0);
  b[0] = 'P', b[1] = 'M', b[2] = 'I', b[3] = 'T';
  // 'N3' differs from 'N2' in its second byte alone, so a check that looked at the first byte only
  // would take this for a pack.
  b[16] = 'N';
  b[17] = '3';
  return b;
}

// The pictures of the round-trip manifest.
struct Sample {
  // dir has to be declared before manifest and archive: members are initialised in the order they
  // are declared, and both paths are built from dir.path.
  fixture::TempDir dir;
  Picture24 title = pattern(37, 21, 1);  // odd width: padded rows in the BMP
  Picture24 top_down = pattern(8, 5, 2);
  Picture8 pal16 = pattern8(10, 6, 16, 3);
  // The two 24-bit icons are packed with the 8-bit pal256 between them, so one pack mixes both
  // kinds of piece and a piece out of order shows as a wrong depth or size.
  Picture24 icon_a = pattern(16, 16, 4), icon_b = pattern(24, 8, 5);
  Picture8 pal256 = pattern8(32, 3, 256, 6);
  // Three pieces of 320 x 240 for a screen of 640 x 480, which has room for four; the middle one
  // is shown twice.
  Picture24 quarter[3] = {pattern(320, 240, 7), pattern(320, 240, 8), pattern(320, 240, 9)};
  fs::path manifest = dir.path / "pictures" / "manifest.txt";
  fs::path archive = dir.path / "MJ.BND";

  // Runs after the members are set, and every file the manifest names has to be on disk before a
  // test packs it. The paths in the manifest are relative to the folder it stands in, not to the
  // working directory.
  Sample() {
    const fs::path pics = dir.path / "pictures";
    fs::create_directories(pics / "sub dir");
    fixture::write_file(pics / "title.bmp", bmp24(title));
    // This folder's name holds a space, which is why the manifest below has to put the path in
    // quotes.
    fixture::write_file(pics / "sub dir" / "td.bmp", bmp24(top_down, RowOrder::top_down));
    fixture::write_file(pics / "p16.bmp", bmp8(pal16, 16));
    fixture::write_file(pics / "a.bmp", bmp24(icon_a));
    fixture::write_file(pics / "b.bmp", bmp24(icon_b));
    fixture::write_file(pics / "p256.bmp", bmp8(pal256, 0));
    for (int i = 0; i < 3; ++i) fixture::write_file(pics / numbered("q", i, ".bmp"), bmp24(quarter[i]));
    fixture::write_file(pics / "junk.bin", junk_bytes());
    fixture::write_file(pics / "badpack.bin", not_admitted_pack());
    // The text mixes CRLF and LF line ends, tabs and repeated spaces, a blank line and comments
    // both on lines of their own and after an entry. The parser must take all of them, and the
    // last line without its line break, to reach the seven entries.
    const std::string text =
        "# a test archive\r\n"
        "\r\n"
        "TITLE  stream title.bmp   # 24-bit, bottom-up\r\n"
        "TOPDOWN\tstream\t\"sub dir/td.bmp\"\n"
        "   # an indented comment\n"
        "PAL16 stream p16.bmp\n"
        "ICONS pack a.bmp p256.bmp b.bmp\n"
        "JUNK raw junk.bin\n"
        "GJ01D pack q0.bmp q1.bmp q2.bmp\n"
        "BADPACK raw badpack.bin";  // no line break at the end
    fixture::write_file(manifest, Bytes(text.begin(), text.end()));
  }
};

TEST(PackArchive, ExtractsBackToThePicturesInFiveBitColour) {
  Sample s;
  ASSERT_TRUE(packed(pack_archive(s.manifest.string(), s.archive.string())));
  EXPECT_FALSE(fs::exists(s.archive.string() + ".part"));

  const fs::path out = s.dir.path / "out";
  fs::create_directories(out);
  Workspace ws;
  RunContext run;
  RunOptions options{s.archive.string(), out.string() + "/"};
  ASSERT_EQ(run_extraction(options, ws, run), Status::ok);

  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files.insert(e.path().filename().string());
  // The pictures of a stream or a pack get a two-digit number after the entry's name, so PAL16
  // becomes PAL1600. GJ01D has no number, as its three pieces are put together into one picture.
  const std::set<std::string> expected = {"TITLE00.BMP", "TOPDOWN00.BMP", "PAL1600.BMP", "ICONS00.BMP",
                                          "ICONS01.BMP", "ICONS02.BMP",   "GJ01D.BMP"};
  EXPECT_EQ(files, expected) << "the junk and the pack without N2 are passed over";

  expect_same_picture(read_bmp24(out / "TITLE00.BMP"), s.title, "TITLE");
  expect_same_picture(read_bmp24(out / "TOPDOWN00.BMP"), s.top_down, "TOPDOWN");
  expect_same_picture(read_bmp8(out / "PAL1600.BMP"), s.pal16, "PAL16");
  expect_same_picture(read_bmp24(out / "ICONS00.BMP"), s.icon_a, "ICONS 0");
  expect_same_picture(read_bmp8(out / "ICONS01.BMP"), s.pal256, "ICONS 1");
  expect_same_picture(read_bmp24(out / "ICONS02.BMP"), s.icon_b, "ICONS 2");

  // GJ01D: piece 0 lower left, piece 1 upper left and lower right, piece 2 upper right.
  const Picture24 screen = read_bmp24(out / "GJ01D.BMP");
  ASSERT_EQ(screen.width, 640);
  ASSERT_EQ(screen.height, 480);
  const int place[2][2] = {{1, 2}, {0, 1}};  // [row half][column half]
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The divisions choose the quarter of the screen and the remainders the place in the piece.
      // Pixel 400, 300 lies in row half 1 and column half 1, so it must come from piece 1 at 80,
      // 60.
      const Picture24& piece = s.quarter[place[y / 240][x / 320]];
      ASSERT_EQ(screen.at(x, y), five_bit(piece.at(x % 320, y % 240))) << "pixel " << x << ", " << y;
    }
}

// The archive as bytes: header, directory, sectors, admission, piece tables
// and the TIM images that the pieces expand to.
TEST(PackArchive, LaysOutHeaderDirectorySectorsAndPieces) {
  Sample s;
  ASSERT_TRUE(packed(pack_archive(s.manifest.string(), s.archive.string())));
  const Bytes a = fixture::read_file(s.archive);
  ASSERT_EQ(a.size() % 2048, 0u);

  const std::uint64_t dir_at = sector_offset(directory_sector(a.data()));
  // Checked before the loop, because read_directory_record is given a bare pointer and the loop
  // reads all the records, used or blank.
  ASSERT_LE(dir_at + directory_buffer_bytes, a.size());
  struct Want {
    std::string name;
    EntryForm form;
    int pieces;
  };
  // In the order of the manifest, since record k is compared with element k. The forms with 0
  // pieces are left before any piece is walked.
  const std::vector<Want> want = {{"TITLE", EntryForm::stream, 1}, {"TOPDOWN", EntryForm::stream, 1},
                                  {"PAL16", EntryForm::stream, 1}, {"ICONS", EntryForm::pack, 3},
                                  {"JUNK", EntryForm::not_admitted, 0}, {"GJ01D", EntryForm::pack, 3},
                                  {"BADPACK", EntryForm::not_admitted, 0}};

  Workspace ws;
  ASSERT_TRUE(allocate_buffers(ws));
  // The first entry may not start before the directory's end; after that, each entry's start is
  // held against the end of the one before it.
  std::uint64_t previous_end = dir_at + directory_buffer_bytes;
  for (int k = 0; k < directory_records; ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    const std::uint8_t* raw = a.data() + dir_at + 24 * static_cast<std::size_t>(k);
    const DirectoryRecord r = read_directory_record(a.data() + dir_at, k);
    const std::uint64_t start = sector_offset(r.sector);
    ASSERT_LE(start + entry_head_bytes, a.size()) << "every record's head can be read";
    // Blank records are checked too. Each must point at a sector that lies inside the file and
    // whose head passes neither as a stream nor as a pack, or a walk over the whole directory
    // would take it for an entry.
    if (static_cast<std::size_t>(k) >= want.size()) {
      EXPECT_EQ(entry_name(r), "");
      EXPECT_EQ(admit_entry(a.data() + start), EntryForm::not_admitted);
      continue;
    }
    const Want& w = want[static_cast<std::size_t>(k)];
    EXPECT_EQ(entry_name(r), w.name);
    for (std::size_t i = w.name.size(); i < 8; ++i) EXPECT_EQ(raw[i], ' ') << "names are padded with spaces";
    EXPECT_EQ(raw[15], 0);
    // Not an equality: entries start on sector boundaries, so unused bytes may lie between one
    // entry's end and the next one's start.
    EXPECT_GE(start, previous_end) << "entries follow each other without overlap";
    ASSERT_LE(start + r.size, a.size());
    previous_end = start + r.size;
    EXPECT_EQ(admit_entry(a.data() + start), w.form);
    if (w.form == EntryForm::not_admitted) continue;

    // Load the entry as the extractor does and walk its pieces.
    std::memcpy(ws.entry_buffer, a.data() + start, r.size);
    // Set together with the bytes just copied; the buffer is used again for every entry, so an old
    // size here would describe another entry's data.
    ws.entry_size = r.size;
    std::vector<std::int32_t> offsets;
    if (w.form == EntryForm::stream) {
      offsets.push_back(0);
    } else {
      // A pack gives the place of its piece table in bytes 8-10, low byte first. The table stands
      // after the streams, as the closing check below demands.
      const std::size_t table = ws.entry_buffer[8] | (ws.entry_buffer[9] << 8) | (ws.entry_buffer[10] << 16);
      for (std::size_t t = table;; t += 4) {
        ASSERT_LE(t + 4, r.size);
        const std::int32_t o = ws.entry_buffer[t] | (ws.entry_buffer[t + 1] << 8) | (ws.entry_buffer[t + 2] << 16);
        // The table has no count. Its end is the first record whose offset does not lead to 'N2',
        // so a stream without that mark would end the walk early, and the check of the record's
        // place would then fail.
        if (ws.entry_buffer[o] != 'N' || ws.entry_buffer[o + 1] != '2') {
          EXPECT_EQ(t + 4, r.size) << "the closing record is the entry's last field";
          break;
        }
        offsets.push_back(o);
      }
      EXPECT_EQ(offsets.front(), 16) << "the first stream stands at byte 16";
    }
    ASSERT_EQ(static_cast<int>(offsets.size()), w.pieces);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      // A copy, because the decompressor takes the offset by reference and moves it past the
      // stream it read. For a stream entry it has to end exactly at the entry's size.
      std::int32_t o = offsets[i];
      const std::int32_t produced = fixture::n2_decompress_in(ws, o);
      ASSERT_GT(produced, 0);
      if (w.form == EntryForm::stream) {
        EXPECT_EQ(static_cast<std::uint32_t>(o), r.size) << "the stream is the whole entry";
      }
      // The same buffer receives each piece in turn, so all checks on this one have to be done
      // before the next is expanded.
      const std::uint8_t* tim = ws.piece_buffer;
      EXPECT_EQ(tim[0], 0x10);
      const auto le16 = [&](std::size_t p) { return tim[p] | (tim[p + 1] << 8); };
      // This byte tells the two layouts apart: 2 is an image of 16-bit pixels without a colour
      // table, 9 an 8-bit image whose table stands before it.
      if (tim[4] == 2) {
        const int width = le16(16), height = le16(18);
        // 8 bytes of file head and 12 of block head come before the pixels, which take two bytes
        // each. The 37 x 21 title comes to 20 + 1,554 = 1,574 bytes, without any padding of its
        // odd rows.
        EXPECT_EQ(produced, 20 + width * height * 2);
        if (w.name == "TITLE") {
          ASSERT_EQ(width, s.title.width);
          ASSERT_EQ(height, s.title.height);
          for (int p = 0; p < width * height; ++p)
            ASSERT_EQ(le16(20 + 2 * static_cast<std::size_t>(p)), color15(s.title.pixels[static_cast<std::size_t>(p)]));
        }
      } else {
        ASSERT_EQ(tim[4], 9);
        const std::size_t table_block = tim[8] | (tim[9] << 8) | (tim[10] << 16) | (static_cast<std::size_t>(tim[11]) << 24);
        const int colours = le16(16);
        // The block's length counts its own 12-byte head. 16 colours give 12 + 32 = 44, so the
        // image block of PAL16 starts at byte 8 + 44 = 52.
        EXPECT_EQ(table_block, 12u + 2u * static_cast<std::size_t>(colours));
        const Picture8& source = w.name == "PAL16" ? s.pal16 : s.pal256;
        ASSERT_EQ(colours, static_cast<int>(source.table.size())) << "the colour count is the BMP's colours used";
        for (int c = 0; c < colours; ++c)
          EXPECT_EQ(le16(20 + 2 * static_cast<std::size_t>(c)), color15(source.table[static_cast<std::size_t>(c)]));
        const std::size_t b = 8 + table_block;
        // A row of 10 indices is stored as a width of 5. An odd number of 8-bit pixels cannot be
        // written this way, and the table of errors below expects such a picture to be refused.
        EXPECT_EQ(le16(b + 8) * 2, source.width) << "the width is stored in 16-bit units";
        EXPECT_EQ(le16(b + 10), source.height);
        // For PAL16 this is 52 + 12 + 60 = 124 bytes: the indices follow one another without the
        // padding that the BMP's rows had.
        EXPECT_EQ(static_cast<std::size_t>(produced), b + 12 + source.indices.size());
        EXPECT_TRUE(std::equal(source.indices.begin(), source.indices.end(), tim + b + 12));
      }
    }
  }
}

// A picture whose piece is exactly as large as the piece buffer, and a raw
// entry exactly as large as the entry buffer, are accepted (one byte more is
// an error: one more colour, two bytes more, in the table below).
TEST(PackArchive, PieceAndEntryLimitsAreInclusive) {
  fixture::TempDir dir;
  // 8-bit TIM: 20 + 2 x colours + 12 + width x height = 307,456 with 512 x 600 and 112 colours.
  fixture::write_file(dir.path / "full.bmp", bmp8(pattern8(512, 600, 112, 1), 112));
  fixture::write_file(dir.path / "full.bin", Bytes(entry_buffer_bytes, 0x4E));
  const std::string text = "FULL stream full.bmp\nBIG raw full.bin\n";
  fixture::write_file(dir.path / "m.txt", Bytes(text.begin(), text.end()));
  ASSERT_TRUE(packed(pack_archive((dir.path / "m.txt").string(), (dir.path / "a.bnd").string())));

  const Bytes a = fixture::read_file(dir.path / "a.bnd");
  const std::uint64_t dir_at = sector_offset(directory_sector(a.data()));
  const DirectoryRecord full = read_directory_record(a.data() + dir_at, 0);
  const DirectoryRecord big = read_directory_record(a.data() + dir_at, 1);
  // The size kept in the record is the exact one; only the entry's place is counted in whole
  // sectors.
  EXPECT_EQ(big.size, entry_buffer_bytes);
  Workspace ws;
  ASSERT_TRUE(allocate_buffers(ws));
  std::memcpy(ws.entry_buffer, a.data() + sector_offset(full.sector), full.size);
  ws.entry_size = full.size;
  std::int32_t offset = 0;
  // The stream has to expand to the last byte of the piece buffer and no further, which shows that
  // the limit holds on the reading side as well as in the packer.
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), static_cast<std::int32_t>(piece_buffer_bytes));
}

TEST(PackArchive, FiveHundredSevenEntriesFillTheDirectory) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "p.bmp", bmp24(pattern(2, 2, 1)));
  std::string text;
  // E0 to E506, all from one small picture, so the test is about the number of records and not
  // about sizes. Record 506 is the last there is.
  for (int i = 0; i < 507; ++i) text += numbered("E", i, " stream p.bmp\n");
  fixture::write_file(dir.path / "m.txt", Bytes(text.begin(), text.end()));
  ASSERT_TRUE(packed(pack_archive((dir.path / "m.txt").string(), (dir.path / "a.bnd").string())));
  const Bytes a = fixture::read_file(dir.path / "a.bnd");
  const std::uint64_t dir_at = sector_offset(directory_sector(a.data()));
  const DirectoryRecord last = read_directory_record(a.data() + dir_at, 506);
  EXPECT_EQ(entry_name(last), "E506");
  EXPECT_EQ(admit_entry(a.data() + sector_offset(last.sector)), EntryForm::stream);
}

// A BMP file changed by `edit`, for the unsupported variants.
Bytes edited(Bytes b, void (*edit)(Bytes&)) {
  // b is a copy, so the good file it was made from stays whole for the other cases. edit is a
  // plain function pointer and takes only lambdas without captures.
  edit(b);
  return b;
}

TEST(PackArchive, RejectsBadManifestsAndPicturesWithTheirLine) {
  const Bytes good = bmp24(pattern(4, 4, 1));
  const Bytes good8 = bmp8(pattern8(4, 2, 16, 1), 16);
  struct Case {
    std::string what;
    std::string manifest;
    // Files written beside ok.bmp, which is there in every case. A case without any either faults
    // in the manifest's text or names a picture that does not exist.
    std::map<std::string, Bytes> files;
    int line;
    std::string phrase;  // the message names the fault
  };
  std::string many;
  for (int i = 0; i < 508; ++i) many += numbered("E", i, " stream ok.bmp\n");
  // Each of these has a single property that the packer does not take, with rows and table
  // otherwise in order, so that the refusal is due to that property: 2 bits a pixel, compression,
  // 16 bits a pixel and an odd width at 8 bits.
  BmpParts two_bit{2, 4, 2, 0, 4, std::vector<Rgb>(4, Rgb{1, 2, 3}), {Bytes(1, 0x1B), Bytes(1, 0xE4)}};
  BmpParts rle8{8, 4, 2, 1, 2, {{0, 0, 0}, {9, 9, 9}}, {Bytes{4, 1, 0, 0}, Bytes{0, 1, 0, 0}}};
  BmpParts sixteen{16, 2, 2, 0, 0, {}, {Bytes(4, 0), Bytes(4, 0)}};
  BmpParts odd8{8, 3, 2, 0, 2, {{0, 0, 0}, {9, 9, 9}}, {Bytes(3, 1), Bytes(3, 0)}};

  const std::vector<Case> cases = {
      {"unknown form", "# comment\n\nTITLE strem ok.bmp\n", {}, 3, "unknown form 'strem'"},
      {"no form", "TITLE\n", {}, 1, "no form"},
      {"name of 9 bytes", "ok stream ok.bmp\nABCDEFGHI stream ok.bmp\n", {}, 2, "longer than 8 bytes"},
      {"stream of two pictures", "T stream ok.bmp ok.bmp\n", {}, 1, "exactly one"},
      {"stream without a picture", "T stream\n", {}, 1, "exactly one"},
      {"raw of two files", "T raw ok.bmp ok.bmp\n", {}, 1, "exactly one"},
      {"unterminated quote", "T stream \"ok.bmp\n", {}, 1, "unterminated quote"},
      {"name with a control byte", "A\x01 stream ok.bmp\n", {}, 1, "control byte"},
      {"more than 507 entries", many, {}, 508, "more than 507"},
      {"missing picture", "T stream ok.bmp\nU pack ok.bmp nothere.bmp\n", {}, 2, "nothere.bmp: cannot read"},
      {"no picture file", "T stream text.bmp\n", {{"text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'}}}, 1, "text.bmp: neither a PNG, a BMP nor a TIM file"},
      {"compressed BMP", "T stream rle.bmp\n", {{"rle.bmp", bmp_bytes(rle8)}}, 1, "compressed"},
      {"2-bit BMP", "T stream two.bmp\n", {{"two.bmp", bmp_bytes(two_bit)}}, 1, "2-bit"},
      {"16-bit BMP", "T stream s.bmp\n", {{"s.bmp", bmp_bytes(sixteen)}}, 1, "16-bit"},
      {"odd-width 8-bit BMP", "T stream odd.bmp\n", {{"odd.bmp", bmp_bytes(odd8)}}, 1, "odd width 3"},
      {"old 12-byte header", "T stream old.bmp\n",
       {{"old.bmp", edited(good, [](Bytes& b) { fixture::put_le32(b, 14, 12); })}}, 1, "12-byte header"},
      {"cut short", "T stream cut.bmp\n", {{"cut.bmp", Bytes(good.begin(), good.end() - 3)}}, 1, "cut short"},
      {"colour table above 256", "T stream many.bmp\n",
       {{"many.bmp", edited(good8, [](Bytes& b) { fixture::put_le32(b, 46, 300); })}}, 1, "at most 256"},
      {"no pixels", "T stream empty.bmp\n", {{"empty.bmp", bmp24(Picture24{0, 0, {}})}}, 1, "no pixels"},
      {"width past 16 bits", "T stream wide.bmp\n", {{"wide.bmp", bmp24(Picture24{65536, 1, std::vector<Rgb>(65536)})}},
       1, "too large for a TIM"},
      {"piece above the piece buffer", "T stream big.bmp\n",
       {{"big.bmp", bmp8(pattern8(512, 600, 113, 1), 113)}}, 1, "307458 bytes, more than the 307456"},
      {"16-bit piece above the piece buffer", "T pack ok.bmp big.bmp\n",
       {{"big.bmp", bmp24(Picture24{400, 400, std::vector<Rgb>(160000)})}}, 1, "more than the 307456"},
      // What the extractor passes over is not bound by its entry buffer, only by the record's 24 bits.
      {"raw entry past 24 bits", "T raw big.bin\n", {{"big.bin", Bytes(0x1000000, 0)}}, 1,
       "big.bin: 16,777,216 bytes, more than the 16,777,215 bytes a raw entry can hold"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for every case, so that no file or output of an earlier case can hide a fault.
    fixture::TempDir dir;
    fixture::write_file(dir.path / "ok.bmp", good);
    for (const auto& [name, bytes] : c.files) fixture::write_file(dir.path / name, bytes);
    const fs::path manifest = dir.path / "manifest.txt";
    fixture::write_file(manifest, Bytes(c.manifest.begin(), c.manifest.end()));
    const fs::path out = dir.path / "OUT.BND";
    const std::string error = failure(pack_archive(manifest.string(), out.string()));
    const std::string prefix = manifest.string() + ":" + std::to_string(c.line) + ": ";
    // compare gives 0 only when the message starts with the manifest's path, the line and a colon;
    // the phrase is then looked for anywhere in it.
    EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
    EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out.string() + ".part"));
    // Workers find the same fault, and leave nothing either.
    for (int jobs : {2, 8}) {
      const std::string parallel_error = failure(pack_archive(manifest.string(), out.string(), [&] { PackOptions o; o.jobs = jobs; return o; }()));
      // The whole text is compared with that of the run on default options, so the number of jobs
      // may change neither the fault chosen nor its wording.
      EXPECT_EQ(parallel_error, error) << jobs << " jobs";
      EXPECT_FALSE(fs::exists(out));
      EXPECT_FALSE(fs::exists(out.string() + ".part"));
    }
  }
}

// Pixels that do not compress.
Picture24 noise(int width, int height, std::uint32_t seed) {
  Picture24 p{width, height, {}};
  // The state is unsigned and wraps at 32 bits by rule. The lowest byte is left out of the pixels,
  // because the low bits of such a generator repeat after a few steps and would give the
  // compressor something to find.
  std::uint32_t x = seed;
  for (int i = 0; i < width * height; ++i) {
    x = x * 1103515245u + 12345u;
    p.pixels.push_back({static_cast<std::uint8_t>(x >> 24), static_cast<std::uint8_t>(x >> 16), static_cast<std::uint8_t>(x >> 8)});
  }
  return p;
}

TEST(PackArchive, EntryPastTheEntryBufferAfterCompression) {
  // Noise does not compress: three pieces of 390 x 390 make a pack far above 745,472 bytes.
  fixture::TempDir dir;
  // One piece is 20 + 390 * 390 * 2 = 304,220 bytes and passes the limit of 307,456. Only the
  // three together, 912,660 bytes before compression, exceed the entry, so the fault cannot show
  // before they have been compressed.
  fixture::write_file(dir.path / "n.bmp", bmp24(noise(390, 390, 12345)));
  const std::string text = "BIG pack n.bmp n.bmp n.bmp\n";
  fixture::write_file(dir.path / "m.txt", Bytes(text.begin(), text.end()));
  const std::string error = failure(pack_archive((dir.path / "m.txt").string(), (dir.path / "a.bnd").string()));
  EXPECT_NE(error.find(":1: entry 'BIG' takes"), std::string::npos) << error;
  EXPECT_NE(error.find("more than the 745,472"), std::string::npos) << error;
}

TEST(PackArchive, FileFailuresNameTheFileAndKeepAnEarlierArchive) {
  fixture::TempDir dir;
  std::string error;
  const std::string missing = (dir.path / "none.txt").string();
  error = failure(pack_archive(missing, (dir.path / "a.bnd").string()));
  EXPECT_EQ(error, missing + ": cannot read the manifest: " + std::strerror(ENOENT));

  fixture::write_file(dir.path / "ok.bmp", bmp24(pattern(2, 2, 1)));
  const std::string text = "T stream ok.bmp\n";
  fixture::write_file(dir.path / "m.txt", Bytes(text.begin(), text.end()));
  // The manifest and picture are good here, so the only thing that can fail is opening the output,
  // and the message must start with the output's path and not the manifest's.
  const std::string nowhere = (dir.path / "no such folder" / "a.bnd").string();
  error = failure(pack_archive((dir.path / "m.txt").string(), nowhere));
  EXPECT_EQ(error.compare(0, nowhere.size() + 2, nowhere + ": "), 0) << error;

  // A folder where a file should be: refused by its kind.
  fs::create_directory(dir.path / "folder.bmp");
  const std::string folders = "T stream ok.bmp\nU raw folder.bmp\nV stream folder.bmp\n";
  fixture::write_file(dir.path / "folders.txt", Bytes(folders.begin(), folders.end()));
  error = failure(pack_archive((dir.path / "folders.txt").string(), (dir.path / "a.bnd").string()));
  EXPECT_EQ(error, (dir.path / "folders.txt").string() + ":2: folder.bmp: a folder, not a file");
  error = failure(pack_archive((dir.path / "folder.bmp").string(), (dir.path / "a.bnd").string()));
  EXPECT_EQ(error, (dir.path / "folder.bmp").string() + ": a folder, not a file");

  // A failed run leaves an archive of the same name as it was.
  const fs::path out = dir.path / "old.bnd";
  fixture::write_file(out, Bytes{'o', 'l', 'd'});
  const std::string bad = "T stream missing.bmp\n";
  fixture::write_file(dir.path / "bad.txt", Bytes(bad.begin(), bad.end()));
  error = failure(pack_archive((dir.path / "bad.txt").string(), out.string()));
  // Read back byte for byte: the output may be touched only once the whole archive is made.
  EXPECT_EQ(fixture::read_file(out), (Bytes{'o', 'l', 'd'}));
  // A successful one replaces it.
  ASSERT_TRUE(packed(pack_archive((dir.path / "m.txt").string(), out.string())));
  EXPECT_GT(fs::file_size(out), 3u);
}

// ---------------------------------------------------------------------------
// Several jobs

// A manifest of `count` entries of every form whose pictures take very
// different times to compress (noise of 200 x 160 beside pictures of a few
// pixels), so that workers finish them out of order.
fs::path generated_manifest(const fs::path& dir, int count) {
  // Shared by reference with the lambda, so every call writes a file of its own name, even where
  // two pictures have the same content.
  int files = 0;
  auto picture = [&](int k, int i) {
    const std::string name = numbered("p", files++, ".bmp");
    const unsigned seed = static_cast<unsigned>(k * 7 + i);
    Bytes bytes;
    switch ((k + i) % 4) {
      case 0: bytes = bmp24(noise(200, 160, seed)); break;
      case 1: bytes = bmp24(pattern(1 + k % 23, 1 + i % 5, seed)); break;
      // The width is doubled to keep it even, from 2 to 80 pixels, since an 8-bit picture of odd
      // width would be refused and spoil the manifest.
      case 2: bytes = bmp8(pattern8(2 * (1 + k % 40), 1 + k % 7, 16, seed), 16); break;
      default: bytes = bmp8(pattern8(64, 48, 256, seed), 0); break;
    }
    fixture::write_file(dir / name, bytes);
    return " " + name;
  };
  fixture::write_file(dir / "junk.bin", junk_bytes());
  std::string text = "# generated\n";
  for (int k = 0; k < count; ++k) {
    const std::string name = numbered("E", k, "");
    switch (k % 5) {
      case 0: text += name + " stream" + picture(k, 0) + "\n"; break;
      case 1: text += name + " raw junk.bin\n"; break;
      case 2: text += name + " pack" + picture(k, 0) + "\n"; break;
      // Remainders 3 and 4 come here and give packs of 2 to 5 pictures: k = 3 makes 5, k = 4 makes
      // 2. At most one picture of such a pack is noise, which keeps the entry below its size
      // limit.
      default: {
        text += name + " pack";
        for (int i = 0; i < 2 + k % 4; ++i) text += picture(k, i);
        text += "\n";
      }
    }
  }
  const fs::path manifest = dir / "generated.txt";
  fixture::write_file(manifest, Bytes(text.begin(), text.end()));
  return manifest;
}

TEST(PackJobs, SameArchiveForEveryJobCount) {
  Sample sample;
  fixture::TempDir dir;
  const fs::path generated = generated_manifest(dir.path, 90);
  for (const fs::path& manifest : {sample.manifest, generated}) {
    SCOPED_TRACE(manifest.string());
    const fs::path one = dir.path / "one.bnd";
    // The archive made with the default options is the reference; the others must equal it byte
    // for byte, so the order in which workers finish may not show in the sectors or records.
    ASSERT_TRUE(packed(pack_archive(manifest.string(), one.string())));
    const Bytes expected = fixture::read_file(one);
    // 64 is more than the seven entries of the sample, so the case of workers left without an
    // entry is covered too.
    for (int jobs : {2, 3, 8, 64}) {
      const fs::path out = dir.path / numbered("jobs", jobs, ".bnd");
      ASSERT_TRUE(packed(pack_archive(manifest.string(), out.string(), [&] { PackOptions o; o.jobs = jobs; return o; }())));
      EXPECT_EQ(fixture::read_file(out), expected) << jobs << " jobs";
    }
  }
}

// The fault reported is the first in manifest order, even when workers meet
// a later one long before it: a pack of noise is found too large only once
// all three of its pictures are compressed, while the faults after it show
// at once. What was made ahead of the fault is thrown away.
TEST(PackJobs, FirstFaultInManifestOrderWhateverFinishesFirst) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "n.bmp", bmp24(noise(390, 390, 7)));
  fixture::write_file(dir.path / "ok.bmp", bmp24(pattern(40, 30, 1)));
  fixture::write_file(dir.path / "text.bmp", Bytes{'h', 'i'});
  auto good = [](const char* prefix) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += numbered(prefix, i, " stream ok.bmp\n");
    return text;
  };
  struct Case {
    std::string what, manifest, phrase;
  };
  const Case cases[] = {
      {"too large once compressed, then faults found at once",
       good("G") + "BIG pack n.bmp n.bmp n.bmp\nGONE stream missing.bmp\nBAD stream text.bmp\n" + good("H"),
       "entry 'BIG' takes"},
      {"the second picture of a pack", good("G") + "P pack n.bmp missing.bmp text.bmp\n" + good("H"),
       "missing.bmp: cannot read the file: " + std::string(std::strerror(ENOENT))},
      {"the last entry", good("G") + "BAD stream text.bmp\n", "text.bmp: neither a PNG, a BMP nor a TIM file"},
  };
  const fs::path out = dir.path / "OUT.BND";
  const fs::path manifest = dir.path / "m.txt";
  for (const Case& c : cases) {
    fixture::write_file(manifest, Bytes(c.manifest.begin(), c.manifest.end()));
    for (int jobs : {1, 2, 4, 8}) {
      SCOPED_TRACE(c.what + ", " + std::to_string(jobs) + " jobs");
      // Written anew before each run, so an archive spoiled by one number of jobs is not blamed on
      // the next.
      fixture::write_file(out, Bytes{'o', 'l', 'd'});
      const std::string error = failure(pack_archive(manifest.string(), out.string(), [&] { PackOptions o; o.jobs = jobs; return o; }()));
      const std::string prefix = manifest.string() + ":41: ";
      EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
      EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
      EXPECT_EQ(fixture::read_file(out), (Bytes{'o', 'l', 'd'}));
      EXPECT_FALSE(fs::exists(out.string() + ".part"));
    }
  }
}

TEST(PackJobs, ProgressNamesEachEntryInOrderAsItComesDue) {
  Sample s;
  // The number counts the entries done before the named one, so the list starts at 0 and ends at
  // 6; a call with 7 of 7 would fail the test.
  const std::vector<std::string> expected = {"0/7 TITLE", "1/7 TOPDOWN", "2/7 PAL16", "3/7 ICONS",
                                             "4/7 JUNK",  "5/7 GJ01D",   "6/7 BADPACK"};
  for (int jobs : {1, 4}) {
    std::vector<std::string> seen;
    // seen is appended to without a lock, so with four jobs the calls still have to come one at a
    // time as well as in manifest order.
    PackOptions options{jobs, [&](int done, int total, const std::string& name) {
                          seen.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + name);
                        },
                        {}};
    ASSERT_TRUE(packed(pack_archive(s.manifest.string(), s.archive.string(), options)));
    EXPECT_EQ(seen, expected) << jobs << " jobs";
  }
}

TEST(ArchiveWrite, EntriesStopAtTheLastAddressableSector) {
  fixture::TempDir dir;
  ArchiveOut archive;
  const Outcome begun = begin_archive(archive, (dir.path / "a.bnd").string());
  ASSERT_TRUE(begun.ok()) << begun.message;
  // Set by hand to reach the end of the range without writing the sectors before it. An entry of
  // 10 bytes takes one sector, so exactly one still fits.
  archive.next_sector = archive_last_sector;  // as if the sectors before were taken
  const Outcome last = add_archive_entry(archive, "LAST", Bytes(10, 1));
  EXPECT_TRUE(last.ok()) << last.message;
  EXPECT_EQ(archive.records.back().sector, 0xFFFF);
  const Outcome past = add_archive_entry(archive, "PAST", Bytes(10, 1));
  // The next sector would be 65,536, one more than the 0xFFFF that the last record holds. The
  // entry has to be refused, as a number cut to 16 bits would point at sector 0.
  EXPECT_FALSE(past.ok());
  EXPECT_NE(past.message.find("65,536 sectors"), std::string::npos) << past.message;
}

}  // namespace
