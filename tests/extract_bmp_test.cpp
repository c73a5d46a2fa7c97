// End to end: archives built here, extracted by the built bndpix, every BMP
// read back by an independent decoder and compared pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/classic_run.h"
#include "support/fixtures.h"
#include "support/recorded.h"

using fixture::Bytes;

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

// Red sits in the low five bits, then green, then blue; bit 15 is dropped. Shifting by 3 leaves
// the low bits zero, so the brightest value is 248 and 0x7FFF becomes f8f8f8.
Rgb expand(std::uint16_t w) {
  return {static_cast<std::uint8_t>((w & 31) << 3), static_cast<std::uint8_t>(((w >> 5) & 31) << 3),
          static_cast<std::uint8_t>(((w >> 10) & 31) << 3)};
}

// Writes six lower-case digits per pixel in row order, the form in which the decoder returns its
// pixels, so a whole picture is compared as one string.
std::string hex_of(const std::vector<Rgb>& px) {
  std::string s;
  // Six digits and the terminating null need seven bytes.
  char b[8];
  for (Rgb p : px) {
    std::snprintf(b, sizeof b, "%02x%02x%02x", p.r, p.g, p.b);
    s += b;
  }
  return s;
}

// Neighbouring pixels differ in each channel, so shifted or swapped rows and columns show up. Odd
// columns also set bit 15, which must not affect the picture. With seed 1, the pixel at x = 1, y =
// 0 has red 4, green 1, blue 2 and bit 15: 0x8824.
std::vector<std::uint16_t> gradient(int w, int h, int seed) {
  std::vector<std::uint16_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px.push_back(static_cast<std::uint16_t>(((x * 3 + seed) & 31) | (((y * 5 + seed) & 31) << 5) |
                                              (((x + y + seed) & 31) << 10) | ((x & 1) << 15)));
  return px;
}

std::vector<Rgb> expand_all(const std::vector<std::uint16_t>& px) {
  std::vector<Rgb> out;
  for (std::uint16_t w : px) out.push_back(expand(w));
  return out;
}

}  // namespace

