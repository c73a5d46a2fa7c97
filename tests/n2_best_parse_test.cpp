// The compressor's best parse (pack --compact): every stream decodes to its
// input, and takes exactly the fewest tokens the format allows for it, which
// a plain search over every distance and length tells on small inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "n2/n2.h"
#include "n2/n2_encode.h"
#include "support/fixtures.h"
#include "support/n2_model.h"

namespace {

using fixture::Bytes;

// The stream's output through the plain model decoder, from a buffer of junk:
// a reference of distance 0 would show as wrong bytes. `ends` tells whether
// the end word is the stream's last field.
Bytes decoded(const Bytes& stream, bool& ends) {
  static std::vector<std::uint8_t> out(piece_buffer_bytes);
  std::fill(out.begin(), out.end(), 0x5A);
  const fixture::N2ModelResult r = fixture::n2_model_decode(stream.data(), stream.size(), 0, out.data());
  ends = r.offset == static_cast<std::int32_t>(stream.size());
  if (r.result < 0) return {};
  return Bytes(out.begin(), out.begin() + r.result);
}

// A stream's bytes for `tokens` tokens and the end word: every token and
// flag word 2 bytes, a flag word in front of every 16.
std::size_t stream_bytes(std::size_t tokens) { return n2_head_bytes + 2 * (tokens + 1) + 2 * ((tokens + 1 + 15) / 16); }

// The fewest tokens that hold `data`, by a plain search: at each unit the
// longest match at any distance of 1 to 2047 units (at most 32 units), and
// every length up to it.
std::size_t fewest_tokens(const Bytes& data) {
  std::vector<std::uint16_t> u((data.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < data.size(); ++i) u[i / 2] = static_cast<std::uint16_t>(u[i / 2] | data[i] << (8 * (i % 2)));
  const std::size_t n = u.size();
  std::vector<std::size_t> tokens(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    std::size_t longest = 1;
    for (std::size_t d = 1; d <= std::min<std::size_t>(i, n2_max_distance); ++d) {
      std::size_t len = 0;
      while (len < n2_max_length && i + len < n && u[i + len] == u[i + len - d]) ++len;
      longest = std::max(longest, len);
    }
    tokens[i] = n + 1;
    for (std::size_t len = 1; len <= longest; ++len) tokens[i] = std::min(tokens[i], tokens[i + len] + 1);
  }
  return tokens[0];
}

Bytes random_bytes(std::size_t bytes, unsigned alphabet, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(bytes);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() % alphabet);
  return b;
}

Bytes periodic(std::size_t bytes, std::size_t period_units, std::uint32_t seed) {
  const Bytes period = random_bytes(2 * period_units, 256, seed);
  Bytes b(bytes);
  for (std::size_t i = 0; i < bytes; ++i) b[i] = period[i % period.size()];
  return b;
}

// More than the quick parse's 64 candidates start like the one long match:
// 100 decoys of the pattern's first two units, each going on otherwise,
// stand between the pattern and its copy.
Bytes decoys() {
  const Bytes pattern = random_bytes(64, 256, 3);
  Bytes b = pattern;
  for (int k = 0; k < 100; ++k) {
    b.insert(b.end(), pattern.begin(), pattern.begin() + 4);
    b.push_back(static_cast<std::uint8_t>(k));
    b.push_back(0xEE);
  }
  b.insert(b.end(), pattern.begin(), pattern.end());
  return b;
}

struct Case {
  std::string name;
  std::function<Bytes()> make;
  bool searched;  // small enough for the plain search
};

TEST(N2BestParse, DecodesToItsInputInTheFewestTokens) {
  const std::vector<Case> cases = {
      {"empty", [] { return Bytes{}; }, true},
      {"one byte", [] { return Bytes{0x42}; }, true},
      {"three bytes", [] { return Bytes{1, 2, 3}; }, true},
      {"odd size, periodic", [] { return periodic(1001, 5, 1); }, true},
      {"a run", [] { return Bytes(2000, 0x11); }, true},
      {"runs of two units", [] { return periodic(1500, 2, 2); }, true},
      {"period of 33 units", [] { return periodic(2500, 33, 4); }, true},
      {"noise", [] { return random_bytes(2000, 256, 5); }, true},
      {"two-valued noise", [] { return random_bytes(2400, 2, 6); }, true},
      {"four-valued noise", [] { return random_bytes(2400, 4, 7); }, true},
      {"decoys", decoys, true},
      {"period of 2047 units", [] { return periodic(12000, 2047, 8); }, false},
      {"period of 2048 units", [] { return periodic(12000, 2048, 9); }, false},
      {"the largest piece, two-valued noise", [] { return random_bytes(piece_buffer_bytes, 2, 10); }, false},
      {"the largest piece, periodic", [] { return periodic(piece_buffer_bytes, 700, 11); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = c.make();
    const Bytes best = n2_compress(data.data(), data.size(), N2Parse::best);
    const Bytes quick = n2_compress(data.data(), data.size(), N2Parse::quick);
    bool ends = false;
    Bytes padded = data;
    if (padded.size() % 2) padded.push_back(0);
    EXPECT_TRUE(decoded(best, ends) == padded);
    EXPECT_TRUE(ends);
    EXPECT_LE(best.size(), quick.size());
    if (c.searched) {
      EXPECT_EQ(best.size(), stream_bytes(fewest_tokens(data)));
    }
  }
}

TEST(N2BestParse, FindsTheMatchTheQuickParseGivesUp) {
  const Bytes data = decoys();
  EXPECT_LT(n2_compress(data.data(), data.size(), N2Parse::best).size(),
            n2_compress(data.data(), data.size(), N2Parse::quick).size());
}

TEST(N2BestParse, AKeptCompressorGivesEachParseAsAfresh) {
  const std::vector<Bytes> inputs = {random_bytes(6000, 3, 1), decoys(), Bytes{}, periodic(5000, 9, 2)};
  N2Compressor kept;
  for (int round = 0; round < 2; ++round)
    for (const Bytes& data : inputs)
      for (N2Parse parse : {N2Parse::best, N2Parse::quick})
        EXPECT_EQ(kept.compress(data.data(), data.size(), parse), n2_compress(data.data(), data.size(), parse))
            << data.size() << " bytes";
}

}  // namespace
