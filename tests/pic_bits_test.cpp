// The PIC bit stream: fields packed most significant bit first into
// big-endian 32-bit words, the final flush, and the length code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/recording_reporter.h"
#include "support/bit_strings.h"
#include "files/out_file.h"
#include "pic/pic_bits.h"

using fixture::Bytes;
using fixture::words_of;
using fixture::bit_length;

namespace {

struct BitFile {
  fixture::TempDir dir;
  OutFile out;
  PicBits bits;

  BitFile() {
    EXPECT_TRUE(out_create(out, (dir.path / "BITS.PIC").string()));
    pic_bits_reset(bits, out);
  }

  Bytes close() {
    EXPECT_TRUE(out_close(out));
    return fixture::read_file(dir.path / "BITS.PIC");
  }
};

// The same, collected in memory: for the tests of many small streams.
struct MemoryBits {
  std::vector<std::uint8_t> bytes;
  OutFile out;
  PicBits bits;

  MemoryBits() {
    out_open_memory(out, bytes);
    pic_bits_reset(bits, out);
  }

  Bytes close() {
    EXPECT_TRUE(out_close(out));
    return bytes;
  }
};

struct Field {
  std::int32_t count, value;
  std::size_t bytes_after;  // bytes gone to the file once this field is in: every full one
};

}  // namespace

TEST(PicBits, FieldsPackMostSignificantBitFirstIntoWholeWords) {
  struct Case {
    const char* what;
    std::vector<Field> fields;
    std::int32_t pending;  // bits of a partial byte after the fields
    std::string stream;    // the fields' bits, in order
    std::size_t file_bytes;  // after the final flush
  };
  const Case cases[] = {
      {"30 pending, 2 more fill the word", {{30, 0x2AAAAAAA, 3}, {2, 3, 4}}, 0, "101010101010101010101010101010 11", 4},
      {"30 pending, 4 more straddle", {{30, 0x2AAAAAAA, 3}, {4, 11, 4}}, 2, "101010101010101010101010101010 10 11", 8},
      {"-2 in 3 bits", {{3, -2, 0}}, 3, "110", 4},
      {"0x7FFF in 16 bits", {{16, 0x7FFF, 2}}, 0, "0 111111111111111", 4},
      {"133 in 8 bits", {{8, 133, 1}}, 0, "1000 0101", 4},
      {"bits above the count are ignored", {{4, static_cast<std::int32_t>(0xFFFFFFF5u), 0}}, 4, "0101", 4},
      {"8, 16, 8: one word, a byte at a time", {{8, 0xA5, 1}, {16, 0x1234, 3}, {8, 0x0F, 4}}, 0,
       "10100101 0001001000110100 00001111", 4},
      {"31 bits then 31 more", {{31, 0x7FFFFFFF, 3}, {31, 0, 7}}, 6, "1111111111111111111111111111111 " + std::string(31, '0'), 8},
      {"nothing", {}, 0, "", 0},
      {"1 bit pending", {{1, 1, 0}}, 1, "1", 4},
      {"29 bits pending", {{29, 0x1FFFFFFF, 3}}, 5, "11111111111111111111111111111", 4},
      {"31 bits pending", {{31, 0x55555555, 3}}, 7, "1010101010101010101010101010101", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitFile f;
    for (const Field& field : c.fields) {
      pic_put_bits(f.bits, field.count, field.value);
      EXPECT_EQ(f.out.used, field.bytes_after) << "after a field of " << field.count;
    }
    EXPECT_EQ(f.bits.bit_count, c.pending);
    pic_flush_bits(f.bits);
    EXPECT_EQ(f.out.used, c.file_bytes) << "after the final flush";
    const Bytes file = f.close();
    EXPECT_EQ(file, words_of(c.stream));
  }
}

TEST(PicBits, WideFieldsAreTheSameBitsAsOneBitFields) {
  // Every width from 1 to 62 bits, after 0 to 39 pending bits: one wide
  // field must give the file of its bits put one at a time.
  const std::uint64_t value = 0xB3C5'0F1E'2D69'A787ull;
  for (std::int32_t before = 0; before < 40; ++before) {
    for (std::int32_t count = 1; count <= 62; ++count) {
      SCOPED_TRACE(testing::Message() << before << " pending, " << count << " bits");
      MemoryBits wide, narrow;
      for (std::int32_t i = 0; i < before; ++i) {
        pic_put_bits(wide.bits, 1, i % 3 == 0);
        pic_put_bits(narrow.bits, 1, i % 3 == 0);
      }
      pic_put_wide(wide.bits, count, value);
      for (std::int32_t i = count - 1; i >= 0; --i) pic_put_bits(narrow.bits, 1, static_cast<std::int32_t>((value >> i) & 1));
      pic_flush_bits(wide.bits);
      pic_flush_bits(narrow.bits);
      ASSERT_EQ(wide.close(), narrow.close());
    }
  }
}

TEST(PicBits, FinalFlushWritesOnlyTheLastPartialWord) {
  // With p bits pending the flush writes a word for p from 1 to 31 and none
  // for p = 0, whatever came before.
  for (std::int32_t p = 0; p <= 31; ++p) {
    SCOPED_TRACE(p);
    BitFile f;
    pic_put_bits(f.bits, 16, 0xFFFF);
    pic_put_bits(f.bits, 16, 0xFFFF);
    if (p > 0) pic_put_bits(f.bits, p, -1);
    pic_flush_bits(f.bits);
    const Bytes file = f.close();
    ASSERT_EQ(file.size(), p == 0 ? 4u : 8u);
    if (p > 0) {
      const std::uint32_t last = (std::uint32_t{file[4]} << 24) | (file[5] << 16) | (file[6] << 8) | file[7];
      EXPECT_EQ(last, ~std::uint32_t{0} << (32 - p));
    }
  }
}

TEST(PicBits, LengthCodes) {
  struct Case {
    std::int32_t n;
    std::string code;
  };
  const Case cases[] = {
      {1, "0 0"},
      {2, "0 1"},
      {3, "10 00"},
      {6, "10 11"},
      {7, "110 000"},
      {14, "110 111"},
      {15, "1110 0000"},
      {30, "1110 1111"},
      {31, "11110 00000"},
      {63, "111110 000000"},
      // k = 18, the widest a canvas-sized picture needs: 2^18 - 1 to 2^19 - 2.
      {262143, std::string(17, '1') + "0" + std::string(18, '0')},
      {524286, std::string(17, '1') + "0" + std::string(18, '1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    BitFile f;
    pic_put_length(f.bits, c.n);
    EXPECT_EQ(f.bits.bit_count, static_cast<std::int32_t>(bit_length(c.code) % 8));
    pic_flush_bits(f.bits);
    EXPECT_EQ(f.close(), words_of(c.code));
  }
}

TEST(PicBits, LengthCodesFollowEachOtherAcrossWords) {
  // 3, 7, 15, 31 and 63 take 4 + 6 + 8 + 10 + 12 = 40 bits: the fifth straddles.
  BitFile f;
  for (std::int32_t n : {3, 7, 15, 31, 63}) pic_put_length(f.bits, n);
  EXPECT_EQ(f.bits.bit_count, 0);
  pic_flush_bits(f.bits);
  EXPECT_EQ(f.close(), words_of("1000 110000 11100000 1111000000 111110000000"));
}
