// The N2 decompressor: token layout, references and the limits of a stream.
#include <gtest/gtest.h>

#include <cstring>

#include "n2/n2.h"
#include "support/fixtures.h"
#include "support/n2_model.h"

using fixture::Bytes;

namespace {

struct N2Fixture : ::testing::Test {
  Workspace ws;
  void SetUp() override { ASSERT_TRUE(allocate_buffers(ws)); }

  // Loads `stream` at `at` in entry_buffer as an entry of `size` bytes (default: just the stream).
  void load(const Bytes& stream, std::size_t at = 0, std::size_t size = 0) {
    std::memcpy(ws.entry_buffer + at, stream.data(), stream.size());
    ws.entry_size = size ? size : at + stream.size();
  }
  Bytes output(std::int32_t n) const { return Bytes(ws.piece_buffer, ws.piece_buffer + n); }
};

Bytes head() {
  Bytes s(16, 0);
  s[0] = 'N', s[1] = '2';
  return s;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(N2Fixture, WorkedStreams) {
  struct Case {
    const char* what;
    Bytes tail;  // after the 16-byte head
    Bytes out;
    std::int32_t advance;
  };
  Bytes sixteen;
  for (int i = 0; i < 32; ++i) sixteen.push_back(static_cast<std::uint8_t>(i + 1));
  const Case cases[] = {
      {"empty", {0, 0, 0, 0}, {}, 20},
      {"run fill", {0x00, 0x80, 0xAB, 0xCD, 0x23, 0x00, 0x00, 0x00},
       {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}, 24},
      {"sixteen literals then a new flag word", Bytes{0xFF, 0xFF} + sixteen + Bytes{0x00, 0x00, 0x00, 0x00}, sixteen, 54},
      // 0x0080: eight references first, the ninth token the only literal. The
      // first reference ends the stream at once.
      {"flag byte order", {0x80, 0x00, 0x00, 0x00, 0x11, 0x22}, {}, 20},
  };
  for (const Case& c : cases) {
    load(head() + c.tail);
    std::int32_t offset = 0;
    const std::int32_t n = fixture::n2_decompress_in(ws, offset);
    ASSERT_GE(n, 0) << c.what;
    EXPECT_EQ(output(n), c.out) << c.what;
    EXPECT_EQ(offset, c.advance) << c.what;
  }
}

TEST_F(N2Fixture, FlagWordIsLittleEndianBit15First) {
  // 0x8000 (bytes 00 80): literal, then references; 0x0080 (bytes 80 00): the
  // ninth token is the literal.
  std::vector<fixture::Token> tokens = {{true, 0x0201}};
  for (int i = 0; i < 8; ++i) tokens.push_back({false, 0x0020});  // distance 1, length 1
  const Bytes s = fixture::n2_tokens(tokens);
  ASSERT_EQ(s[16], 0x00);
  ASSERT_EQ(s[17], 0x80);
  load(s);
  std::int32_t offset = 0;
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), 18);
  Bytes ninth = head() + Bytes{0x80, 0x00};
  for (int i = 0; i < 8; ++i) ninth = ninth + Bytes{0x01, 0x00};  // distance 0, length 2: keeps old bytes
  ninth = ninth + Bytes{0xEE, 0xFF, 0x00, 0x00};
  std::memset(ws.piece_buffer, 0x5A, 64);
  load(ninth);
  offset = 0;
  const std::int32_t n = fixture::n2_decompress_in(ws, offset);
  ASSERT_EQ(n, 8 * 4 + 2);
  EXPECT_EQ(output(n), (Bytes(32, 0x5A) + Bytes{0xEE, 0xFF}));
  EXPECT_EQ(offset, 16 + 2 + 9 * 2 + 2);
}

TEST_F(N2Fixture, LongestReferenceCopiesFromFarBack) {
  // 2047 literal units, then FF FF: 32 units from 2047 back.
  std::vector<fixture::Token> tokens;
  for (int i = 0; i < 2047; ++i) tokens.push_back({true, static_cast<std::uint16_t>(i * 7 + 1)});
  tokens.push_back({false, 0xFFFF});
  load(fixture::n2_tokens(tokens));
  std::int32_t offset = 0;
  ASSERT_EQ(fixture::n2_decompress_in(ws, offset), (2047 + 32) * 2);
  EXPECT_EQ(std::memcmp(ws.piece_buffer + 2047 * 2, ws.piece_buffer, 64), 0);
}

