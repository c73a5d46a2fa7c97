// Pictures as editors save them, packed back: files that Pillow and
// ImageMagick wrote from the PNG files unpack gave (palettes of 1, 2 and 4
// bits an index, palettes compacted and reordered, RGB and RGBA, BMP of 4
// bits and with the V5 header), each packed to exactly the piece it shows or
// refused with where and why; and pieces made from such files alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_split.h"
#include "common/psx_colour.h"
#include "common/workspace.h"
#include "pack/manifest.h"
#include "pack/new_piece.h"
#include "pack/piece_content.h"
#include "pack/repack.h"
#include "support/editor_run.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::pillow;
using fixture::run_in;

// The pieces, one an entry. SIXTEEN holds green twice (entries 2 and 9),
// STP8 has STP bits in its table, WIDE has 256 colours and shows 40.
const std::vector<Color15> two_colours = {0x0421, 0x7FFF};
// A colour word holds red in bits 0 to 4, green in 5 to 9 and blue in 10 to 14, with STP in bit
// 15; so these are black, red, green and blue.
const std::vector<Color15> four_colours = {0x0000, 0x001F, 0x03E0, 0x7C00};
const std::vector<Color15> sixteen_colours = {0x0000, 0x0015, 0x02A0, 0x5400, 0x7FFF, 0x0421, 0x294A, 0x3DEF,
                                              0x56B5, 0x02A0, 0x0155, 0x1084, 0x14A5, 0x18C6, 0x1CE7, 0x2108};
// Entries 1 and 2 are black and red with bit 15 set, which an RGB picture cannot express.
const std::vector<Color15> stp_colours = {0x0000, 0x8000, 0x801F, 0x03E0};
const std::vector<Color15> direct_words = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0421, 0x1234, 0x4321, 0x0C63};

// The 256 values all differ, so a colour names exactly one entry, and the largest, 255 * 97 =
// 24735, stays below 0x8000, so no STP bit is set.
std::vector<Color15> wide_colours() {
  std::vector<Color15> t;
  for (unsigned i = 0; i < 256; ++i) t.push_back(static_cast<Color15>(i * 97));
  return t;
}

// Pixel p gets first + p % count: cycling(64, 100, 40) runs from 100 to 139 and is back at 100 on
// pixel 40. The sum must stay below 256 to fit the byte.
Bytes cycling(std::size_t pixels, unsigned first, unsigned count) {
  Bytes b;
  for (std::size_t p = 0; p < pixels; ++p) b.push_back(static_cast<std::uint8_t>(first + p % count));
  return b;
}

// Tests work out expected pixels from these widths: point x,y is pixel y * width + x, with width
// 16 for WIDE, 4 for DIRECT and 8 for the others.
Bytes piece_archive() {
  const auto eight = [](std::uint16_t w, std::uint16_t h, const std::vector<Color15>& table, const Bytes& idx) {
    return fixture::n2_literals(fixture::tim8(w, h, table, idx));
  };
  return fixture::archive({{"TWO", eight(8, 2, two_colours, cycling(16, 0, 2))},
                           {"FOUR", eight(8, 2, four_colours, cycling(16, 0, 4))},
                           {"SIXTEEN", eight(8, 4, sixteen_colours, cycling(32, 0, 16))},
                           {"STP8", eight(8, 2, stp_colours, cycling(16, 0, 4))},
                           {"WIDE", eight(16, 4, wide_colours(), cycling(64, 100, 40))},
                           {"DIRECT", fixture::n2_literals(fixture::tim16(4, 2, direct_words))}});
}

// Each 5-bit channel becomes eight bits with the low three zero, so 0x02A0 (green 21) gives
// #00A800. The text is seven characters, which with the terminator fills the buffer exactly.
std::string hex_of(Color15 c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", expand5(red5(c), false), expand5(green5(c), false),
                expand5(blue5(c), false));
  return text;
}

