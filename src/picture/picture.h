// What the decoder hands on: "this picture is ready". A Picture is a view of
// the decoder's buffers, valid only during the call that hands it over; a
// sink that keeps it past that call copies what it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/report.h"
#include "common/types.h"
#include "common/workspace.h"
#include "files/names.h"

// Where a picture stands in its entry.
enum class PicturePlace {
  single,        // a picture of its own, in a file of its own: NAME and its index
  screen_piece,  // a 16-bit piece of a composite screen, handed on by itself after
                 // it went onto the canvas; only a format that keeps pieces (TIM)
                 // writes it, named as a single picture
  screen,        // an entry's assembled screen: NAME alone
};

enum class PixelKind {
  color15,   // 2 bytes a pixel, a little-endian Color15
  indexed8,  // 1 byte a pixel, an index into `palette`
};

struct Picture {
  int record = -1;              // the directory record of the entry
  std::string_view name;        // the entry name, raw bytes as the archive holds them
  PicturePlace place = PicturePlace::single;
  int index = 0;                // the piece index; no_index for a screen (files/names.h)
  LayoutKind kind = no_layout;  // the entry's layout
  std::int32_t width = 0;
  std::int32_t height = 0;
  PixelKind pixel_kind = PixelKind::color15;
  const std::uint8_t* pixels = nullptr;  // width x height pixels, row after row, top row first
  // indexed8: the whole 256-entry palette as it stands at this moment (the
  // picture's own colours, then whatever earlier pictures left there).
  const Color15* palette = nullptr;
  std::uint32_t colours = 0;             // indexed8: how many entries the picture's own colour table has
  // A piece's own TIM image as decompressed, bounded by the sizes its header
  // gives; empty for a screen.
  const std::uint8_t* tim = nullptr;
  std::size_t tim_bytes = 0;

  std::size_t pixel_count() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
  std::size_t pixel_bytes() const { return pixel_count() * (pixel_kind == PixelKind::color15 ? 2 : 1); }
};

// The picture that stands on ws.canvas at ws's image size, with ws's
// palette and all its entries: a canvas filled by hand (tests, benchmarks)
// as a picture to encode; with no_index, as a screen.
inline Picture canvas_picture(const Workspace& ws, std::string_view name, int index, PixelKind kind) {
  Picture p;
  p.name = name;
  p.place = index == no_index ? PicturePlace::screen : PicturePlace::single;
  p.index = index;
  p.width = ws.image_width;
  p.height = ws.image_height;
  p.pixel_kind = kind;
  p.pixels = ws.canvas;
  p.palette = ws.palette;
  p.colours = palette_entries;
  return p;
}

struct PictureSink {
  virtual ~PictureSink() = default;
  // A picture is ready. Status::failed ends the walk (already reported).
  virtual Status picture(const Picture& picture) = 0;

  // What handing an 8-bit picture to this sink does to the canvas, for the
  // later placements of the same entry that read it. A sink that widens such
  // a picture to 2-byte cells on the canvas (the PIC encoder works that way)
  // needs room for 2 bytes a pixel, so an 8-bit picture larger than half the
  // canvas is damage for it; and whatever it leaves there shows under the
  // entry's screen. The decoder asks for it only where a later placement
  // can see it, and applies it in order on its own thread.
  virtual bool widens_indexed_pictures() const { return false; }
  virtual void leave_on_canvas(const Picture& picture, std::uint8_t* canvas) const { (void)picture, (void)canvas; }
};
