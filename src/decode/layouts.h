// Composite screens: one layout per LayoutKind, giving the screen's size and
// where each 16-bit piece goes on the canvas.
#pragma once

#include <array>
#include <cstdint>

#include "common/workspace.h"

// The kinds of a screen, beside bare_stream and no_layout (common/types.h).
constexpr LayoutKind first_kind = LayoutKind{1};
constexpr LayoutKind last_kind = LayoutKind{47};

// Whether `kind` is a composite screen (first_kind..last_kind): an entry
// whose 16-bit pieces are put together into one more picture.
constexpr bool is_screen(LayoutKind kind) { return kind >= first_kind && kind <= last_kind; }

// The screen of number `n` (1..47).
constexpr LayoutKind screen_kind(int n) { return LayoutKind{n}; }

// The pieces of an entry that are pictures are numbered from 0, in order:
// the index that places each on its screen. A piece that is no picture (its
// TIM flags are neither 16-bit nor 8-bit) has this index instead.
constexpr std::int32_t not_a_picture = -1;

// The kinds an entry's name selects: "ALC" and the "ALC" names other than
// the three of their own; a "GJ" code from gj_codes, each its own kind from
// gj_kind(0) on; and "ALC12" (also a "GJ" name with no code of the table),
// "ALC20", "ALC22".
constexpr LayoutKind alc_kind = screen_kind(1);
constexpr int gj_code_count = 43;
constexpr LayoutKind gj_kind(int code) { return screen_kind(2 + code); }  // 2 to 44
constexpr LayoutKind alc12_kind = screen_kind(45);
constexpr LayoutKind gj_without_code_kind = alc12_kind;
constexpr LayoutKind alc20_kind = screen_kind(46);
constexpr LayoutKind alc22_kind = screen_kind(47);

// The codes after "GJ" that select kinds gj_kind(0) to gj_kind(42).
extern const char gj_codes[gj_code_count][4];

// Output size of kinds 1 to 47 (index 0 unused), by kind_number.
extern const std::array<std::int32_t, kind_number(last_kind) + 1> layout_width;
extern const std::array<std::int32_t, kind_number(last_kind) + 1> layout_height;

// The size of the screen of `kind` (a screen's kind only).
inline std::int32_t screen_width(LayoutKind kind) { return layout_width[static_cast<std::size_t>(kind_number(kind))]; }
inline std::int32_t screen_height(LayoutKind kind) { return layout_height[static_cast<std::size_t>(kind_number(kind))]; }

// Puts the 16-bit picture in piece_buffer (image_width x image_height pixels
// from byte 20) onto the canvas where piece `index` of `kind` belongs.
// Returns false, changing nothing, when a placement would reach past the end
// of the canvas or the piece past the end of piece_buffer. A piece that has
// no place in its layout is left unplaced (true).
bool place_piece(Workspace& ws, LayoutKind kind, std::int32_t index);

// Copies the piece's rows onto the canvas at pixel (x, y) with a canvas row
// length of `stride` pixels. Rows are not clipped: a row that reaches past the
// right edge runs on into the next canvas row. Returns false, changing
// nothing, when the rectangle would reach past the end of the canvas.
bool blit_piece(Workspace& ws, std::int32_t stride, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height);

// Where a piece lands on its screen, for a reader that shows it (the
// gallery): the rectangle in screen pixels of each place the piece is drawn
// at. A layout that copies pieces as plain runs of bytes (kinds whose pieces
// are stacked thirds or halves) puts a piece whose width is not the screen's
// onto the canvas as a run of pixels, not as a rectangle: `run` is set, and
// the rectangle given is the full-width rows the run touches. `runs_on` is
// set where rows reach past the right edge and carry on into the next row.
struct PiecePlace {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool run = false;
  bool runs_on = false;
};

// The places of piece `index` (width x height pixels) on a screen of `kind`
// (first_kind..last_kind): none for a piece the layout leaves unplaced, two
// for a piece drawn twice. Describes what place_piece does; changes nothing.
int piece_places(LayoutKind kind, std::int32_t index, std::int32_t width, std::int32_t height,
                 PiecePlace places[2]);
// Where a 16-bit piece of `width` x `height` goes on the screen of `kind`:
// up to two top-left corners in pixels. `exact` is false where the piece is
// copied as one run of bytes whose rows are not the screen's (a piece
// narrower than the screen, copied whole): its corner is then where its
// first pixel lands. `count` is 0 for a piece without a place.
struct PiecePlaces {
  int count = 0;
  std::int32_t x[2] = {0, 0};
  std::int32_t y[2] = {0, 0};
  bool exact = true;
  bool plain_copy = false;  // copied as one run of bytes (the corner is where its first pixel lands)
};
PiecePlaces piece_places(LayoutKind kind, std::int32_t index, std::int32_t width, std::int32_t height);
