/*
 * Turns the bytes of a BMP file into a BmpPicture with its rows from top to bottom. parse_bmp
 * checks the header fields, then that the pixel rows lie inside the file, and builds a table of
 * row pointers that hides the stored row order. Indexed files then fill palette and indices; the
 * others fill colours, with 32-bit pixels going through read_colours32 and a Channel for each
 * mask.
 */
#include "bmp/bmp_read.h"

#include <bit>

#include "bmp/bmp.h"
#include "common/bytes.h"
#include "common/psx_colour.h"

namespace {

std::int32_t read_s32(const std::vector<std::uint8_t>& f, std::size_t pos) {
  return static_cast<std::int32_t>(read_le32(f.data(), pos));
}

bool indexed_bits(unsigned bits) { return bits == 1 || bits == 4 || bits == 8; }

// One channel of a 32-bit pixel by its mask: a run of bits, spread over
// 0..255 whatever its width (a mask of 8 bits gives the byte as it is).
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t top = 0;  // the largest value the run holds

  // An empty mask gets shift 0, because countr_zero would give 32 and shifting a 32-bit value that
  // far is undefined.
  explicit Channel(std::uint32_t m) : mask(m), shift(m ? std::countr_zero(m) : 0), top(m >> shift) {}
  // A run moved down to bit 0 is one less than a power of two, so it shares no bit with the next
  // number: mask 0x7C00 gives top 31 and 31 & 32 = 0, while 0x5000 gives 5 and 5 & 6 = 4.
  bool run() const { return mask != 0 && (top & (top + 1)) == 0; }
  std::uint8_t of(std::uint32_t pixel) const {
    // Rounds down: in a 5-bit channel 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255. An empty
    // mask would divide by zero, so it yields 0.
    return mask ? static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top) : 0;
  }
};

// The rows of a 32-bit file: uncompressed, blue, green, red and an unused
// byte; as bit fields, each channel by its mask.
Outcome read_colours32(const std::vector<std::uint8_t>& f, std::uint32_t compression, std::uint32_t header_size,
                       const std::uint8_t* const* rows, std::size_t w, std::size_t h, BmpPicture& picture) {
  std::uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
  if (compression != bmp_uncompressed) {
    const bool with_alpha = compression == bmp_alpha_bit_fields || header_size >= bmp_alpha_mask_header_bytes;
    const std::size_t count = with_alpha ? 4 : 3;
    if (f.size() < bmp_masks_at + 4 * count) return Outcome::failure("the BMP file is cut short (in its colour masks)");
    for (std::size_t i = 0; i < count; ++i) masks[i] = read_le32(f.data(), bmp_masks_at + 4 * i);
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  if (!red.run() || !green.run() || !blue.run() || (alpha.mask && !alpha.run()))
    return Outcome::failure("a BMP whose colour masks are not runs of bits");
  bool any_alpha = false;
  // Settled before any pixel is converted, since one choice holds for the whole picture; the
  // search ends at the first alpha that is not 0.
  for (std::size_t y = 0; y < h && alpha.mask && !any_alpha; ++y)
    for (std::size_t x = 0; x < w && !any_alpha; ++x) any_alpha = alpha.of(read_le32(rows[y], 4 * x)) != 0;
  picture.alpha = any_alpha;
  for (std::size_t y = 0; y < h; ++y) {
    Color15* out = picture.colours.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t p = read_le32(rows[y], 4 * x);
      out[x] = any_alpha ? colour_from_rgba(red.of(p), green.of(p), blue.of(p), alpha.of(p))
                         : colour_from_rgb(red.of(p), green.of(p), blue.of(p));
    }
  }
  return {};
}

}  // namespace

