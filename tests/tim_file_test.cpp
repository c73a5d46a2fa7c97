// Which bytes of a decompressed piece make its TIM file; the files read back
// by the tests' strict TIM reader and by ImageMagick.
#include <gtest/gtest.h>

#include "encode/tim_build.h"
#include "formats/psx_colour.h"
#include "formats/tim_file.h"
#include "support/fixtures.h"
#include "support/outside_tools.h"
#include "support/tim_reader.h"

using fixture::Bytes;

namespace {

// Repeatable test colours. The odd multiplier keeps the low 15 bits different for up to 32768
// words, so a mixed-up colour shows. Every third word, from the first, also gets `stp`: with
// 0x8000, word 1 is 0x2F1B and word 3 is 0x8D51.
std::vector<Color15> some_words(std::size_t n, Color15 stp) {
  std::vector<Color15> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<Color15>(((i * 0x2F1B) & 0x7FFF) | (i % 3 == 0 ? stp : 0));
  return w;
}

}  // namespace

// Sizes are worked out by hand from the layout. A 16-bit piece is 20 bytes of heads plus two per
// pixel, so 3 x 2 gives 32. An 8-bit one has 20 bytes, two per colour, a 12-byte image head and
// one byte per pixel, so 4 x 3 with 16 colours gives 76.
TEST(TimFile, BoundedByThePieceOwnSizes) {
  const Bytes t16 = build_tim16(3, 2, some_words(6, 0x8000));
  const Bytes t8 = build_tim8(4, 3, some_words(16, 0), Bytes(12, 7));
  const Bytes t8_full = build_tim8(640, 400, some_words(256, 0x8000), Bytes(640 * 400, 1));
  struct Case {
    const char* what;
    Bytes piece;
    std::size_t available;  // 0: the piece's size
    // 0 means that the piece yields no TIM file.
    std::size_t expected;
  };
  Bytes other = t16;
  other[4] = 3;  // 24-bit: no picture for the tool
  Bytes huge_table = t8;
  // Offset 8 holds the colour table's length. This value would wrap in a 32-bit sum: 8 +
  // 0xFFFFFFFF comes to 7, which would seem to fit.
  fixture::put_le32(huge_table, 8, 0xFFFFFFFF);
  Bytes tall = t16;
  // Offset 18 is the height; 65535 rows of 3 pixels need 393210 bytes, far more than the piece
  // has.
  fixture::put_le16(tall, 18, 0xFFFF);
  Bytes with_tail = t8;
  with_tail.resize(t8.size() + 100, 0xAA);  // a stale tail of a longer, earlier piece
  const Case cases[] = {
      {"16-bit", t16, 0, 20 + 12},
      {"8-bit, 16 colours", t8, 0, 20 + 32 + 12 + 12},
      {"8-bit, 256 colours, 640 x 400", t8_full, 0, 20 + 512 + 12 + 256000},
      {"a stale tail is left out", with_tail, 0, t8.size()},
      {"flags 3", other, 0, 0},
      {"one byte short", t16, t16.size() - 1, 0},
      {"shorter than a head", t16, 19, 0},
      {"colour table past the end", huge_table, 0, 0},
      {"height past the end", tall, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tim_file_bytes(c.piece.data(), c.available ? c.available : c.piece.size()), c.expected) << c.what;
}

// The unspoilt file must pass first, so that each refusal below comes from the single change made
// to its copy.
TEST(TimFile, StrictReaderRefusesWhatIsNoExactTimFile) {
  const Bytes good = build_tim8(2, 1, {0x1234}, {0, 0});
  fixture::TimImage tim;
  std::string error;
  ASSERT_TRUE(fixture::read_tim(good, tim, error)) << error;
  Bytes tail = good, length = good, flags = good, id = good;
  tail.push_back(0);
  // A table block is 12 bytes of head plus two per colour, so an odd length such as 13 can never
  // be right.
  fixture::put_le32(length, 8, 13);
  flags[4] = 8;
  id[0] = 0x11;
  for (const Bytes& bad : {tail, length, flags, id, Bytes(good.begin(), good.end() - 1)})
    EXPECT_FALSE(fixture::read_tim(bad, tim, error));
}

TEST(TimFile, ReadBackByTheStrictReaderAndImageMagick) {
  fixture::TempDir dir;
  const std::vector<Color15> pixels = some_words(5 * 3, 0x8000);
  std::vector<Color15> colours = some_words(256, 0x8000);
  Bytes indexes(6 * 2);
  // The largest value is 11 * 23 = 253, so nothing wraps: the twelve indexes all differ and reach
  // across the whole table.
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<std::uint8_t>(i * 23);

  struct Case {
    const char* name;
    Bytes piece;
  };
  Bytes t8 = build_tim8(6, 2, colours, indexes);
  t8.resize(t8.size() + 64, 0x55);  // stale bytes after the picture
  const Case cases[] = {{"A00.TIM", build_tim16(5, 3, pixels)}, {"B00.TIM", t8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = tim_file_bytes(c.piece.data(), c.piece.size());
    ASSERT_GT(n, 0u);
    // Cut to exactly n bytes, since the strict reader refuses a file with a tail; a size that took
    // in the stale bytes would fail here.
    const Bytes file(c.piece.begin(), c.piece.begin() + static_cast<std::ptrdiff_t>(n));
    fixture::write_file(dir.path / c.name, file);

    fixture::TimImage tim;
    std::string error;
    ASSERT_TRUE(fixture::read_tim(file, tim, error)) << error;
    const auto seen = fixture::read_tim_by_imagemagick(dir.path / c.name, dir.path);
    // Three bytes per pixel, 45 for the 5 x 3 picture. This has to stop the test on a mismatch, as
    // the loop below indexes `rgb` unchecked.
    ASSERT_EQ(seen.rgb.size(), std::size_t(3 * tim.width * tim.height));
    // ImageMagick spreads 5-bit components over 0..255; their top 5 bits are the colour's.
    std::vector<Color15> shown;
    if (tim.bits == 16) {
      EXPECT_EQ(tim.width, 5);
      EXPECT_EQ(tim.height, 3);
      EXPECT_EQ(tim.pixels, pixels);  // STP bits included
      shown = pixels;
    } else {
      EXPECT_EQ(tim.width, 6);
      EXPECT_EQ(tim.height, 2);
      EXPECT_EQ(tim.colours, colours);
      EXPECT_EQ(tim.indexes, indexes);
      // Looks the indexes up in the table, as a viewer would: pixel 2 has index 46 and so shows
      // colours[46].
      for (std::uint8_t i : indexes) shown.push_back(colours[i]);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const Color15 w = shown[i];
      // A full component of 31 comes back as 255, and 255 >> 3 is 31 again. The STP bit has no
      // place in RGB, so only the strict reader's comparisons cover it.
      EXPECT_EQ(seen.rgb[3 * i] >> 3, red5(w)) << i;
      EXPECT_EQ(seen.rgb[3 * i + 1] >> 3, green5(w)) << i;
      EXPECT_EQ(seen.rgb[3 * i + 2] >> 3, blue5(w)) << i;
    }
  }
}
