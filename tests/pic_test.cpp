// The PIC writer: whole files for small pictures, the colour cache, chains,
// the cells an 8-bit picture leaves on the canvas, failures, and round trips
// through a reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/fixtures.h"
#include "support/pic_reader.h"
#include "support/recording_reporter.h"
#include "support/bit_strings.h"
#include "support/write_picture.h"
#include "support/windows_skip.h"
#include "pic/pic.h"

using fixture::Bytes;
using fixture::words_of;
using fixture::PicFile;

namespace {

// Builds the digits from the highest of the `count` bits down, so leading zeros stay: binary(5, 4)
// gives "0101 ". The trailing space lets codes be joined with a visible gap; the expected streams
// carry such gaps between fields.
std::string binary(std::uint32_t value, int count) {
  std::string s;
  for (int i = count - 1; i >= 0; --i) s += (value >> i) & 1 ? '1' : '0';
  return s + " ";
}

// Offsets the tests rely on: the text and 0x1A fill bytes 0 to 11, four zeros follow, the mode is
// byte 16, width is 17 and 18, height is 19 and 20, high byte first. That makes 21 bytes, so a
// palette starts at offset 21 and, after its 512 bytes, pixel data at 533.
Bytes header(std::uint8_t mode, std::uint8_t w_high, std::uint8_t w_low, std::uint8_t h_high, std::uint8_t h_low) {
  Bytes b = {'P', 'I', 'C', '/', 'M', 'M', '/', 'X', 'S', 'S', ':', 0x1A, 0, 0, 0, 0, mode, w_high, w_low, h_high, h_low};
  return b;
}

// `a` is a copy that gets extended and returned, so a shared constant such as zero_palette can be
// passed without being changed.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A Color15's components as the 8-bit values of a BMP file.
fixture::Rgb8 rgb_of(std::uint16_t w) {
  // Each 5-bit component is multiplied by 8, so the full 31 becomes 248, not 255. Bit 15 takes no
  // part: 0x8000 and 0 both come out as black.
  return {static_cast<std::uint8_t>((w & 31) * 8), static_cast<std::uint8_t>(((w >> 5) & 31) * 8),
          static_cast<std::uint8_t>(((w >> 10) & 31) * 8)};
}

// Fixture for the writer tests. A test sets sizes and pixels with picture15 or picture8, then
// calls put for the bare status, write for the file's bytes, or write_and_read for the decoded
// picture. gtest builds a new fixture for each test, but within one test the canvas, palette and
// reporter lists carry over from write to write.
class PicWriter : public ::testing::Test {
 protected:
  fixture::TempDir dir;
  Workspace ws;  // the picture's pixels on its canvas, its colours in its palette
  RecordingReporter reporter;
  std::string prefix;
  PicFormat format;

  void SetUp() override {
    // The buffers must exist before a test touches ws.canvas or ws.palette. A fatal failure here
    // makes gtest skip the test body, so no test runs without them.
    ASSERT_TRUE(allocate_buffers(ws));
    prefix = (dir.path / "").string();  // the folder and its separator
  }

  Status put(const char* name, int index, int mode) {
    // Exactly 8 selects palette indices; other values, 15 and 0x10F among them, select direct
    // colour. Only this choice goes on to the writer, not the number itself.
    const PixelKind kind = mode == 8 ? PixelKind::indexed8 : PixelKind::color15;
    return fixture::write_picture(format, prefix, reporter, canvas_picture(ws, name, index, kind));
  }

  // Stores each pixel low byte first, so 0x7C00 at k = 0 puts 0x00 in byte 0 and 0x7C in byte 1.
  // Sizes and pixel count are not compared: the caller must pass w * h values that fit the canvas.
  // Bytes past the last pixel keep what an earlier picture left there.
  void picture15(int w, int h, const std::vector<std::uint16_t>& pixels) {
    ws.image_width = w;
    ws.image_height = h;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
      ws.canvas[2 * k] = static_cast<std::uint8_t>(pixels[k]);
      ws.canvas[2 * k + 1] = static_cast<std::uint8_t>(pixels[k] >> 8);
    }
  }

  void picture8(int w, int h, const Bytes& indices) {
    ws.image_width = w;
    ws.image_height = h;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes; the pictures of height 0 get here with no indices.
    if (!indices.empty()) std::memcpy(ws.canvas, indices.data(), indices.size());
  }

