// The picture encoders on arbitrary pictures within the canvas limits,
// each file encoded into memory, read back and compared with the picture
// it was encoded from.
//
// Input: byte 0 chooses the encoder (bits 0-1; 0: 24-bit BMP, 1: 8-bit BMP,
// 2: PIC of direct colour, 3: PIC with palette); bytes 1-2 and 3-4 the width
// and the height (little-endian, and only their low 6 bits unless bit 2 of
// byte 0 is set); byte 5 the index, read as a signed byte; then the 512
// bytes of the palette, then the pixels, repeated as needed. The height is
// cut so that the picture has at most 1,024 pixels; with bit 3 of byte 0
// set, for one such input in 64 (by the input's hash), so that it fits the
// canvas as the encoder needs it. A picture costs time in proportion to its
// pixels, and the fuzzer keeps large ones in its corpus for the features
// they add: the hash keeps them to a small share of the runs.
//
// The pixels, the palette and the PIC encoder's cells stand in buffers of
// exactly their size, so that AddressSanitizer catches any access past them.
//
// Checked: the file holds the headers, the colour table and the pixel rows
// that the format prescribes; encoding leaves the picture as it was; the
// PIC encoder's cells end as the picture's cells with every change mark
// clear; what the PIC format leaves on the canvas for an 8-bit picture
// under a screen is its cells, the marks clear.
#include <algorithm>
#include <cstring>
#include <vector>

#include "files/out_file.h"
#include "fuzz_support.h"
#include "support/pic_reader.h"
#include "writers/bmp.h"
#include "writers/pic.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32(const Bytes& b, std::size_t p) {
  return static_cast<std::uint32_t>(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16)) | (static_cast<std::uint32_t>(b[p + 3]) << 24);
}
std::uint16_t le16(const Bytes& b, std::size_t p) { return static_cast<std::uint16_t>(b[p] | (b[p + 1] << 8)); }

struct Bgr {
  std::uint8_t b, g, r;
};
Bgr expand(std::uint16_t w) {
  return {static_cast<std::uint8_t>((w & 0x7C00) >> 7), static_cast<std::uint8_t>((w & 0x03E0) >> 2),
          static_cast<std::uint8_t>((w & 0x001F) << 3)};
}
std::uint16_t pic_color(std::uint16_t w) {
  return static_cast<std::uint16_t>(((w & 0x001F) << 6) | ((w & 0x03E0) << 6) | ((w & 0x7C00) >> 9));
}

