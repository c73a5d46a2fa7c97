// The N2 compressor: every stream decodes through n2_decompress to exactly
// its input, the groups are laid out as the decoder reads them, and runs and
// repeats really are compressed.
#include <gtest/gtest.h>

#include <cstring>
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

Bytes compress(const Bytes& data) { return n2_compress(data.data(), data.size()); }

// Decodes `stream`, laid into entry_buffer at `at` with junk bytes after it,
// from a piece_buffer full of junk: a reference of distance 0 or one reaching
// too far would show as wrong bytes. Returns the output; `consumed` gets how
// far the decoder advanced.
Bytes decode(const Bytes& stream, std::int32_t& consumed, std::size_t at = 0) {
  static Workspace ws;  // one set of buffers for all the decodes of the run
  if (!ws.entry_buffer) {
    EXPECT_TRUE(allocate_buffers(ws));
  }
  EXPECT_LE(at + stream.size() + 64, entry_buffer_bytes);
  std::memset(ws.piece_buffer, 0x5A, piece_buffer_bytes);
  std::memcpy(ws.entry_buffer + at, stream.data(), stream.size());
  std::memset(ws.entry_buffer + at + stream.size(), 0xA5, 64);
  ws.entry_size = at + stream.size() + 64;
  std::int32_t offset = static_cast<std::int32_t>(at);
  const std::int32_t produced = fixture::n2_decompress_in(ws, offset);
  consumed = offset - static_cast<std::int32_t>(at);
  if (produced < 0) return {};
  return Bytes(ws.piece_buffer, ws.piece_buffer + produced);
}

void expect_round_trip(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what);
  const Bytes stream = compress(data);
  ASSERT_GE(stream.size(), 20u);
  EXPECT_EQ(stream[0], 'N');
  EXPECT_EQ(stream[1], '2');
  for (int i = 2; i < 16; ++i) EXPECT_EQ(stream[i], 0) << "head byte " << i;
  EXPECT_EQ(stream.size() % 2, 0u);
  std::int32_t consumed = 0;
  const Bytes out = decode(stream, consumed, 6);
  EXPECT_EQ(static_cast<std::size_t>(consumed), stream.size()) << "the end word is the stream's last field";
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data) << "first difference at byte "
                           << (std::mismatch(out.begin(), out.end(), data.begin()).first - out.begin());
}

Bytes units(const std::vector<std::uint16_t>& values) {
  Bytes b;
  for (std::uint16_t v : values) b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
  return b;
}

Bytes noise(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(bytes);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The fewest tokens that can hold a run of n equal units: one literal, then
// references of at most 32 units each; plus the end word and one flag word
// per 16 tokens.
std::size_t shortest_run_stream(std::size_t n) {
  const std::size_t tokens = (n == 0 ? 0 : 1 + (n - 1 + 31) / 32) + 1;
  return 16 + 2 * tokens + 2 * ((tokens + 15) / 16);
}

TEST(N2Compress, EmptyInputIsHeadFlagWordAndEndWord) {
  const Bytes stream = compress({});
  Bytes expected = {'N', '2'};
  expected.resize(20, 0);
  EXPECT_EQ(stream, expected);
  std::int32_t consumed = 0;
  EXPECT_TRUE(decode(stream, consumed).empty());
  EXPECT_EQ(consumed, 20);
}

// Distinct units leave the compressor nothing to copy, so n units are n
// literals; the group boundaries then fall at known places.
TEST(N2Compress, FlagWordsStandInFrontOfEvery16Tokens) {
  struct Case {
    std::size_t literals;
    std::size_t stream_bytes;
  };
  // 16 head bytes, one flag word per 16 tokens (the end word counted), 2 bytes a token.
  const Case cases[] = {
      {1, 16 + 2 + 2 + 2},
      {15, 16 + 2 + 30 + 2},           // the end word is the 16th token of the first group
      {16, 16 + 2 + 32 + 2 + 2},       // the end word is the 17th: a flag word of its own
      {17, 16 + 2 + 32 + 2 + 2 + 2},
      {31, 16 + 2 + 32 + 2 + 30 + 2},
      {32, 16 + 2 + 32 + 2 + 32 + 2 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literals);
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i < c.literals; ++i) values.push_back(static_cast<std::uint16_t>(0x1234 + 0x0101 * i));
    const Bytes data = units(values);
    const Bytes stream = compress(data);
    ASSERT_EQ(stream.size(), c.stream_bytes);
    // Walk the groups: full groups are all literals (FF FF); the last one
    // has one set bit per remaining literal, from bit 15 down, and a clear
    // bit for the end word, which closes the stream.
    std::size_t pos = 16, left = c.literals;
    while (left >= 16) {
      EXPECT_EQ(stream[pos], 0xFF);
      EXPECT_EQ(stream[pos + 1], 0xFF);
      pos += 2 + 32;
      left -= 16;
    }
    const unsigned flags = stream[pos] | (stream[pos + 1] << 8);
    EXPECT_EQ(flags, (0xFFFFu << (16 - left)) & 0xFFFFu);
    EXPECT_EQ(pos + 2 + 2 * left + 2, stream.size());
    EXPECT_EQ(stream[stream.size() - 2], 0);
    EXPECT_EQ(stream[stream.size() - 1], 0);
    expect_round_trip(data, "literals");
  }
}