// The order of the entries matters: SMALL must follow FULL, because it shows colours that only
// FULL's palette has set.
TEST(ExtractBmp, SinglePicturesPacksAndPalettes) {
  SKIP_WITHOUT_LINUX_ANSWERS();  // Windows: the native build's records stand in for them
  const auto a = gradient(3, 2, 1);    // odd width: padded rows
  const auto b = gradient(17, 5, 7);
  std::vector<std::uint16_t> full(256), small(16);
  for (int i = 0; i < 256; ++i) full[i] = static_cast<std::uint16_t>(i * 129);
  for (int i = 0; i < 16; ++i) small[i] = static_cast<std::uint16_t>(0x7FFF - i);
  Bytes idx_full, idx_small;
  for (int i = 0; i < 4 * 3; ++i) idx_full.push_back(static_cast<std::uint8_t>(i * 21));
  // Odd positions use indices 1 to 11, inside the 16 new colours; even ones use 200 to 210, which
  // only the earlier 256-colour palette defines.
  for (int i = 0; i < 6 * 2; ++i) idx_small.push_back(static_cast<std::uint8_t>(i % 2 ? i : 200 + i));

  const Bytes archive = fixture::archive({
      {"ONE", fixture::n2_literals(fixture::tim16(3, 2, a))},
      {"FULL", fixture::n2_literals(fixture::tim8(4, 3, full, idx_full))},
      {"SMALL", fixture::n2_literals(fixture::tim8(6, 2, small, idx_small))},  // entries 16.. stay from FULL
      {"MIX", fixture::pack({fixture::n2_literals(fixture::tim16(17, 5, b)),
                             fixture::n2_literals(fixture::tim_other(3)),   // passed over, takes no index
                             fixture::n2_literals(fixture::tim8(4, 3, full, idx_full)),
                             fixture::n2_literals(fixture::tim16(3, 2, a))})},
      {"ALCX", fixture::n2_literals(fixture::tim16(3, 2, a))},  // a bare stream is kind -1 whatever its name
      {"NOPIC", fixture::n2_literals(fixture::tim_other(0))},
  });
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, archive, {"q"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  std::vector<std::string> names;
  for (const auto& [n, bytes] : run.files) names.push_back(n);
  // The files come from a map, so the names are in sorted order, not in archive order. NOPIC
  // leaves no file, and MIX counts only its three pictures.
  EXPECT_EQ(names, (std::vector<std::string>{"ALCX00.BMP", "FULL00.BMP", "MIX00.BMP", "MIX01.BMP", "MIX02.BMP",
                                             "ONE00.BMP", "SMALL00.BMP"}));

  std::vector<Rgb> want_full, want_small;
  for (std::uint8_t i : idx_full) want_full.push_back(expand(full[i]));
  // Models the palette carried over: indices below 16 take the new colours, higher ones still
  // those of FULL.
  for (std::uint8_t i : idx_small) want_small.push_back(expand(i < 16 ? small[i] : full[i]));

  const auto decoded = fixture::read_bmps_back(dir, run);
  struct Want {
    const char* file;
    int w, h;
    // The decoder's pixel mode: the 16-bit sources must come out as "RGB", the 8-bit ones as "P",
    // with a palette.
    const char* mode;
    std::vector<Rgb> px;
  };
  const Want wants[] = {
      {"ONE00.BMP", 3, 2, "RGB", expand_all(a)},      {"ALCX00.BMP", 3, 2, "RGB", expand_all(a)},
      {"FULL00.BMP", 4, 3, "P", want_full},           {"SMALL00.BMP", 6, 2, "P", want_small},
      {"MIX00.BMP", 17, 5, "RGB", expand_all(b)},     {"MIX01.BMP", 4, 3, "P", want_full},
      {"MIX02.BMP", 3, 2, "RGB", expand_all(a)},
  };
  for (const Want& w : wants) {
    // Stops the test here if a picture is missing, since at() below would throw.
    ASSERT_TRUE(decoded.count(w.file)) << w.file;
    const fixture::DecodedBmp& d = decoded.at(w.file);
    EXPECT_EQ(d.width, w.w) << w.file;
    EXPECT_EQ(d.height, w.h) << w.file;
    EXPECT_EQ(d.mode, w.mode) << w.file;
    EXPECT_EQ(d.rgb_hex, hex_of(w.px)) << w.file;
  }
}

// Each expected screen is built independently from the source pixels, then compared with the file.
// A piece may be used more than once on a screen, and whatever no piece covers must stay black.
TEST(ExtractBmp, CompositeScreens) {
  SKIP_WITHOUT_LINUX_ANSWERS();  // Windows: the native build's records stand in for them
  std::vector<std::vector<std::uint16_t>> quarter;
  // Seeds 0, 10 and 20 make the three pieces differ, so a piece in the wrong place is noticed.
  for (int i = 0; i < 3; ++i) quarter.push_back(gradient(320, 240, 10 * i));
  std::vector<Bytes> streams;
  for (const auto& q : quarter) streams.push_back(fixture::n2_literals(fixture::tim16(320, 240, q)));

  // ALC01 (320 x 720): an 8-bit piece first takes index 0 and leaves its
  // index bytes at the start of the canvas; the 16-bit piece 1 is copied at
  // byte P, below them.
  std::vector<std::uint16_t> colours = {0x1111, 0x2222};
  Bytes indices(64 * 4);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes archive = fixture::archive({
      {"GJ01D", fixture::pack(streams)},
      {"GJ16A", fixture::pack({streams[0], fixture::n2_literals(fixture::tim16(95, 240, gradient(95, 240, 3))), streams[2]})},
      {"GJ09B", fixture::pack({})},  // a composite pack without pieces: one black screen
      {"ALC01", fixture::pack({fixture::n2_literals(fixture::tim8(64, 4, colours, indices)), streams[1]})},
  });
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, archive, {"q"});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  std::vector<std::string> names;
  for (const auto& [n, bytes] : run.files) names.push_back(n);
  // ALC01.BMP sorts before ALC0100.BMP because a dot comes before a digit. The numbered file is
  // the 8-bit piece, written as a picture of its own beside the screen.
  EXPECT_EQ(names, (std::vector<std::string>{"ALC01.BMP", "ALC0100.BMP", "GJ01D.BMP", "GJ09B.BMP", "GJ16A.BMP"}));
  const auto decoded = fixture::read_bmps_back(dir, run);

  auto screen = [](int w, int h) { return std::vector<Rgb>(static_cast<std::size_t>(w) * h, Rgb{0, 0, 0}); };
  // Copies a w x h block to column x0, row y0 of a screen that is stride pixels wide. There is no
  // bounds check, so x0 + w must not exceed stride, or the block wraps into the next row.
  auto put = [](std::vector<Rgb>& s, int stride, int x0, int y0, int w, int h, const std::vector<std::uint16_t>& px) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s[static_cast<std::size_t>(y0 + y) * stride + x0 + x] = expand(px[y * w + x]);
  };
  std::vector<Rgb> gj01d = screen(640, 480);
  // Three pieces fill four quarters: piece 1 appears twice, at the left of the upper half and at
  // the right of the lower half.
  put(gj01d, 640, 0, 240, 320, 240, quarter[0]);
  put(gj01d, 640, 0, 0, 320, 240, quarter[1]);
  put(gj01d, 640, 320, 240, 320, 240, quarter[1]);
  put(gj01d, 640, 320, 0, 320, 240, quarter[2]);
  EXPECT_EQ(decoded.at("GJ01D.BMP").rgb_hex, hex_of(gj01d));

  // The width is 320 + 95 = 415. The narrow piece 1 is used twice and changes sides between the
  // halves, so the wide pieces start at column 0 above and at column 95 below. A row has 1245
  // bytes of pixels, which BMP pads to 1248.
  std::vector<Rgb> gj16a = screen(415, 480);
  put(gj16a, 415, 0, 0, 320, 240, quarter[2]);
  put(gj16a, 415, 0, 240, 95, 240, gradient(95, 240, 3));
  put(gj16a, 415, 320, 0, 95, 240, gradient(95, 240, 3));
  put(gj16a, 415, 95, 240, 320, 240, quarter[0]);
  EXPECT_EQ(decoded.at("GJ16A.BMP").width, 415);
  EXPECT_EQ(decoded.at("GJ16A.BMP").rgb_hex, hex_of(gj16a));

  // A pack without pieces still produces its screen, at full size.
  EXPECT_EQ(decoded.at("GJ09B.BMP").rgb_hex, hex_of(screen(640, 480)));

  std::vector<Rgb> alc = screen(320, 720);
  // The 256 index bytes are read in pairs as 16-bit pixels, low byte first, giving 128 pixels in
  // the first row. The first pair, 0 and 7, is 0x0700 and becomes 00c008.
  for (std::size_t i = 0; i < indices.size() / 2; ++i)
    alc[i] = expand(static_cast<std::uint16_t>(indices[2 * i] | (indices[2 * i + 1] << 8)));
  // Piece 1 keeps the place its number gives it, rows 240 to 479. The rows below it stay black
  // because there is no third piece.
  put(alc, 320, 0, 240, 320, 240, quarter[1]);
  EXPECT_EQ(decoded.at("ALC01.BMP").height, 720);
  EXPECT_EQ(decoded.at("ALC01.BMP").rgb_hex, hex_of(alc));
}

