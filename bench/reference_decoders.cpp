#include "reference_decoders.h"

#include "decode/n2.h"

namespace bench {

std::int32_t reference_n2_decompress(Workspace& ws, std::int32_t& offset) {
  const std::uint8_t* in = ws.entry_buffer;
  const std::size_t end = ws.entry_size < entry_buffer_bytes ? ws.entry_size : entry_buffer_bytes;
  if (offset < 0 || static_cast<std::size_t>(offset) + 2 > end) return n2_damaged;
  if (in[offset] != 'N' || in[offset + 1] != '2') return n2_no_stream;
  std::uint8_t* out = ws.piece_buffer;
  std::size_t rd = static_cast<std::size_t>(offset) + 16;
  std::size_t produced = 0;
  unsigned flags = 0, mask = 0;
  for (;;) {
    if (mask == 0) {
      if (rd + 2 > end) return n2_damaged;
      flags = static_cast<unsigned>(in[rd] | (in[rd + 1] << 8));
      rd += 2;
      mask = 0x8000;
    }
    if (rd + 2 > end) return n2_damaged;
    if (flags & mask) {
      if (produced + 2 > piece_buffer_bytes) return n2_damaged;
      out[produced] = in[rd];
      out[produced + 1] = in[rd + 1];
      produced += 2;
      rd += 2;
    } else {
      const unsigned w = static_cast<unsigned>(in[rd] | (in[rd + 1] << 8));
      rd += 2;
      if (w == 0) break;
      const std::size_t d = 2 * (w >> 5), count = 2 * ((w & 31) + 1);
      if (d > produced || produced + count > piece_buffer_bytes) return n2_damaged;
      for (std::size_t i = 0; i < count; i += 2) {
        out[produced] = out[produced - d];
        out[produced + 1] = out[produced + 1 - d];
        produced += 2;
      }
    }
    mask >>= 1;
  }
  offset = static_cast<std::int32_t>(rd);
  return static_cast<std::int32_t>(produced);
}

void reference_convert_to_bgr24(std::uint8_t* c, std::size_t pixels) {
  for (std::size_t k = pixels; k-- > 0;) {
    const unsigned w = static_cast<unsigned>(c[2 * k] | (c[2 * k + 1] << 8));
    c[3 * k] = static_cast<std::uint8_t>((w & 0x7C00) >> 7);
    c[3 * k + 1] = static_cast<std::uint8_t>((w & 0x03E0) >> 2);
    c[3 * k + 2] = static_cast<std::uint8_t>((w & 0x001F) << 3);
  }
}

}  // namespace bench