Outcome parse_bmp(const std::vector<std::uint8_t>& f, BmpPicture& picture) {
  if (f.size() < bmp_header_size_at + 4 || f[0] != 'B' || f[1] != 'M') return Outcome::failure("not a BMP file");
  const std::uint32_t header_size = read_le32(f.data(), bmp_header_size_at);
  if (header_size == bmp_core_header_bytes) {
    return Outcome::failure("BMP files with the old 12-byte header are not supported");
  }
  // These 54 bytes cover the fixed fields read below. A larger header_size is not compared with
  // the file size here; the colour table check does that for indexed files.
  if (header_size < bmp_info_header_bytes || f.size() < bmp_file_header_bytes + bmp_info_header_bytes) {
    return Outcome::failure("not a BMP file (its header is cut short)");
  }
  const std::int32_t width = read_s32(f, bmp_width_at);
  const std::int32_t stored_height = read_s32(f, bmp_height_at);
  const unsigned bits = read_le16(f.data(), bmp_bits_at);
  const std::uint32_t compression = read_le32(f.data(), bmp_compression_at);
  const std::uint32_t colours_used = read_le32(f.data(), bmp_colours_used_at);
  const std::uint32_t pixel_offset = read_le32(f.data(), bmp_pixel_offset_at);

  if (!indexed_bits(bits) && bits != 24 && bits != 32) {
    return Outcome::failure(std::to_string(bits) +
                            "-bit BMP files are not supported (only 1, 4 and 8 bits with a colour table, 24 and 32 "
                            "bits of colour)");
  }
  const bool bit_fields = bits == 32 && (compression == bmp_bit_fields || compression == bmp_alpha_bit_fields);
  if (compression != bmp_uncompressed && !bit_fields) return Outcome::failure("compressed BMP files are not supported");
  if (width <= 0 || stored_height == 0) {
    return Outcome::failure("the picture has no pixels (" + std::to_string(width) + " x " +
                            std::to_string(stored_height) + ")");
  }
  // A negative height stores the rows top row first.
  const bool top_down = stored_height < 0;
  // Widened before negating, as the lowest 32-bit value has no positive counterpart in 32 bits.
  const std::int64_t height = top_down ? -static_cast<std::int64_t>(stored_height) : stored_height;
  if (indexed_bits(bits) && width % 2 != 0) {
    return Outcome::failure("indexed picture of odd width " + std::to_string(width) +
                            " (an 8-bit piece needs an even width)");
  }

  const std::uint64_t row_bits = static_cast<std::uint64_t>(width) * bits;
  // Rounds up to whole 4-byte groups: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // groups, so 16 bytes.
  const std::uint64_t stride = (row_bits + 8 * bmp_row_alignment - 1) / (8 * bmp_row_alignment) * bmp_row_alignment;
  // Worked out in 64 bits so that huge dimensions cannot wrap round to a small sum. The reads
  // through rows depend on this check, and it also keeps the buffers below in proportion to the
  // file.
  if (static_cast<std::uint64_t>(pixel_offset) + stride * static_cast<std::uint64_t>(height) > f.size()) {
    return Outcome::failure("the BMP file is cut short");
  }

  // Up to here a failure leaves the caller's picture as it was; a bad colour table or mask found
  // later leaves it partly filled.
  picture = BmpPicture{};
  picture.bits = indexed_bits(bits) ? 8 : 24;
  picture.file_bits = static_cast<int>(bits);
  picture.width = width;
  picture.height = static_cast<std::int32_t>(height);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(height);
  std::vector<const std::uint8_t*> rows(h);
  for (std::size_t y = 0; y < h; ++y) rows[y] = f.data() + pixel_offset + (top_down ? y : h - 1 - y) * stride;

  if (indexed_bits(bits)) {
    const std::uint32_t most = 1u << bits;
    const std::uint32_t count = colours_used == 0 ? most : colours_used;
    if (count > most)
      return Outcome::failure("colour table of " + std::to_string(count) + " entries (at most " +
                              std::to_string(most) + " for " + std::to_string(bits) + " bits a pixel)");
    const std::size_t table = bmp_file_header_bytes + header_size;
    if (table + bmp_colour_entry_bytes * std::size_t{count} > f.size()) {
      return Outcome::failure("the BMP file is cut short (in its colour table)");
    }
    picture.palette.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* q = f.data() + table + bmp_colour_entry_bytes * i;
      picture.palette[i] = colour_from_rgb(q[2], q[1], q[0]);
    }
    // Indexes of fewer than 8 bits are packed from the high bits down.
    const unsigned mask = most - 1;
    picture.indices.resize(w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t bit = x * bits;
        // With 4 bits, pixel 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, its low half.
        // With 8 bits the shift is 0 and the byte passes whole.
        picture.indices[y * w + x] = static_cast<std::uint8_t>((rows[y][bit / 8] >> (8 - bits - bit % 8)) & mask);
      }
    return {};
  }

  picture.colours.resize(w * h);
  if (bits == 32) return read_colours32(f, compression, header_size, rows.data(), w, h, picture);
  for (std::size_t y = 0; y < h; ++y) {
    Color15* out = picture.colours.data() + y * w;
    // The file holds blue first and colour_from_rgb takes red first, so the three bytes are passed
    // in reverse.
    for (std::size_t x = 0; x < w; ++x) out[x] = colour_from_rgb(rows[y][3 * x + 2], rows[y][3 * x + 1], rows[y][3 * x]);
  }
  return {};
}
