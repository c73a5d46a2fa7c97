// n2_decompress at an arbitrary offset, against a plain reference decoder.
//
// Input: bytes 0-3, the offset (little-endian, signed); bytes 4-5, a seed
// for what piece_buffer holds before the stream (distance-0 references keep
// it); the rest is the loaded entry. The entry stands in a buffer of exactly
// its size, so that AddressSanitizer catches any read past it.
//
// The reference follows the format's definition byte by byte, one unit at a
// time, and stops at the first token that would read past the entry, write
// past piece_buffer or copy from before the start of the output. The decoder
// must agree with it on the result, on the offset and on every byte of
// piece_buffer, including the bytes a damaged stream wrote before its damage.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/n2.h"
#include "fuzz_support.h"

namespace {

struct Reference {
  std::int32_t result;
  std::int32_t offset;
};

Reference reference_decode(const std::uint8_t* in, std::size_t end, std::int32_t offset, std::uint8_t* out) {
  if (offset < 0 || static_cast<std::size_t>(offset) + 2 > end) return {n2_damaged, offset};
  if (in[offset] != 'N' || in[offset + 1] != '2') return {n2_no_stream, offset};
  std::size_t rd = static_cast<std::size_t>(offset) + 16;
  std::size_t produced = 0;
  unsigned flags = 0, mask = 0;
  for (;;) {
    if (mask == 0) {
      if (rd + 2 > end) return {n2_damaged, offset};
      flags = static_cast<unsigned>(in[rd] | (in[rd + 1] << 8));
      rd += 2;
      mask = 0x8000;
    }
    if (rd + 2 > end) return {n2_damaged, offset};
    if (flags & mask) {
      if (produced + 2 > piece_buffer_bytes) return {n2_damaged, offset};
      out[produced] = in[rd];
      out[produced + 1] = in[rd + 1];
      produced += 2;
      rd += 2;
    } else {
      const unsigned w = static_cast<unsigned>(in[rd] | (in[rd + 1] << 8));
      rd += 2;
      if (w == 0) return {static_cast<std::int32_t>(produced), static_cast<std::int32_t>(rd)};
      const std::size_t d = 2 * (w >> 5);
      const std::size_t units = (w & 31) + 1;
      if (d > produced || produced + 2 * units > piece_buffer_bytes) return {n2_damaged, offset};
      for (std::size_t i = 0; i < units; ++i) {
        out[produced] = out[produced - d];
        out[produced + 1] = out[produced - d + 1];
        produced += 2;
      }
    }
    mask >>= 1;
  }
}

void fill(std::uint8_t* p, std::size_t n, std::uint16_t seed) {
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    p[i] = static_cast<std::uint8_t>(x >> 24);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::int32_t offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[0]) | (data[1] << 8) |
                                                  (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24));
  // Mostly offsets near the entry: the top byte selects the far ones.
  if ((data[3] & 0x80) == 0) offset &= 0xFFFF;
  const std::uint16_t seed = static_cast<std::uint16_t>(data[4] | (data[5] << 8));
  std::size_t entry_size = size - 6;
  if (entry_size > entry_buffer_bytes) entry_size = entry_buffer_bytes;

  // A token writes at most 32 units, so a stream of entry_size bytes reaches
  // no further than this into piece_buffer: only that part is prepared and compared.
  std::size_t reach = 64 * (entry_size / 2 + 1);
  if (reach > piece_buffer_bytes) reach = piece_buffer_bytes;
  static std::vector<std::uint8_t> expected(piece_buffer_bytes);
  static Workspace ws;
  if (!ws.piece_buffer) ws.piece_buffer = static_cast<std::uint8_t*>(std::malloc(piece_buffer_bytes));
  fill(ws.piece_buffer, reach, seed);
  std::memcpy(expected.data(), ws.piece_buffer, reach);
  ws.entry_buffer = static_cast<std::uint8_t*>(std::malloc(entry_size ? entry_size : 1));
  std::memcpy(ws.entry_buffer, data + 6, entry_size);
  ws.entry_size = entry_size;

  const Reference want = reference_decode(ws.entry_buffer, entry_size, offset, expected.data());
  std::int32_t got_offset = offset;
  const std::int32_t got = n2_decompress(ws, got_offset);
  std::free(ws.entry_buffer);
  ws.entry_buffer = nullptr;
  fuzz::check(got == want.result, "result differs from the reference");
  fuzz::check(got_offset == want.offset, "offset differs from the reference");
  if (got >= 0) fuzz::check(got % 2 == 0 && static_cast<std::size_t>(got) <= reach, "output length");
  fuzz::check(std::memcmp(ws.piece_buffer, expected.data(), reach) == 0, "piece_buffer differs from the reference");
  return 0;
}
