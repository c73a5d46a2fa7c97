#include "bmp/bmp_write.h"

#include <bit>
#include <cstring>

#include "bmp/bmp.h"
#include "common/psx_colour.h"

namespace {

constexpr auto file_header_bytes = static_cast<std::int32_t>(bmp_file_header_bytes);
constexpr auto info_header_bytes = static_cast<std::int32_t>(bmp_info_header_bytes);
constexpr auto colour_table_bytes = static_cast<std::int32_t>(palette_entries * bmp_colour_entry_bytes);
constexpr auto row_alignment = static_cast<std::int32_t>(bmp_row_alignment);

// A component as the byte v x 8.
constexpr std::uint8_t blue_of(Color15 w) { return expand5(blue5(w), false); }
constexpr std::uint8_t green_of(Color15 w) { return expand5(green5(w), false); }
constexpr std::uint8_t red_of(Color15 w) { return expand5(red5(w), false); }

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

const std::uint8_t zero_padding[bmp_row_alignment] = {};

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

void convert_to_bgr24(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  // Two table look-ups a pixel; four pixels' twelve bytes stored as one
  // 8-byte and one 4-byte word (on a little-endian machine; elsewhere byte
  // by byte).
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

void encode_bmp8(const Picture& picture, OutFile& out) {
  const std::int32_t width = picture.width, height = picture.height;
  const std::int32_t padding = (row_alignment - width % row_alignment) % row_alignment;
  const std::int32_t pixel_offset = file_header_bytes + info_header_bytes + colour_table_bytes;
  put_headers(out, pixel_offset, width + padding, width, height, 8, palette_entries);
  for (int i = 0; i < palette_entries; ++i) {
    const Color15 w = picture.palette[i];
    const std::uint8_t entry[bmp_colour_entry_bytes] = {blue_of(w), green_of(w), red_of(w), 0};
    out_write(out, entry, bmp_colour_entry_bytes);
  }
  for (std::int32_t row = height - 1; row >= 0; --row) {
    out_write(out, picture.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
              static_cast<std::size_t>(width));
    out_write(out, zero_padding, static_cast<std::size_t>(padding));
  }
}

void encode_bmp24(const Picture& picture, OutFile& out) {
  const std::int32_t width = picture.width, height = picture.height;
  const std::int32_t row_bytes = 3 * width;
  const std::int32_t padding = (row_alignment - row_bytes % row_alignment) % row_alignment;
  put_headers(out, file_header_bytes + info_header_bytes, row_bytes + padding, width, height, 24, 0);
  // Each row is converted into a buffer of its own, padding included, and
  // written from there (widths above 4,096 pixels a few pixels at a time).
  constexpr std::size_t chunk = 4096;
  std::uint8_t row_out[3 * chunk + bmp_row_alignment];
  const auto w = static_cast<std::size_t>(width);
  for (std::int32_t row = height - 1; row >= 0; --row) {
    const std::uint8_t* from = picture.pixels + static_cast<std::size_t>(row) * w * 2;
    for (std::size_t x = 0; x < w; x += chunk) {
      const std::size_t n = w - x < chunk ? w - x : chunk;
      convert_to_bgr24(row_out, from + 2 * x, n);
      std::size_t bytes = 3 * n;
      if (x + n == w) {
        std::memset(row_out + bytes, 0, static_cast<std::size_t>(padding));
        bytes += static_cast<std::size_t>(padding);
      }
      out_write(out, row_out, bytes);
    }
  }
}

Failure BmpFormat::create_failure(const Picture& picture) const {
  return picture.pixel_kind == PixelKind::indexed8 ? Failure::create_bmp8 : Failure::create_file;
}

bool BmpFormat::encode(const Picture& picture, OutFile& out, std::uint8_t*) const {
  if (picture.pixel_kind == PixelKind::indexed8) encode_bmp8(picture, out);
  else encode_bmp24(picture, out);
  return true;
}
