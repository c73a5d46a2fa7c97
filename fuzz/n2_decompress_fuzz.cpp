// n2_decompress at an arbitrary offset, against a plain reference decoder.
//
// Input: bytes 0-3, the offset (little-endian, signed); bytes 4-5, a seed
// that is XORed into what piece_buffer holds before the stream (random bytes,
// which distance-0 references keep); the rest is the loaded entry. The entry
// stands in a buffer of exactly its size, so that AddressSanitizer catches
// any read past it.
//
// The reference follows the format's definition byte by byte, one unit at a
// time, and stops at the first token that would read past the entry, write
// past piece_buffer or copy from before the start of the output. The decoder
// must agree with it on the result, on the offset and on every byte of
// piece_buffer, including the bytes a damaged stream wrote before its damage.
// For an odd seed the decoder also tracks distance-0 references; a sound
// stream without one must then write the same bytes over other stale bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "n2/n2.h"
#include "fuzz_support.h"
#include "support/n2_model.h"

namespace {

// The bytes piece_buffer holds before every stream: random, made once.
const std::vector<std::uint8_t>& stale_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(piece_buffer_bytes);
    std::uint32_t x = 12345;
    for (auto& v : b) {
      x = x * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
  }();
  return bytes;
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

  // Both buffers start from the stale bytes; a run changes them only up to
  // what it wrote (and the decoder's scratch just past it), so only that
  // part is restored before the next run and compared after this one.
  constexpr std::size_t slack = 4096;
  static std::vector<std::uint8_t> expected(stale_bytes());
  static Workspace ws;
  static std::size_t dirty = 0;
  if (!ws.piece_buffer) {
    ws.piece_buffer = static_cast<std::uint8_t*>(std::malloc(piece_buffer_bytes));
    std::memcpy(ws.piece_buffer, stale_bytes().data(), piece_buffer_bytes);
  }
  std::memcpy(ws.piece_buffer, stale_bytes().data(), dirty);
  std::memcpy(expected.data(), stale_bytes().data(), dirty);
  ws.piece_buffer[0] ^= static_cast<std::uint8_t>(seed), ws.piece_buffer[1] ^= static_cast<std::uint8_t>(seed >> 8);
  expected[0] ^= static_cast<std::uint8_t>(seed), expected[1] ^= static_cast<std::uint8_t>(seed >> 8);
  ws.entry_buffer = static_cast<std::uint8_t*>(std::malloc(entry_size ? entry_size : 1));
  std::memcpy(ws.entry_buffer, data + 6, entry_size);
  ws.entry_size = entry_size;

  const fixture::N2ModelResult want = fixture::n2_model_decode(ws.entry_buffer, entry_size, offset, expected.data());
  std::int32_t got_offset = offset;
  bool kept_stale = false;
  const bool tracked = seed & 1;
  const std::span<const std::uint8_t> entry(ws.entry_buffer, entry_size);
  const N2Output piece(ws.piece_buffer, piece_buffer_bytes);
  const std::int32_t got =
      tracked ? n2_decompress(entry, piece, got_offset, kept_stale) : n2_decompress(entry, piece, got_offset);
  // A sound stream without a distance-0 reference writes the same output
  // over any bytes at all: what lets the read-ahead expand it elsewhere.
  if (tracked && got >= 0 && !kept_stale) {
    static std::vector<std::uint8_t> other(piece_buffer_bytes, 0xA5);
    const fixture::N2ModelResult alone = fixture::n2_model_decode(ws.entry_buffer, entry_size, offset, other.data());
    fuzz::check(alone.result == got && alone.offset == got_offset, "a stream without distance 0 depends on the buffer");
    fuzz::check(std::memcmp(other.data(), ws.piece_buffer, static_cast<std::size_t>(got)) == 0,
                "a stream without distance 0 writes other bytes over other stale bytes");
    std::fill(other.begin(), other.begin() + std::min(other.size(), static_cast<std::size_t>(got) + 2), 0xA5);
  }
  std::free(ws.entry_buffer);
  ws.entry_buffer = nullptr;
  dirty = std::min(piece_buffer_bytes, std::max<std::size_t>(want.produced + slack, 2));
  fuzz::check(got == want.result, "result differs from the reference");
  fuzz::check(got_offset == want.offset, "offset differs from the reference");
  if (got >= 0) fuzz::check(got % 2 == 0, "odd output length");
  fuzz::check(std::memcmp(ws.piece_buffer, expected.data(), dirty) == 0, "piece_buffer differs from the reference");
  return 0;
}
