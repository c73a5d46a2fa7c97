// The sector writer and checker against the definitions (tests/support/
// cd_reference) and against sectors a real authoring tool wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "disc/cd_sector.h"
#include "support/cd_reference.h"
#include "support/disc_image.h"
#include "support/fixtures.h"

namespace {

using fixture::Bytes;

// The fixed seed makes a failing run repeatable, since the standard defines the output of mt19937
// exactly. Each byte is the low eight bits of one draw.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(CdSector, EdcMatchesThePolynomialDivision) {
  // 2064 and 2056 are the lengths the EDC covers in Mode 1 and Form 1 sectors, as the sector tests
  // below use them. Length 0 checks the empty input, for which data() may be null.
  for (std::size_t n : {0u, 1u, 4u, 37u, 2056u, 2064u, 2332u}) {
    const Bytes data = random_bytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(cd::edc(data.data(), n), cd_reference::edc(data.data(), n)) << n;
  }
  const Bytes ones(2064, 0xFF);
  EXPECT_EQ(cd::edc(ones.data(), ones.size()), cd_reference::edc(ones.data(), ones.size()));
}

TEST(CdSector, AddressesAreBcdMinuteSecondFrameFrom150) {
  struct Case {
    std::uint32_t lba;
    int m, s, f;
  };
  // An address is the LBA plus 150 frames, at 75 frames a second. LBA 4350 becomes frame 4500,
  // exactly one minute; 449849 becomes 449999, the last address 99:59:74; 449850 reaches 450000
  // and wraps to 00:00:00.
  const Case cases[] = {{0, 0, 2, 0}, {16, 0, 2, 16}, {74, 0, 2, 74}, {75, 0, 3, 0}, {4350, 1, 0, 0},
                        {333000 - 150, 74, 0, 0}, {449849, 99, 59, 74}, {449850, 0, 0, 0}};
  for (const Case& c : cases) {
    const cd::Msf m = cd::lba_to_msf(c.lba);
    EXPECT_EQ(m.minute, c.m) << c.lba;
    EXPECT_EQ(m.second, c.s) << c.lba;
    EXPECT_EQ(m.frame, c.f) << c.lba;
    // The wrapped address no longer tells which LBA it came from, so the way back is checked only
    // below the wrap.
    if (c.lba < 449850) {
      EXPECT_EQ(cd::msf_to_lba(m), static_cast<long>(c.lba));
    }
  }
  std::uint8_t sector[cd::raw_sector_size];
  const Bytes data(2048, 0);
  // The header holds the address in BCD: second 12 is stored as 0x12, where plain binary would
  // give 0x0C.
  cd::build_mode1_sector(sector, (60 + 12) * 75 + 34 - 150, data.data());  // 01:12:34
  EXPECT_EQ(sector[12], 0x01);
  EXPECT_EQ(sector[13], 0x12);
  EXPECT_EQ(sector[14], 0x34);
  unsigned v = 0;
  EXPECT_TRUE(cd::from_bcd(0x59, v));
  EXPECT_EQ(v, 59u);
  // Each half of the byte must be a decimal digit: 0x5A fails on its low half, 0xA0 on its high
  // half.
  EXPECT_FALSE(cd::from_bcd(0x5A, v));
  EXPECT_FALSE(cd::from_bcd(0xA0, v));
}

TEST(CdSector, Mode1SectorMatchesTheDefinitions) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const Bytes data = random_bytes(2048, seed);
    const std::uint32_t lba = 1000u * seed + 17;
    std::uint8_t sector[cd::raw_sector_size];
    // Filled with a value other than zero, so that a byte the builder leaves unwritten shows up,
    // above all in the eight zero bytes at 2068.
    std::memset(sector, 0xAA, sizeof sector);
    cd::build_mode1_sector(sector, lba, data.data());

    EXPECT_EQ(0, std::memcmp(sector, cd::sync_pattern, 12));
    const cd::Msf m = cd::lba_to_msf(lba);
    EXPECT_EQ(sector[12], cd::to_bcd(m.minute));
    EXPECT_EQ(sector[13], cd::to_bcd(m.second));
    EXPECT_EQ(sector[14], cd::to_bcd(m.frame));
    EXPECT_EQ(sector[15], 1);
    EXPECT_EQ(0, std::memcmp(sector + 16, data.data(), 2048));
    // In Mode 1 the EDC covers everything before it, from the sync pattern to the last data byte,
    // and is stored with its lowest byte first.
    const std::uint32_t e = cd_reference::edc(sector, 2064);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sector[2064 + i], static_cast<std::uint8_t>(e >> (8 * i)));
    for (int i = 2068; i < 2076; ++i) EXPECT_EQ(sector[i], 0) << i;

    std::uint8_t expected[cd::raw_sector_size];
    std::memcpy(expected, sector, sizeof expected);
    // Clears the 276 parity bytes, 2076 to 2351, so that the reference computes them anew from the
    // same first 2076 bytes and takes nothing over from the builder.
    std::memset(expected + 2076, 0, 276);
    cd_reference::ecc(expected, cd_reference::Address::as_stored);
    EXPECT_EQ(0, std::memcmp(expected, sector, sizeof sector)) << seed;
    // A second, separate proof: instead of computing the parity again, it tests that the stored
    // sector satisfies the code's equations.
    EXPECT_TRUE(cd_reference::ecc_syndromes_zero(sector, cd_reference::Address::as_stored));
    EXPECT_EQ(disc::why(cd::check_sector(sector)), "");
  }
}

