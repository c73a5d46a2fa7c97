#include "n2/n2_encode.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Match finding: every position is hashed on its first two units, and the
// positions with the same hash are chained from the newest back. A chain is
// followed no further than max_chain candidates or the 2047-unit window.
constexpr int hash_bits = 16;
constexpr int max_chain = 64;

inline std::uint32_t pair_hash(std::uint16_t a, std::uint16_t b) {
  const std::uint32_t key = (static_cast<std::uint32_t>(a) << 16) | b;
  return (key * 2654435761u) >> (32 - hash_bits);
}

// The units to be compressed are followed by this many units of padding, so
// that the loads below never leave them; what lies past a match's limit
// never counts.
constexpr std::size_t match_padding = 4;

// Units compared four at a time, from unit `from` of both sides up to `limit`.
inline std::size_t match_length(const std::uint16_t* a, const std::uint16_t* b, std::size_t from, std::size_t limit) {
  for (std::size_t len = from; len < limit; len += 4) {
    std::uint64_t x, y;
    std::memcpy(&x, a + len, sizeof x);
    std::memcpy(&y, b + len, sizeof y);
    if (const std::uint64_t diff = x ^ y) {
      // The first differing unit: the lowest one in memory order.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
      return std::min(len + static_cast<std::size_t>(bit / 16), limit);
    }
  }
  return limit;
}

inline bool first_two_equal(const std::uint16_t* a, const std::uint16_t* b) {
  std::uint32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}

// The longest earlier match at every position (length 0 when there is none
// of at least 2 units, which is the shortest worth a reference: a reference
// costs exactly what a literal costs). `units` holds the n units and then
// match_padding units of padding. `head` comes in with 1 << hash_bits
// entries, all -1, and is left so.
//
// Quick: of the chain's newest max_chain candidates, the longest; of equally
// long ones, the nearest. Best: every candidate of the window, so the length
// is the longest there is. It starts from the match one position back,
// which goes on one unit shorter at the same distance (and maybe further):
// a candidate must then beat that length, which the one unit compared
// first tells of most of them, so a long chain of short matches costs a
// load and a compare a candidate.
template <N2Parse parse>
void find_matches(const std::vector<std::uint16_t>& units, std::size_t n, std::vector<std::int32_t>& head,
                  std::vector<std::int32_t>& prev, std::vector<std::uint8_t>& length,
                  std::vector<std::uint16_t>& distance) {
  length.assign(n, 0);
  distance.assign(n, 0);
  if (n < 2) return;
  const std::uint16_t* u = units.data();
  prev.assign(n, -1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::uint32_t h = pair_hash(u[i], u[i + 1]);
    // The table is far larger than the chains' window: ask early for the
    // slot that a later position will read (the padding covers u[i + 5]).
#if defined(__GNUC__)
    __builtin_prefetch(&head[pair_hash(u[i + 4], u[i + 5])]);
#endif
    const std::size_t limit = n - i < n2_max_length ? n - i : n2_max_length;
    std::size_t best = 0, best_distance = 0;
    if constexpr (parse == N2Parse::best) {
      if (i > 0 && length[i - 1] > 2) {
        best_distance = distance[i - 1];
        best = match_length(u + i - best_distance, u + i, length[i - 1] - 1u, limit);
      }
    }
    int depth = 0;
    for (std::int32_t c = best == limit ? -1 : head[h]; c >= 0; c = prev[static_cast<std::size_t>(c)]) {
      if constexpr (parse == N2Parse::quick) {
        if (depth++ >= max_chain) break;
      }
      const std::size_t cand = static_cast<std::size_t>(c);
      if (i - cand > n2_max_distance) break;  // the chain only grows older
      // Only a candidate that also matches at unit `best` can be longer
      // than the best so far; that one unit turns most of them away.
      if (best != 0 && u[cand + best] != u[i + best]) continue;
      if (!first_two_equal(u + cand, u + i)) continue;  // a hash collision
      const std::size_t len = match_length(u + cand, u + i, 2, limit);
      if (len > best) {
        best = len;
        best_distance = i - cand;
        if (best == limit) break;
      }
    }
    length[i] = static_cast<std::uint8_t>(best);
    distance[i] = static_cast<std::uint16_t>(best_distance);
    prev[i] = head[h];
    head[h] = static_cast<std::int32_t>(i);
  }
  // Only the slots of the positions' hashes were written.
  for (std::size_t i = 0; i + 1 < n; ++i) head[pair_hash(u[i], u[i + 1])] = -1;
}