// The pieces of an entry's bytes, decoded.
std::vector<PictureContent> pieces_of(const Bytes& entry) {
  Workspace scratch;
  // EXPECT is used because a function that returns a value cannot hold a fatal assertion. After a
  // failed split the result may be empty, which is why callers read it with at(0), which throws
  // instead of reading past the end.
  EXPECT_TRUE(allocate_buffers(scratch));
  std::vector<StreamSpan> spans;
  EXPECT_TRUE(split_entry(entry, scratch, spans));
  std::vector<PictureContent> pieces(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) EXPECT_TRUE(read_picture_file(spans[i].tim, pieces[i]).ok());
  return pieces;
}

// An archive of the pieces, unpacked by bndtool into un/.
class EditorSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_ON_WINDOWS("the pictures are made by Pillow and ImageMagick, Linux programs");
    fixture::write_file(work_.path / "MJ.BND", piece_archive());
    const fixture::ToolRun run = fixture::run_bndtool({"unpack", "MJ.BND", "-o", "un", "-q"}, work_.path);
    // A fatal failure in SetUp keeps the test body from running, so no test starts without its
    // unpacked folder.
    ASSERT_EQ(run.code, 0) << run.err;
    const Bytes text = fixture::read_file(un() / "manifest.txt");
    int line = 0;
    ASSERT_TRUE(parse_manifest(std::string(text.begin(), text.end()), manifest_, line).ok());
    // Keeps an untouched copy for restore(). Without the recursive option, fs::copy takes the
    // files directly in the folder and not the contents of subfolders.
    fs::copy(un(), work_.path / "unpacked");
  }

  // un/ as unpack wrote it, before the next case's edit.
  void restore() const {
    // The whole folder goes first, so files that a case added, such as SIXTEEN00.BMP, do not
    // linger into the next one.
    fs::remove_all(un());
    fs::copy(work_.path / "unpacked", un());
  }

  fs::path un() const { return work_.path / "un"; }

  const ManifestEntry& entry(const std::string& name) const {
    for (const ManifestEntry& e : manifest_.entries)
      if (e.name == name) return e;
    // A misspelt entry name ends the test with a message, since there is no entry to return a
    // reference to.
    throw std::runtime_error("no entry " + name);
  }

  Bytes original(const std::string& name) const { return fixture::read_file(un() / entry(name).original); }

  // The entry packed with its one picture taken from `file`.
  Outcome pack(const std::string& name, const std::string& file, Bytes& bytes, std::vector<std::string>& warnings,
               bool nearest = false) const {
    // Works on a copy, so manifest_ still names the files unpack wrote, and a case can substitute
    // a BMP for the PNG.
    ManifestEntry e = entry(name);
    e.files[0] = file;
    // Warning lines are appended to the caller's vector, so a vector used for two packs holds the
    // lines of both.
    return build_unpacked_entry(
        e, un(), bytes, [&warnings](const std::string& line) { warnings.push_back(line); }, RepackOptions{nearest});
  }

  fixture::TempDir work_;
  Manifest manifest_;
};

// The bits a pixel a PNG file stores, and its colour type.
std::pair<int, int> png_depth(const Bytes& png) { return {png.at(24), png.at(25)}; }