TEST(N2Compress, SixteenLiteralsMatchTheDecodersWorkedLayout) {
  Bytes data;
  for (int i = 0; i < 32; ++i) data.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  const Bytes stream = compress(data);
  ASSERT_EQ(stream.size(), 54u);
  EXPECT_EQ(stream[16], 0xFF);
  EXPECT_EQ(stream[17], 0xFF);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.begin() + 18));
  EXPECT_EQ(stream[50] | (stream[51] << 8), 0) << "second flag word: bit 15 clear for the end word";
  EXPECT_EQ(stream[52] | (stream[53] << 8), 0);
}

TEST(N2Compress, RunsTakeTheFewestTokens) {
  for (std::size_t n : {1u, 2u, 3u, 33u, 34u, 512u, 513u, 10000u, 153600u}) {
    SCOPED_TRACE(n);
    const Bytes data = units(std::vector<std::uint16_t>(n, 0x7C1F));
    EXPECT_EQ(compress(data).size(), shortest_run_stream(n));
    expect_round_trip(data, "run");
  }
  // 32 units (64 bytes) per 2-byte token and a flag word per 16 tokens: nearly 30 to 1.
  EXPECT_LT(compress(Bytes(102400, 0)).size(), 102400u / 29);
}

TEST(N2Compress, RoundTripsAdversarialInputs) {
  struct Case {
    std::string name;
    std::function<Bytes()> make;
  };
  const std::vector<Case> cases = {
      {"one unit", [] { return Bytes{0x34, 0x12}; }},
      {"zero units", [] { return Bytes(64, 0); }},
      {"two alternating units", [] {
         std::vector<std::uint16_t> v;
         for (int i = 0; i < 5000; ++i) v.push_back(i % 2 ? 0xFFFF : 0x0000);
         return units(v);
       }},
      {"bytes alike, units not", [] {  // AB AB AB ... is a run of the unit ABAB; AB CD AB CD ... of ABCD
         Bytes b;
         for (int i = 0; i < 4001; ++i) b.push_back(i % 2 ? 0xCD : 0xAB);
         b.push_back(0xCD);
         return b;
       }},
      {"unit-misaligned byte repeat", [] {  // a repeat at an odd byte distance is no unit repeat
         Bytes base = noise(301, 7), b;
         for (int r = 0; r < 20; ++r) b.insert(b.end(), base.begin(), base.end());
         if (b.size() % 2) b.push_back(0);
         return b;
       }},
      {"incompressible noise", [] { return noise(200000, 1); }},
      {"noise at the piece buffer's limit", [] { return noise(piece_buffer_bytes, 2); }},
      {"runs of every length from 1 to 70", [] {
         std::vector<std::uint16_t> v;
         for (int len = 1; len <= 70; ++len) v.insert(v.end(), static_cast<std::size_t>(len), static_cast<std::uint16_t>(len * 977));
         return units(v);
       }},
      {"copies longer than 32 units at distance 2047", [] {
         Bytes block = noise(2 * 2047, 3), b = block;
         b.insert(b.end(), block.begin(), block.end());
         b.insert(b.end(), block.begin(), block.end());
         return b;
       }},
      {"repeat just beyond the window (2048 units)", [] {
         Bytes block = noise(2 * 2048, 4), b = block;
         b.insert(b.end(), block.begin(), block.end());
         return b;
       }},
      {"slowly rising gradient", [] {
         std::vector<std::uint16_t> v;
         for (int y = 0; y < 240; ++y)
           for (int x = 0; x < 320; ++x) v.push_back(static_cast<std::uint16_t>((x >> 3) | ((y >> 3) << 5)));
         return units(v);
       }},
      {"many equal pairs, short matches", [] {  // long hash chains that rarely pay off
         std::mt19937 rng(5);
         std::vector<std::uint16_t> v;
         for (int i = 0; i < 60000; ++i) v.push_back(static_cast<std::uint16_t>(rng() % 3));
         return units(v);
       }},
  };
  for (const Case& c : cases) expect_round_trip(c.make(), c.name);
}

