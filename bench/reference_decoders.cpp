/*
 * Decodes an N2 stream from the workspace's entry buffer through the fixture model, widens 15-bit
 * pixels to 24-bit, and builds N2 streams. The compressor makes three passes over 16-bit units:
 * forward to record the longest match found at each position, backward to choose the steps that
 * need the fewest tokens, and forward again to follow those steps and write them out. The
 * functions share no state.
 */
#include "reference_decoders.h"

#include "n2/n2.h"
#include "support/n2_model.h"

namespace bench {

std::int32_t reference_n2_decompress(Workspace& ws, std::int32_t& offset) {
  // An entry_size larger than the buffer is cut to it, so the end given to the model never lies
  // past the buffer.
  const std::size_t end = ws.entry_size < entry_buffer_bytes ? ws.entry_size : entry_buffer_bytes;
  const fixture::N2ModelResult r = fixture::n2_model_decode(ws.entry_buffer, end, offset, ws.piece_buffer);
  offset = r.offset;
  return r.result;
}

void reference_convert_to_bgr24(std::uint8_t* to, const std::uint8_t* from, std::size_t pixels) {
  for (std::size_t k = 0; k < pixels; ++k) {
    const unsigned w = static_cast<unsigned>(from[2 * k] | (from[2 * k + 1] << 8));
    // Each 5-bit field lands in the top of its byte with the low three bits zero, so 0x7FFF
    // becomes F8 F8 F8; bit 15 is dropped.
    to[3 * k] = static_cast<std::uint8_t>((w & 0x7C00) >> 7);
    to[3 * k + 1] = static_cast<std::uint8_t>((w & 0x03E0) >> 2);
    to[3 * k + 2] = static_cast<std::uint8_t>((w & 0x001F) << 3);
  }
}

namespace {

constexpr int hash_bits = 16;
constexpr int max_chain = 64;
constexpr std::size_t max_distance = 2047;
constexpr std::size_t max_length = 32;

std::uint32_t pair_hash(std::uint16_t a, std::uint16_t b) {
  const std::uint32_t key = (static_cast<std::uint32_t>(a) << 16) | b;
  return (key * 2654435761u) >> (32 - hash_bits);
}

}  // namespace

std::vector<std::uint8_t> reference_n2_compress(const std::uint8_t* data, std::size_t bytes) {
  const std::size_t n = (bytes + 1) / 2;
  std::vector<std::uint16_t> u(n);
  for (std::size_t i = 0; i < n; ++i)
    u[i] = static_cast<std::uint16_t>(data[2 * i] | ((2 * i + 1 < bytes ? data[2 * i + 1] : 0) << 8));

  // The longest match at every position: hash chains of the first two
  // units, newest first, at most 64 candidates and 2047 units back; the
  // nearest of equally long matches.
  std::vector<std::uint8_t> length(n, 0);
  std::vector<std::uint16_t> distance(n, 0);
  std::vector<std::int32_t> head(std::size_t{1} << hash_bits, -1);
  std::vector<std::int32_t> prev(n, -1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::uint32_t h = pair_hash(u[i], u[i + 1]);
    const std::size_t limit = n - i < max_length ? n - i : max_length;
    std::size_t best = 0, best_distance = 0;
    int depth = 0;
    for (std::int32_t c = head[h]; c >= 0 && depth < max_chain; c = prev[static_cast<std::size_t>(c)], ++depth) {
      const std::size_t cand = static_cast<std::size_t>(c);
      // Chains run from newest to oldest, so every later candidate is farther still.
      if (i - cand > max_distance) break;
      if (u[cand] != u[i] || u[cand + 1] != u[i + 1]) continue;
      std::size_t len = 2;
      while (len < limit && u[cand + len] == u[i + len]) ++len;
      if (len > best) {
        best = len;
        best_distance = i - cand;
        if (best == limit) break;
      }
    }
    length[i] = static_cast<std::uint8_t>(best);
    distance[i] = static_cast<std::uint16_t>(best_distance);
    // Linked in only after the search, so a position never finds itself and a match's distance is
    // at least 1.
    prev[i] = head[h];
    head[h] = static_cast<std::int32_t>(i);
  }

  // The fewest tokens from every position to the end, the longer copy on a tie.
  std::vector<std::uint32_t> tokens_from(n + 1, 0);
  std::vector<std::uint8_t> step(n, 1);
  for (std::size_t i = n; i-- > 0;) {
    std::uint32_t best = tokens_from[i + 1] + 1;
    std::uint8_t best_step = 1;
    // Any shorter length is also a valid copy at the same distance, so one distance per position
    // is enough.
    for (std::size_t len = 2; len <= length[i]; ++len) {
      if (tokens_from[i + len] + 1 <= best) {
        best = tokens_from[i + len] + 1;
        best_step = static_cast<std::uint8_t>(len);
      }
    }
    tokens_from[i] = best;
    step[i] = best_step;
  }

  // Head, then groups of a flag word and up to 16 tokens, then the end word.
  std::vector<std::uint8_t> out(16, 0);
  out[0] = 'N';
  out[1] = '2';
  std::size_t flag_pos = 0, tokens = 0;
  auto token = [&](bool literal, unsigned value) {
    if (tokens % 16 == 0) {
      flag_pos = out.size();
      out.push_back(0);
      out.push_back(0);
    }
    if (literal) {
      // The first token takes the top bit; the word is stored low byte first, so that token sets
      // 0x80 in the second byte.
      const unsigned mask = 0x8000u >> (tokens % 16);
      out[flag_pos] = static_cast<std::uint8_t>(out[flag_pos] | mask);
      out[flag_pos + 1] = static_cast<std::uint8_t>(out[flag_pos + 1] | (mask >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    ++tokens;
  };
  for (std::size_t i = 0; i < n; i += step[i]) {
    if (step[i] == 1) {
      token(true, u[i]);
    } else {
      // Distance 3 and length 5 give 3 << 5 | 4 = 100; the largest, 2047 and 32, just fill 16
      // bits.
      token(false, (static_cast<unsigned>(distance[i]) << 5) | (step[i] - 1u));
    }
  }
  // Sent as a token, it opens a new group when the last one is full.
  token(false, 0);
  return out;
}

}  // namespace bench