// The damaged piece stands between two good ones to show where work stops: piece 0 is kept, piece
// 2 is not placed, and the next entry is extracted as usual.
TEST(ExtractBmp, DamagedPieceEndsItsEntryAndTheRunFails) {
  SKIP_WITHOUT_LINUX_ANSWERS();  // Windows: the native build's records stand in for them
  std::vector<Bytes> streams;
  for (int i = 0; i < 3; ++i) streams.push_back(fixture::n2_literals(fixture::tim16(320, 240, gradient(320, 240, i))));
  // One colour more than the 256 that an 8-bit index can address, which makes the piece damaged.
  Bytes broken = fixture::tim8(4, 1, std::vector<std::uint16_t>(257, 0x7FFF), Bytes(4, 1));  // 257 colours
  const Bytes archive = fixture::archive({
      {"BEFORE", fixture::n2_literals(fixture::tim16(3, 2, gradient(3, 2, 0)))},
      {"GJ01D", fixture::pack({streams[0], fixture::n2_literals(broken), streams[2]})},
      {"AFTER", fixture::n2_literals(fixture::tim16(3, 2, gradient(3, 2, 5)))},
  });
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, archive, {"q"});
  // The run goes on to the end and prints its completion, yet the exit code still reports the
  // damage.
  EXPECT_EQ(run.exit_code, 1);
  // The message stands between the items of records 1 and 2, so the walk went on after it.
  EXPECT_NE(run.console.find("  0%\rdamaged entry![GJ01D]\n  0%\r"), std::string::npos) << run.console;
  EXPECT_EQ(run.console.substr(run.console.size() - 12), "\ncompleted!\n");
  std::vector<std::string> names;
  for (const auto& [n, bytes] : run.files) names.push_back(n);
  // The screen is still written as far as it was assembled: piece 0 only.
  EXPECT_EQ(names, (std::vector<std::string>{"AFTER00.BMP", "BEFORE00.BMP", "GJ01D.BMP"}));
  const auto decoded = fixture::read_bmps_back(dir, run);
  // Only the block at column 0, row 240 is filled. The quarter at column 320, row 0, where piece 2
  // would go, must stay black.
  std::vector<Rgb> gj01d(640 * 480, Rgb{0, 0, 0});
  const auto q0 = gradient(320, 240, 0);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) gj01d[(240 + y) * 640 + x] = expand(q0[y * 320 + x]);
  EXPECT_EQ(decoded.at("GJ01D.BMP").rgb_hex, hex_of(gj01d));
}
