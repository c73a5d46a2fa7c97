/*
 * Draws seeded synthetic pictures in memory, as 16-bit colour words or as 8-bit indexes with a
 * palette. The photo path samples a Field at each pixel, adds noise and clamps; the flat path
 * paints random shapes over one background colour; the mixed path lays panels over a finished
 * photo. The shape and panel painters are templates over the pixel type, so both depths share
 * them. One Rng passes by reference through the steps of a picture, so adding or removing a draw
 * changes what is drawn after it.
 */
#include "picture_gen.h"

#include <algorithm>
#include <cstdlib>

namespace bench {

// The multiplier is odd, so different indexes give different products modulo 2^64, and the
// generator's mixing is one-to-one too: under one seed, two indexes never yield the same result.
// Index 0 starts from the seed itself.
std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t index) {
  Rng r(seed ^ (index * 0xD1B54A32D192ED03ull));
  r.next();
  return r.next();
}

const char* style_name(Style s) {
  switch (s) {
    case Style::photo: return "photo";
    case Style::flat: return "flat";
    case Style::mixed: return "mixed";
  }
  return "?";
}

namespace {

// Each channel is masked to 5 bits, so a value above 31 wraps instead of saturating; callers
// reduce to 0..31 first.
inline std::uint16_t color15(int r, int g, int b) {
  return static_cast<std::uint16_t>((r & 31) | ((g & 31) << 5) | ((b & 31) << 10));
}

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A smooth field of three channels, 0..255 each: a bilinear blend of four
// corner colours, soft round blobs and a slow diagonal wave. Photographs of
// the game's kind (painted backgrounds, portraits) look like this at a
// distance; the noise added afterwards is what a scan or a painting's grain adds.
struct Field {
  int width, height;
  int corner[4][3];
  struct Blob {
    int cx, cy, r2, delta[3];
  } blobs[6];
  int blob_count;
  int wave_period, wave_amp[3], wave_dx, wave_dy;

  Field(int w, int h, Rng& rng) : width(w), height(h) {
    for (auto& c : corner)
      for (int& ch : c) ch = rng.range(0, 255);
    blob_count = rng.range(2, 6);
    for (int i = 0; i < blob_count; ++i) {
      Blob& b = blobs[i];
      b.cx = rng.range(0, w);
      b.cy = rng.range(0, h);
      // The floors of 4 and 8 keep the range valid for narrow pictures and r2 at 16 or more, so
      // at() can divide by it.
      const int r = rng.range(std::max(4, w / 10), std::max(8, w / 2));
      b.r2 = r * r;
      for (int& d : b.delta) d = rng.range(-120, 120);
    }
    wave_period = rng.range(24, 160);
    for (int& a : wave_amp) a = rng.range(0, 40);
    wave_dx = rng.range(1, 3);
    wave_dy = rng.range(0, 3);
  }

  // The result is not clamped: blobs and wave can push it below 0 or above 255, and callers clamp
  // after adding noise.
  void at(int x, int y, int out[3]) const {
    // A side of one pixel counts as 1, which keeps the divisor wx * hy from being zero. The four
    // corner weights below add up to exactly that divisor.
    const std::int64_t wx = width > 1 ? width - 1 : 1, hy = height > 1 ? height - 1 : 1;
    const std::int64_t ax = x, ay = y;
    // Triangle wave, 0..period, along the direction (wave_dx, wave_dy).
    const int t = (x * wave_dx + y * wave_dy) % (2 * wave_period);
    // With a period of 24 and t rising by 1 per pixel, tri falls from 24 to 0 and climbs back; a
    // wave_amp of 40 then adds between +20 and -20.
    const int tri = std::abs(t - wave_period);  // 0..period
    for (int c = 0; c < 3; ++c) {
      const std::int64_t v = corner[0][c] * (wx - ax) * (hy - ay) + corner[1][c] * ax * (hy - ay) +
                             corner[2][c] * (wx - ax) * ay + corner[3][c] * ax * ay;
      int value = static_cast<int>(v / (wx * hy));
      for (int i = 0; i < blob_count; ++i) {
        const Blob& b = blobs[i];
        const int dx = x - b.cx, dy = y - b.cy;
        const int d2 = dx * dx + dy * dy;
        // Full strength at the centre, fading to nothing at the rim with the square of the
        // distance: delta 100, r2 = 64 and d2 = 16 add 100 * 48 / 64 = 75.
        if (d2 < b.r2) value += static_cast<int>(static_cast<std::int64_t>(b.delta[c]) * (b.r2 - d2) / b.r2);
      }
      value += wave_amp[c] * tri / wave_period - wave_amp[c] / 2;
      out[c] = value;
    }
  }
};

std::vector<std::uint16_t> photo16(int width, int height, Rng& rng) {
  const Field field(width, height, rng);
  const int noise = rng.range(4, 12);  // in 8-bit steps: about +-1 level of 5 bits
  std::vector<std::uint16_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  int v[3];
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      field.at(x, y, v);
      // Clamping must come before the shift: 260 >> 3 is 32, which color15 would mask to 0,
      // turning a bright channel dark.
      const int r = clamp255(v[0] + rng.range(-noise, noise)) >> 3;
      const int g = clamp255(v[1] + rng.range(-noise, noise)) >> 3;
      const int b = clamp255(v[2] + rng.range(-noise, noise)) >> 3;
      px[static_cast<std::size_t>(y) * width + x] = color15(r, g, b);
    }
  return px;
}