// Writes tokens into groups: a flag word goes in front of every 16 tokens,
// just before the token that needs it.
struct TokenWriter {
  std::vector<std::uint8_t>& out;
  std::size_t flag_pos = 0;
  unsigned mask = 0;  // the flag bit of the next token; 0: a new flag word is due

  void token(bool literal, std::uint8_t lo, std::uint8_t hi) {
    if (mask == 0) {
      flag_pos = out.size();
      out.push_back(0);
      out.push_back(0);
      mask = 0x8000;
    }
    if (literal) {
      out[flag_pos] = static_cast<std::uint8_t>(out[flag_pos] | mask);
      out[flag_pos + 1] = static_cast<std::uint8_t>(out[flag_pos + 1] | (mask >> 8));
    }
    out.push_back(lo);
    out.push_back(hi);
    mask >>= 1;
  }
};

}  // namespace

std::vector<std::uint8_t> n2_compress(const std::uint8_t* data, std::size_t bytes, N2Parse parse) {
  N2Compressor compressor;
  return compressor.compress(data, bytes, parse);
}

std::vector<std::uint8_t> N2Compressor::compress(const std::uint8_t* data, std::size_t bytes, N2Parse parse) {
  const std::size_t n = (bytes + 1) / 2;
  std::vector<std::uint16_t>& u = units_;
  u.assign(n + match_padding, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t lo = data[2 * i];
    const std::uint8_t hi = 2 * i + 1 < bytes ? data[2 * i + 1] : 0;
    u[i] = static_cast<std::uint16_t>(lo | (hi << 8));
  }

  if (head_.empty()) head_.assign(std::size_t{1} << hash_bits, -1);
  std::vector<std::uint8_t>& length = length_;
  std::vector<std::uint16_t>& distance = distance_;
  if (parse == N2Parse::best) find_matches<N2Parse::best>(u, n, head_, prev_, length, distance);
  else find_matches<N2Parse::quick>(u, n, head_, prev_, length, distance);

  // Every token costs the same two bytes and one flag bit, so the shortest
  // stream is the one with the fewest tokens (n2_encode.h). Any length from
  // 2 up to the longest match is available at the longest match's distance,
  // which makes a backward pass over the positions find the fewest tokens
  // exactly, for the match lengths found.
  std::vector<std::uint32_t>& tokens_from = tokens_from_;
  std::vector<std::uint8_t>& step = step_;
  tokens_from.assign(n + 1, 0);
  step.assign(n, 1);
  for (std::size_t i = n; i-- > 0;) {
    std::uint32_t best = tokens_from[i + 1] + 1;
    std::uint8_t best_step = 1;
    for (std::size_t len = 2; len <= length[i]; ++len) {
      if (tokens_from[i + len] + 1 <= best) {  // on a tie the longer copy wins
        best = tokens_from[i + len] + 1;
        best_step = static_cast<std::uint8_t>(len);
      }
    }
    tokens_from[i] = best;
    step[i] = best_step;
  }

  std::vector<std::uint8_t> out;
  out.reserve(n2_head_bytes + n * 2 + n / 8 + 8);
  out.assign(n2_head_bytes, 0);
  std::copy(std::begin(n2_magic), std::end(n2_magic), out.begin());
  TokenWriter writer{out};
  for (std::size_t i = 0; i < n; i += step[i]) {
    if (step[i] == 1) {
      writer.token(true, static_cast<std::uint8_t>(u[i]), static_cast<std::uint8_t>(u[i] >> 8));
    } else {
      const unsigned w = (static_cast<unsigned>(distance[i]) << 5) | (step[i] - 1u);
      writer.token(false, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8));
    }
  }
  writer.token(false, 0, 0);  // the end word
  return out;
}
