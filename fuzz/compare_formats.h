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

// A BMP as this tool writes it, read by the format's rules: size and the
// colour of every pixel, top row first.
inline bool read_bmp(const Bytes& f, int& w, int& h, std::vector<fixture::Rgb8>& px) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
  w = static_cast<int>(le32(f, 18));
  h = static_cast<int>(le32(f, 22));
  const int bits = f[28];
  const std::size_t offset = le32(f, 10);
  const std::size_t row = bits == 8 ? static_cast<std::size_t>(w) : 3 * static_cast<std::size_t>(w);
  const std::size_t stride = (row + 3) / 4 * 4;
  if (f.size() != offset + stride * static_cast<std::size_t>(h)) return false;
  px.clear();
  px.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const std::size_t at = offset + static_cast<std::size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      if (bits == 8) {
        const std::size_t c = 54 + 4 * std::size_t{f[at + static_cast<std::size_t>(x)]};
        px.push_back({f[c + 2], f[c + 1], f[c]});
      } else {
        const std::size_t p = at + 3 * static_cast<std::size_t>(x);
        px.push_back({f[p + 2], f[p + 1], f[p]});
      }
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
    int w = 0, h = 0;
    std::vector<fixture::Rgb8> want;
    check(read_bmp(b.file, w, h, want), "a BMP file that is not one");
    if (w > 0xFFFF || h > 0xFFFF) continue;  // a PIC header holds only the low 16 bits of each size
    fixture::PicFile file;
    const std::string why = fixture::read_pic(p.file, file);
    if (!why.empty()) fail(why.c_str());
    check(file.width == w && file.height == h, "BMP and PIC differ in size");
    for (std::size_t k = 0; k < want.size(); ++k)
      check(fixture::pic_colour_rgb(fixture::pic_pixel_colour(file, k)) == want[k], "BMP and PIC differ in a pixel");
  }
}

}  // namespace fuzz
