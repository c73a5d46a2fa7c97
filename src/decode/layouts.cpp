#include "decode/layouts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tim/tim.h"

// The order is tied to the rows of the layout table: index 0 is kind 2 and index 42, "16A", is
// kind 44. Inserting or moving a code shifts the kind of those after it. Three characters and the
// closing zero fill each entry exactly.
const char gj_codes[gj_code_count][4] = {
    "01A", "01B", "01C", "01D", "02A", "02B", "02C", "02D", "03A", "03B", "03C",
    "03D", "04A", "04B", "05A", "05B", "06A", "06B", "06C", "07A", "07B", "07C",
    "09A", "09B", "09C", "10A", "10B", "10C", "11A", "11B", "11C", "12A", "12B",
    "12C", "13A", "13B", "13C", "14A", "14B", "14C", "15A", "15B", "16A"};

namespace {

// The bytes of a 320 x 240 screen of 16-bit pixels: where the upper half of
// a stacked pair begins.
constexpr std::int64_t half_screen_bytes = 320 * 240 * 2;  // 153,600

// How a kind puts its pieces on the canvas.
enum class Method {
  thirds,  // plain copy at byte (2 - index) x P: three pieces stacked, the last on top
  halves,  // plain copy at byte (1 - index) x half_screen_bytes: piece 1 on top of piece 0
  rects,   // rectangles at pixel positions, the kind's width as the canvas stride
};

// A top-left corner in canvas pixels, not bytes.
struct Spot {
  std::int16_t x, y;
};

// For rects the width is also the canvas row length, so changing it moves each row of a piece
// after the first. The height takes no part in placing: the copies are checked against the size of
// the whole canvas.
struct Layout {
  std::int32_t width, height;
  Method method;
  Spot piece0;
  Spot piece1[2];     // piece 1 is drawn at one or two places
  int piece1_places;  //
  Spot later;         // pieces 2, 3, ... all share one place
};

// The spots stay zero and piece1_places stays 0 for thirds and halves; both methods compute their
// offset from the index and never read them.
constexpr Layout T(std::int32_t w, std::int32_t h) { return {w, h, Method::thirds, {}, {}, 0, {}}; }
constexpr Layout H(std::int32_t w, std::int32_t h) { return {w, h, Method::halves, {}, {}, 0, {}}; }
constexpr Layout R(std::int32_t w, std::int32_t h, Spot p0, Spot p1, Spot later) {
  return {w, h, Method::rects, p0, {p1, {}}, 1, later};
}
// Piece 1 goes to p1a first and then to p1b.
constexpr Layout R2(std::int32_t w, std::int32_t h, Spot p0, Spot p1a, Spot p1b, Spot later) {
  return {w, h, Method::rects, p0, {p1a, p1b}, 2, later};
}

// One row per kind, 1 to 47 (row 0 unused).
constexpr int kinds = kind_number(last_kind);
constexpr Layout layouts[kinds + 1] = {
    {},
    T(320, 720),                                          // 1  ALC
    R(320, 380, {0, 240}, {0, 0}, {0, 240}),              // 2  GJ01A
    R(320, 430, {0, 240}, {0, 0}, {0, 240}),              // 3  GJ01B
    R(380, 240, {0, 0}, {60, 0}, {0, 0}),                 // 4  GJ01C
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 5  GJ01D
    H(320, 480),                                          // 6  GJ02A
    H(320, 460),                                          // 7  GJ02B
    H(320, 440),                                          // 8  GJ02C
    R2(640, 480, {320, 240}, {320, 0}, {0, 240}, {0, 0}), // 9  GJ02D
    H(320, 480),                                          // 10 GJ03A
    H(320, 460),                                          // 11 GJ03B
    R2(640, 480, {320, 240}, {320, 0}, {0, 240}, {0, 0}), // 12 GJ03C
    H(320, 450),                                          // 13 GJ03D
    R(320, 470, {0, 230}, {0, 0}, {0, 230}),              // 14 GJ04A
    R(500, 240, {320, 0}, {0, 0}, {320, 0}),              // 15 GJ04B
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 16 GJ05A
    R2(640, 480, {320, 240}, {320, 0}, {0, 240}, {0, 0}), // 17 GJ05B
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 18 GJ06A
    H(320, 460),                                          // 19 GJ06B
    R(440, 240, {320, 0}, {0, 0}, {320, 0}),              // 20 GJ06C
    R(430, 240, {0, 0}, {110, 0}, {0, 0}),                // 21 GJ07A
    H(320, 410),                                          // 22 GJ07B
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 23 GJ07C
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 24 GJ09A
    R(640, 480, {0, 240}, {320, 240}, {320, 0}),          // 25 GJ09B
    R2(640, 480, {320, 240}, {320, 0}, {0, 240}, {0, 0}), // 26 GJ09C
    R(640, 450, {320, 0}, {320, 210}, {0, 210}),          // 27 GJ10A
    H(320, 440),                                          // 28 GJ10B
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 29 GJ10C
    H(320, 450),                                          // 30 GJ11A
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 31 GJ11B
    R2(640, 480, {320, 240}, {320, 0}, {0, 240}, {0, 0}), // 32 GJ11C
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 33 GJ12A
    H(320, 480),                                          // 34 GJ12B
    R2(640, 480, {0, 240}, {0, 0}, {320, 240}, {320, 0}), // 35 GJ12C
    R(500, 480, {0, 240}, {180, 240}, {180, 0}),          // 36 GJ13A
    R2(640, 480, {320, 0}, {320, 240}, {0, 0}, {0, 240}), // 37 GJ13B
    R(410, 240, {0, 0}, {90, 0}, {0, 0}),                 // 38 GJ13C
    H(320, 390),                                          // 39 GJ14A
    R2(640, 480, {320, 0}, {320, 240}, {0, 0}, {0, 240}), // 40 GJ14B
    R(440, 240, {320, 0}, {0, 0}, {320, 0}),              // 41 GJ14C
    H(320, 380),                                          // 42 GJ15A
    R2(640, 480, {320, 240}, {320, 0}, {0, 240}, {0, 0}), // 43 GJ15B
    R2(415, 480, {95, 240}, {0, 240}, {320, 0}, {0, 0}),  // 44 GJ16A
    H(320, 480),                                          // 45 ALC12, and GJ with no code
    R(320, 512, {0, 256}, {0, 0}, {0, 256}),              // 46 ALC20
    H(320, 360),                                          // 47 ALC22
};

// Where a kind that copies pieces as plain runs of bytes (thirds, halves)
// puts piece `index` of `bytes` bytes: the canvas byte of its start; false
// for a piece it leaves unplaced.
bool plain_copy_start(const Layout& layout, std::int32_t index, std::int64_t bytes, std::int64_t& at) {
  if (layout.method == Method::thirds && index <= 2) at = (2 - index) * bytes;
  else if (layout.method == Method::halves && index <= 1) at = (1 - index) * half_screen_bytes;
  else return false;
  return true;
}

// The places of piece `index` on a kind of rectangles: piece 0 at one,
// piece 1 at one or two, every later piece at one they all share.
const Spot* rectangle_spots(const Layout& layout, std::int32_t index, int& count) {
  count = index == 1 ? layout.piece1_places : 1;
  return index == 0 ? &layout.piece0 : index == 1 ? layout.piece1 : &layout.later;
}

// Whether a piece `width` pixels wide at `spot` reaches past the right edge
// of its screen, its rows carrying on into the next canvas row.
bool runs_on(const Layout& layout, const Spot& spot, std::int32_t width) {
  return spot.x + std::int64_t{width} > layout.width;
}

constexpr std::array<std::int32_t, kinds + 1> column(std::int32_t Layout::*field) {
  std::array<std::int32_t, kinds + 1> v{};
  for (int k = kind_number(first_kind); k <= kinds; ++k) v[static_cast<std::size_t>(k)] = layouts[k].*field;
  return v;
}

// The piece's pixel bytes, P = width x height x 2, as long as they lie
// inside piece_buffer from its first pixel (tim16_pixels_at); -1 otherwise.
std::int64_t piece_bytes(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return -1;
  const std::int64_t p = width * height * 2;
  return static_cast<std::int64_t>(tim16_pixels_at) + p <= static_cast<std::int64_t>(piece_buffer_bytes) ? p : -1;
}

// Whether the rectangle's last byte lies within the canvas. An empty
// rectangle draws nothing and always fits.
bool rectangle_fits(std::int64_t stride, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  if (width == 0 || height == 0) return true;
  if (x < 0 || y < 0 || width < 0 || height < 0) return false;
  // The last row ends furthest along, so checking its end covers the rows above it. With stride
  // 320, a 320 x 240 piece at (0, 240) ends at (479 x 320 + 0 + 320) x 2 = 307,200 bytes. Width is
  // not compared with stride, since rows may run on.
  return ((y + height - 1) * stride + x + width) * 2 <= static_cast<std::int64_t>(canvas_bytes);
}

bool plain_copy(Workspace& ws, std::int64_t at, std::int64_t bytes) {
  if (at < 0 || at + bytes > static_cast<std::int64_t>(canvas_bytes)) return false;
  if (bytes > 0) {
    std::memcpy(ws.canvas + at, ws.piece_buffer + tim16_pixels_at, static_cast<std::size_t>(bytes));
    ws.canvas_used = std::max(ws.canvas_used, static_cast<std::size_t>(at + bytes));
  }
  return true;
}

}  // namespace

