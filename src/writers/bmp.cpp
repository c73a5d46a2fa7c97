#include "writers/bmp.h"

#include "writers/names.h"
#include "writers/out_file.h"

namespace {

constexpr std::int32_t file_header_bytes = 14;
constexpr std::int32_t info_header_bytes = 40;
constexpr std::int32_t colour_table_bytes = 256 * 4;

inline std::uint8_t blue_of(std::uint16_t w) { return static_cast<std::uint8_t>((w & 0x7C00) >> 7); }
inline std::uint8_t green_of(std::uint16_t w) { return static_cast<std::uint8_t>((w & 0x03E0) >> 2); }
inline std::uint8_t red_of(std::uint16_t w) { return static_cast<std::uint8_t>((w & 0x001F) << 3); }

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

void convert_to_bgr24(std::uint8_t* c, std::size_t pixels) {
  // From the last pixel back: pixel k's three bytes land at 3k, past the two
  // bytes of every pixel before it, so nothing is overwritten before it is read.
  for (std::size_t k = pixels; k-- > 0;) {
    const std::uint16_t w = static_cast<std::uint16_t>(c[2 * k] | (c[2 * k + 1] << 8));
    c[3 * k] = blue_of(w);
    c[3 * k + 1] = green_of(w);
    c[3 * k + 2] = red_of(w);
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