// A block of d random units, then its repeat: the copy has to reach exactly
// d units back, for every distance the format can express.
TEST(N2Compress, RepeatsAtEveryDistanceUpTo2047) {
  const Bytes pool = noise(2 * 2047, 11);
  for (std::size_t d = 1; d <= n2_max_distance; ++d) {
    Bytes data(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(2 * d));
    const std::size_t repeat = d < 40 ? 40 : d;  // past one reference's 32 units
    for (std::size_t i = 0; i < repeat * 2; ++i) data.push_back(data[i]);
    const Bytes stream = compress(data);
    std::int32_t consumed = 0;
    const Bytes out = decode(stream, consumed);
    ASSERT_EQ(out, data) << "distance " << d;
    ASSERT_EQ(static_cast<std::size_t>(consumed), stream.size()) << "distance " << d;
    // The repeat costs one reference per 32 units instead of one literal per unit.
    const std::size_t tokens_at_most = d + (repeat + 31) / 32 + 1;
    ASSERT_LE(stream.size(), 16 + 2 * tokens_at_most + 2 * ((tokens_at_most + 15) / 16)) << "distance " << d;
  }
}

TEST(N2Compress, RoundTripsRandomStructuredData) {
  std::mt19937 rng(20240501);
  for (int round = 0; round < 60; ++round) {
    const std::size_t target = rng() % 40000;
    std::vector<std::uint16_t> v;
    while (v.size() < target) {
      switch (rng() % 4) {
        case 0:  // fresh noise
          for (unsigned k = rng() % 50; k > 0; --k) v.push_back(static_cast<std::uint16_t>(rng()));
          break;
        case 1:  // a run
          v.insert(v.end(), rng() % 200, static_cast<std::uint16_t>(rng()));
          break;
        default:  // a copy from somewhere up to 2100 units back (a little past the window)
          if (!v.empty()) {
            const std::size_t back = 1 + rng() % (v.size() < 2100 ? v.size() : 2100);
            for (unsigned k = rng() % 120; k > 0; --k) v.push_back(v[v.size() - back]);
          }
      }
    }
    expect_round_trip(units(v), "round " + std::to_string(round));
  }
}

TEST(N2Compress, OddByteCountIsPaddedWithAZeroByte) {
  const Bytes data = {1, 2, 3, 4, 5};
  std::int32_t consumed = 0;
  const Bytes out = decode(compress(data), consumed);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 0}));
}

TEST(N2Compress, StructuredPicturesShrink) {
  // Vertical stripes 8 pixels wide: each row repeats the one above.
  std::vector<std::uint16_t> v;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) v.push_back(static_cast<std::uint16_t>(((x / 8) * 0x0421) & 0x7FFF));
  const Bytes data = units(v);
  EXPECT_LT(compress(data).size(), data.size() / 20);
  EXPECT_GT(compress(noise(10000, 9)).size(), 10000u) << "noise cannot shrink";
}

// A compressor kept from stream to stream leaves nothing behind that
// changes the next stream: streams long and short, of the same pairs
// (whose hash slots and chains the one before filled, with positions past
// the next one's end), noise and an empty one each compress exactly as
// afresh.
TEST(N2Compress, AKeptCompressorCompressesEachStreamAsAfresh) {
  Bytes repeats;
  for (int i = 0; i < 20000; ++i) repeats.push_back(static_cast<std::uint8_t>(i % 7 + (i / 700) % 5));
  const Bytes same_pairs(repeats.begin() + 3000, repeats.begin() + 3400);
  N2Compressor kept;
  for (const Bytes& data : {repeats, same_pairs, noise(5000, 7), Bytes{}, repeats, same_pairs}) {
    EXPECT_EQ(kept.compress(data.data(), data.size()), compress(data)) << data.size() << " bytes";
  }
}

}  // namespace
