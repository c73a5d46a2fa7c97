#include "png/png.h"

#include <spng.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/psx_colour.h"

namespace {

int filter_choice(PngFilter f) {
  switch (f) {
    case PngFilter::none: return SPNG_DISABLE_FILTERING;
    case PngFilter::sub: return SPNG_FILTER_CHOICE_SUB;
    case PngFilter::up: return SPNG_FILTER_CHOICE_UP;
    case PngFilter::average: return SPNG_FILTER_CHOICE_AVG;
    case PngFilter::paeth: return SPNG_FILTER_CHOICE_PAETH;
    case PngFilter::adaptive: return SPNG_FILTER_CHOICE_ALL;
  }
  return SPNG_DISABLE_FILTERING;
}

int zlib_strategy(ZlibStrategy s) {
  switch (s) {
    case ZlibStrategy::default_strategy: return Z_DEFAULT_STRATEGY;
    case ZlibStrategy::filtered: return Z_FILTERED;
    case ZlibStrategy::rle: return Z_RLE;
    case ZlibStrategy::huffman_only: return Z_HUFFMAN_ONLY;
  }
  return Z_DEFAULT_STRATEGY;
}

// The OutFile behind libspng's stream callback. Its first failing write
// stops the encoder; nothing more is written after it.
struct Stream {
  OutFile& out;
  bool failed = false;
};

int stream_write(spng_ctx*, void* user, void* bytes, std::size_t count) {
  auto* s = static_cast<Stream*>(user);
  if (!s->failed) {
    out_write(s->out, bytes, count);
    s->failed = s->out.error_number != 0;
  }
  return s->failed ? SPNG_IO_ERROR : 0;
}

struct Context {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { spng_ctx_free(ctx); }
};

// Everything before the rows: the output, the settings and the header chunk.
// libspng's code: 0, or that of the first call that failed.
int begin(spng_ctx* ctx, Stream& stream, std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
          const PngSettings& settings) {
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = colour_type;
  int r = spng_set_png_stream(ctx, stream_write, &stream);
  if (r == 0) r = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, settings.level);
  if (r == 0) r = spng_set_option(ctx, SPNG_FILTER_CHOICE, filter_choice(settings.filter));
  if (r == 0) r = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, zlib_strategy(settings.strategy));
  if (r == 0) r = spng_set_ihdr(ctx, &ihdr);
  return r;
}

// libspng's code as the encoder's outcome: a failing write of the output
// whatever the code (the OutFile's error_number tells why), else a refusal
// of libspng's own (it refuses only when it runs out of memory).
Outcome outcome_of(int code, const Stream& stream) {
  if (stream.failed) return Outcome::failure(png_output_failed);
  if (code == 0 || code == SPNG_EOI) return {};
  return Outcome::failure(std::string("libspng cannot encode the picture: ") + spng_strerror(code));
}

Outcome empty_picture(std::uint32_t width, std::uint32_t height) {
  return Outcome::failure("a PNG cannot hold a picture of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels");
}

// Starts the image data, then takes the rows one by one from `row_of`, which
// fills the buffer with row y in the PNG's own layout. The last row returns
// SPNG_EOI, after which libspng has written the closing chunks.
template <typename RowOf>
int encode_rows(spng_ctx* ctx, std::uint32_t height, std::size_t row_bytes, RowOf row_of) {
  int r = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  std::vector<std::uint8_t> row(row_bytes);
  for (std::uint32_t y = 0; r == 0 && y < height; ++y) {
    row_of(y, row.data());
    r = spng_encode_row(ctx, row.data(), row.size());
  }
  return r;
}

void components(Color15 w, ColourStyle style, std::uint8_t* rgb) {
  rgb[0] = expand5(red5(w), style.full_range);
  rgb[1] = expand5(green5(w), style.full_range);
  rgb[2] = expand5(blue5(w), style.full_range);
}

}  // namespace

Outcome write_png_direct(const std::uint8_t* words, std::uint32_t width, std::uint32_t height, ColourStyle style,
                         OutFile& out) {
  return write_png_direct(words, width, height, style, png_direct_settings, out);
}

Outcome write_png_indexed(const std::uint8_t* indexes, std::uint32_t width, std::uint32_t height,
                          const Color15* palette, ColourStyle style, OutFile& out) {
  return write_png_indexed(indexes, width, height, palette, style, png_indexed_settings, out);
}

