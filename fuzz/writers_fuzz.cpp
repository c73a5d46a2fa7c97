// The output formats on arbitrary pictures within the canvas limits: each
// picture is encoded by its format into memory, and its file is read back
// and compared with the picture it was encoded from.
//
// Input: byte 0 chooses the format and the kind of picture (bits 0-2):
//   0 BMP of a 16-bit picture (24-bit file)   1 BMP of an 8-bit picture
//   2 PIC of a 16-bit picture (mode 15)       3 PIC of an 8-bit picture (mode 8)
//   4 PNG of a 16-bit picture (RGB, RGBA)     5 PNG of an 8-bit picture (indexed)
//   6 TIM of a 16-bit piece                   7 TIM of an 8-bit piece
// bit 3 lets the sizes use their high bytes (else their low 6 bits only);
// bit 4 lets a picture reach the canvas limit as its format needs it (else
// at most 1,024 pixels); bit 5 asks PNG for alpha, bit 6 for full range;
// bit 7 also writes the file through the file sink with three jobs instead
// of one. Bits 4 and 7 are honoured for one input in 256, chosen by the
// input's hash: a picture costs time in proportion to its pixels and a file
// costs a file system's work, and the fuzzer keeps such inputs in its
// corpus for the features they add; the hash keeps them to a small share of
// the runs, and every crash replays from its input. Bytes 1-2 and 3-4 are the
// width and the height (little-endian; a TIM of an 8-bit piece takes an even
// width, a TIM at most 16 bits of each), byte 5 the index, read as a signed
// byte; then the 512 bytes of the palette (an 8-bit TIM's colour table is
// its first 1 + byte 6 entries), then the pixels, repeated as needed.
//
// Checked: the file holds what the format prescribes for the picture: BMP
// headers, colour table and rows; PIC pixels and palette through the tests'
// strict reader; PNG through libspng's decoder: the size and colour type,
// the index bytes, every 5-bit component in the top bits of its byte (v x 8,
// or spread to 0..255 with full range), and with alpha every colour word
// back from its pixel as the way back of the STP mapping gives it; TIM: the
// piece's bytes exactly, read back by the tests' strict TIM reader. The
// picture's pixels are never changed, and the cells an 8-bit picture leaves
// for PIC are its indexes x 2 with the change marks clear. Through the file
// sink: one file, reported written under its name, holding exactly the
// bytes encoded in memory.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "common/psx_colour.h"
#include "tim/tim_build.h"
#include "files/names.h"
#include "files/out_file.h"
#include "fuzz_support.h"
#include "pipeline/file_sink.h"
#include "support/pic_reader.h"
#include "support/tim_reader.h"
#include "bmp/bmp_write.h"
#include "pic/pic.h"
#include "png/png.h"
#include "tim/tim_file.h"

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
std::uint16_t word_at(const std::uint8_t* p, std::size_t k) { return static_cast<std::uint16_t>(p[2 * k] | (p[2 * k + 1] << 8)); }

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

void check_bmp(const Bytes& f, const Picture& p) {
  const std::int32_t w = p.width, h = p.height;
  const std::size_t n = p.pixel_count();
  if (p.pixel_kind == PixelKind::color15) {
    const std::uint32_t row = static_cast<std::uint32_t>(3 * w), pad = (4 - row % 4) % 4;
    check_bmp_headers(f, 54, row + pad, w, h, 24);
    for (std::size_t k = 0; k < n; ++k) {
      const Bgr c = expand(word_at(p.pixels, k));
      const std::size_t y = k / static_cast<std::size_t>(w), x = k % static_cast<std::size_t>(w);
      const std::size_t at = 54 + (static_cast<std::size_t>(h) - 1 - y) * (row + pad) + 3 * x;
      fuzz::check(f[at] == c.b && f[at + 1] == c.g && f[at + 2] == c.r, "24-bit pixel");
    }
    for (std::int32_t y = 0; y < h; ++y)
      for (std::uint32_t q = 0; q < pad; ++q) fuzz::check(f[54 + y * (row + pad) + row + q] == 0, "24-bit padding");
    return;
  }
  const std::uint32_t pad = (4 - static_cast<std::uint32_t>(w) % 4) % 4;
  check_bmp_headers(f, 1078, static_cast<std::uint32_t>(w) + pad, w, h, 8);
  for (int i = 0; i < 256; ++i) {
    const Bgr c = expand(p.palette[i]);
    fuzz::check(f[54 + 4 * i] == c.b && f[55 + 4 * i] == c.g && f[56 + 4 * i] == c.r && f[57 + 4 * i] == 0,
                "8-bit colour table");
  }
  for (std::int32_t y = 0; y < h; ++y) {
    const std::size_t at = 1078 + static_cast<std::size_t>(h - 1 - y) * (static_cast<std::size_t>(w) + pad);
    fuzz::check(w == 0 || std::memcmp(&f[at], p.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                                      static_cast<std::size_t>(w)) == 0,
                "8-bit row");
    for (std::uint32_t q = 0; q < pad; ++q) fuzz::check(f[at + static_cast<std::size_t>(w) + q] == 0, "8-bit padding");
  }
}

