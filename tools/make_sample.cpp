// make_sample: draws the sample pictures and packs them into a small archive.
//
//   make_sample DIR
//
// writes DIR/pictures/*.BMP and DIR/pictures/manifest.txt, then packs them
// into DIR/MJ.BND. Every picture is drawn here from integer arithmetic alone,
// so the archive comes out byte for byte the same on every platform.
//
// The archive holds: single 16-bit pictures (bare streams, one of them with a
// "GJ" name, which a bare stream ignores), 8-bit pictures with a full and
// with a 16-colour table, a plain pack of icons, composite screens of kinds
// 1 (ALC01), 5 (GJ01D), 6 (GJ02A), 44 (GJ16A, pieces of 320 and 95 pixels)
// and 46 (ALC20), and two entries the extractor passes over: junk bytes and
// a pack whose bytes 16-17 are not "N2".
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "archive/entry_build.h"
#include "pack/new_piece.h"
#include "pack/pack.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // rows top to bottom
  Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h)) {}
  Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<Rgb> table;
  std::vector<std::uint8_t> indices;  // rows top to bottom
};

std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A blend of a and b, t from 0 to n.
Rgb mix(Rgb a, Rgb b, int t, int n) {
  return {clamp8(a.r + (b.r - a.r) * t / n), clamp8(a.g + (b.g - a.g) * t / n), clamp8(a.b + (b.b - a.b) * t / n)};
}

// A gradient with 4 x 4 ordered dithering, which breaks the bands of the
// 5-bit colours into fine patterns, as drawn artwork has them.
void vertical_gradient(Image& im, Rgb top, Rgb bottom) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const Rgb c = mix(top, bottom, y, im.height > 1 ? im.height - 1 : 1);
      const int d = bayer[y % 4][x % 4] / 2;
      im.at(x, y) = {clamp8(c.r + d), clamp8(c.g + d), clamp8(c.b + d)};
    }
}

void fill_rect(Image& im, int x0, int y0, int w, int h, Rgb c) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      if (x >= 0 && y >= 0 && x < im.width && y < im.height) im.at(x, y) = c;
}

void fill_circle(Image& im, int cx, int cy, int r, Rgb c) {
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x)
      if (x >= 0 && y >= 0 && x < im.width && y < im.height && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
        im.at(x, y) = c;
}

// A triangle with its apex at the top centre of the box.
void fill_triangle(Image& im, int x0, int y0, int w, int h, Rgb c) {
  for (int y = 0; y < h; ++y) {
    const int half = w * y / (2 * h);
    fill_rect(im, x0 + w / 2 - half, y0 + y, 2 * half + 1, 1, c);
  }
}

void checker(Image& im, int x0, int y0, int w, int h, int cell, Rgb a, Rgb b) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) fill_rect(im, x0 + x, y0 + y, 1, 1, ((x / cell + y / cell) % 2) ? a : b);
}

// Digits of 3 x 5 cells, scaled: they label the pieces of the composite
// screens, so that a wrongly placed piece shows at a glance.
void draw_digit(Image& im, int digit, int x0, int y0, int scale, Rgb c) {
  static const char* const font[10] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                       "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                       "111101111101111", "111101111001111"};
  for (int i = 0; i < 15; ++i)
    if (font[digit][i] == '1') fill_rect(im, x0 + (i % 3) * scale, y0 + (i / 3) * scale, scale, scale, c);
}

Image crop(const Image& im, int x0, int y0, int w, int h) {
  Image out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.at(x, y) = im.at(x0 + x, y0 + y);
  return out;
}

// A screen-sized scene: a gradient, rings of circles and a checkered floor.
Image scene(int w, int h, Rgb top, Rgb bottom, int seed) {
  Image im(w, h);
  vertical_gradient(im, top, bottom);
  for (int i = 0; i < 6; ++i) {
    const int cx = (i * 97 + seed * 53) % w, cy = (i * 61 + seed * 29) % (h * 3 / 4);
    fill_circle(im, cx, cy, 14 + (i * 7 + seed) % 30, mix({250, 250, 250}, top, i, 6));
  }
  checker(im, 0, h - h / 8, w, h / 8, 16, {90, 70, 50}, {200, 180, 140});
  return im;
}

// --- BMP files -------------------------------------------------------------

