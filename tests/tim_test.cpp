// The head of a TIM image as read_tim_head gives it, against the images the
// packer's builder makes: the sizes, the colour table, the frame-buffer
// positions and where the pixels start, and how far a TIM cut short is read.
#include <gtest/gtest.h>

#include <vector>

#include "common/bytes.h"
#include "tim/tim.h"
#include "tim/tim_build.h"

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

TEST(TimHead, BothKindsOfPicture) {
  std::vector<std::uint8_t> t16 = build_tim16(3, 2, {0x1111, 2, 3, 4, 5, 0x7FFF});
  put16(t16, 12, 320);  // image x, y
  put16(t16, 14, 17);
  TimHead h;
  ASSERT_TRUE(read_tim_head(t16.data(), t16.size(), h));
  EXPECT_EQ(h.flags, tim_flags_16bit);
  EXPECT_EQ(h.width, 3u);
  EXPECT_EQ(h.height, 2u);
  EXPECT_EQ(h.image_x, 320);
  EXPECT_EQ(h.image_y, 17);
  EXPECT_EQ(h.pixels_at, 20u);
  EXPECT_EQ(read_le16(t16.data(), static_cast<std::size_t>(h.pixels_at)), 0x1111);
  EXPECT_EQ(h.pixels_at + 2 * 3 * 2, t16.size());

  std::vector<std::uint8_t> t8 = build_tim8(4, 2, {10, 11, 12, 13, 14}, {0, 1, 2, 3, 4, 0, 1, 2});
  put16(t8, 12, 0);  // colour table x, y
  put16(t8, 14, 481);
  const std::size_t b = 8 + 12 + 2 * 5;
  put16(t8, b + 4, 640);  // image x, y
  put16(t8, b + 6, 2);
  ASSERT_TRUE(read_tim_head(t8.data(), t8.size(), h));
  EXPECT_EQ(h.flags, tim_flags_8bit);
  EXPECT_EQ(h.width, 4u);
  EXPECT_EQ(h.height, 2u);
  EXPECT_EQ(h.colours, 5u);
  EXPECT_EQ(h.clut_x, 0);
  EXPECT_EQ(h.clut_y, 481);
  EXPECT_EQ(h.image_x, 640);
  EXPECT_EQ(h.image_y, 2);
  EXPECT_EQ(h.image_block_at, b);
  EXPECT_EQ(h.pixels_at, b + 12);
  EXPECT_EQ(h.pixels_at + 4 * 2, t8.size());
  EXPECT_EQ(read_le16(t8.data(), tim8_colours_at), 10);
}

TEST(TimHead, CutShortReadsWhatLiesBeforeTheEnd) {
  const std::vector<std::uint8_t> t16 = build_tim16(2, 1, {1, 2});
  const std::vector<std::uint8_t> t8 = build_tim8(2, 1, {7, 8, 9}, {0, 2});  // image block at 26, pixels at 38
  std::vector<std::uint8_t> other = t16;
  other[tim_flags_at] = 3;
  struct Case {
    const std::vector<std::uint8_t>& tim;
    std::size_t size;
    bool whole;
    std::uint8_t flags;
    std::uint32_t width, colours;
  };
  const Case cases[] = {
      {t16, 4, false, 0, 0, 0},   {t16, 5, false, 2, 0, 0},  {t16, 19, false, 2, 0, 0}, {t16, 20, true, 2, 2, 0},
      {t8, 19, false, 9, 0, 0},   {t8, 20, false, 9, 0, 3},  {t8, 37, false, 9, 0, 3},  {t8, 38, true, 9, 2, 3},
      {other, 20, true, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tim[tim_flags_at]) + " at " + std::to_string(c.size));
    TimHead h;
    EXPECT_EQ(read_tim_head(c.tim.data(), c.size, h), c.whole);
    EXPECT_EQ(h.flags, c.flags);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.colours, c.colours);
    if (c.flags == tim_flags_8bit && c.size >= 20) {
      EXPECT_EQ(h.image_block_at, 26u);
    }
  }
}
