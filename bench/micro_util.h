// Small pieces the micro-benchmarks share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "picture_gen.h"

namespace bench {

// A 16-bit TIM image in piece_buffer, as n2_decompress leaves it.
inline void load_piece(Workspace& ws, const std::vector<std::uint8_t>& tim) {
  std::memcpy(ws.piece_buffer, tim.data(), tim.size());
  ws.image_width = tim[16] | (tim[17] << 8);
  ws.image_height = tim[18] | (tim[19] << 8);
}

// Color15 pixels as the canvas holds them (low byte first).
inline std::vector<std::uint8_t> canvas_bytes_of(const std::vector<std::uint16_t>& px) {
  std::vector<std::uint8_t> b(px.size() * 2);
  for (std::size_t i = 0; i < px.size(); ++i) {
    b[2 * i] = static_cast<std::uint8_t>(px[i]);
    b[2 * i + 1] = static_cast<std::uint8_t>(px[i] >> 8);
  }
  return b;
}

// A directory for the writers' files: $BNDPIX_BENCH_OUT, or one under /tmp
// made for this process and removed at exit.
const std::string& bench_output_prefix();

}  // namespace bench