  // Writes the canvas and returns the file `file_name` in the output directory.
  Bytes write(int mode, const std::string& file_name = "PICT.PIC", const char* name = "PICT", int index = -1) {
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns Bytes.
    EXPECT_EQ(put(name, index, mode), Status::ok);
    // The reporter's list covers the whole test, so a failure reported by an earlier write also
    // shows up here.
    EXPECT_TRUE(reporter.failures.empty());
    const auto path = dir.path / file_name;
    EXPECT_TRUE(std::filesystem::exists(path)) << file_name;
    // Without the file an empty result goes back, and the caller's comparison fails in place of a
    // read from a missing path.
    if (!std::filesystem::exists(path)) return {};
    return fixture::read_file(path);
  }

  // A decoding error is recorded but does not stop the test, so `pic` may come back incomplete.
  // Callers check the number of pixels or change points with ASSERT before they index into it.
  PicFile write_and_read(int mode) {
    PicFile pic;
    const std::string error = fixture::read_pic(write(mode), pic);
    EXPECT_EQ(error, "");
    return pic;
  }

  // Reads cell k high byte first, the opposite of the order picture15 stores. It fits what
  // leave_on_canvas writes, not the direct-colour pixels.
  std::uint16_t cell(std::size_t k) const { return static_cast<std::uint16_t>((ws.canvas[2 * k] << 8) | ws.canvas[2 * k + 1]); }
};

const Bytes zero_palette(512, 0);

}  // namespace

TEST_F(PicWriter, TwoByTwoDirectColourWholeFile) {
  // Traced: cell 0 is red after the starting colour 0, so length 1 (00), new colour (0 and 15
  // bits), then a chain 1 11 000 down to cell 3. Cell 2 is blue: length 2 (01), a new colour, no
  // chain (0). Cell 3 was taken by the chain, so the last length runs from cell 2 to the end at 4:
  // 2 (01). Eight zero bits close the stream.
  picture15(2, 2, {0x001F, 0x001F, 0x7C00, 0x001F});
  const Bytes expected = concat(header(0x0F, 0, 2, 0, 2), {0x00, 0xF8, 0x38, 0x40, 0x07, 0xC8, 0x00, 0x00});
  EXPECT_EQ(write(15), expected);
  EXPECT_EQ(reporter.written_paths, std::vector<std::string>{(dir.path / "PICT.PIC").string()});
}

TEST_F(PicWriter, ThreeByTwoPalettedWholeFile) {
  // The first change is cell 2: length 3 (1000), index 5 as eight plain bits, and a chain 1 01 000
  // to cell 4. Cell 3 goes back to index 0: length 1 (00), eight zero bits, no chain. The last
  // length is 3, from cell 3 to the end at 6. The size is 21 + 512 + 8 = 541.
  picture8(3, 2, {0, 0, 5, 0, 5, 5});
  ws.palette[5] = 0x03E0;
  Bytes palette = zero_palette;
  palette[10] = 0xF8;  // entry 5, file offsets 31 and 32
  const Bytes expected = concat(concat(header(0x08, 0, 3, 0, 2), palette), {0x80, 0x5A, 0x00, 0x04, 0, 0, 0, 0});
  const Bytes file = write(8);
  EXPECT_EQ(file.size(), 541u);
  EXPECT_EQ(file, expected);
}