std::vector<std::uint8_t> bmp_head(int bits, int width, int stored_height, std::size_t table_entries,
                                   std::size_t data_bytes) {
  std::vector<std::uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  const std::uint32_t offset = static_cast<std::uint32_t>(54 + 4 * table_entries);
  append_le32(b, static_cast<std::uint32_t>(offset + data_bytes));
  append_le32(b, 0);
  append_le32(b, offset);
  append_le32(b, 40);
  append_le32(b, static_cast<std::uint32_t>(width));
  append_le32(b, static_cast<std::uint32_t>(stored_height));
  append_le16(b, 1);
  append_le16(b, static_cast<std::uint32_t>(bits));
  append_le32(b, 0);  // no compression
  append_le32(b, static_cast<std::uint32_t>(data_bytes));
  append_le32(b, 2835);  // 72 dots per inch
  append_le32(b, 2835);
  append_le32(b, static_cast<std::uint32_t>(table_entries));
  append_le32(b, 0);
  return b;
}

// The order of a BMP file's rows: from the bottom up, as most files store
// them, or from the top down, as a negative height says.
enum class RowOrder { bottom_up, top_down };

std::vector<std::uint8_t> bmp24(const Image& im, RowOrder order = RowOrder::bottom_up) {
  const bool top_down = order == RowOrder::top_down;
  const std::size_t stride = (static_cast<std::size_t>(im.width) * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> b =
      bmp_head(24, im.width, top_down ? -im.height : im.height, 0, stride * static_cast<std::size_t>(im.height));
  for (int k = 0; k < im.height; ++k) {
    const int y = top_down ? k : im.height - 1 - k;
    for (int x = 0; x < im.width; ++x) {
      const Rgb& c = im.at(x, y);
      b.insert(b.end(), {c.b, c.g, c.r});
    }
    b.resize(b.size() + stride - static_cast<std::size_t>(im.width) * 3, 0);
  }
  return b;
}

std::vector<std::uint8_t> bmp8(const IndexedImage& im) {
  const std::size_t stride = (static_cast<std::size_t>(im.width) + 3) / 4 * 4;
  std::vector<std::uint8_t> b =
      bmp_head(8, im.width, im.height, im.table.size(), stride * static_cast<std::size_t>(im.height));
  for (const Rgb& c : im.table) b.insert(b.end(), {c.b, c.g, c.r, 0});
  for (int y = im.height - 1; y >= 0; --y) {
    const auto row = im.indices.begin() + static_cast<std::ptrdiff_t>(y) * im.width;
    b.insert(b.end(), row, row + im.width);
    b.resize(b.size() + stride - static_cast<std::size_t>(im.width), 0);
  }
  return b;
}

// prefix, the number, suffix.
std::string numbered(const char* prefix, std::size_t i, const char* suffix) {
  std::string s = prefix;
  s += std::to_string(i);
  s += suffix;
  return s;
}

bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return !f.fail();
}

// --- the pictures ----------------------------------------------------------

Image title_screen() {
  Image im = scene(320, 240, {20, 40, 130}, {250, 150, 60}, 1);
  fill_circle(im, 240, 70, 36, {255, 230, 90});
  fill_triangle(im, 20, 120, 140, 90, {60, 100, 70});
  fill_triangle(im, 110, 100, 170, 110, {40, 80, 60});
  return im;
}

Image rings(int w, int h) {
  Image im(w, h);
  const Rgb colours[5] = {{230, 30, 40}, {250, 200, 30}, {40, 180, 80}, {30, 90, 220}, {140, 50, 190}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      im.at(x, y) = colours[((dx * dx + dy * dy) / 90) % 5];
    }
  return im;
}

IndexedImage plasma256() {
  IndexedImage im{256, 128, {}, {}};
  for (int i = 0; i < 256; ++i) {  // a hue wheel in six ramps
    const int ramp = i * 6 / 256, t = i * 6 % 256;
    const int up = t, down = 255 - t;
    const Rgb wheel[6] = {{255, clamp8(up), 0}, {clamp8(down), 255, 0}, {0, 255, clamp8(up)},
                          {0, clamp8(down), 255}, {clamp8(up), 0, 255}, {255, 0, clamp8(down)}};
    im.table.push_back(wheel[ramp]);
  }
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const int tri_x = (x * 4) % 512 < 256 ? (x * 4) % 256 : 255 - (x * 4) % 256;
      const int tri_y = (y * 6) % 512 < 256 ? (y * 6) % 256 : 255 - (y * 6) % 256;
      im.indices.push_back(static_cast<std::uint8_t>((tri_x + tri_y + (x * y) / 64) & 255));
    }
  return im;
}