TEST(CdSector, Mode2Form1SectorMatchesTheDefinitions) {
  const Bytes data = random_bytes(2048, 9);
  // Four bytes are given, but the sector holds them twice, at 16 and at 20, which moves the user
  // data to 24.
  const std::uint8_t subheader[4] = {0x01, 0x00, 0x09, 0x00};
  std::uint8_t sector[cd::raw_sector_size];
  cd::build_mode2_form1_sector(sector, 24512, subheader, data.data());

  EXPECT_EQ(sector[15], 2);
  EXPECT_EQ(0, std::memcmp(sector + 16, subheader, 4));
  EXPECT_EQ(0, std::memcmp(sector + 20, subheader, 4));
  EXPECT_EQ(0, std::memcmp(sector + 24, data.data(), 2048));
  // Unlike in Mode 1 the EDC starts at byte 16: two subheader copies and the data, 8 + 2048 bytes,
  // end at 2072, where the EDC is stored.
  const std::uint32_t e = cd_reference::edc(sector + 16, 2056);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sector[2072 + i], static_cast<std::uint8_t>(e >> (8 * i)));

  std::uint8_t expected[cd::raw_sector_size];
  std::memcpy(expected, sector, sizeof expected);
  // The Form 1 parity is computed as if the address bytes were zero, whereas Mode 1 uses them as
  // stored.
  cd_reference::ecc(expected, cd_reference::Address::zero);
  EXPECT_EQ(0, std::memcmp(expected, sector, sizeof sector));
  EXPECT_TRUE(cd_reference::ecc_syndromes_zero(sector, cd_reference::Address::zero));
  // The address is not part of the ECC: the same sector elsewhere has the same parity.
  std::uint8_t moved[cd::raw_sector_size];
  cd::build_mode2_form1_sector(moved, 7, subheader, data.data());
  // Shows first that the addresses really differ, or the next comparison would prove nothing. That
  // one covers 280 bytes from 2072 to the end: the 4 of the EDC and the 276 of parity.
  EXPECT_NE(0, std::memcmp(moved + 12, sector + 12, 3));
  EXPECT_EQ(0, std::memcmp(moved + 2072, sector + 2072, 280));
  EXPECT_EQ(cd::sector_kind(sector), cd::SectorKind::mode2_form1);
  EXPECT_EQ(disc::why(cd::check_sector(sector)), "");
}

