#include "writers/bmp.h"

#include <bit>
#include <cstring>

#include "writers/names.h"
#include "writers/out_file.h"

namespace {

constexpr std::int32_t file_header_bytes = 14;
constexpr std::int32_t info_header_bytes = 40;
constexpr std::int32_t colour_table_bytes = 256 * 4;

constexpr std::uint8_t blue_of(std::uint16_t w) { return static_cast<std::uint8_t>((w & 0x7C00) >> 7); }
constexpr std::uint8_t green_of(std::uint16_t w) { return static_cast<std::uint8_t>((w & 0x03E0) >> 2); }
constexpr std::uint8_t red_of(std::uint16_t w) { return static_cast<std::uint8_t>((w & 0x001F) << 3); }

void put_headers(OutFile& out, std::int32_t pixel_offset, std::int32_t row_bytes, std::int32_t width,
                 std::int32_t height, std::uint16_t bits, std::int32_t colours_used) {
  out_put_byte(out, 'B');
  out_put_byte(out, 'M');
  put_le32(out, pixel_offset + row_bytes * height);  // file size
  put_le32(out, 0);
  put_le32(out, pixel_offset);
  put_le32(out, info_header_bytes);
  put_le32(out, width);
  put_le32(out, height);
  put_le16(out, 1);  // planes
  put_le16(out, bits);
  put_le32(out, 0);  // compression
  put_le32(out, 0);  // size of the pixel data
  put_le32(out, 0);  // horizontal resolution
  put_le32(out, 0);  // vertical resolution
  put_le32(out, colours_used);
  put_le32(out, 0);  // important colours
}

const std::uint8_t zero_padding[4] = {0, 0, 0, 0};

}  // namespace

namespace {

// The three bytes of a pixel, blue in bits 0-7, green 8-15, red 16-23, as
// the sum of one part from each byte of its Color15: the low byte holds red
// and the low bits of green, the high byte blue and the high bits of green.
constexpr std::uint32_t bgr_of(std::uint16_t w) {
  return blue_of(w) | (std::uint32_t{green_of(w)} << 8) | (std::uint32_t{red_of(w)} << 16);
}
struct ByteParts {
  std::uint32_t low[256], high[256];
};
constexpr ByteParts make_byte_parts() {
  ByteParts p{};
  for (unsigned b = 0; b < 256; ++b) {
    p.low[b] = bgr_of(static_cast<std::uint16_t>(b));
    p.high[b] = bgr_of(static_cast<std::uint16_t>(b << 8));
  }
  return p;
}
constexpr ByteParts byte_parts = make_byte_parts();

inline std::uint64_t bgr_at(const std::uint8_t* in, std::size_t i) {
  return byte_parts.low[in[2 * i]] | byte_parts.high[in[2 * i + 1]];
}

}  // namespace

void convert_to_bgr24(std::uint8_t* c, std::size_t pixels) {
  // From the last pixels back, a block at a time: block [k, k + n) writes
  // bytes 3k to 3(k + n), past the two bytes of every pixel before k, so no
  // pixel is overwritten before it is read. The block's own pixels are read
  // into a small buffer first and converted from there front to back, four
  // at a time: two table look-ups a pixel, and its twelve bytes stored as
  // one 8-byte and one 4-byte word (on a little-endian machine; elsewhere
  // byte by byte).
  constexpr std::size_t block = 2048;
  std::uint8_t in[2 * block];
  for (std::size_t k = pixels; k > 0;) {
    const std::size_t n = k < block ? k : block;
    k -= n;
    std::memcpy(in, c + 2 * k, 2 * n);
    std::uint8_t* out = c + 3 * k;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 4 <= n; i += 4, out += 12) {
        const std::uint64_t v0 = bgr_at(in, i), v1 = bgr_at(in, i + 1), v2 = bgr_at(in, i + 2), v3 = bgr_at(in, i + 3);
        const std::uint64_t first = v0 | (v1 << 24) | (v2 << 48);
        const auto second = static_cast<std::uint32_t>((v2 >> 16) | (v3 << 8));
        std::memcpy(out, &first, 8);
        std::memcpy(out + 8, &second, 4);
      }
    }
    for (; i < n; ++i, out += 3) {
      const std::uint64_t v = bgr_at(in, i);
      out[0] = static_cast<std::uint8_t>(v);
      out[1] = static_cast<std::uint8_t>(v >> 8);
      out[2] = static_cast<std::uint8_t>(v >> 16);
    }
  }
}

Status write_bmp8(Workspace& ws, std::string_view name, int index, int colours) {
  (void)colours;  // the colour table always has 256 entries
  OutFile out;
  if (out_create(ws, out, output_path(ws, name, index, ".BMP"), Failure::create_bmp8) != Status::ok)
    return Status::failed;
  const std::int32_t width = ws.image_width, height = ws.image_height;
  const std::int32_t padding = (4 - width % 4) % 4;
  const std::int32_t pixel_offset = file_header_bytes + info_header_bytes + colour_table_bytes;
  put_headers(out, pixel_offset, width + padding, width, height, 8, 256);
  for (int i = 0; i < 256; ++i) {
    const std::uint16_t w = ws.palette[i];
    const std::uint8_t entry[4] = {blue_of(w), green_of(w), red_of(w), 0};
    out_write(out, entry, 4);
  }
  for (std::int32_t row = height - 1; row >= 0; --row) {
    out_write(out, ws.canvas + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
              static_cast<std::size_t>(width));
    out_write(out, zero_padding, static_cast<std::size_t>(padding));
  }
  return out_close(ws, out);
}

Status write_bmp24(Workspace& ws, std::string_view name, int index) {
  const std::int32_t width = ws.image_width, height = ws.image_height;
  convert_to_bgr24(ws.canvas, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  OutFile out;
  if (out_create(ws, out, output_path(ws, name, index, ".BMP"), Failure::create_file) != Status::ok)
    return Status::failed;
  const std::int32_t row_bytes = 3 * width;
  const std::int32_t padding = (4 - row_bytes % 4) % 4;
  put_headers(out, file_header_bytes + info_header_bytes, row_bytes + padding, width, height, 24, 0);
  for (std::int32_t row = height - 1; row >= 0; --row) {
    out_write(out, ws.canvas + static_cast<std::size_t>(row) * static_cast<std::size_t>(row_bytes),
              static_cast<std::size_t>(row_bytes));
    out_write(out, zero_padding, static_cast<std::size_t>(padding));
  }
  return out_close(ws, out);
}