// Filled shapes in a few colours over a background; `paint` receives the
// colour number of each shape (0 .. colours - 1).
template <typename Pixel>
void flat_shapes(std::vector<Pixel>& px, int width, int height, Rng& rng, const std::vector<Pixel>& colours,
                 int shape_count, bool fill_background) {
  // Shapes may start outside the left or top edge and run past the right or bottom one, so each
  // pixel is clipped here.
  auto put = [&](int x, int y, Pixel c) {
    if (x >= 0 && y >= 0 && x < width && y < height) px[static_cast<std::size_t>(y) * width + x] = c;
  };
  const int n = static_cast<int>(colours.size());
  if (fill_background) std::fill(px.begin(), px.end(), colours[0]);
  for (int s = 0; s < shape_count; ++s) {
    // Needs at least one colour, since an empty list would make range() divide by zero. Later
    // shapes cover earlier ones.
    const Pixel c = colours[static_cast<std::size_t>(rng.range(0, n - 1))];
    const int x0 = rng.range(-width / 8, width - 1), y0 = rng.range(-height / 8, height - 1);
    const int w = rng.range(4, std::max(5, width / 2)), h = rng.range(4, std::max(5, height / 2));
    switch (rng.range(0, 4)) {
      case 0:  // filled rectangle
        for (int y = y0; y < y0 + h; ++y)
          for (int x = x0; x < x0 + w; ++x) put(x, y, c);
        break;
      case 1: {  // filled ellipse
        const int rx = std::max(2, w / 2), ry = std::max(2, h / 2), cx = x0 + rx, cy = y0 + ry;
        for (int y = cy - ry; y <= cy + ry; ++y)
          for (int x = cx - rx; x <= cx + rx; ++x) {
            const std::int64_t dx = x - cx, dy = y - cy;
            // The ellipse equation multiplied out to stay in integers: with rx = 4 and ry = 2, the
            // offset (2, 1) gives 32 <= 64 and is painted, while the corner (4, 2) gives 128 and
            // is not.
            if (dx * dx * ry * ry + dy * dy * rx * rx <= std::int64_t{rx} * rx * ry * ry) put(x, y, c);
          }
        break;
      }
      case 2:  // a horizontal band across the picture
        for (int y = y0; y < y0 + h / 4 + 1; ++y)
          for (int x = 0; x < width; ++x) put(x, y, c);
        break;
      case 3: {  // outline, 1 or 2 pixels thick
        const int t = rng.range(1, 2);
        for (int y = y0; y < y0 + h; ++y)
          for (int x = x0; x < x0 + w; ++x)
            if (x < x0 + t || x >= x0 + w - t || y < y0 + t || y >= y0 + h - t) put(x, y, c);
        break;
      }
      default: {  // a block of text-like glyphs: 4 x 6 cells, random strokes
        const int cols = std::max(1, w / 5), rows = std::max(1, h / 8);
        for (int gy = 0; gy < rows; ++gy)
          for (int gx = 0; gx < cols; ++gx) {
            // One draw supplies the 24 bits of a glyph; the 5 by 8 spacing leaves a blank column
            // and two blank rows between cells.
            const std::uint64_t glyph = rng.next();
            for (int yy = 0; yy < 6; ++yy)
              for (int xx = 0; xx < 4; ++xx)
                if ((glyph >> (yy * 4 + xx)) & 1) put(x0 + gx * 5 + xx, y0 + gy * 8 + yy, c);
          }
        break;
      }
    }
  }
}

std::vector<std::uint16_t> flat16(int width, int height, Rng& rng) {
  std::vector<std::uint16_t> colours(static_cast<std::size_t>(rng.range(3, 12)));
  for (auto& c : colours) c = color15(rng.range(0, 31), rng.range(0, 31), rng.range(0, 31));
  if (rng.chance(30)) colours[0] = 0;  // black backgrounds are common
  std::vector<std::uint16_t> px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  flat_shapes(px, width, height, rng, colours, rng.range(6, 30), true);
  return px;
}