// Each case starts from a fresh folder, lets the tool save the picture, checks the kind of file it
// wrote, then packs it. An unedited picture must give back the original bytes; an edited one must
// change a single index and leave the table alone.
TEST_F(EditorSaves, EightBitPiecesPackToThePieceTheFileShows) {
  struct Case {
    std::string what, name, file, command;
    // PNG colour type 3 is a palette, 2 is RGB and 6 is RGBA.
    std::pair<int, int> png;  // the depth and colour type the tool wrote; {0, 0} for a BMP
    std::size_t pixel;        // the pixel the edit gave `index`; past the piece: none edited
    std::uint8_t index;
  };
  // The largest piece has 16 * 4 = 64 pixels, so 1000 can never be a real position.
  const std::size_t none = 1000;
  const std::string green = hex_of(0x02A0);
  // The files' own palettes may be shorter or in another order, so the expected index is the
  // piece's, found by colour. In WIDE, point 3,1 is pixel 1 * 16 + 3 = 19; it held entry 119 and
  // is drawn in the colour of 120, though the compacted file numbers that colour differently. In
  // SIXTEEN, pixels 9 and 25 must stay on entry 9 although entry 2 has the same green.
  const Case cases[] = {
      {"Pillow, 1 bit an index, saved as it is", "TWO", "TWO00.PNG",
       pillow("Image.open('TWO00.PNG').save('TWO00.PNG')"), {1, 3}, none, 0},
      {"Pillow, 2 bits, one pixel to another entry", "FOUR", "FOUR00.PNG",
       pillow("im = Image.open('FOUR00.PNG'); im.putpixel((1, 0), 3); im.save('FOUR00.PNG')"), {2, 3}, 1, 3},
      {"Pillow, 4 bits with tRNS, one pixel to another entry", "SIXTEEN", "SIXTEEN00.PNG",
       pillow("im = Image.open('SIXTEEN00.PNG'); im.putpixel((2, 1), 5); im.save('SIXTEEN00.PNG')"), {4, 3}, 10, 5},
      // Green is entries 2 and 9: the pixels of 9 keep it, a pixel drawn green takes 2.
      {"Pillow RGB, a pixel drawn in a colour the table holds twice", "SIXTEEN", "SIXTEEN00.PNG",
       pillow("im = Image.open('SIXTEEN00.PNG').convert('RGB'); im.putpixel((0, 0), (0, 168, 0)); "
              "im.save('SIXTEEN00.PNG')"),
       {8, 2}, 0, 2},
      {"Pillow RGBA, saved as it is", "SIXTEEN", "SIXTEEN00.PNG",
       pillow("Image.open('SIXTEEN00.PNG').convert('RGBA').save('SIXTEEN00.PNG')"), {8, 6}, none, 0},
      {"ImageMagick RGB, saved as it is", "SIXTEEN", "SIXTEEN00.PNG",
       "convert SIXTEEN00.PNG PNG24:SIXTEEN00.PNG", {8, 2}, none, 0},
      {"ImageMagick 4-bit BMP, V5 header, palette reordered, one pixel drawn", "SIXTEEN", "SIXTEEN00.BMP",
       "convert SIXTEEN00.PNG -background black -alpha remove -fill '" + green +
           "' -draw 'point 0,0' -type Palette BMP:SIXTEEN00.BMP",
       {0, 0}, 0, 2},
      {"ImageMagick palette compacted to the colours shown, one pixel drawn", "WIDE", "WIDE00.PNG",
       "convert WIDE00.PNG -fill '" + hex_of(wide_colours()[120]) + "' -draw 'point 3,1' PNG8:WIDE00.PNG", {8, 3}, 19,
       120},
      // No alpha in the file: the table's STP bits stay.
      {"Pillow 8-bit BMP of a table with STP bits, saved as it is", "STP8", "STP800.BMP",
       pillow("Image.open('STP800.PNG').save('STP800.BMP')"), {0, 0}, none, 0},
      {"Pillow 8-bit BMP of a table with STP bits, one pixel to another entry", "STP8", "STP800.BMP",
       pillow("im = Image.open('STP800.PNG'); im.putpixel((0, 0), 3); im.save('STP800.BMP')"), {0, 0}, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases overwrite the same SIXTEEN00.PNG, so each needs the unpacked files back before
    // its tool runs.
    restore();
    run_in(un(), c.command);
    const Bytes saved = fixture::read_file(un() / c.file);
    if (c.png.first != 0) {
      EXPECT_EQ(png_depth(saved), c.png) << "the tool saved another kind of file than the case is about";
    } else {
      // In a BMP, byte 28 begins the bits per pixel and byte 14 the size of the info header, 124
      // for V5 and 40 for the plain one.
      EXPECT_EQ(saved.at(28), c.file == "SIXTEEN00.BMP" ? 4 : 8);
      EXPECT_EQ(saved.at(14), c.file == "SIXTEEN00.BMP" ? 124 : 40);
    }

    Bytes bytes;
    std::vector<std::string> warnings;
    const Outcome packed = pack(c.name, c.file, bytes, warnings);
    ASSERT_TRUE(packed.ok()) << packed.message;
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const PictureContent was = pieces_of(original(c.name)).at(0);
    if (c.pixel == none) {
      // This asks for more than equal pixels: the entry's packed bytes must match too, not just
      // what they decode to.
      EXPECT_TRUE(bytes == original(c.name)) << "an untouched picture packs to the original bytes";
    } else {
      const PictureContent now = pieces_of(bytes).at(0);
      PictureContent expected = was;
      // Starts from the original's indexes and changes the one edited pixel, so a stray change to
      // another pixel fails the comparison.
      expected.indexes[c.pixel] = c.index;
      EXPECT_EQ(now.indexes, expected.indexes);
      EXPECT_EQ(now.palette, was.palette);
    }
  }
}

// Red is 0x001F = 31, which is no multiple of 97, so WIDE's table cannot hold it. As the file is
// indexed, its own palette is taken over instead of the piece being refused.
TEST_F(EditorSaves, AnIndexedFileOfANewColourGivesThePieceANewTable) {
  // ImageMagick keeps only the 40 colours shown, and the one drawn.
  run_in(un(), "convert WIDE00.PNG -fill '#F80000' -draw 'point 3,1' PNG8:WIDE00.PNG");
  PictureContent file;
  ASSERT_TRUE(read_picture_file(fixture::read_file(un() / "WIDE00.PNG"), file).ok());
  // The 40 colours shown and the new red make 41, which confirms that the tool really compacted
  // the palette.
  ASSERT_EQ(file.palette.size(), 41u);
  Bytes bytes;
  std::vector<std::string> warnings;
  const Outcome packed = pack("WIDE", "WIDE00.PNG", bytes, warnings);
  ASSERT_TRUE(packed.ok()) << packed.message;
  const PictureContent now = pieces_of(bytes).at(0);
  const std::vector<Color15> was = wide_colours();
  // The table keeps its length of 256: the file's 41 colours replace entries 0 to 40 and entries
  // 41 to 255 stay as they were.
  ASSERT_EQ(now.palette.size(), 256u);
  // Compares colours, not indexes, since the entries have moved: pixel p showed entry 100 + p % 40
  // before, and only pixel 19 turns red.
  for (std::size_t p = 0; p < now.indexes.size(); ++p)
    EXPECT_EQ(now.palette[now.indexes[p]], p == 19 ? Color15{0x001F} : was[100 + p % 40]) << p;
  // With a new table the file's indexes are used as they stand, not looked up by colour in the old
  // table.
  EXPECT_EQ(now.indexes, file.indexes);
  EXPECT_TRUE(std::equal(now.palette.begin() + 41, now.palette.end(), was.begin() + 41)) << "the rest stays";
}

TEST_F(EditorSaves, AColourTheTableLacksIsRefusedOrTakesTheNearest) {
  // The message names the first such pixel in row order, although 6,2 lacks a match too. The
  // colour is the one left after reduction to five bits a channel, so 255 drawn is reported as F8.
  const std::string refusal = "SIXTEEN00.PNG: pixel 5,2 is #F80000, which the piece's 16-colour table does not hold; "
                              "draw with the table's colours, or give the piece a new table in an indexed file";
  // Red 31 and red 30; the table's nearest is entry 1, red 21.
  const std::string rgba = pillow(
      "im = Image.open('SIXTEEN00.PNG').convert('RGBA'); im.putpixel((5, 2), (255, 0, 0, 255)); "
      "im.putpixel((6, 2), (240, 0, 0, 255)); im.save('SIXTEEN00.PNG')");
  // Both tools draw the same two pixels into files without a palette, so there is no new table to
  // take and both must end in the same refusal.
  for (const std::string& command : {rgba, std::string("convert SIXTEEN00.PNG -fill '#FF0000' -draw 'point 5,2' "
                                                       "-fill '#F00000' -draw 'point 6,2' PNG24:SIXTEEN00.PNG")}) {
    SCOPED_TRACE(command);
    restore();
    run_in(un(), command);
    Bytes bytes;
    std::vector<std::string> warnings;
    const Outcome refused = pack("SIXTEEN", "SIXTEEN00.PNG", bytes, warnings);
    EXPECT_EQ(refused.status, Status::failed);
    EXPECT_EQ(refused.message, refusal);

    // Packs the same saved file again, now allowing the nearest colour.
    const Outcome nearest = pack("SIXTEEN", "SIXTEEN00.PNG", bytes, warnings, true);
    ASSERT_TRUE(nearest.ok()) << nearest.message;
    // The vector is shared with the refused pack, so this also shows that the refusal added no
    // warning. Two pixels give one line with a count.
    EXPECT_EQ(warnings, std::vector<std::string>{"SIXTEEN00.PNG: 2 pixels took the nearest colour of the piece's table"});
    Bytes expected = cycling(32, 0, 16);
    // Points 5,2 and 6,2 are pixels 21 and 22, which held entries 5 and 6 before.
    expected[2 * 8 + 5] = expected[2 * 8 + 6] = 1;
    EXPECT_EQ(pieces_of(bytes).at(0).indexes, expected);
  }

  // Through bndtool, with the manifest's line.
  restore();
  run_in(un(), rgba);
  const fixture::ToolRun run = fixture::run_bndtool({"pack", "un/manifest.txt", "-o", "re.bnd"}, work_.path);
  EXPECT_EQ(run.code, 1);
  std::string told = "bndtool: un/manifest.txt:";
  // The line number comes from the manifest parsed in SetUp, which still fits because restore()
  // put the same manifest back.
  told += std::to_string(entry("SIXTEEN").line);
  told += ": " + refusal + "\n";
  EXPECT_EQ(run.err, told);
}

// A 16-bit piece has no table to match, so any colour is accepted and each pixel becomes a word
// directly, whatever depth or kind of file it came from.
TEST_F(EditorSaves, SixteenBitPiecesTakeEveryDepthAndKind) {
  // Builds a Python list of red, green and blue values for four colours, making index 0 the word
  // 0x7FFF, 1 0x001F, 2 0x1234 and 3 0x4321. Python allows the comma left at the end.
  std::string palette = "[";
  for (Color15 c : {direct_words[3], direct_words[0], direct_words[5], direct_words[6]})
    for (unsigned v : {red5(c), green5(c), blue5(c)}) palette += std::to_string(expand5(v, false)) + ", ";
  palette += "]";
  struct Case {
    std::string what, file, command;
    std::vector<Color15> expected;  // empty: the original bytes
  };
  // Each grey loses its low three bits and fills all three channels: 24 becomes 3, giving 0x0C63,
  // and 255 becomes 31, giving 0x7FFF.
  const std::vector<Color15> greys = {0x0000, 0x0421, 0x0842, 0x0C63, 0x4210, 0x5294, 0x739C, 0x7FFF};
  std::vector<Color15> edited = direct_words;
  // #F8F8F8 is 31 in each channel, so the drawn pixel 0 changes from red to 0x7FFF.
  edited[0] = 0x7FFF;
  const Case cases[] = {
      {"ImageMagick, 16 bits a channel, one pixel drawn", "DIRECT00.PNG",
       "convert DIRECT00.PNG -fill '#F8F8F8' -draw 'point 0,0' PNG48:DIRECT00.PNG", edited},
      {"Pillow grey", "DIRECT00.PNG",
       pillow("im = Image.new('L', (4, 2)); im.putdata([0, 8, 16, 24, 128, 160, 224, 255]); im.save('DIRECT00.PNG')"),
       greys},
      {"Pillow, 2 bits an index", "DIRECT00.PNG",
       pillow("im = Image.new('P', (4, 2)); im.putpalette(" + palette +
              "); im.putdata([1, 0, 2, 3, 1, 1, 0, 0]); im.save('DIRECT00.PNG')"),
       {direct_words[0], direct_words[3], direct_words[5], direct_words[6], direct_words[0], direct_words[0],
        direct_words[3], direct_words[3]}},
      {"ImageMagick 32-bit BMP, V5 header with an alpha mask, saved as it is", "DIRECT00.BMP",
       "convert DIRECT00.PNG -type TrueColorAlpha BMP:DIRECT00.BMP", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore();
    run_in(un(), c.command);
    Bytes bytes;
    std::vector<std::string> warnings;
    const Outcome packed = pack("DIRECT", c.file, bytes, warnings);
    ASSERT_TRUE(packed.ok()) << packed.message;
    if (c.expected.empty()) {
      const Bytes saved = fixture::read_file(un() / c.file);
      // Confirms that the tool wrote 32 bits a pixel and a 124-byte V5 header, without which the
      // case would not test what its name says.
      EXPECT_EQ(saved.at(28), 32);
      EXPECT_EQ(saved.at(14), 124);
      EXPECT_TRUE(bytes == original("DIRECT"));
    } else {
      EXPECT_EQ(pieces_of(bytes).at(0).words, c.expected);
    }
  }
}

// Here there is no unpacked piece to compare with: the file alone decides the kind. A palette
// gives an indexed piece, RGB a direct one, and a TIM passes through unchanged.
TEST(HandWrittenPieces, PngBmpAndTimFilesMakeTheirPieces) {
  SKIP_ON_WINDOWS("the pictures are made by Pillow, a Linux program");
  fixture::TempDir dir;
  // The 48 palette values make 16 colours, entry i being (15i, 15i + 5, 15i + 10), which the
  // expected table below rebuilds.
  run_in(dir.path, pillow("im = Image.new('P', (4, 2)); im.putpalette([5 * i for i in range(48)]); "
                          "im.putdata([0, 5, 10, 15, 1, 2, 3, 4]); im.save('p4.png')\n"
                          "im = Image.new('RGB', (3, 1)); im.putdata([(248, 0, 0), (0, 248, 0), (8, 16, 24)]); "
                          "im.save('rgb.bmp')\n"
                          "im = Image.new('P', (3, 2)); im.save('odd.png')"));
  const Bytes tim = fixture::tim16(2, 1, {0x8000, 0x7C1F});

  std::vector<Color15> palette;
  for (unsigned i = 0; i < 16; ++i) palette.push_back(colour_from_rgb(15 * i, 15 * i + 5, 15 * i + 10));
  std::vector<std::uint8_t> indexes = {0, 5, 10, 15, 1, 2, 3, 4};
  Bytes stream;
  ASSERT_TRUE(build_piece_from_file(fixture::read_file(dir.path / "p4.png"), stream).ok());
  PictureContent piece = pieces_of(stream).at(0);
  EXPECT_EQ(piece.kind, ContentKind::indexed);
  EXPECT_EQ(piece.palette, palette);
  EXPECT_EQ(piece.indexes, indexes);

  // Reuses stream; the checks that follow show that the new piece has taken the place of the
  // indexed one.
  ASSERT_TRUE(build_piece_from_file(fixture::read_file(dir.path / "rgb.bmp"), stream).ok());
  piece = pieces_of(stream).at(0);
  EXPECT_EQ(piece.kind, ContentKind::direct);
  // (8, 16, 24) reduces to 1, 2 and 3, packed as 1 + 2 * 32 + 3 * 1024 = 0x0C41.
  EXPECT_EQ(piece.words, (std::vector<Color15>{0x001F, 0x03E0, 0x0C41}));

  ASSERT_TRUE(build_piece_from_file(tim, stream).ok());
  // Splits the entry directly instead of using pieces_of, because the comparison needs the raw TIM
  // bytes and not the decoded picture.
  Workspace scratch;
  ASSERT_TRUE(allocate_buffers(scratch));
  std::vector<StreamSpan> spans;
  ASSERT_TRUE(split_entry(stream, scratch, spans));
  EXPECT_TRUE(spans.at(0).tim == tim) << "a TIM is packed as it is";

  // The odd width is refused for an indexed picture only; the RGB file above is also 3 wide and
  // packs. A TIM counts its width in 16-bit units, and an odd number of 8-bit pixels does not fill
  // whole units.
  const Outcome odd = build_piece_from_file(fixture::read_file(dir.path / "odd.png"), stream);
  EXPECT_EQ(odd.status, Status::failed);
  EXPECT_NE(odd.message.find("indexed picture of odd width 3"), std::string::npos) << odd.message;
}

}  // namespace
