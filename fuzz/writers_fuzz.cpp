// The picture writers on arbitrary pictures within the canvas limits, each
// file read back and compared with the picture it was written from.
//
// Input: byte 0 chooses the writer (bits 0-1; 0: 24-bit BMP, 1: 8-bit BMP,
// 2: PIC of direct colour, 3: PIC with palette); bytes 1-2 and 3-4 the width
// and the height (little-endian, and only their low 6 bits unless bit 2 of
// byte 0 is set; the height is cut so that the picture has at most 8,192
// pixels, or with bit 3 set so that it fits the canvas as that writer needs it); byte 5 the index, read as a signed byte;
// then the 512 bytes of the palette, then the pixels, repeated as needed.
//
// Checked: the file holds the headers, the colour table and the pixel rows
// that the format prescribes; the canvas is left as the writer promises
// (unchanged for the 8-bit BMP, 3-byte pixels for the 24-bit BMP with the
// bytes beyond untouched, PIC cells with their change marks clear).
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "writers/bmp.h"
#include "files/names.h"
#include "writers/pic.h"
#include "support/pic_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_all(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  fuzz::check(f != nullptr, "the written file cannot be opened");
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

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
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  const int writer = data[0] & 3;
  // Most runs take small pictures, which are fast; bit 2 of byte 0 lets the
  // sizes use their high bytes too, up to the whole canvas.
  const bool large = (data[0] & 4) != 0;
  std::int32_t w = large ? data[1] | (data[2] << 8) : data[1] & 63;
  std::int32_t h = large ? data[3] | (data[4] << 8) : data[3] & 63;
  const int index = static_cast<std::int8_t>(data[5]);
  const std::size_t bytes_per_pixel = writer == 0 ? 3 : writer == 1 ? 1 : 2;
  // A picture costs time in proportion to its pixels: up to 8,192 of them
  // unless bit 3 of byte 0 asks for pictures up to the canvas limit itself.
  const std::int64_t canvas_pixels = static_cast<std::int64_t>(canvas_bytes / bytes_per_pixel);
  const std::int64_t max_pixels = data[0] & 8 ? canvas_pixels : std::min<std::int64_t>(canvas_pixels, 8192);
  if (w > max_pixels) w = static_cast<std::int32_t>(max_pixels);
  if (std::int64_t{w} * h > max_pixels) h = static_cast<std::int32_t>(max_pixels / w);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const bool eight_bit = writer == 1 || writer == 3;
  const std::size_t in_bytes = eight_bit ? n : 2 * n;  // what the picture takes on the canvas

  const std::uint8_t* rest = data + 6;
  std::size_t rest_size = size - 6;
  // One workspace for the process; the part of the canvas that the last run
  // used is cleared, so every run finds the canvas all zero.
  static Workspace ws;
  static std::size_t used = canvas_bytes;
  if (!ws.canvas) fuzz::check(allocate_buffers(ws), "allocation");
  std::memset(ws.canvas, 0, used);
  used = eight_bit ? (writer == 3 ? 2 * n : n) : (writer == 0 ? 3 * n : 2 * n);
  ws.pictures_written = 0;
  ws.output_prefix = scratch.prefix();
  ws.image_width = w;
  ws.image_height = h;
  const std::size_t palette_bytes = rest_size < 512 ? rest_size : 512;
  std::memcpy(ws.palette, rest, palette_bytes);
  rest += palette_bytes;
  rest_size -= palette_bytes;
  if (rest_size > 0)
    for (std::size_t i = 0; i < in_bytes; i += rest_size)
      std::memcpy(ws.canvas + i, rest, in_bytes - i < rest_size ? in_bytes - i : rest_size);
  const Bytes picture(ws.canvas, ws.canvas + in_bytes);

  fuzz::ClaimsReporter rec;
  rec.prefix = scratch.prefix();
  ws.reporter = &rec;
  const std::string path = output_path(ws, "FUZZ", index, writer < 2 ? ".BMP" : ".PIC");
  Status s;
  switch (writer) {
    case 0: s = write_bmp24(ws, "FUZZ", index); break;
    case 1: s = write_bmp8(ws, "FUZZ", index, 256); break;
    case 2: s = write_pic(ws, "FUZZ", index, 15); break;
    default: s = write_pic(ws, "FUZZ", index, 8); break;
  }
  fuzz::check(s == Status::ok, "a picture within the limits could not be written");
  fuzz::check_claims(rec, s, ws);
  fuzz::check(rec.written_names.size() == 1, "one picture, one file");
  ws.reporter = &Workspace::silent_reporter;
  const Bytes f = read_all(path);

  if (writer == 0) {
    const std::uint32_t row = static_cast<std::uint32_t>(3 * w), pad = (4 - row % 4) % 4;
    check_bmp_headers(f, 54, row + pad, w, h, 24);
    for (std::size_t k = 0; k < n; ++k) {
      const Bgr c = expand(static_cast<std::uint16_t>(picture[2 * k] | (picture[2 * k + 1] << 8)));
      const std::size_t y = k / static_cast<std::size_t>(w), x = k % static_cast<std::size_t>(w);
      const std::size_t at = 54 + (static_cast<std::size_t>(h) - 1 - y) * (row + pad) + 3 * x;
      fuzz::check(f[at] == c.b && f[at + 1] == c.g && f[at + 2] == c.r, "24-bit pixel");
      fuzz::check(ws.canvas[3 * k] == c.b && ws.canvas[3 * k + 1] == c.g && ws.canvas[3 * k + 2] == c.r,
                  "24-bit canvas after conversion");
    }
    static const std::vector<std::uint8_t> zeros(canvas_bytes);
    fuzz::check(std::memcmp(ws.canvas + 3 * n, zeros.data(), canvas_bytes - 3 * n) == 0, "canvas touched past 3N");
    for (std::int32_t y = 0; y < h; ++y)
      for (std::uint32_t p = 0; p < pad; ++p) fuzz::check(f[54 + y * (row + pad) + row + p] == 0, "24-bit padding");
  } else if (writer == 1) {
    const std::uint32_t pad = (4 - static_cast<std::uint32_t>(w) % 4) % 4;
    check_bmp_headers(f, 1078, static_cast<std::uint32_t>(w) + pad, w, h, 8);
    for (int i = 0; i < 256; ++i) {
      const Bgr c = expand(ws.palette[i]);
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
    fuzz::check(n == 0 || std::memcmp(ws.canvas, picture.data(), n) == 0, "8-bit canvas changed");
  } else {
    std::vector<std::uint16_t> want(n);
    for (std::size_t k = 0; k < n; ++k)
      want[k] = eight_bit ? static_cast<std::uint16_t>(picture[k] << 1)
                          : pic_color(static_cast<std::uint16_t>(picture[2 * k] | (picture[2 * k + 1] << 8)));
    for (std::size_t k = 0; k < n; ++k)
      fuzz::check(static_cast<std::uint16_t>((ws.canvas[2 * k] << 8) | ws.canvas[2 * k + 1]) == want[k],
                  "PIC cells left on the canvas");
    fixture::PicFile pic;
    const std::string why = fixture::read_pic(f, pic);
    if (!why.empty()) fuzz::fail(why.c_str());
    fuzz::check(pic.mode == (eight_bit ? 8 : 15), "PIC mode");
    fuzz::check(pic.width == (w & 0xFFFF) && pic.height == (h & 0xFFFF), "PIC size");
    for (std::size_t k = 0; k < n; ++k)
      fuzz::check(pic.pixels[k] == (eight_bit ? picture[k] : want[k]), "PIC pixel");
    if (eight_bit)
      for (int i = 0; i < 256; ++i) fuzz::check(pic.palette[i] == pic_color(ws.palette[i]), "PIC palette");
  }
  scratch.clear_out();
  return 0;
}
