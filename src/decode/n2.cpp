#include "decode/n2.h"

#include <cstring>

#include "common/bytes.h"

// Copies `count` bytes from `distance` bytes back, with the result of a
// forward byte-by-byte copy: when source and destination overlap, the copy
// goes in chunks no longer than the distance, each of which reads only bytes
// already in place.
static inline void copy_back(std::uint8_t* out, std::size_t distance, std::size_t count) {
  if (distance == 0) return;  // each unit onto itself: the bytes stay as they were
  const std::uint8_t* from = out - distance;
  if (distance >= count) {
    std::memcpy(out, from, count);
    return;
  }
  if (distance == 2) {  // a run of the last unit, the commonest overlap
    const std::uint8_t a = from[0], b = from[1];
    for (std::size_t i = 0; i < count; i += 2) out[i] = a, out[i + 1] = b;
    return;
  }
  while (count > 0) {
    const std::size_t chunk = distance < count ? distance : count;
    std::memcpy(out, out - distance, chunk);
    out += chunk;
    count -= chunk;
  }
}

std::int32_t n2_decompress(Workspace& ws, std::int32_t& offset) {
  const std::uint8_t* in = ws.entry_buffer;
  const std::size_t end = ws.entry_size < entry_buffer_bytes ? ws.entry_size : entry_buffer_bytes;
  if (offset < 0 || static_cast<std::size_t>(offset) + 2 > end) return n2_damaged;
  if (in[offset] != 'N' || in[offset + 1] != '2') return n2_no_stream;

  std::uint8_t* out = ws.piece_buffer;
  std::size_t rd = static_cast<std::size_t>(offset) + 16;
  std::size_t produced = 0;
  unsigned flags = 0;

  for (;;) {
    // Every group begins with its flag word; a group whose flag word and 16
    // tokens all lie inside the entry is decoded without read checks.
    if (rd + 2 > end) return n2_damaged;
    flags = read_le16(in, rd);
    rd += 2;
    const bool whole_group = rd + 32 <= end;
    for (unsigned mask = 0x8000; mask != 0; mask >>= 1) {
      if (!whole_group && rd + 2 > end) return n2_damaged;
      if (flags & mask) {
        if (produced + 2 > piece_buffer_bytes) return n2_damaged;
        out[produced] = in[rd];
        out[produced + 1] = in[rd + 1];
        produced += 2;
        rd += 2;
        continue;
      }
      const unsigned w = read_le16(in, rd);
      rd += 2;
      if (w == 0) {
        offset = static_cast<std::int32_t>(rd);
        return static_cast<std::int32_t>(produced);
      }
      const std::size_t count = ((w & 31) + 1) * 2;
      const std::size_t distance = (w >> 5) * 2;
      if (distance > produced || produced + count > piece_buffer_bytes) return n2_damaged;
      copy_back(out + produced, distance, count);
      produced += count;
    }
  }
}
