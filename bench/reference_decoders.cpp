#include "reference_decoders.h"

#include "decode/n2.h"
#include "support/n2_model.h"

namespace bench {

std::int32_t reference_n2_decompress(Workspace& ws, std::int32_t& offset) {
  const std::size_t end = ws.entry_size < entry_buffer_bytes ? ws.entry_size : entry_buffer_bytes;
  const fixture::N2ModelResult r = fixture::n2_model_decode(ws.entry_buffer, end, offset, ws.piece_buffer);
  offset = r.offset;
  return r.result;
}

void reference_convert_to_bgr24(std::uint8_t* to, const std::uint8_t* from, std::size_t pixels) {
  for (std::size_t k = 0; k < pixels; ++k) {
    const unsigned w = static_cast<unsigned>(from[2 * k] | (from[2 * k + 1] << 8));
    to[3 * k] = static_cast<std::uint8_t>((w & 0x7C00) >> 7);
    to[3 * k + 1] = static_cast<std::uint8_t>((w & 0x03E0) >> 2);
    to[3 * k + 2] = static_cast<std::uint8_t>((w & 0x001F) << 3);
  }
}

}  // namespace bench