TEST_F(N2Fixture, OverlappingReferencesRepeatTheLastUnits) {
  // For every distance below the length, the result is that of the
  // byte-by-byte forward copy.
  for (int distance = 1; distance <= 33; ++distance)
    for (int length : {1, 2, 3, 5, 16, 31, 32}) {
      std::vector<fixture::Token> tokens;
      for (int i = 0; i < 40; ++i) tokens.push_back({true, static_cast<std::uint16_t>(0x0100 * i + 3 * i + 1)});
      tokens.push_back({false, static_cast<std::uint16_t>((distance << 5) | (length - 1))});
      load(fixture::n2_tokens(tokens));
      std::int32_t offset = 0;
      ASSERT_EQ(fixture::n2_decompress_in(ws, offset), (40 + length) * 2);
      Bytes expected = output(80);
      expected.resize((40 + length) * 2);
      for (std::size_t o = 80; o < expected.size(); ++o) expected[o] = expected[o - 2 * distance];
      EXPECT_EQ(output((40 + length) * 2), expected) << distance << " " << length;
    }
}

TEST_F(N2Fixture, MissingMagic) {
  Bytes s = Bytes{'x'} + fixture::n2_literals({1, 2});  // "N2" one byte later
  load(s);
  ws.piece_buffer[0] = 0x77;
  std::int32_t offset = 0;
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), n2_no_stream);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(ws.piece_buffer[0], 0x77);
  offset = 1;
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), 2);
}

TEST_F(N2Fixture, DamagedStreamsKeepWhatWasDecoded) {
  struct Case {
    const char* what;
    Bytes stream;
    std::size_t size;  // the entry's loaded size, 0: the stream's own
    Bytes kept;        // what stands decoded in piece_buffer
  };
  const Bytes literal_then_far = fixture::n2_tokens({{true, 0x2211}, {false, 0x0040}});  // distance 2 after 1 unit
  const Bytes no_end = head() + Bytes{0x00, 0xC0, 0x11, 0x22, 0x33, 0x44};              // runs off the entry
  const Bytes distance_zero_first = fixture::n2_tokens({{false, 0x0001}});              // distance 0 is no damage
  const Case cases[] = {
      {"reference before the output", literal_then_far, 0, {0x11, 0x22}},
      {"reads past the entry", no_end, 0, {0x11, 0x22, 0x33, 0x44}},
      {"magic at the entry's last byte", Bytes{'N'}, 1, {}},
  };
  for (const Case& c : cases) {
    load(c.stream, 0, c.size);
    std::int32_t offset = 0;
    EXPECT_EQ(fixture::n2_decompress_in(ws, offset), n2_damaged) << c.what;
    EXPECT_EQ(offset, 0) << c.what;
    EXPECT_EQ(output(static_cast<std::int32_t>(c.kept.size())), c.kept) << c.what;
  }
  load(distance_zero_first);
  std::int32_t offset = 0;
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), 4);
  offset = -1;
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), n2_damaged);
}

TEST_F(N2Fixture, OutputStopsAtTheEndOfPieceBuffer) {
  // One literal, then runs of 32 units: the run that would pass 307,456 bytes has no effect.
  std::vector<fixture::Token> tokens = {{true, 0x0101}};
  const int runs = (307456 - 2) / 64;  // 4803 whole runs fit, then 62 bytes remain
  for (int i = 0; i < runs + 1; ++i) tokens.push_back({false, 0x003F});
  std::memset(ws.piece_buffer, 0x42, piece_buffer_bytes);
  load(fixture::n2_tokens(tokens));
  std::int32_t offset = 0;
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), n2_damaged);
  EXPECT_EQ(ws.piece_buffer[2 + runs * 64 - 1], 0x01);
  EXPECT_EQ(ws.piece_buffer[2 + runs * 64], 0x42);
  // The same stream one run shorter fits.
  tokens.pop_back();
  load(fixture::n2_tokens(tokens));
  offset = 0;
  EXPECT_EQ(fixture::n2_decompress_in(ws, offset), 2 + runs * 64);
}