const std::array<std::int32_t, kinds + 1> layout_width = column(&Layout::width);
const std::array<std::int32_t, kinds + 1> layout_height = column(&Layout::height);

bool blit_piece(Workspace& ws, std::int32_t stride, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height) {
  if (width == 0 || height == 0) return true;
  if (piece_bytes(width, height) < 0 || !rectangle_fits(stride, x, y, width, height)) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 2;
  const std::uint8_t* from = ws.piece_buffer + tim16_pixels_at;
  for (std::int32_t r = 0; r < height; ++r) {
    const std::size_t to = (static_cast<std::size_t>(y + r) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)) * 2;
    std::memcpy(ws.canvas + to, from + static_cast<std::size_t>(r) * row_bytes, row_bytes);
    ws.canvas_used = std::max(ws.canvas_used, to + row_bytes);
  }
  return true;
}

bool place_piece(Workspace& ws, LayoutKind kind, std::int32_t index) {
  if (kind < bare_stream || kind > last_kind) return true;
  const std::int64_t p = piece_bytes(ws.image_width, ws.image_height);
  if (p < 0) return false;
  if (!is_screen(kind)) return plain_copy(ws, 0, p);  // bare_stream, no_layout: the piece alone

  const Layout& layout = layouts[kind_number(kind)];
  if (layout.method != Method::rects) {
    std::int64_t at = 0;
    return plain_copy_start(layout, index, p, at) ? plain_copy(ws, at, p) : true;
  }
  int places = 0;
  const Spot* spots = rectangle_spots(layout, index, places);
  // Both places of piece 1 are checked before either is drawn, so that a
  // piece that does not fit changes nothing.
  for (int i = 0; i < places; ++i)
    if (!rectangle_fits(layout.width, spots[i].x, spots[i].y, ws.image_width, ws.image_height)) return false;
  for (int i = 0; i < places; ++i)
    blit_piece(ws, layout.width, spots[i].x, spots[i].y, ws.image_width, ws.image_height);
  return true;
}

