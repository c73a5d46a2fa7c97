// N2 decoding as the format defines it, one token and one unit at a time,
// with the limits the tool holds every stream to. Slow and plain on purpose:
// the fuzz target and the benchmarks' cross-check hold the optimised decoder
// to it byte for byte (result, offset, and every byte of the output buffer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "common/workspace.h"
#include "n2/n2.h"

namespace fixture {

// n2_decompress from a workspace's entry_buffer (its ws.entry_size bytes, at
// most the buffer's) into its piece_buffer, as the decoder calls it.
inline std::int32_t n2_decompress_in(Workspace& ws, std::int32_t& offset) {
  const std::size_t size = ws.entry_size < entry_buffer_bytes ? ws.entry_size : entry_buffer_bytes;
  return n2_decompress({ws.entry_buffer, size}, N2Output(ws.piece_buffer, piece_buffer_bytes), offset);
}

struct N2ModelResult {
  std::int32_t result;   // bytes written, n2_no_stream or n2_damaged
  std::int32_t offset;   // just past the end word on success, else the offset given
  std::size_t produced;  // how far it wrote, also when it stopped at damage
};

// Decodes the stream at `offset` of the `end` bytes at `in` into `out`
// (piece_buffer_bytes long). Stops at the first token that would read past
// `end`, write past the output buffer or copy from before the output's start.
inline N2ModelResult n2_model_decode(const std::uint8_t* in, std::size_t end, std::int32_t offset, std::uint8_t* out) {
  if (offset < 0 || static_cast<std::size_t>(offset) + 2 > end) return {n2_damaged, offset, 0};
  if (in[offset] != 'N' || in[offset + 1] != '2') return {n2_no_stream, offset, 0};
  std::size_t rd = static_cast<std::size_t>(offset) + 16;  // past the head
  std::size_t produced = 0;
  unsigned flags = 0, mask = 0;
  for (;;) {
    if (mask == 0) {
      if (rd + 2 > end) return {n2_damaged, offset, produced};
      flags = static_cast<unsigned>(in[rd] | (in[rd + 1] << 8));
      rd += 2;
      mask = 0x8000;
    }
    if (rd + 2 > end) return {n2_damaged, offset, produced};
    if (flags & mask) {
      if (produced + 2 > piece_buffer_bytes) return {n2_damaged, offset, produced};
      out[produced] = in[rd];
      out[produced + 1] = in[rd + 1];
      produced += 2;
      rd += 2;
    } else {
      const unsigned w = static_cast<unsigned>(in[rd] | (in[rd + 1] << 8));
      rd += 2;
      if (w == 0) return {static_cast<std::int32_t>(produced), static_cast<std::int32_t>(rd), produced};
      const std::size_t d = 2 * (w >> 5);
      const std::size_t units = (w & 31) + 1;
      if (d > produced || produced + 2 * units > piece_buffer_bytes) return {n2_damaged, offset, produced};
      for (std::size_t i = 0; i < units; ++i) {
        out[produced] = out[produced - d];
        out[produced + 1] = out[produced - d + 1];
        produced += 2;
      }
    }
    mask >>= 1;
  }
}

}  // namespace fixture
