#include "bmp/bmp_read.h"

#include "bmp/bmp.h"
#include "common/bytes.h"
#include "common/psx_colour.h"

namespace {

std::int32_t read_s32(const std::vector<std::uint8_t>& f, std::size_t pos) {
  return static_cast<std::int32_t>(read_le32(f.data(), pos));
}

}  // namespace

Outcome parse_bmp(const std::vector<std::uint8_t>& f, BmpPicture& picture) {
  if (f.size() < bmp_header_size_at + 4 || f[0] != 'B' || f[1] != 'M') return Outcome::failure("not a BMP file");
  const std::uint32_t header_size = read_le32(f.data(), bmp_header_size_at);
  if (header_size == bmp_core_header_bytes) {
    return Outcome::failure("BMP files with the old 12-byte header are not supported");
  }
  if (header_size < bmp_info_header_bytes || f.size() < bmp_file_header_bytes + bmp_info_header_bytes) {
    return Outcome::failure("not a BMP file (its header is cut short)");
  }
  const std::int32_t width = read_s32(f, bmp_width_at);
  const std::int32_t stored_height = read_s32(f, bmp_height_at);
  const unsigned bits = read_le16(f.data(), bmp_bits_at);
  const std::uint32_t compression = read_le32(f.data(), bmp_compression_at);
  const std::uint32_t colours_used = read_le32(f.data(), bmp_colours_used_at);
  const std::uint32_t pixel_offset = read_le32(f.data(), bmp_pixel_offset_at);

  if (bits != 24 && bits != 8) {
    return Outcome::failure(std::to_string(bits) + "-bit BMP files are not supported (only 24-bit and 8-bit)");
  }
  if (compression != 0) return Outcome::failure("compressed BMP files are not supported");
  if (width <= 0 || stored_height == 0) {
    return Outcome::failure("the picture has no pixels (" + std::to_string(width) + " x " +
                            std::to_string(stored_height) + ")");
  }
  // A negative height stores the rows top row first.
  const bool top_down = stored_height < 0;
  const std::int64_t height = top_down ? -static_cast<std::int64_t>(stored_height) : stored_height;
  if (bits == 8 && width % 2 != 0) {
    return Outcome::failure("8-bit picture of odd width " + std::to_string(width) +
                            " (8-bit pictures need an even width)");
  }

  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * (bits / 8);
  const std::uint64_t stride = (row_bytes + bmp_row_alignment - 1) / bmp_row_alignment * bmp_row_alignment;
  if (static_cast<std::uint64_t>(pixel_offset) + stride * static_cast<std::uint64_t>(height) > f.size()) {
    return Outcome::failure("the BMP file is cut short");
  }

  picture = BmpPicture{};
  picture.bits = static_cast<int>(bits);
  picture.width = width;
  picture.height = static_cast<std::int32_t>(height);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);

  if (bits == 8) {
    const std::uint32_t count = colours_used == 0 ? 256 : colours_used;
    if (count > 256) return Outcome::failure("colour table of " + std::to_string(count) + " entries (at most 256)");
    const std::size_t table = bmp_file_header_bytes + header_size;
    if (table + bmp_colour_entry_bytes * std::size_t{count} > f.size()) {
      return Outcome::failure("the BMP file is cut short (in its colour table)");
    }
    picture.palette.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* q = f.data() + table + bmp_colour_entry_bytes * i;
      picture.palette[i] = colour_from_rgb(q[2], q[1], q[0]);
    }
    picture.indices.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
      const std::size_t stored_row = top_down ? y : h - 1 - y;
      const std::uint8_t* row = f.data() + pixel_offset + stored_row * stride;
      std::copy(row, row + w, picture.indices.begin() + static_cast<std::ptrdiff_t>(y * w));
    }
    return {};
  }

  picture.colours.resize(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t stored_row = top_down ? y : h - 1 - y;
    const std::uint8_t* row = f.data() + pixel_offset + stored_row * stride;
    Color15* out = picture.colours.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) out[x] = colour_from_rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
  return {};
}