TEST_F(PicWriter, SmallPicturesWholeData) {
  struct Case {
    const char* what;
    int mode, w, h;
    std::vector<std::uint16_t> pixels;  // Color15 or indices
    Bytes data;
  };
  // Lengths count from one cell before the picture, and the running colour starts at 0. So 1x1
  // black has no change point, just the last length 2 (01, giving 0x40), and 4x3 of colour 0 has
  // 13 (110 110, giving 0xD8). An empty picture has length 1 (00). "4x3 one colour" takes 2 + 16 +
  // 1 + 6 = 25 bits, and the eight closing zeros make 33, which spills into a second word.
  const Case cases[] = {
      {"1x1 white", 15, 1, 1, {0x7FFF}, {0x1F, 0xFF, 0xC0, 0x00}},
      {"1x1 black", 15, 1, 1, {0x0000}, {0x40, 0, 0, 0}},
      {"1x1 bit 15 alone is black", 15, 1, 1, {0x8000}, {0x40, 0, 0, 0}},
      {"1x1 index 5", 8, 1, 1, {5}, {0x01, 0x40, 0, 0}},
      {"4x3 one colour", 15, 4, 3, std::vector<std::uint16_t>(12, 0x001F), {0x00, 0xF8, 0x1A, 0x80, 0, 0, 0, 0}},
      {"4x3 all colour 0", 15, 4, 3, std::vector<std::uint16_t>(12, 0x8000), {0xD8, 0, 0, 0}},
      {"4x3 all index 0", 8, 4, 3, std::vector<std::uint16_t>(12, 0), {0xD8, 0, 0, 0}},
      {"width 0", 15, 0, 5, {}, {0, 0, 0, 0}},
      {"height 0", 15, 5, 0, {}, {0, 0, 0, 0}},
      {"height 0, paletted", 8, 7, 0, {}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table keeps indices as 16-bit values; the iterator pair narrows them to bytes, which
    // loses nothing for the indices 0 and 5 used here.
    if (c.mode == 8) picture8(c.w, c.h, Bytes(c.pixels.begin(), c.pixels.end()));
    else picture15(c.w, c.h, c.pixels);
    Bytes expected = header(static_cast<std::uint8_t>(c.mode), 0, static_cast<std::uint8_t>(c.w), 0,
                            static_cast<std::uint8_t>(c.h));
    if (c.mode == 8) expected = concat(expected, zero_palette);
    EXPECT_EQ(write(c.mode), concat(expected, c.data));
  }
}

TEST_F(PicWriter, HeaderSizesAreTheirLow16BitsBigEndian) {
  struct Case {
    int w, h;
    std::uint8_t bytes[4];
  };
  // 65541 is 0x10005, so its low 16 bits are 5. Sizes this large are paired with 0, which keeps
  // the picture empty and within the canvas.
  const Case cases[] = {
      {300, 2, {0x01, 0x2C, 0x00, 0x02}},
      {1, 300, {0x00, 0x01, 0x01, 0x2C}},
      {256, 1, {0x01, 0x00, 0x00, 0x01}},
      {65541, 0, {0x00, 0x05, 0x00, 0x00}},
      {0, 65535, {0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    // The cast comes before the multiplication so that the product is formed in std::size_t.
    picture15(c.w, c.h, std::vector<std::uint16_t>(static_cast<std::size_t>(c.w) * c.h, 0x1234));
    const Bytes file = write(15);
    ASSERT_GE(file.size(), 21u);
    EXPECT_EQ(Bytes(file.begin() + 17, file.begin() + 21), Bytes(c.bytes, c.bytes + 4));
    PicFile pic;
    EXPECT_EQ(fixture::read_pic(file, pic), "");
  }
}

TEST_F(PicWriter, ModeByteIsTheLowByteOfMode) {
  picture15(1, 1, {0x7FFF});
  // put maps 0x10F to direct colour just as it does 15, so the file equals the 1x1 white one, with
  // 0x0F in byte 16.
  const Bytes file = write(0x10F);  // not 8: direct colour
  EXPECT_EQ(file, concat(header(0x0F, 0, 1, 0, 1), {0x1F, 0xFF, 0xC0, 0x00}));
}

TEST_F(PicWriter, FileNameByTheNamingRule) {
  picture15(1, 1, {0});
  // The index becomes two characters for its high and low hex digit: 26 is 0x1A, giving 1A. -1
  // adds nothing. For 256 the high part is 16, one past F, and the letters simply go on to G.
  write(15, "TITLE1A.PIC", "TITLE", 26);
  write(15, "TITLE.PIC", "TITLE", -1);
  write(15, "TITLEG0.PIC", "TITLE", 256);
}

TEST_F(PicWriter, PaletteEntriesAsPicColours) {
  // The five bits of each component move to a new place: green to bits 15 to 11, red to 10 to 6,
  // blue to 5 to 1. Bit 0 stays clear and bit 15 of the input is dropped, so 0x8000 becomes 0x0000
  // and 0xFFFF becomes 0xFFFE.
  const std::uint16_t colours[] = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x8000, 0xFFFF};
  const std::uint8_t expected[] = {0x07, 0xC0, 0xF8, 0x00, 0x00, 0x3E, 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFE};
  for (int i = 0; i < 6; ++i) ws.palette[i] = colours[i];
  // The last entry sits at 21 + 2 * 255 = 531. One step of each component gives 0x0800 + 0x0040 +
  // 0x0002 = 0x0842.
  ws.palette[255] = 0x0421;  // one step of each component
  picture8(1, 1, {0});
  const Bytes file = write(8);
  ASSERT_EQ(file.size(), 537u);
  EXPECT_EQ(Bytes(file.begin() + 21, file.begin() + 33), Bytes(expected, expected + 12));
  EXPECT_EQ(file[531], 0x08);
  EXPECT_EQ(file[532], 0x42);
}

TEST_F(PicWriter, EightBitPictureLeavesItsCellsWithMarksClear) {
  // The indices shifted left by 1, high byte first, no mark; bytes past 2N
  // untouched. Writing the file leaves the canvas as it was.
  picture8(4, 3, {0x80, 0xFF, 1, 0, 0x80, 0xFF, 0xFF, 0x7F, 0x80, 0x80, 0xFF, 0});
  // Twelve cells of two bytes end at byte 23, so byte 24 is the first that must keep its value.
  ws.canvas[24] = 0xCD;
  const Bytes before(ws.canvas, ws.canvas + 25);
  write(8);
  EXPECT_EQ(Bytes(ws.canvas, ws.canvas + 25), before);
  // The destination is the canvas that holds the indices: cell 1 lands on bytes 2 and 3, where
  // indices 2 and 3 were. A plain front-to-back pass over the same memory would overwrite indices
  // before reading them.
  format.leave_on_canvas(canvas_picture(ws, "PICT", 0, PixelKind::indexed8), ws.canvas);
  // A cell is the index times 2 with bit 0, the mark, clear: 0x80 becomes 0x100 and 0xFF becomes
  // 0x1FE.
  const std::uint16_t cells8[] = {0x100, 0x1FE, 2, 0, 0x100, 0x1FE, 0x1FE, 0xFE, 0x100, 0x100, 0x1FE, 0};
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(cell(k), cells8[k]) << k;
  EXPECT_EQ(ws.canvas[24], 0xCD);

  // A direct-colour picture leaves nothing.
  picture15(2, 1, {0x001F, 0x03E0});
  const Bytes colours(ws.canvas, ws.canvas + 4);
  format.leave_on_canvas(canvas_picture(ws, "PICT", 0, PixelKind::color15), ws.canvas);
  EXPECT_EQ(Bytes(ws.canvas, ws.canvas + 4), colours);
}

TEST_F(PicWriter, ColourCacheSevenPixels) {
  picture15(7, 1, {0x001F, 0x03E0, 0x7C00, 0x001F, 0x7FFF, 0x001F, 0x7FFF});
  // Every pixel differs from the one before: each has length 1 (00) and no chain (0).
  const std::string codes[] = {
      "0 " + binary(0x07C0 >> 1, 15), "0 " + binary(0xF800 >> 1, 15), "0 " + binary(0x003E >> 1, 15),
      binary(129, 8),                 "0 " + binary(0xFFFE >> 1, 15), binary(129, 8),
      binary(132, 8)};
  std::string stream;
  for (const std::string& code : codes) stream += "00 " + code + "0 ";
  // The last change point is cell 6 and the picture ends at 7, so the last length is 1.
  stream += "00 00000000";
  const Bytes file = write(15);
  EXPECT_EQ(file, concat(header(0x0F, 0, 7, 0, 1), words_of(stream)));

  PicFile pic;
  ASSERT_EQ(fixture::read_pic(file, pic), "");
  std::vector<int> slots;
  for (const auto& cp : pic.change_points) slots.push_back(cp.slot);
  // Finding red in slot 1 again moves it behind the head, slot 3, and makes it the head. White
  // therefore takes the slot that now follows it, 4, and not 2.
  EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 1, 4, 1, 4}));
}

