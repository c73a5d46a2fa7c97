// The N2 compressor's round trip: whatever it is given, the stream it makes
// decodes through n2_decompress to exactly those bytes (an odd count with a
// zero byte after it), ends where the stream ends, and is never longer than
// the literals-only stream of the same bytes. The compressor is kept from
// run to run; for one input in 64, chosen by its hash, a fresh one must
// give the same stream. The parse is the quick one or the best one
// (n2/n2_encode.h); the best one's stream is never longer than the quick
// one's, since it finds at every position a match at least as long.
//
// Input: byte 0 mod 32, times 2, is where the stream stands in the entry
// (as a stream of a pack does), and its top bit the parse (set: best); the
// rest is the data, cut at 307,456 bytes. The entry stands in a buffer of
// exactly its size.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "n2/n2.h"
#include "n2/n2_encode.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t at = 2 * (data[0] % 32);
  const N2Parse parse = data[0] & 0x80 ? N2Parse::best : N2Parse::quick;
  const std::uint8_t* bytes = data + 1;
  std::size_t count = size - 1;
  if (count > piece_buffer_bytes) count = piece_buffer_bytes;

  // One compressor for the process (a fresh one clears a 256 KiB hash table,
  // once the most of a run's time). What it keeps from call to call must
  // not change its output: one input in 64, by its hash, is compressed
  // afresh through n2_compress too, which must give the same stream.
  static N2Compressor compressor;
  const std::vector<std::uint8_t> stream = compressor.compress(bytes, count, parse);
  if (fuzz::input_hash(data, size) % 64 == 0)
    fuzz::check(n2_compress(bytes, count, parse) == stream, "a kept compressor and a fresh one compress differently");
  if (parse == N2Parse::best)
    fuzz::check(stream.size() <= compressor.compress(bytes, count, N2Parse::quick).size(),
                "the best parse is longer than the quick one");
  const std::size_t units = (count + 1) / 2;
  // Literals only: head, one token per unit and the end word, a flag word per 16 tokens.
  const std::size_t literal_bytes = 16 + 2 * (units + 1) + 2 * ((units + 1 + 15) / 16);
  fuzz::check(stream.size() <= literal_bytes, "longer than the literals-only stream");
  fuzz::check(stream.size() % 2 == 0 && stream.size() >= 20, "stream length");

  // piece_buffer is kept from run to run (allocated afresh, its pages would
  // be faulted in every time): each run finds it all zero again, as the
  // part that the last run wrote (and the decoder's scratch just past it)
  // is cleared.
  constexpr std::size_t slack = 4096;
  static Workspace ws;
  static std::size_t dirty = 0;
  if (!ws.piece_buffer) ws.piece_buffer = static_cast<std::uint8_t*>(std::calloc(piece_buffer_bytes, 1));
  std::memset(ws.piece_buffer, 0, dirty);
  dirty = std::min(piece_buffer_bytes, count + 1 + slack);
  ws.entry_size = at + stream.size();
  ws.entry_buffer = static_cast<std::uint8_t*>(std::malloc(ws.entry_size));
  std::memset(ws.entry_buffer, 0xEE, at);
  std::memcpy(ws.entry_buffer + at, stream.data(), stream.size());

  std::int32_t offset = static_cast<std::int32_t>(at);
  const std::int32_t produced = n2_decompress({ws.entry_buffer, ws.entry_size}, N2Output(ws.piece_buffer, piece_buffer_bytes), offset);
  fuzz::check(produced == static_cast<std::int32_t>(2 * units), "decoded length");
  fuzz::check(offset == static_cast<std::int32_t>(ws.entry_size), "the decoder did not end at the stream's end");
  fuzz::check(std::memcmp(ws.piece_buffer, bytes, count) == 0, "decoded bytes");
  if (count % 2) fuzz::check(ws.piece_buffer[count] == 0, "the padding byte of an odd count");
  std::free(ws.entry_buffer);
  ws.entry_buffer = nullptr;
  return 0;
}