void check_pic(const Bytes& f, const Picture& p) {
  const bool eight_bit = p.pixel_kind == PixelKind::indexed8;
  const std::size_t n = p.pixel_count();
  fixture::PicFile pic;
  const std::string why = fixture::read_pic(f, pic);
  if (!why.empty()) fuzz::fail(why.c_str());
  fuzz::check(pic.mode == (eight_bit ? 8 : 15), "PIC mode");
  fuzz::check(pic.width == (p.width & 0xFFFF) && pic.height == (p.height & 0xFFFF), "PIC size");
  for (std::size_t k = 0; k < n; ++k)
    fuzz::check(pic.pixels[k] == (eight_bit ? p.pixels[k] : pic_color(word_at(p.pixels, k))), "PIC pixel");
  if (eight_bit)
    for (int i = 0; i < 256; ++i) fuzz::check(pic.palette[i] == pic_color(p.palette[i]), "PIC palette");
}

// A byte that shows the 5-bit component v: v in its top 5 bits, and below
// them nothing (v x 8) or, with full range, v's own top 3 bits.
bool shows(std::uint8_t byte, unsigned v, bool full_range) {
  return byte >> 3 == v && (byte & 7) == (full_range ? v >> 2 : 0);
}
bool shows_colour(const std::uint8_t* rgb, Color15 w, bool full_range) {
  return shows(rgb[0], red5(w), full_range) && shows(rgb[1], green5(w), full_range) && shows(rgb[2], blue5(w), full_range);
}

void check_png(const Bytes& f, const Picture& p, ColourStyle style) {
  spng_ctx* ctx = spng_ctx_new(0);
  fuzz::check(ctx != nullptr, "spng context");
  fuzz::check(spng_set_png_buffer(ctx, f.data(), f.size()) == 0, "PNG buffer");
  spng_ihdr ihdr{};
  fuzz::check(spng_get_ihdr(ctx, &ihdr) == 0, "PNG header");
  const bool indexed = p.pixel_kind == PixelKind::indexed8;
  fuzz::check(ihdr.width == static_cast<std::uint32_t>(p.width) && ihdr.height == static_cast<std::uint32_t>(p.height),
              "PNG size");
  fuzz::check(ihdr.bit_depth == 8 && ihdr.interlace_method == 0, "PNG depth and interlacing");
  const int type = indexed ? SPNG_COLOR_TYPE_INDEXED : style.alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  fuzz::check(ihdr.color_type == type, "PNG colour type");
  std::size_t bytes = 0;
  fuzz::check(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &bytes) == 0, "PNG image size");
  static Bytes image;
  image.assign(bytes, 0);
  fuzz::check(spng_decode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, 0) == 0, "PNG does not decode");
  const std::size_t n = p.pixel_count();

  if (indexed) {
    fuzz::check(image.size() == n && std::memcmp(image.data(), p.pixels, n) == 0, "PNG index bytes");
    spng_plte plte{};
    fuzz::check(spng_get_plte(ctx, &plte) == 0 && plte.n_entries == 256, "PNG palette of 256 colours");
    spng_trns trns{};
    const bool has_trns = spng_get_trns(ctx, &trns) == 0;
    fuzz::check(has_trns == (style.alpha && std::any_of(p.palette, p.palette + 256, [](Color15 w) { return alpha_of(w) != 255; })),
                "a tRNS chunk without alpha, or alpha without one");
    for (std::uint32_t i = 0; i < 256; ++i) {
      const spng_plte_entry& e = plte.entries[i];
      const std::uint8_t rgb[3] = {e.red, e.green, e.blue};
      fuzz::check(shows_colour(rgb, p.palette[i], style.full_range), "PNG palette colour");
      if (!style.alpha) continue;
      const std::uint8_t a = has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
      fuzz::check(colour_from_rgba(e.red, e.green, e.blue, a) == p.palette[i], "a palette colour not back from its alpha");
    }
  } else {
    const std::size_t channels = style.alpha ? 4 : 3;
    fuzz::check(image.size() == channels * n, "PNG pixel bytes");
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint8_t* px = &image[channels * k];
      const Color15 w = word_at(p.pixels, k);
      fuzz::check(shows_colour(px, w, style.full_range), "PNG pixel colour");
      if (style.alpha) fuzz::check(colour_from_rgba(px[0], px[1], px[2], px[3]) == w, "a colour word not back from its pixel");
    }
  }
  spng_ctx_free(ctx);
}

