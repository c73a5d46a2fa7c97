// Composite layouts: which canvas region each piece lands on.
#include <gtest/gtest.h>

#include <cstring>

#include "common/bytes.h"
#include "decode/entry.h"
#include "decode/layouts.h"

namespace {

struct Layouts : ::testing::Test {
  Workspace ws;
  void SetUp() override { ASSERT_TRUE(allocate_buffers(ws)); }

  // Places a piece whose every pixel is `value`.
  // `kind` by its number: -1, 0, or a screen's 1..47.
  bool place(int kind, int index, int width, int height, std::uint16_t value) {
    ws.image_width = width;
    ws.image_height = height;
    for (int i = 0; i < width * height; ++i) {
      ws.piece_buffer[20 + 2 * i] = static_cast<std::uint8_t>(value);
      ws.piece_buffer[20 + 2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return place_piece(ws, LayoutKind{kind}, index);
  }
  std::uint16_t at(int stride, int x, int y) const {
    return read_le16(ws.canvas, (static_cast<std::size_t>(y) * stride + x) * 2);
  }
  // Every pixel of the rectangle holds `value`.
  bool region_is(int stride, int x0, int y0, int w, int h, std::uint16_t value) const {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (at(stride, x, y) != value) return false;
    return true;
  }
};

}  // namespace

TEST_F(Layouts, TablesMatchTheKinds) {
  EXPECT_STREQ(gj_codes[0], "01A");
  EXPECT_STREQ(gj_codes[42], "16A");
  for (const char* code : gj_codes) EXPECT_NE(std::string(code).substr(0, 2), "08");
  struct Size {
    int kind, w, h;
  };
  for (Size s : {Size{1, 320, 720}, Size{4, 380, 240}, Size{5, 640, 480}, Size{27, 640, 450}, Size{36, 500, 480},
                 Size{44, 415, 480}, Size{45, 320, 480}, Size{46, 320, 512}, Size{47, 320, 360}}) {
    EXPECT_EQ(layout_width[s.kind], s.w) << s.kind;
    EXPECT_EQ(layout_height[s.kind], s.h) << s.kind;
  }
}

TEST_F(Layouts, QuartersOfKind5AndPieceOneDrawnTwice) {
  ASSERT_TRUE(place(5, 0, 320, 240, 0x1000));
  ASSERT_TRUE(place(5, 1, 320, 240, 0x2000));
  ASSERT_TRUE(place(5, 2, 320, 240, 0x3000));
  EXPECT_TRUE(region_is(640, 0, 240, 320, 240, 0x1000));    // lower left
  EXPECT_TRUE(region_is(640, 0, 0, 320, 240, 0x2000));      // upper left
  EXPECT_TRUE(region_is(640, 320, 240, 320, 240, 0x2000));  // and lower right
  EXPECT_TRUE(region_is(640, 320, 0, 320, 240, 0x3000));    // upper right
}

TEST_F(Layouts, Kind44FillsItsOddScreenWithRunOnRows) {
  ASSERT_TRUE(place(44, 0, 320, 240, 0x1000));
  ASSERT_TRUE(place(44, 1, 95, 240, 0x2000));
  ASSERT_TRUE(place(44, 2, 320, 240, 0x3000));
  EXPECT_TRUE(region_is(415, 0, 0, 320, 240, 0x3000));
  EXPECT_TRUE(region_is(415, 0, 240, 95, 240, 0x2000));
  EXPECT_TRUE(region_is(415, 320, 0, 95, 240, 0x2000));
  EXPECT_TRUE(region_is(415, 95, 240, 320, 240, 0x1000));

  // A 320-wide piece at (320, 0) on the 415-wide canvas runs on into the next row.
  std::memset(ws.canvas, 0, canvas_bytes);
  ASSERT_TRUE(blit_piece(ws, 415, 320, 0, 320, 2));
  EXPECT_TRUE(region_is(415, 320, 0, 95, 1, 0x3000));
  EXPECT_TRUE(region_is(415, 0, 1, 225, 1, 0x3000));
  EXPECT_EQ(at(415, 225, 1), 0x0000);
  EXPECT_TRUE(region_is(415, 320, 1, 95, 1, 0x3000));
  EXPECT_TRUE(region_is(415, 0, 2, 225, 1, 0x3000));
}

TEST_F(Layouts, UncoveredRegionsStayBlack) {
  struct Case {
    int kind, stride, x, y, w, h;
  };
  for (Case c : {Case{25, 640, 0, 0, 320, 240}, Case{27, 640, 0, 0, 320, 210}, Case{36, 500, 0, 0, 180, 240}}) {
    std::memset(ws.canvas, 0, canvas_bytes);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(place(c.kind, i, 320, 240, static_cast<std::uint16_t>(0x1111 * (i + 1))));
    EXPECT_TRUE(region_is(c.stride, c.x, c.y, c.w, c.h, 0)) << c.kind;
    EXPECT_NE(at(c.stride, c.x + c.w, c.y + c.h - 1), 0) << c.kind;
  }
}

TEST_F(Layouts, LaterPlacementsWin) {
  // Kind 4: piece 1 at column 60 covers columns 60..319 of piece 0.
  ASSERT_TRUE(place(4, 0, 320, 240, 0x1000));
  ASSERT_TRUE(place(4, 1, 320, 240, 0x2000));
  EXPECT_TRUE(region_is(380, 0, 0, 60, 240, 0x1000));
  EXPECT_TRUE(region_is(380, 60, 0, 320, 240, 0x2000));
  // Kind 2: a fourth piece goes to (0, 240) again, over pieces 0 and 2.
  std::memset(ws.canvas, 0, canvas_bytes);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(place(2, i, 320, 140, static_cast<std::uint16_t>(0x1000 * (i + 1))));
  EXPECT_TRUE(region_is(320, 0, 0, 320, 140, 0x2000));
  EXPECT_TRUE(region_is(320, 0, 240, 320, 140, 0x4000));
}

TEST_F(Layouts, PlainCopies) {
  // Kind 1: piece 2 on top, piece 0 at the bottom; later pieces have no place.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(place(1, i, 320, 240, static_cast<std::uint16_t>(0x1000 * (i + 1))));
  EXPECT_TRUE(region_is(320, 0, 0, 320, 240, 0x3000));
  EXPECT_TRUE(region_is(320, 0, 240, 320, 240, 0x2000));
  EXPECT_TRUE(region_is(320, 0, 480, 320, 240, 0x1000));
  // Kind 8: a 320 x 200 piece 0 from row 240, a 320 x 240 piece 1 from row 0.
  std::memset(ws.canvas, 0, canvas_bytes);
  ASSERT_TRUE(place(8, 0, 320, 200, 0x1000));
  ASSERT_TRUE(place(8, 1, 320, 240, 0x2000));
  ASSERT_TRUE(place(8, 2, 320, 240, 0x3000));  // no place
  EXPECT_TRUE(region_is(320, 0, 0, 320, 240, 0x2000));
  EXPECT_TRUE(region_is(320, 0, 240, 320, 200, 0x1000));
  EXPECT_TRUE(region_is(320, 0, 440, 320, 1, 0));
  // Kinds -1 and 0 copy every piece to the start, rows as wide as the piece.
  for (int k : {-1, 0}) {
    ASSERT_TRUE(place(k, 7, 3, 2, 0x0777));
    EXPECT_TRUE(region_is(3, 0, 0, 3, 2, 0x0777));
  }
}

TEST_F(Layouts, PlacementsPastTheCanvasChangeNothing) {
  // Kind 46 (320 x 512) piece 0 at (0, 256): a 1 x 1300 piece would end past the canvas.
  std::memset(ws.canvas, 0xAB, canvas_bytes);
  EXPECT_FALSE(place(46, 0, 1, 1300, 0x1234));
  EXPECT_TRUE(region_is(320, 0, 0, 320, 100, 0xABAB));
  EXPECT_TRUE(place(46, 0, 1, 1187, 0x1234));
  // A piece whose pixels would run past piece_buffer.
  ws.image_width = 400;
  ws.image_height = 400;
  EXPECT_FALSE(place_piece(ws, screen_kind(5), 0));
  // Piece 1 of kind 5 drawn at two places: the second does not fit, so neither is drawn.
  std::memset(ws.canvas, 0, canvas_bytes);
  EXPECT_FALSE(place(5, 1, 300, 500, 0x5555));
  EXPECT_TRUE(region_is(640, 0, 0, 640, 480, 0));
  // Empty rectangles draw nothing and are never damage.
  EXPECT_TRUE(blit_piece(ws, 640, 9999, 9999, 0, 5));
  EXPECT_TRUE(blit_piece(ws, 640, 9999, 9999, 5, 0));
  // A rectangle whose last byte is the canvas's last byte fits.
  EXPECT_FALSE(blit_piece(ws, 1, 0, 0, 1, static_cast<std::int32_t>(canvas_bytes / 2)));  // past piece_buffer
  // 461,824 pixels: row 721 of a 640-wide canvas holds 384 of them.
  EXPECT_TRUE(blit_piece(ws, 640, 0, 721, 384, 1));
  EXPECT_FALSE(blit_piece(ws, 640, 1, 721, 384, 1));
}

TEST(KindChoice, FromNameAndForm) {
  const std::uint8_t pack[2] = {'P', 'M'};
  const std::uint8_t stream[2] = {'N', '2'};
  struct Case {
    std::string name;
    int kind;  // its number
  };
  const Case cases[] = {
      {"ALC12", 45}, {"ALC20", 46}, {"ALC22", 47}, {"ALC05", 1},  {"ALC99", 1},     {"ALC", 1},
      {"ALC6", 45},  {"ALC12XYZ", 45}, {"ALc12", 0}, {"GJ01A", 2}, {"GJ16A", 44},   {"GJ01D", 5},
      {"GJ08A", 45}, {"GJ01a", 45}, {"GJ", 45},    {"GJ01", 45}, {"GJ01AXX", 2},   {"gj01A", 0},
      {"TITLE", 0},  {"", 0},       {std::string("ALC\x80\x80", 5), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_number(choose_kind(c.name, pack)), c.kind) << c.name;
    EXPECT_EQ(kind_number(pack_kind(c.name)), c.kind) << c.name;
    EXPECT_EQ(choose_kind(c.name, stream), bare_stream) << c.name;
  }
}