// Dialog boxes and frames over a photo: a bordered panel with text in it.
template <typename Pixel>
void panels(std::vector<Pixel>& px, int width, int height, Rng& rng, const std::vector<Pixel>& colours) {
  const int count = rng.range(1, 4);
  for (int p = 0; p < count; ++p) {
    const int w = rng.range(width / 4, width), h = rng.range(height / 8, height / 3);
    // The origin is limited by the panel's size, so the whole panel lies inside the picture and px
    // is written without a bounds check.
    const int x0 = rng.range(0, width - w), y0 = rng.range(0, height - h);
    const Pixel border = colours[static_cast<std::size_t>(rng.range(0, int(colours.size()) - 1))];
    const Pixel fill = colours[static_cast<std::size_t>(rng.range(0, int(colours.size()) - 1))];
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const bool edge = x < x0 + 2 || x >= x0 + w - 2 || y < y0 + 2 || y >= y0 + h - 2;
        px[static_cast<std::size_t>(y) * width + x] = edge ? border : fill;
      }
    // Text inside the panel.
    const int cols = std::max(1, (w - 8) / 5), rows = std::max(1, (h - 8) / 8);
    for (int gy = 0; gy < rows; ++gy)
      for (int gx = 0; gx < cols; ++gx) {
        const std::uint64_t glyph = rng.next();
        for (int yy = 0; yy < 6; ++yy)
          for (int xx = 0; xx < 4; ++xx)
            if ((glyph >> (yy * 4 + xx)) & 1) {
              const int x = x0 + 4 + gx * 5 + xx, y = y0 + 4 + gy * 8 + yy;
              // At least one glyph is tried even in a panel too small for it, so this keeps text
              // off the far borders: with h = 10 the glyph's rows start at y0 + 4 and its last two
              // are dropped.
              if (x < x0 + w - 2 && y < y0 + h - 2) px[static_cast<std::size_t>(y) * width + x] = border;
            }
      }
  }
}

}  // namespace

std::vector<std::uint16_t> make_picture16(Style style, int width, int height, std::uint64_t seed) {
  Rng rng(seed);
  switch (style) {
    case Style::photo: return photo16(width, height, rng);
    case Style::flat: return flat16(width, height, rng);
    case Style::mixed: {
      // The photo takes its draws first, so the picture under the panels is the one Style::photo
      // gives for the same seed and size.
      std::vector<std::uint16_t> px = photo16(width, height, rng);
      std::vector<std::uint16_t> colours(4);
      for (auto& c : colours) c = color15(rng.range(0, 31), rng.range(0, 31), rng.range(0, 31));
      panels(px, width, height, rng, colours);
      return px;
    }
  }
  return {};
}

Picture8 make_picture8(Style style, int width, int height, std::uint64_t seed) {
  Rng rng(seed);
  Picture8 p;
  p.palette.resize(256);
  p.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  if (style == Style::flat) {
    for (auto& c : p.palette) c = color15(rng.range(0, 31), rng.range(0, 31), rng.range(0, 31));
    std::vector<std::uint8_t> used(static_cast<std::size_t>(rng.range(3, 12)));
    for (auto& u : used) u = static_cast<std::uint8_t>(rng.range(0, 255));
    flat_shapes(p.indices, width, height, rng, used, rng.range(6, 30), true);
    return p;
  }
  // A ramp through three colours, indexed by a smooth field with noise.
  int ends[3][3];
  for (auto& e : ends)
    for (int& ch : e) ch = rng.range(0, 31);
  for (int i = 0; i < 256; ++i) {
    // Entries 0..127 blend the first colour into the second and 128..255 the second into the
    // third, so entries 127 and 128 are equal.
    const int seg = i < 128 ? 0 : 1, t = i < 128 ? i : i - 128;
    int ch[3];
    for (int c = 0; c < 3; ++c) ch[c] = (ends[seg][c] * (127 - t) + ends[seg + 1][c] * t) / 127;
    p.palette[static_cast<std::size_t>(i)] = color15(ch[0], ch[1], ch[2]);
  }
  const Field field(width, height, rng);
  const int noise = rng.range(3, 10);
  int v[3];
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      field.at(x, y, v);
      const int lum = (v[0] * 3 + v[1] * 4 + v[2]) / 8;
      // Without the clamp, 258 would become index 2 and jump from one end of the ramp to the
      // other.
      p.indices[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(clamp255(lum + rng.range(-noise, noise)));
    }
  if (style == Style::mixed) {
    std::vector<std::uint8_t> colours(3);
    for (auto& c : colours) c = static_cast<std::uint8_t>(rng.range(0, 255));
    panels(p.indices, width, height, rng, colours);
  }
  return p;
}

}  // namespace bench
