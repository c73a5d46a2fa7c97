// PlayStation colour words as 8-bit components and alpha, and back.
//
//   bit 15   14..10  9..5   4..0          little-endian in every file
//   STP      blue    green  red
//
// A 5-bit component v becomes the byte v x 8 (as in the BMP files: 31 gives
// 248), or with full range (v << 3) | (v >> 2), which spreads 0..31 over
// 0..255. Either way its top 5 bits are v again, so the way back keeps them.
//
// STP (semi-transparency) as alpha, so that every 16-bit value survives the
// way back:
//
//   0x0000 (black, STP clear)      alpha 0     fully transparent
//   0x8000 (black, STP set)        alpha 255   opaque black
//   any other colour, STP set      alpha 254   semi-transparent
//   any other colour, STP clear    alpha 255
//
// Back: alpha 0 gives 0x0000 whatever the colour; black with any other alpha
// gives 0x8000; any other colour has STP clear at alpha 255 and set at 1..254.
#pragma once

#include <cstdint>

#include "common/types.h"

constexpr Color15 stp_bit = 0x8000;

// How the colour words of a picture go into a file that holds more than BMP
// does (PNG): with or without alpha, with v x 8 or full-range components.
struct ColourStyle {
  bool alpha = false;       // STP as alpha (RGBA, or tRNS for indexed pictures)
  bool full_range = false;  // 5-bit components as (v << 3) | (v >> 2) rather than v x 8
};

constexpr unsigned red5(Color15 w) { return w & 0x1Fu; }
constexpr unsigned green5(Color15 w) { return (w >> 5) & 0x1Fu; }
constexpr unsigned blue5(Color15 w) { return (w >> 10) & 0x1Fu; }

constexpr std::uint8_t expand5(unsigned v, bool full_range) {
  return static_cast<std::uint8_t>(full_range ? (v << 3) | (v >> 2) : v << 3);
}

constexpr std::uint8_t alpha_of(Color15 w) {
  if (w == 0) return 0;
  if ((w & 0x7FFF) == 0) return 255;
  return (w & stp_bit) ? 254 : 255;
}

// The colour word of 8-bit components and alpha: each component keeps its top 5 bits.
constexpr Color15 colour_from_rgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  if (alpha == 0) return 0;
  const auto rgb = static_cast<Color15>((red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
  if (rgb == 0) return stp_bit;
  return alpha == 255 ? rgb : static_cast<Color15>(rgb | stp_bit);
}

// The colour word of a file without alpha (BMP, an RGB PNG): each component
// keeps its top 5 bits, STP clear, so black is 0x0000.
constexpr Color15 colour_from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<Color15>((red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10));
}