TEST_F(PicWriter, NewColoursGoRoundTheRing) {
  // 130 colours never seen again: slots 1..127, then 0, then 1 and 2 again.
  std::vector<std::uint16_t> pixels;
  // The values run from 0x0100 to 0x0181, all distinct and none black, so no lookup can match the
  // zeros the cache starts with.
  for (int i = 0; i < 130; ++i) pixels.push_back(static_cast<std::uint16_t>(0x0100 + i));
  picture15(130, 1, pixels);
  const PicFile pic = write_and_read(15);
  ASSERT_EQ(pic.change_points.size(), 130u);
  for (int i = 0; i < 130; ++i) {
    EXPECT_FALSE(pic.change_points[i].cached) << i;
    // The head starts at slot 0 and a new colour takes the slot after it, so pixel 0 gets slot 1,
    // pixel 127 slot 0 and pixel 129 slot 2.
    EXPECT_EQ(pic.change_points[i].slot, (i + 1) % 128) << i;
  }
}

TEST_F(PicWriter, BlackIsFoundInTheLowestSlotStillHoldingIt) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> pixels;
    std::vector<int> codes;  // per change point: slot if found, -1 - slot if new
  };
  std::vector<std::uint16_t> evict;  // 128 new colours push black out of every slot
  for (int i = 0; i < 128; ++i) evict.push_back(static_cast<std::uint16_t>(0x0200 + i));
  std::vector<int> evict_codes;
  // The offset of 1 keeps a found slot 0, written 0, apart from a newly taken slot 0, written -1.
  for (int i = 0; i < 128; ++i) evict_codes.push_back(-1 - (i + 1) % 128);
  // Both lambdas take their first argument by value, so `evict` and `evict_codes` stay whole for
  // the later table rows.
  auto with = [](std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto with_codes = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      // Black after a colour: slot 0 still holds 0.
      {"slot 0 first", {0x001F, 0x0000}, {-2, 0}},
      // Slot 0 moves in after the head (1) and becomes the head; the next new
      // colour takes the slot after it, 2, and black is found in slot 0 again.
      {"slot 0 again", {0x001F, 0, 0x03E0, 0}, {-2, 0, -3, 0}},
      // After the ring has taken slots 1..127 and 0, black is stored anew.
      {"black evicted", with(evict, {0}), with_codes(evict_codes, {-2})},
      // 127 new colours leave only slot 0 with black.
      {"only slot 0 left", with(std::vector<std::uint16_t>(evict.begin(), evict.end() - 1), {0}),
       with_codes(std::vector<int>(evict_codes.begin(), evict_codes.end() - 1), {0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    picture15(static_cast<int>(c.pixels.size()), 1, c.pixels);
    const PicFile pic = write_and_read(15);
    std::vector<int> codes;
    for (const auto& cp : pic.change_points) codes.push_back(cp.cached ? cp.slot : -1 - cp.slot);
    EXPECT_EQ(codes, c.codes);
  }
}

namespace {

// The cache as the format describes it, with its linear search by slot number.
struct LinearCache {
  // All slots start as black. As the search runs upward from slot 0, black is found in the lowest
  // slot that has not been overwritten.
  std::uint16_t colour[128] = {};
  // A doubly linked ring over the slots: `head` is the slot used last and next[head] the one
  // unused for longest, which the next new colour overwrites.
  int prev[128], next[128];
  int head = 0;

  LinearCache() {
    // Adding 127 in place of subtracting 1 keeps the remainder non-negative, so slot 0 gets 127 as
    // its predecessor.
    for (int i = 0; i < 128; ++i) prev[i] = (i + 127) % 128, next[i] = (i + 1) % 128;
  }

  // Returns the slot found, or -1 - the slot taken by a new colour.
  int code(std::uint16_t c) {
    for (int j = 0; j < 128; ++j) {
      if (colour[j] != c) continue;
      // A slot that is already the head needs no move; relinking it after itself would break the
      // ring.
      if (j != head) {
        // Slot j is taken out before next[head] is read. With head 3 and j 4, next[3] first
        // becomes 5, and then 4 goes back between 3 and 5. Without this step, next[4] would be set
        // to 4 and the ring would lose its other slots.
        next[prev[j]] = next[j];
        prev[next[j]] = prev[j];
        prev[next[head]] = j;
        next[j] = next[head];
        // This must follow the two uses of next[head] above, which still need the old successor.
        next[head] = j;
        prev[j] = head;
        head = j;
      }
      return j;
    }
    head = next[head];
    colour[head] = c;
    return -1 - head;
  }
};

std::uint16_t pic_colour_of(std::uint16_t w) {
  const fixture::Rgb8 c = rgb_of(w);
  // Inverts the factor 8 of rgb_of and packs green, red and blue above a clear bit 0: 0x001F gives
  // 0x07C0. As 0x8000 and 0 both give 0, the model treats them as one colour.
  return static_cast<std::uint16_t>(((c.green >> 3) << 11) | ((c.red >> 3) << 6) | ((c.blue >> 3) << 1));
}

}  // namespace

TEST_F(PicWriter, ColourLookupMatchesLinearSearch) {
  // The fixed seed makes std::mt19937 yield the same numbers on each run, so a failing round can
  // be repeated.
  std::mt19937 rng(20240611);
  struct Pool {
    int colours;       // distinct colours drawn from
    int black_percent; // share of black pixels
    int width, height;
  };
  // Several pools hold just over 128 colours, where colours are evicted and come back; the pool of
  // 10 stays mostly cached.
  const Pool pools[] = {
      {10, 30, 400, 3}, {130, 10, 500, 4}, {140, 40, 700, 2}, {300, 20, 64, 40}, {129, 0, 1000, 1}, {200, 60, 37, 50},
  };
  for (const Pool& p : pools) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << p.colours << " colours, round " << round);
      std::vector<std::uint16_t> palette;
      // The range is 1 to 0x7FFF, so a palette entry is not black, though entries may repeat.
      // Black comes from the branch below, as 0 or 0x8000.
      for (int i = 0; i < p.colours; ++i) palette.push_back(static_cast<std::uint16_t>(1 + rng() % 0x7FFF));
      std::vector<std::uint16_t> pixels(static_cast<std::size_t>(p.width) * p.height);
      for (auto& px : pixels) {
        if (static_cast<int>(rng() % 100) < p.black_percent) px = (rng() & 1) ? 0x8000 : 0;
        else px = palette[rng() % palette.size()];
      }
      picture15(p.width, p.height, pixels);
      const PicFile pic = write_and_read(15);
      LinearCache model;
      std::size_t mismatches = 0;
      for (const auto& cp : pic.change_points) {
        // The model changes with each call, so it must see the change points in file order. Cells
        // taken by chains are not in this list and do not touch the cache.
        const int expected = model.code(pic_colour_of(pixels[cp.cell]));
        const int got = cp.cached ? cp.slot : -1 - cp.slot;
        // The counter rises on each mismatch, but just the first five are printed; the total is
        // checked after the loop.
        if (got != expected && mismatches++ < 5) ADD_FAILURE() << "cell " << cp.cell << ": " << got << " vs " << expected;
      }
      EXPECT_EQ(mismatches, 0u);
    }
  }
}

