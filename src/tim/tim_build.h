// TIM images built for the packer, in the layout of tim/tim.h, with the
// block lengths and frame-buffer positions (0, 0) the console's own images
// carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tim/tim.h"
#include "common/types.h"


// Callers keep width and height within 16 bits (and width even for tim8).
std::vector<std::uint8_t> build_tim16(std::uint16_t width, std::uint16_t height, const std::vector<Color15>& pixels);
std::vector<std::uint8_t> build_tim8(std::uint16_t width, std::uint16_t height, const std::vector<Color15>& colours,
                                     const std::vector<std::uint8_t>& indices);

// Bytes the TIM of a picture takes, without building it.
constexpr std::size_t tim16_bytes(std::size_t width, std::size_t height) {
  return tim_head_bytes + tim_block_head_bytes + width * height * 2;
}
constexpr std::size_t tim8_bytes(std::size_t width, std::size_t height, std::size_t colours) {
  return tim_head_bytes + tim_block_head_bytes + colours * 2 + tim_block_head_bytes + width * height;
}