void check_tim(const Bytes& f, const Picture& p) {
  fuzz::check(f.size() == p.tim_bytes && std::memcmp(f.data(), p.tim, f.size()) == 0, "TIM file differs from the piece");
  fixture::TimImage tim;
  std::string error;
  if (!fixture::read_tim(f, tim, error)) fuzz::fail(error.c_str());
  fuzz::check(tim.width == p.width && tim.height == p.height, "TIM size");
  const std::size_t n = p.pixel_count();
  if (p.pixel_kind == PixelKind::color15) {
    fuzz::check(tim.bits == 16 && tim.pixels.size() == n, "TIM of a 16-bit piece");
    for (std::size_t k = 0; k < n; ++k) fuzz::check(tim.pixels[k] == word_at(p.pixels, k), "TIM pixel");
  } else {
    fuzz::check(tim.bits == 8 && tim.indexes.size() == n && (n == 0 || std::memcmp(tim.indexes.data(), p.pixels, n) == 0),
                "TIM index bytes");
    fuzz::check(tim.colours.size() == p.colours && std::equal(tim.colours.begin(), tim.colours.end(), p.palette),
                "TIM colour table");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const bool costly = fuzz::input_hash(data, size) % 256 == 0;
  const int choice = data[0] & 7;
  const bool eight_bit = choice & 1;
  const bool tim = choice >= 6;
  const ColourStyle style{(data[0] & 0x20) != 0, (data[0] & 0x40) != 0};
  const bool to_files = costly && (data[0] & 0x80) != 0;
  // Most runs take small pictures, which are fast; bit 3 lets the sizes use
  // their high bytes too, up to the whole canvas.
  const bool large = (data[0] & 8) != 0;
  std::int32_t w = large ? data[1] | (data[2] << 8) : data[1] & 63;
  std::int32_t h = large ? data[3] | (data[4] << 8) : data[3] & 63;
  if (tim && eight_bit) w &= ~1;  // an 8-bit TIM stores its width in 16-bit units
  const int index = static_cast<std::int8_t>(data[5]);
  // What the picture takes where its format works on it: PIC cells of 2
  // bytes, 3-byte BMP rows, TIM pieces within piece_buffer.
  const std::size_t pixel_bytes = eight_bit ? 1 : 2;
  const std::int64_t limit_bytes = tim ? static_cast<std::int64_t>(piece_buffer_bytes - 20 - 512 - 12) : canvas_bytes;
  const std::int64_t per_pixel = choice == 0 ? 3 : choice == 3 ? 2 : static_cast<std::int64_t>(pixel_bytes);
  const std::int64_t format_pixels = limit_bytes / per_pixel;
  const std::int64_t max_pixels = costly && (data[0] & 0x10) ? format_pixels : std::min<std::int64_t>(format_pixels, 1024);
  if (w > max_pixels) w = static_cast<std::int32_t>(max_pixels) & (tim && eight_bit ? ~1 : ~0);
  if (w > 0 && std::int64_t{w} * h > max_pixels) h = static_cast<std::int32_t>(max_pixels / w);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // A PNG holds no picture of 0 pixels; the decoder never hands one to it.
  const bool png = choice == 4 || choice == 5;
  if (png && n == 0) return 0;

  const std::uint8_t* rest = data + 6;
  std::size_t rest_size = size - 6;
  static Color15 palette[palette_entries];
  std::memset(palette, 0, sizeof palette);
  const std::size_t palette_bytes = rest_size < 512 ? rest_size : 512;
  std::memcpy(palette, rest, palette_bytes);
  const std::uint32_t colours = eight_bit ? (tim ? 1u + (palette_bytes ? rest[0] : 0u) : 256u) : 0u;
  rest += palette_bytes;
  rest_size -= palette_bytes;
  static std::vector<std::uint8_t> pixels(canvas_bytes);
  const std::size_t in_bytes = n * pixel_bytes;
  std::fill(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(in_bytes), 0);
  if (rest_size > 0)
    for (std::size_t i = 0; i < in_bytes; i += rest_size)
      std::memcpy(pixels.data() + i, rest, in_bytes - i < rest_size ? in_bytes - i : rest_size);
  // The run's buffers are kept from run to run (their memory is not
  // allocated, and under AddressSanitizer faulted in, every time).
  static Bytes before;
  before.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(in_bytes));

  Picture p;
  p.name = "FUZZ";
  p.index = index;
  p.width = w;
  p.height = h;
  p.pixel_kind = eight_bit ? PixelKind::indexed8 : PixelKind::color15;
  p.pixels = pixels.data();
  p.palette = palette;
  p.colours = colours;
  static Bytes piece;
  piece.clear();
  if (tim) {
    // The piece as the decoder would have it: the TIM image the stream expanded to.
    if (eight_bit) {
      piece = build_tim8(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                         std::vector<Color15>(palette, palette + colours), before);
    } else {
      std::vector<Color15> words(n);
      for (std::size_t k = 0; k < n; ++k) words[k] = word_at(before.data(), k);
      piece = build_tim16(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), words);
    }
    p.tim = piece.data();
    p.tim_bytes = piece.size();
  }

  static const BmpFormat bmp;
  static const PicFormat pic;
  static const TimFormat tim_format;
  const PngFormat png_format(style);
  const FileFormat* const formats[] = {&bmp, &bmp, &pic, &pic, &png_format, &png_format, &tim_format, &tim_format};
  const FileFormat& format = *formats[choice];

  static Bytes f;  // out_open_memory empties it
  {
    static std::vector<std::uint8_t> scratch(FileFormat::scratch_bytes);
    OutFile out;
    out_open_memory(out, f);
    fuzz::check(format.encode(p, out, scratch.data()), "a picture within the limits could not be encoded");
    fuzz::check(out_close(out), "the file could not be closed");
  }
  fuzz::check(in_bytes == 0 || std::memcmp(pixels.data(), before.data(), in_bytes) == 0, "the picture's pixels were changed");
  if (to_files) {
    const std::string prefix = fuzz::Scratch::get().empty_folder("out");
    fuzz::ClaimsReporter rec;
    rec.prefix = prefix;
    RunContext run;
    run.output_prefix = prefix;
    run.reporter = &rec;
    run.jobs = 3;
    Status s;
    {
      FileSink sink(format, run);
      s = sink.picture(p);
      if (sink.finish() == Status::failed) s = Status::failed;
    }
    fuzz::check(s == Status::ok, "a picture within the limits could not be written");
    std::set<std::string> present;
    for (const auto& [name, bytes] : fuzz::Scratch::files(prefix)) present.insert(name);
    fuzz::check_claims(rec, s, run, present);
    fuzz::check(rec.written_names.size() == 1, "one picture, one file");
    fuzz::check(read_all(output_path(prefix, "FUZZ", index, format.extension())) == f,
                "the file sink wrote other bytes than the format encodes");
  }

  if (choice < 2) {
    check_bmp(f, p);
  } else if (choice < 4) {
    check_pic(f, p);
    if (eight_bit) {
      // The cells the picture leaves on the canvas for a screen's later placements.
      // They widen the indexes where they lie, so they are made on a copy.
      static std::vector<std::uint8_t> cells(canvas_bytes);
      std::copy(before.begin(), before.end(), cells.begin());
      pic.leave_on_canvas(p, cells.data());
      for (std::size_t k = 0; k < n; ++k)
        fuzz::check(((cells[2 * k] << 8) | cells[2 * k + 1]) == 2 * before[k], "PIC cells left on the canvas");
    }
  } else if (png) {
    check_png(f, p, style);
  } else {
    check_tim(f, p);
  }
  return 0;
}
