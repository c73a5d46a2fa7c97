// Deterministic pictures for the benchmarks, shaped like a game CD's art:
//
//   photo   smooth gradients and soft blobs with per-pixel noise: thousands of
//           distinct colours, few repeated units, the hard case for both the
//           decompressor (almost only literals) and the PIC encoder (a change
//           point at nearly every pixel, most colours new to the cache)
//   flat    artwork of a handful of colours: filled shapes, bands, outlines,
//           text-like blocks; long runs and long chains
//   mixed   a photo with flat panels over it (frames, dialog boxes)
//
// Everything is integer arithmetic from a seeded generator, so the same seed
// gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// splitmix64: small, fast, and good enough for pictures.
struct Rng {
  std::uint64_t state;
  explicit Rng(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi], both included.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  bool chance(int percent) { return range(0, 99) < percent; }
};

// A seed for item `index` of a run started from `seed`.
std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t index);

enum class Style { photo, flat, mixed };
const char* style_name(Style s);

// Color15 pixels (red bits 0-4, green 5-9, blue 10-14), rows top to bottom.
std::vector<std::uint16_t> make_picture16(Style style, int width, int height, std::uint64_t seed);

// An 8-bit picture: 256 Color15 palette entries and width x height indices.
struct Picture8 {
  std::vector<std::uint16_t> palette;
  std::vector<std::uint8_t> indices;
};
Picture8 make_picture8(Style style, int width, int height, std::uint64_t seed);

}  // namespace bench