TEST_F(PicWriter, Chains) {
  // Colour A (0x001F) on colour 0; `start` is the change point whose chain is
  // checked, `chain` the cells the chain must take.
  constexpr std::uint16_t A = 0x001F, B = 0x03E0, o = 0;
  struct Case {
    const char* what;
    int w, h;
    std::vector<std::uint16_t> pixels;
    std::size_t start;
    std::vector<std::size_t> chain;
  };
  // A mark is a cell whose colour differs from the cell before it in reading order; a chain moves
  // to a marked cell of its colour in the next row, at most two columns away. Two neighbours
  // cannot both be marks of one colour, so cx needs no precedence case against cx - 1 or cx + 1.
  // In the first wrap case cx - 1 below cell 0 would be cell 3 - 1 = 2, which holds A but lies in
  // the row above.
  const Case cases[] = {
      {"every step code, down to the last row", 5, 6,
       {o, o, A, o, o,  //
        o, o, A, o, o,  // 10
        o, A, o, o, o,  // 01
        o, o, A, o, o,  // 11
        A, o, o, o, o,  // 0010
        o, o, A, o, o}, // 0011
       2, {7, 11, 17, 20, 27}},
      {"ends where no candidate holds the colour", 3, 4, {A, o, o, A, o, o, o, o, o, A, o, o}, 0, {3}},
      {"a same-colour cell without a mark is passed over", 3, 2, {o, o, A, o, A, A}, 2, {4}},
      {"a marked cell of another colour is passed over", 3, 2, {o, A, o, o, B, o}, 1, {}},
      {"cx - 1 before cx + 1", 5, 2, {o, o, A, o, o, o, A, o, A, o}, 2, {6}},
      {"cx before cx - 2 and cx + 2", 5, 2, {o, o, A, o, o, A, B, A, B, A}, 2, {7}},
      {"cx + 1 before cx - 2", 5, 2, {o, o, A, o, o, A, o, o, A, o}, 2, {8}},
      {"cx - 2 before cx + 2", 5, 2, {o, o, A, o, o, A, o, o, o, A}, 2, {5}},
      {"cx + 2 alone", 5, 2, {o, o, A, o, o, o, o, o, o, A}, 2, {9}},
      {"column 0 does not wrap to the row above", 3, 2, {A, B, A, B, B, B}, 0, {}},
      {"column 0 reaches cx + 2", 3, 2, {A, o, o, o, o, A}, 0, {5}},
      {"column W-1 does not wrap to the row below", 3, 3, {B, B, A, B, B, B, A, B, B}, 2, {}},
      {"column W-1 reaches cx - 2", 4, 2, {o, o, o, A, o, A, o, o}, 3, {5}},
      {"one pixel wide takes only cx", 1, 3, {A, B, A}, 0, {}},
      {"a change point in the last row has no chain", 2, 2, {o, o, A, o}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    picture15(c.w, c.h, c.pixels);
    const PicFile pic = write_and_read(15);
    const fixture::PicChangePoint* found = nullptr;
    for (const auto& cp : pic.change_points)
      if (cp.cell == c.start) found = &cp;
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->chain, c.chain);
    ASSERT_EQ(pic.pixels.size(), c.pixels.size());
    for (std::size_t k = 0; k < c.pixels.size(); ++k) EXPECT_EQ(pic.pixels[k], pic_colour_of(c.pixels[k])) << k;
  }
}