void check_bmp_headers(const Bytes& f, std::uint32_t pixel_offset, std::uint32_t row_bytes, std::int32_t w,
                       std::int32_t h, int bits) {
  fuzz::check(f.size() == pixel_offset + std::size_t{row_bytes} * static_cast<std::size_t>(h), "BMP file size");
  fuzz::check(f[0] == 'B' && f[1] == 'M', "BMP signature");
  fuzz::check(le32(f, 2) == f.size(), "BMP size field");
  fuzz::check(le32(f, 6) == 0 && le32(f, 10) == pixel_offset && le32(f, 14) == 40, "BMP offsets");
  fuzz::check(le32(f, 18) == static_cast<std::uint32_t>(w) && le32(f, 22) == static_cast<std::uint32_t>(h), "BMP size");
  fuzz::check(le16(f, 26) == 1 && le16(f, 28) == bits, "BMP planes and bits");
  for (std::size_t p = 30; p < 46; p += 4) fuzz::check(le32(f, p) == 0, "BMP zero fields");
  fuzz::check(le32(f, 46) == (bits == 8 ? 256u : 0u) && le32(f, 50) == 0, "BMP colours used");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const int writer = data[0] & 3;
  // Most runs take small pictures, which are fast; bit 2 of byte 0 lets the
  // sizes use their high bytes too.
  const bool large = (data[0] & 4) != 0;
  std::int32_t w = large ? data[1] | (data[2] << 8) : data[1] & 63;
  std::int32_t h = large ? data[3] | (data[4] << 8) : data[3] & 63;
  const int index = static_cast<std::int8_t>(data[5]);
  const std::size_t bytes_per_pixel = writer == 1 ? 1 : 2;
  const std::int64_t canvas_pixels = static_cast<std::int64_t>(canvas_bytes / bytes_per_pixel);
  const bool to_canvas_limit = (data[0] & 8) != 0 && fuzz::input_hash(data, size) % 64 == 0;
  const std::int64_t max_pixels = to_canvas_limit ? canvas_pixels : 1024;
  if (w > max_pixels) w = static_cast<std::int32_t>(max_pixels);
  if (std::int64_t{w} * h > max_pixels) h = static_cast<std::int32_t>(max_pixels / w);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const bool eight_bit = writer == 1 || writer == 3;
  const std::size_t in_bytes = eight_bit ? n : 2 * n;

  const std::uint8_t* rest = data + 6;
  std::size_t rest_size = size - 6;
  std::vector<Color15> palette(palette_entries);
  const std::size_t palette_bytes = rest_size < 512 ? rest_size : 512;
  std::memcpy(palette.data(), rest, palette_bytes);
  rest += palette_bytes;
  rest_size -= palette_bytes;
  // (Never empty: the decoder always hands over a real buffer, even for a
  // picture of no pixels.)
  std::vector<std::uint8_t> pixels(std::max<std::size_t>(in_bytes, 1));
  if (rest_size > 0)
    for (std::size_t i = 0; i < in_bytes; i += rest_size)
      std::memcpy(pixels.data() + i, rest, in_bytes - i < rest_size ? in_bytes - i : rest_size);
  const Bytes picture(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(in_bytes));

  Picture p;
  p.name = "FUZZ";
  p.index = index;
  p.width = w;
  p.height = h;
  p.pixel_kind = eight_bit ? PixelKind::indexed8 : PixelKind::color15;
  p.pixels = pixels.data();
  p.palette = palette.data();
  p.colours = palette_entries;

  Bytes f;
  OutFile out;
  out_open_memory(out, f);
  std::vector<std::uint8_t> cells;
  if (writer < 2) {
    static const BmpFormat bmp;
    fuzz::check(bmp.encode(p, out, nullptr), "a picture within the limits could not be encoded");
  } else {
    cells.resize(std::max<std::size_t>(2 * n, 1));
    fuzz::check(encode_pic(p, out, cells.data(), 2 * n), "a picture within the limits could not be encoded");
  }
  fuzz::check(out_close(out), "the file could not be closed");
  // Encoding reads the picture and leaves it as it was.
  fuzz::check(in_bytes == 0 || std::memcmp(pixels.data(), picture.data(), in_bytes) == 0, "the encoder changed the picture");
  // Under a composite screen, a PIC picture of 8 bits leaves its cells on
  // the canvas, 2 bytes where each index lay.
  std::vector<std::uint8_t> canvas;
  if (writer == 3) {
    canvas.resize(2 * n);
    std::copy(picture.begin(), picture.end(), canvas.begin());
    PicFormat().leave_on_canvas(p, canvas.data());
  }

  if (writer == 0) {
    const std::uint32_t row = static_cast<std::uint32_t>(3 * w), pad = (4 - row % 4) % 4;
    check_bmp_headers(f, 54, row + pad, w, h, 24);
    for (std::size_t k = 0; k < n; ++k) {
      const Bgr c = expand(static_cast<std::uint16_t>(picture[2 * k] | (picture[2 * k + 1] << 8)));
      const std::size_t y = k / static_cast<std::size_t>(w), x = k % static_cast<std::size_t>(w);
      const std::size_t at = 54 + (static_cast<std::size_t>(h) - 1 - y) * (row + pad) + 3 * x;
      fuzz::check(f[at] == c.b && f[at + 1] == c.g && f[at + 2] == c.r, "24-bit pixel");
    }
    for (std::int32_t y = 0; y < h; ++y)
      for (std::uint32_t p = 0; p < pad; ++p) fuzz::check(f[54 + y * (row + pad) + row + p] == 0, "24-bit padding");
  } else if (writer == 1) {
    const std::uint32_t pad = (4 - static_cast<std::uint32_t>(w) % 4) % 4;
    check_bmp_headers(f, 1078, static_cast<std::uint32_t>(w) + pad, w, h, 8);
    for (int i = 0; i < 256; ++i) {
      const Bgr c = expand(palette[static_cast<std::size_t>(i)]);
      fuzz::check(f[54 + 4 * i] == c.b && f[55 + 4 * i] == c.g && f[56 + 4 * i] == c.r && f[57 + 4 * i] == 0,
                  "8-bit colour table");
    }
    for (std::int32_t y = 0; y < h; ++y) {
      const std::size_t at = 1078 + static_cast<std::size_t>(h - 1 - y) * (static_cast<std::size_t>(w) + pad);
      fuzz::check(w == 0 || std::memcmp(&f[at], &picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)],
                                        static_cast<std::size_t>(w)) == 0,
                  "8-bit row");
      for (std::uint32_t p = 0; p < pad; ++p) fuzz::check(f[at + static_cast<std::size_t>(w) + p] == 0, "8-bit padding");
    }
  } else {
    std::vector<std::uint16_t> want(n);
    for (std::size_t k = 0; k < n; ++k)
      want[k] = eight_bit ? static_cast<std::uint16_t>(picture[k] << 1)
                          : pic_color(static_cast<std::uint16_t>(picture[2 * k] | (picture[2 * k + 1] << 8)));
    for (std::size_t k = 0; k < n; ++k)
      fuzz::check(static_cast<std::uint16_t>((cells[2 * k] << 8) | cells[2 * k + 1]) == want[k],
                  "the encoder's cells at its end");
    if (eight_bit)
      for (std::size_t k = 0; k < n; ++k)
        fuzz::check(static_cast<std::uint16_t>((canvas[2 * k] << 8) | canvas[2 * k + 1]) == want[k],
                    "PIC cells left on the canvas");
    fixture::PicFile pic;
    const std::string why = fixture::read_pic(f, pic);
    if (!why.empty()) fuzz::fail(why.c_str());
    fuzz::check(pic.mode == (eight_bit ? 8 : 15), "PIC mode");
    fuzz::check(pic.width == (w & 0xFFFF) && pic.height == (h & 0xFFFF), "PIC size");
    for (std::size_t k = 0; k < n; ++k)
      fuzz::check(pic.pixels[k] == (eight_bit ? picture[k] : want[k]), "PIC pixel");
    if (eight_bit)
      for (int i = 0; i < 256; ++i) fuzz::check(pic.palette[i] == pic_color(palette[static_cast<std::size_t>(i)]), "PIC palette");
  }
  return 0;
}