namespace {

// A plain copy at pixel `start` of a canvas `stride` pixels wide.
PiecePlace run_place(std::int64_t start, std::int32_t stride, std::int32_t width, std::int32_t height) {
  PiecePlace place;
  const std::int64_t pixels = std::int64_t{width} * height;
  // Rows line up with the screen here because the callers' starts are whole rows: a multiple of
  // this width for thirds, 240 rows of 320 for halves.
  if (width == stride) {
    place.x = 0;
    place.y = static_cast<std::int32_t>(start / stride);
    place.width = width;
    place.height = height;
    return place;
  }
  place.run = true;
  place.x = 0;
  place.y = static_cast<std::int32_t>(start / stride);
  place.width = stride;
  // Rounds up to the row after the last pixel. A 300 x 240 piece starting at pixel 76,800 with
  // stride 320 touches rows 240 to 464, so the height is 225. Without the test for no pixels, an
  // empty piece at start 0 would count as one row.
  const std::int64_t end_row = pixels == 0 ? place.y : (start + pixels - 1) / stride + 1;
  place.height = static_cast<std::int32_t>(end_row - place.y);
  return place;
}

}  // namespace

int piece_places(LayoutKind kind, std::int32_t index, std::int32_t width, std::int32_t height,
                 PiecePlace places[2]) {
  if (!is_screen(kind) || index < 0 || width < 0 || height < 0) return 0;
  const Layout& layout = layouts[kind_number(kind)];
  if (layout.method != Method::rects) {
    std::int64_t at = 0;
    if (!plain_copy_start(layout, index, std::int64_t{width} * height * 2, at)) return 0;
    places[0] = run_place(at / 2, layout.width, width, height);
    return 1;
  }
  int count = 0;
  const Spot* spots = rectangle_spots(layout, index, count);
  for (int i = 0; i < count; ++i) {
    places[i] = PiecePlace{};
    places[i].x = spots[i].x;
    places[i].y = spots[i].y;
    places[i].width = width;
    places[i].height = height;
    places[i].runs_on = runs_on(layout, spots[i], width);
  }
  return count;
}

PiecePlaces piece_places(LayoutKind kind, std::int32_t index, std::int32_t width, std::int32_t height) {
  PiecePlaces places;
  if (!is_screen(kind) || index < 0) return places;
  const Layout& layout = layouts[kind_number(kind)];
  if (layout.method != Method::rects) {
    std::int64_t at = 0;
    if (!plain_copy_start(layout, index, std::int64_t{width} * height * 2, at) || at < 0) return places;
    places.count = 1;
    places.plain_copy = true;
    places.x[0] = static_cast<std::int32_t>((at / 2) % layout.width);
    places.y[0] = static_cast<std::int32_t>((at / 2) / layout.width);
    places.exact = width == layout.width && places.x[0] == 0;
    return places;
  }
  const Spot* spots = rectangle_spots(layout, index, places.count);
  for (int i = 0; i < places.count; ++i) {
    places.x[i] = spots[i].x;
    places.y[i] = spots[i].y;
    places.exact = places.exact && !runs_on(layout, spots[i], width);
  }
  return places;
}