TEST_F(PicWriter, ChainBitsInTheData) {
  // 3 x 3 with A in (1,0), (0,1) and (2,2) on colour 0. The chain from (1,0)
  // takes (0,1) with 01 and (2,2) with 0011. The black change point (2,0)
  // finds black in slot 0 and chains to the black change point (1,1) with 01.
  // The cells the chains took are no change points of their own, so the
  // last run goes from (2,0) to the end: 7.
  constexpr std::uint16_t A = 0x001F;
  // Five cells differ from the one before: 1, 2, 3, 4 and 8. The chains take 3, 8 and 4, which
  // leaves two change points in the stream.
  picture15(3, 3, {0, A, 0, A, 0, 0, 0, 0, A});
  const std::string stream = "01 0 " + binary(0x07C0 >> 1, 15) + "1 01 0011 000 " +  // (1,0), length 2
                             "00 " + binary(128 + 0, 8) + "1 01 000 " +              // (2,0), length 1
                             "110 000 00000000";                                      // last length 7
  const Bytes file = write(15);
  EXPECT_EQ(file, concat(header(0x0F, 0, 3, 0, 3), words_of(stream)));
  PicFile pic;
  ASSERT_EQ(fixture::read_pic(file, pic), "");
  ASSERT_EQ(pic.change_points.size(), 2u);
  EXPECT_EQ(pic.change_points[0].chain, (std::vector<std::size_t>{3, 8}));
  EXPECT_EQ(pic.change_points[1].chain, (std::vector<std::size_t>{4}));
}