Outcome write_png_direct(const std::uint8_t* words, std::uint32_t width, std::uint32_t height, ColourStyle style,
                         const PngSettings& settings, OutFile& out) {
  if (width == 0 || height == 0) return empty_picture(width, height);
  Context c;
  Stream stream{out};
  if (!c.ctx) return outcome_of(SPNG_EMEM, stream);
  const std::uint8_t colour_type = style.alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  if (const int r = begin(c.ctx, stream, width, height, colour_type, settings)) return outcome_of(r, stream);
  const std::size_t channels = style.alpha ? 4 : 3;
  const std::size_t row_words = 2 * std::size_t{width};
  return outcome_of(encode_rows(c.ctx, height, channels * width, [&](std::uint32_t y, std::uint8_t* row) {
    const std::uint8_t* in = words + y * row_words;
    for (std::uint32_t x = 0; x < width; ++x, in += 2, row += channels) {
      const auto w = static_cast<Color15>(in[0] | (in[1] << 8));
      components(w, style, row);
      if (style.alpha) row[3] = alpha_of(w);
    }
  }), stream);
}

namespace {

// Whether a picture with alpha whose colours are all opaque gets a tRNS chunk.
enum class OpaqueTrns { left_out, written };

Outcome indexed_png(const std::uint8_t* indexes, std::uint32_t width, std::uint32_t height, const Color15* palette,
                    std::uint32_t entries, OpaqueTrns opaque_trns, ColourStyle style, const PngSettings& settings,
                    OutFile& out) {
  if (width == 0 || height == 0) return empty_picture(width, height);
  if (entries == 0 || entries > static_cast<std::uint32_t>(palette_entries))
    return Outcome::failure("a PNG palette holds 1 to 256 colours, not " + std::to_string(entries));
  Context c;
  Stream stream{out};
  if (!c.ctx) return outcome_of(SPNG_EMEM, stream);
  if (const int r = begin(c.ctx, stream, width, height, SPNG_COLOR_TYPE_INDEXED, settings))
    return outcome_of(r, stream);

  spng_plte plte{};
  plte.n_entries = entries;
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t rgb[3];
    components(palette[i], style, rgb);
    plte.entries[i] = {rgb[0], rgb[1], rgb[2], 255};
  }
  if (const int r = spng_set_plte(c.ctx, &plte)) return outcome_of(r, stream);
  if (style.alpha) {
    // Entries past the last transparent one are opaque without being listed.
    spng_trns trns{};
    for (std::uint32_t i = 0; i < entries; ++i) {
      trns.type3_alpha[i] = alpha_of(palette[i]);
      if (trns.type3_alpha[i] != 255) trns.n_type3_entries = i + 1;
    }
    if (opaque_trns == OpaqueTrns::written && trns.n_type3_entries == 0) trns.n_type3_entries = 1;
    if (trns.n_type3_entries > 0)
      if (const int r = spng_set_trns(c.ctx, &trns)) return outcome_of(r, stream);
  }
  return outcome_of(encode_rows(c.ctx, height, width, [&](std::uint32_t y, std::uint8_t* row) {
    std::memcpy(row, indexes + std::size_t{y} * width, width);
  }), stream);
}

}  // namespace

Outcome write_png_indexed(const std::uint8_t* indexes, std::uint32_t width, std::uint32_t height,
                          const Color15* palette, ColourStyle style, const PngSettings& settings, OutFile& out) {
  return indexed_png(indexes, width, height, palette, static_cast<std::uint32_t>(palette_entries),
                     OpaqueTrns::left_out, style, settings, out);
}

Outcome write_png_indexed_entries(const std::uint8_t* indexes, std::uint32_t width, std::uint32_t height,
                                  const Color15* palette, std::uint32_t entries, ColourStyle style, OutFile& out) {
  return indexed_png(indexes, width, height, palette, entries, OpaqueTrns::written, style, png_indexed_settings,
                     out);
}

bool PngFormat::encode(const Picture& picture, OutFile& out, std::uint8_t*) const {
  if (picture.width <= 0 || picture.height <= 0) return false;  // the decoder hands on none
  const auto w = static_cast<std::uint32_t>(picture.width), h = static_cast<std::uint32_t>(picture.height);
  const Outcome s = picture.pixel_kind == PixelKind::indexed8
                        ? write_png_indexed(picture.pixels, w, h, picture.palette, style_, out)
                        : write_png_direct(picture.pixels, w, h, style_, out);
  // libspng refuses only when it runs out of memory: the file is then
  // reported as not written, for that reason.
  if (!s.ok() && out.error_number == 0) out.error_number = ENOMEM;
  return true;
}
