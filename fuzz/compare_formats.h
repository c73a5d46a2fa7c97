// The BMP and the PIC run of the same input must agree: the decoder hands
// both sinks the same pictures in the same order (a screen that an 8-bit
// picture of its entry came before excepted, whose pixels depend on the
// format), and where both were encoded and are small enough to read back
// quickly, the two files show the same colour in every pixel: the BMP read
// by the format's rules, the PIC by the tests' strict reader.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "memory_sink.h"
#include "support/pic_reader.h"

namespace fuzz {

inline std::uint32_t le32(const Bytes& b, std::size_t p) {
  return static_cast<std::uint32_t>(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16)) | (static_cast<std::uint32_t>(b[p + 3]) << 24);
}

// A BMP as this tool writes it, read by the format's rules: its size, and
// where the rows stand (bottom row first, each padded to 4 bytes).
struct BmpLayout {
  int width = 0, height = 0, bits = 0;
  std::size_t offset = 0, stride = 0;
};
inline bool read_bmp_layout(const Bytes& f, BmpLayout& l) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
  l.width = static_cast<int>(le32(f, 18));
  l.height = static_cast<int>(le32(f, 22));
  l.bits = f[28];
  l.offset = le32(f, 10);
  const std::size_t row = l.bits == 8 ? static_cast<std::size_t>(l.width) : 3 * static_cast<std::size_t>(l.width);
  l.stride = (row + 3) / 4 * 4;
  if (l.bits == 8 && l.offset < 54 + 4 * 256) return false;  // the colour table
  return f.size() == l.offset + l.stride * static_cast<std::size_t>(l.height);
}

// Whether every pixel of the BMP has the colour of the same pixel of the
// PIC (top row first in the PIC, bottom row first in the BMP), the PIC's
// colours as the BMP writers expand them.
inline bool same_colours(const Bytes& f, const BmpLayout& l, const fixture::PicFile& pic) {
  const std::size_t w = static_cast<std::size_t>(l.width);
  if (pic.pixels.size() != w * static_cast<std::size_t>(l.height)) return false;
  fixture::Rgb8 palette[256];
  if (pic.mode == 8) {
    if (pic.palette.size() != 256) return false;
    for (int i = 0; i < 256; ++i) palette[i] = fixture::pic_colour_rgb(pic.palette[static_cast<std::size_t>(i)]);
  }
  const std::uint8_t* bytes = f.data();
  const std::uint16_t* cells = pic.pixels.data();
  for (int y = 0; y < l.height; ++y) {
    const std::uint8_t* row = bytes + l.offset + static_cast<std::size_t>(l.height - 1 - y) * l.stride;
    const std::uint16_t* pic_row = cells + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* bgr = l.bits == 8 ? bytes + 54 + 4 * std::size_t{row[x]} : row + 3 * x;
      fixture::Rgb8 want;
      if (pic.mode == 8) {
        if (pic_row[x] > 255) return false;
        want = palette[pic_row[x]];
      } else {
        want = fixture::pic_colour_rgb(pic_row[x]);
      }
      if (bgr[2] != want.red || bgr[1] != want.green || bgr[0] != want.blue) return false;
    }
  }
  return true;
}

inline std::string stem(const std::string& path) { return path.substr(0, path.size() - 4); }

inline void compare_formats(const MemorySink& bmp, const MemorySink& pic) {
  check(bmp.count() == pic.count(), "BMP and PIC runs differ in their pictures");
  for (std::size_t i = 0; i < bmp.count(); ++i) {
    const HandedPicture& b = bmp[i];
    const HandedPicture& p = pic[i];
    check(stem(b.path) == stem(p.path), "BMP and PIC runs differ in a picture's name");
    check(b.record == p.record && b.index == p.index && b.kind == p.kind, "BMP and PIC runs differ in a picture's place");
    check(b.pixel_kind == p.pixel_kind && b.width == p.width && b.height == p.height,
          "BMP and PIC runs differ in a picture's size or kind");
    check(b.over_indexed == p.over_indexed, "BMP and PIC runs differ in what came before a screen");
    if (!b.kept || !p.kept) continue;
    if (!b.over_indexed) check(b.pixels == p.pixels, "BMP and PIC runs differ in a picture's pixels");
    check(b.palette == p.palette, "BMP and PIC runs differ in a picture's palette");

    if (!b.encoded || !p.encoded || b.file.size() > (1u << 18)) continue;
    BmpLayout layout;
    check(read_bmp_layout(b.file, layout), "a BMP file that is not one");
    if (layout.width > 0xFFFF || layout.height > 0xFFFF) continue;  // a PIC header holds only the low 16 bits of each size
    fixture::PicFile file;
    const std::string why = fixture::read_pic(p.file, file);
    if (!why.empty()) fail(why.c_str());
    check(file.width == layout.width && file.height == layout.height, "BMP and PIC differ in size");
    check(same_colours(b.file, layout, file), "BMP and PIC differ in a pixel");
  }
}

}  // namespace fuzz