namespace {

// A picture with vertical structure, so that chains are common: each row is
// the row above, shifted by up to two columns here and there, with changes.
std::vector<std::uint16_t> structured(std::mt19937& rng, int w, int h, const std::vector<std::uint16_t>& colours) {
  std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h);
  for (int x = 0; x < w; ++x) px[x] = colours[rng() % colours.size()];
  // Rows are filled from the top down because each one reads the finished row above it.
  for (int y = 1; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Shifts of -2 to 2 are the same reach as one chain step.
      const int shift = static_cast<int>(rng() % 5) - 2;
      // Clamping keeps the source column inside the row, which also covers a picture one pixel
      // wide.
      const int sx = std::min(std::max(x + shift, 0), w - 1);
      px[static_cast<std::size_t>(y) * w + x] =
          rng() % 8 == 0 ? colours[rng() % colours.size()] : px[static_cast<std::size_t>(y - 1) * w + sx];
    }
  return px;
}

}  // namespace

TEST_F(PicWriter, RoundTripDirectColour) {
  std::mt19937 rng(7);
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {1, 9}, {2, 5}, {3, 3}, {7, 1}, {16, 16}, {37, 23}, {64, 48}, {640, 480}};
  for (const Size& s : sizes) {
    for (int colours : {2, 6, 60, 400}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << ", " << colours << " colours");
      // Colour 0 is included, and the others may have bit 15 set; rgb_of drops that bit, so the
      // comparison still holds.
      std::vector<std::uint16_t> palette = {0};
      while (static_cast<int>(palette.size()) < colours) palette.push_back(static_cast<std::uint16_t>(rng()));
      const auto pixels = structured(rng, s.w, s.h, palette);
      picture15(s.w, s.h, pixels);
      const PicFile pic = write_and_read(15);
      ASSERT_EQ(pic.pixels.size(), pixels.size());
      std::size_t wrong = 0;
      for (std::size_t k = 0; k < pixels.size(); ++k) {
        // Wrong pixels are counted rather than expected one by one, so a broken 640x480 picture
        // gives one failure and not up to 307,200.
        wrong += !(fixture::pic_colour_rgb(pic.pixels[k]) == rgb_of(pixels[k]));
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

TEST_F(PicWriter, RoundTripPaletted) {
  std::mt19937 rng(11);
  for (int i = 0; i < 256; ++i) ws.palette[i] = static_cast<std::uint16_t>(rng());
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {1, 7}, {5, 2}, {33, 17}, {320, 240}};
  for (const Size& s : sizes) {
    for (int colours : {2, 9, 256}) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << ", " << colours << " colours");
      std::vector<std::uint16_t> choice;
      // With 256 colours each index is on offer once; the smaller sets are drawn at random and may
      // hold duplicates.
      for (int i = 0; i < colours; ++i) choice.push_back(static_cast<std::uint16_t>(colours == 256 ? i : rng() % 256));
      const auto indices = structured(rng, s.w, s.h, choice);
      picture8(s.w, s.h, Bytes(indices.begin(), indices.end()));
      const PicFile pic = write_and_read(8);
      ASSERT_EQ(pic.pixels.size(), indices.size());
      std::size_t wrong = 0;
      for (std::size_t k = 0; k < indices.size(); ++k) {
        wrong += pic.pixels[k] != indices[k];
      }
      EXPECT_EQ(wrong, 0u);
      for (int i = 0; i < 256; ++i) EXPECT_EQ(fixture::pic_colour_rgb(pic.palette[i]), rgb_of(ws.palette[i])) << i;
    }
  }
}