TEST(CdSector, CheckerFindsEachKindOfDamageAndRegenerationRepairsIt) {
  const Bytes data = random_bytes(2048, 4);
  const std::uint8_t subheader[4] = {0, 0, 0x08, 0};
  std::uint8_t mode1[cd::raw_sector_size], form1[cd::raw_sector_size];
  cd::build_mode1_sector(mode1, 300, data.data());
  cd::build_mode2_form1_sector(form1, 300, subheader, data.data());

  // Each case damages one byte of a good sector and names the first complaint expected. Damaged
  // data upsets the parity too, but the EDC message is the one expected, so check_sector has to
  // test the EDC before the ECC. The address counts as data in Mode 1, because its EDC covers the
  // header.
  struct Case {
    const char* what;
    const std::uint8_t* base;
    std::size_t at;
    const char* expected;
  };
  const Case cases[] = {
      {"mode 1 sync", mode1, 3, "no sync pattern"},
      {"mode 1 mode byte", mode1, 15, "the mode byte is 5, not 1 or 2"},
      {"mode 1 data", mode1, 16 + 1000, "the EDC does not match"},
      {"mode 1 address", mode1, 13, "the EDC does not match"},
      {"mode 1 P parity", mode1, 2076 + 5, "the ECC does not match"},
      {"mode 1 Q parity", mode1, 2351, "the ECC does not match"},
      {"form 1 subheader copy", form1, 21, "the two copies of the subheader differ"},
      {"form 1 data", form1, 24 + 2047, "the EDC does not match"},
      {"form 1 EDC", form1, 2073, "the EDC does not match"},
      {"form 1 Q parity", form1, 2300, "the ECC does not match"},
  };
  for (const Case& c : cases) {
    std::uint8_t s[cd::raw_sector_size];
    std::memcpy(s, c.base, sizeof s);
    // Flips a single bit. The mode byte gets another bit because its message quotes the value: 1
    // with 0x04 flipped is 5.
    s[c.at] ^= (c.at == 15) ? 0x04 : 0x10;
    EXPECT_EQ(disc::why(cd::check_sector(s)), c.expected) << c.what;
  }
  // The address of a Form 1 sector is outside both checks.
  std::uint8_t s[cd::raw_sector_size];
  std::memcpy(s, form1, sizeof s);
  s[14] ^= 1;
  EXPECT_EQ(disc::why(cd::check_sector(s)), "");

  // New user data, then regeneration: the same bytes as building afresh.
  for (const std::uint8_t* base : {static_cast<const std::uint8_t*>(mode1), static_cast<const std::uint8_t*>(form1)}) {
    std::memcpy(s, base, sizeof s);
    const Bytes other = random_bytes(2048, 5);
    // The user data starts after the 16 bytes of sync and header in Mode 1, and after the two
    // subheader copies as well in Form 1.
    const std::size_t at = base == mode1 ? 16 : 24;
    std::memcpy(s + at, other.data(), 2048);
    // Makes sure that the new data really left the old checks wrong, so that the regeneration has
    // something to repair.
    EXPECT_NE(disc::why(cd::check_sector(s)), "");
    ASSERT_EQ(disc::why(cd::regenerate_edc_ecc(s)), "");
    std::uint8_t fresh[cd::raw_sector_size];
    if (base == mode1)
      cd::build_mode1_sector(fresh, 300, other.data());
    else
      cd::build_mode2_form1_sector(fresh, 300, subheader, other.data());
    EXPECT_EQ(0, std::memcmp(s, fresh, sizeof s));
  }
  // All zeros means no sync pattern, so regeneration must refuse the sector rather than write
  // checks into it.
  std::memset(s, 0, sizeof s);  // an audio sector
  EXPECT_EQ(disc::why(cd::regenerate_edc_ecc(s)), "not a Mode 1, Form 1 or Form 2 sector");
  EXPECT_EQ(cd::sector_kind(s), cd::SectorKind::not_data);
}

}  // namespace

namespace {

// Every data sector of a Video CD that vcdimager wrote: its checks hold, and
// the writer rebuilds each Form 1 sector byte for byte from its address,
// subheader and user data. The archive rides along as an extra file.
TEST(CdSector, SectorsWrittenByVcdimagerAreRebuiltExactly) {
  if (!disc::have_tool("vcdxbuild") || !disc::have_tool("ffmpeg")) GTEST_SKIP() << "vcdimager or ffmpeg missing";
  fixture::TempDir dir;
  std::string log;
  const auto cue = disc::video_cd(dir.path, disc::sample_archive(), "MJ.BND", false, &log);
  ASSERT_FALSE(cue.empty()) << log;
  const Bytes image = fixture::read_file(dir.path / "video.bin");
  // With a whole number of sectors the loop below never looks past the end of the image.
  ASSERT_EQ(image.size() % cd::raw_sector_size, 0u);

  // Counted so that the test cannot pass on an image whose sectors were all skipped.
  int form1 = 0, form2 = 0;
  for (std::size_t at = 0; at < image.size(); at += cd::raw_sector_size) {
    const std::uint8_t* s = image.data() + at;
    const cd::SectorKind kind = cd::sector_kind(s);
    if (kind == cd::SectorKind::not_data) continue;
    // Comes before the two forms part ways, so Form 2 sectors are checked as well, though only
    // Form 1 sectors are rebuilt.
    ASSERT_EQ(disc::why(cd::check_sector(s)), "") << "sector " << at / cd::raw_sector_size;
    if (kind == cd::SectorKind::mode2_form2) {
      ++form2;
      continue;
    }
    ASSERT_EQ(kind, cd::SectorKind::mode2_form1);
    unsigned m = 0, sec = 0, f = 0;
    ASSERT_TRUE(cd::from_bcd(s[12], m) && cd::from_bcd(s[13], sec) && cd::from_bcd(s[14], f));
    const long lba = cd::msf_to_lba({static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(sec),
                                     static_cast<std::uint8_t>(f)});
    // The address stored in a sector must agree with its place in the file. The third sector, at
    // byte 4704, is sector 2 and carries 00:02:02, which is 152 frames less 150.
    EXPECT_EQ(lba, static_cast<long>(at / cd::raw_sector_size));
    std::uint8_t rebuilt[cd::raw_sector_size];
    // Only the first subheader copy is handed over; the builder writes the second itself, so the
    // comparison also shows that the two copies were equal.
    cd::build_mode2_form1_sector(rebuilt, static_cast<std::uint32_t>(lba), s + 16, s + 24);
    ASSERT_EQ(0, std::memcmp(rebuilt, s, cd::raw_sector_size)) << "sector " << lba;
    ++form1;
  }
  // The file system, the Video CD's own files and the archive's 69 sectors;
  // the movie in Form 2.
  EXPECT_GT(form1, 69 + 16);
  EXPECT_GT(form2, 50);
}

}  // namespace
