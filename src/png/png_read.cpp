/*
 * Turns the bytes of a PNG file into either palette indexes with their colours or one colour word
 * a pixel. parse_png reads the header first and checks the pixel count, so that no pixel buffer is
 * allocated for a picture over the limit. It then asks for transparency and palette before the
 * pixels are decoded, and sends indexed pictures through decode_indexes, others through an RGBA
 * buffer. One libspng context carries the state through all these steps.
 */
#include "png/png_read.h"

#include <spng.h>

#include "common/psx_colour.h"

namespace {

// Owns the decoder's context, so every early return frees it. Copying is barred because two owners
// would free it twice.
struct Context {
  spng_ctx* ctx = spng_ctx_new(0);
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { spng_ctx_free(ctx); }
};

// The indexes of an indexed PNG, one byte each. libspng gives them as the
// file stores them: rows of `bit_depth` bits an index, packed from the
// high bits of each byte down, each row starting on a byte.
Outcome decode_indexes(spng_ctx* ctx, const spng_ihdr& ihdr, std::vector<std::uint8_t>& indexes) {
  const std::size_t width = ihdr.width, height = ihdr.height, depth = ihdr.bit_depth;
  // Rounded up to whole bytes: 5 indexes of 4 bits are 20 bits, so 3 bytes.
  const std::size_t row_bytes = (width * depth + 7) / 8;
  std::size_t size = 0;
  // The unpacking below steps through the buffer by row_bytes, so libspng's size must agree with
  // it exactly.
  if (spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) != 0 || size != row_bytes * height)
    return Outcome::failure("a damaged PNG file");
  std::vector<std::uint8_t> rows(size);
  if (spng_decode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, 0) != 0)
    return Outcome::failure("a damaged PNG file");
  if (depth == 8) {
    indexes = std::move(rows);
    return {};
  }
  const unsigned mask = (1u << depth) - 1;
  indexes.resize(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rows.data() + y * row_bytes;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t bit = x * depth;
      // The depths 1, 2 and 4 divide 8, so no index straddles two bytes. At depth 2, x = 5 starts
      // at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
      indexes[y * width + x] = static_cast<std::uint8_t>((row[bit / 8] >> (8 - depth - bit % 8)) & mask);
    }
  }
  return {};
}

}  // namespace

// `picture` is cleared first, but a failure after the size check can leave it partly filled; its
// contents count only when the outcome is ok.
Outcome parse_png(const std::vector<std::uint8_t>& file, std::uint64_t max_pixels, PngPicture& picture) {
  picture = PngPicture{};
  Context c;
  spng_ihdr ihdr{};
  // The chunk limits (1 MiB for a chunk, 4 MiB for those kept) must be set before spng_get_ihdr
  // begins reading the file.
  if (!c.ctx || spng_set_png_buffer(c.ctx, file.data(), file.size()) != 0 ||
      spng_set_chunk_limits(c.ctx, 1 << 20, 1 << 22) != 0 || spng_get_ihdr(c.ctx, &ihdr) != 0) {
    return Outcome::failure("not a readable PNG file");
  }
  // Multiplied in 64 bits, since the product of two 32-bit sizes can exceed 32 bits.
  if (std::uint64_t{ihdr.width} * ihdr.height > max_pixels) {
    return Outcome::failure("a PNG of " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
                            " pixels is larger than any piece");
  }
  picture.width = static_cast<std::int32_t>(ihdr.width);
  picture.height = static_cast<std::int32_t>(ihdr.height);
  const std::size_t pixels = std::size_t{ihdr.width} * ihdr.height;
  spng_trns trns{};
  const bool has_trns = spng_get_trns(c.ctx, &trns) == 0;
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    if (spng_get_plte(c.ctx, &plte) != 0) return Outcome::failure("an indexed PNG without a palette");
    picture.indexed = true;
    picture.alpha = has_trns;
    if (Outcome read = decode_indexes(c.ctx, ihdr, picture.indexes); !read.ok()) return read;
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      const spng_plte_entry& e = plte.entries[i];
      // A tRNS chunk may list fewer entries than the palette has: with 3 listed of 16, colours 3
      // to 15 are opaque.
      const std::uint8_t a = has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
      picture.palette.push_back(has_trns ? colour_from_rgba(e.red, e.green, e.blue, a)
                                         : colour_from_rgb(e.red, e.green, e.blue));
    }
    return {};
  }
  picture.alpha = has_trns || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                  ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  std::vector<std::uint8_t> rgba(pixels * 4);
  // SPNG_DECODE_TRNS applies a tRNS chunk to the alpha channel; without it the transparent colour
  // would come out opaque.
  if (spng_decode_image(c.ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return Outcome::failure("a damaged PNG file");
  }
  picture.words.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    picture.words[i] = picture.alpha ? colour_from_rgba(p[0], p[1], p[2], p[3]) : colour_from_rgb(p[0], p[1], p[2]);
  }
  return {};
}