TEST_F(PicWriter, RoundTripCanvasFull) {
  // 1024 x 451 cells take the whole canvas, 923,648 bytes; long runs of
  // colour 0 need the widest length codes.
  std::mt19937 rng(3);
  const int w = 1024, h = 451;
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(w) * h, 0);
  for (int i = 0; i < 40; ++i) pixels[rng() % pixels.size()] = static_cast<std::uint16_t>(rng());
  picture15(w, h, pixels);
  PicFile pic = write_and_read(15);
  ASSERT_EQ(pic.pixels.size(), pixels.size());
  std::size_t wrong = 0;
  for (std::size_t k = 0; k < pixels.size(); ++k) wrong += !(fixture::pic_colour_rgb(pic.pixels[k]) == rgb_of(pixels[k]));
  EXPECT_EQ(wrong, 0u);

  Bytes indices(pixels.size());
  // About one pixel in four gets a random byte and the rest are 0. The frequent changes leave few
  // long runs, which makes the data large.
  for (auto& b : indices) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0);
  picture8(w, h, indices);
  const Bytes file = write(8);
  EXPECT_GT(file.size(), 3u * 65536);  // the packed words cross the output buffer's end several times
  ASSERT_EQ(fixture::read_pic(file, pic), "");
  wrong = 0;
  for (std::size_t k = 0; k < indices.size(); ++k) wrong += pic.pixels[k] != indices[k];
  EXPECT_EQ(wrong, 0u);
}

TEST_F(PicWriter, CreateFailureLeavesTheCanvasUntouched) {
  // The folder "missing" is not created, so opening the output file fails.
  prefix = (dir.path / "missing" / "").string();
  picture15(4, 2, {0x001F, 1, 2, 3, 4, 5, 6, 0x7FFF});
  const Bytes before(ws.canvas, ws.canvas + 64);
  // put is called directly because write expects Status::ok.
  EXPECT_EQ(put("PICT", 3, 15), Status::failed);
  ASSERT_EQ(reporter.failures.size(), 1u);
  EXPECT_EQ(reporter.failures[0].first, Failure::create_file);
  EXPECT_EQ(reporter.failures[0].second, (dir.path / "missing" / "PICT03.PIC").string());
  EXPECT_EQ(Bytes(ws.canvas, ws.canvas + 64), before);
}

TEST_F(PicWriter, WriteFailureRemovesTheFile) {
  SKIP_ON_WINDOWS("limits the file size with setrlimit");
#ifndef _WIN32
  const auto path = dir.path / "FULL.PIC";
  picture15(16, 16, std::vector<std::uint16_t>(256, 0x1234));
  {
    // The limit lasts for this block, so it is gone before the checks below.
    const fixture::FileSizeLimit full(16);  // less than the header
    EXPECT_EQ(put("FULL", -1, 15), Status::failed);
  }
  ASSERT_EQ(reporter.failures.size(), 1u);
  EXPECT_EQ(reporter.failures[0].first, Failure::write_file);
  EXPECT_EQ(reporter.failures[0].second, path.string());
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_TRUE(reporter.written_paths.empty());
#endif
}

TEST_F(PicWriter, CellsBeyondTheCanvasAreRefused) {
  struct Case {
    int w, h, mode;
  };
  // 1000 x 462 cells need 924,000 bytes, 352 more than the canvas has. The 8-bit picture is
  // refused too, although its indices would fit in 462,000 bytes: the cells it leaves behind take
  // two bytes each. 65536 x 65536 is 2^32, which a 32-bit product would turn into 0.
  const Case cases[] = {{1000, 462, 15}, {1000, 462, 8}, {65536, 65536, 15}, {-3, 2, 15}, {2, -1, 8}};
  for (std::size_t i = 0; i < 64; ++i) ws.canvas[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes before(ws.canvas, ws.canvas + 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // The sizes are set directly, since picture15 would need a matching pixel list and would write
    // it to the canvas.
    ws.image_width = c.w;
    ws.image_height = c.h;
    EXPECT_EQ(put("BIG", -1, c.mode), Status::damaged);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "BIG.PIC"));
    EXPECT_EQ(Bytes(ws.canvas, ws.canvas + 64), before);
  }
  // A refused size shows up in the returned status alone; the reporter hears nothing.
  EXPECT_TRUE(reporter.failures.empty());
}