IndexedImage tiles16() {
  IndexedImage im{64, 48, {}, {}};
  const Rgb table[16] = {{0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                         {170, 0, 0},     {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                         {85, 85, 85},    {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                         {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  im.table.assign(table, table + 16);
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      const bool stripe = (x + y) % 16 < 3;
      im.indices.push_back(static_cast<std::uint8_t>(stripe ? 15 : (x / 8 + y / 8) % 16));
    }
  return im;
}

IndexedImage icon8() {
  IndexedImage im{32, 32, {{0, 0, 0}, {255, 255, 255}, {200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {230, 200, 30},
                           {30, 200, 230}, {120, 120, 120}},
                  {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 16, dy = y - 16;
      const int d = dx * dx + dy * dy;
      im.indices.push_back(static_cast<std::uint8_t>(d < 36 ? 5 : d < 100 ? 2 + (x + y) % 3 : d < 196 ? 6 : 7));
    }
  return im;
}

std::vector<Image> icons() {
  std::vector<Image> out;
  for (int k = 0; k < 4; ++k) {
    Image im(32, 32);
    vertical_gradient(im, {240, 240, 240}, {170, 180, 200});
    const Rgb c = mix({220, 40, 40}, {40, 60, 220}, k, 3);
    if (k == 0) fill_rect(im, 6, 6, 20, 20, c);
    if (k == 1) fill_circle(im, 16, 16, 11, c);
    if (k == 2) fill_triangle(im, 4, 5, 24, 22, c);
    if (k == 3) {
      fill_rect(im, 13, 4, 6, 24, c);
      fill_rect(im, 4, 13, 24, 6, c);
    }
    out.push_back(im);
  }
  return out;
}

// A 320 x 240 piece of a composite screen, labelled with its piece number.
Image labelled_piece(int index, Rgb top, Rgb bottom) {
  Image im = scene(320, 240, top, bottom, index + 3);
  draw_digit(im, index, 130, 70, 20, {255, 255, 255});
  return im;
}

void label(Image& im, int x, int y, int digit) { draw_digit(im, digit, x, y, 12, {255, 255, 255}); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample DIR\n");
    return 2;
  }
  const fs::path dir = fs::path(argv[1]);
  const fs::path pics = dir / "pictures";
  std::error_code ec;
  fs::create_directories(pics, ec);
  if (ec) {
    std::fprintf(stderr, "make_sample: cannot create %s\n", pics.string().c_str());
    return 1;
  }

  std::vector<std::string> manifest = {
      "# The sample archive, drawn by make_sample.",
      "# name    form    pictures in piece order",
  };
  bool ok = true;
  // Starts the manifest line of an entry ...
  const auto entry = [&](const char* name, const char* form) {
    std::string line = name;
    line.resize(10, ' ');
    line += form;
    line.resize(17, ' ');
    manifest.push_back(line);
  };
  // ... writes one of its files and lists it ...
  const auto add = [&](const std::string& file, const std::vector<std::uint8_t>& bytes) {
    if (!write_file(pics / file, bytes)) {
      std::fprintf(stderr, "make_sample: cannot write %s\n", (pics / file).string().c_str());
      ok = false;
    }
    manifest.back() += ' ';
    manifest.back() += file;
  };
  // ... and ends it with a comment.
  const auto note = [&](const char* comment) {
    manifest.back() += "  # ";
    manifest.back() += comment;
  };

  // Single pictures: bare N2 streams.
  entry("TITLE", "stream");
  add("TITLE.BMP", bmp24(title_screen()));
  entry("RINGS", "stream");
  add("RINGS.BMP", bmp24(rings(123, 77), RowOrder::top_down));
  note("odd size, top-down BMP");
  entry("PLASMA", "stream");
  add("PLASMA.BMP", bmp8(plasma256()));
  note("8-bit, 256 colours");
  entry("TILES", "stream");
  add("TILES.BMP", bmp8(tiles16()));
  note("8-bit, 16 colours");
  {
    Image im = rings(64, 64);
    label(im, 14, 2, 5);
    entry("GJ05A", "stream");
    add("GJ05A.BMP", bmp24(im));
    note("a bare stream makes no screen, whatever its name");
  }

  // A plain pack: four 16-bit icons and an 8-bit one.
  {
    entry("ICONS", "pack");
    const std::vector<Image> set = icons();
    for (std::size_t k = 0; k < set.size(); ++k) add(numbered("ICON", k, ".BMP"), bmp24(set[k]));
    add("ICON4.BMP", bmp8(icon8()));
  }

  // GJ01D, kind 5, 640 x 480: piece 0 lower left, piece 1 upper left and
  // lower right, piece 2 upper right.
  {
    const Rgb tops[3] = {{30, 60, 140}, {140, 30, 60}, {30, 140, 60}};
    entry("GJ01D", "pack");
    for (int k = 0; k < 3; ++k)
      add(numbered("GJ01D_", static_cast<std::size_t>(k), ".BMP"), bmp24(labelled_piece(k, tops[k], {230, 230, 200})));
  }

  // ALC01, kind 1, 320 x 720: piece 2 on top, piece 0 at the bottom. The
  // pieces are cut from one tall scene, so that they join up seamlessly.
  {
    Image tall = scene(320, 720, {10, 10, 60}, {240, 200, 120}, 7);
    entry("ALC01", "pack");
    for (int k = 0; k < 3; ++k) {
      Image piece = crop(tall, 0, (2 - k) * 240, 320, 240);
      label(piece, 8, 8, k);
      add(numbered("ALC01_", static_cast<std::size_t>(k), ".BMP"), bmp24(piece));
    }
  }

  // GJ02A, kind 6, 320 x 480: piece 0 is the lower half, piece 1 the upper.
  {
    Image tall = scene(320, 480, {120, 20, 20}, {250, 240, 160}, 11);
    Image lower = crop(tall, 0, 240, 320, 240), upper = crop(tall, 0, 0, 320, 240);
    label(lower, 8, 8, 0);
    label(upper, 8, 8, 1);
    entry("GJ02A", "pack");
    add("GJ02A_0.BMP", bmp24(lower));
    add("GJ02A_1.BMP", bmp24(upper));
  }

  // GJ16A, kind 44, 415 x 480, pieces of 320 x 240, 95 x 240, 320 x 240:
  // piece 2 upper left, piece 1 lower left (and again upper right), piece 0
  // lower right from column 95.
  {
    Image wide = scene(415, 480, {20, 90, 90}, {220, 240, 250}, 13);
    Image p0 = crop(wide, 95, 240, 320, 240), p1 = crop(wide, 0, 240, 95, 240), p2 = crop(wide, 0, 0, 320, 240);
    label(p0, 280, 8, 0);
    label(p1, 8, 8, 1);
    label(p2, 8, 8, 2);
    entry("GJ16A", "pack");
    add("GJ16A_0.BMP", bmp24(p0));
    add("GJ16A_1.BMP", bmp24(p1));
    add("GJ16A_2.BMP", bmp24(p2));
  }

  // ALC20, kind 46, 320 x 512: two pieces of 320 x 256, piece 0 below.
  {
    Image tall = scene(320, 512, {60, 20, 100}, {250, 220, 90}, 17);
    Image lower = crop(tall, 0, 256, 320, 256), upper = crop(tall, 0, 0, 320, 256);
    label(lower, 8, 8, 0);
    label(upper, 8, 8, 1);
    entry("ALC20", "pack");
    add("ALC20_0.BMP", bmp24(lower));
    add("ALC20_1.BMP", bmp24(upper));
  }

  // Entries the extractor passes over: junk, and a pack whose bytes 16-17
  // read "N3" (the first stream's magic spoilt).
  {
    std::vector<std::uint8_t> junk(4, 0);
    junk[0] = 'J', junk[1] = 'U', junk[2] = 'N', junk[3] = 'K';
    std::uint32_t x = 2463534242u;
    for (int i = 0; i < 3000; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      junk.push_back(static_cast<std::uint8_t>(x));
    }
    entry("JUNK", "raw");
    add("JUNK.BIN", junk);
    note("not admitted");

    std::vector<std::uint8_t> stream;
    if (const Outcome built = build_piece_from_file(bmp24(rings(32, 32)), stream); !built.ok()) {
      std::fprintf(stderr, "make_sample: %s\n", built.message.c_str());
      return 1;
    }
    std::vector<std::uint8_t> pack = build_pack({stream});
    pack[17] = '3';
    entry("BADPACK", "raw");
    add("BADPACK.BIN", pack);
    note("PMIT without N2: not admitted");
  }

  std::string text;
  for (const std::string& line : manifest) {
    text += line;
    text += '\n';
  }
  const fs::path manifest_path = pics / "manifest.txt";
  if (!ok || !write_file(manifest_path, std::vector<std::uint8_t>(text.begin(), text.end()))) {
    std::fprintf(stderr, "make_sample: cannot write the pictures and manifest in %s\n", pics.string().c_str());
    return 1;
  }

  if (const Outcome packed = pack_archive(manifest_path.string(), (dir / "MJ.BND").string()); !packed.ok()) {
    std::fprintf(stderr, "make_sample: %s\n", packed.message.c_str());
    return 1;
  }
  return 0;
}
