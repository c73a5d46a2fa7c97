// bndtool extract --format tim end to end: each 16-bit and 8-bit piece as
// the TIM image it decompresses to, bounded by its own sizes; read back by
// the tests' strict TIM reader against the pieces themselves, and by
// ImageMagick against the BMP files of the same pictures.
#include <gtest/gtest.h>

#include <set>

#include "common/psx_colour.h"
#include "support/fixtures.h"
#include "support/outside_tools.h"
#include "support/recorded.h"
#include "support/tim_reader.h"
#include "support/tool_run.h"

using fixture::Bytes;
namespace fs = std::filesystem;

TEST(TimReader, RefusesWhatIsNoExactTimFile) {
  const Bytes good = fixture::tim8(2, 1, {0x1234}, {0, 0});
  fixture::TimImage tim;
  std::string error;
  ASSERT_TRUE(fixture::read_tim(good, tim, error)) << error;
  Bytes tail = good, length = good, flags = good, id = good;
  tail.push_back(0);
  fixture::put_le32(length, 8, 13);
  flags[4] = 8;
  id[0] = 0x11;
  for (const Bytes& bad : {tail, length, flags, id, Bytes(good.begin(), good.end() - 1)})
    EXPECT_FALSE(fixture::read_tim(bad, tim, error));
}

#ifdef BNDTOOL_EXE

namespace {

Bytes lit(const Bytes& tim) { return fixture::n2_literals(tim); }

std::vector<Color15> words(std::size_t n, unsigned seed) {
  std::vector<Color15> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<Color15>(i * 0x2F1Bu + seed * 0x0C63u);  // STP bits too
  return w;
}

Bytes indexes(std::size_t n, unsigned step) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * step);
  return b;
}

// A piece: its TIM, and its pixels as colour words for the comparisons.
struct Piece {
  Bytes tim;
  std::vector<Color15> shown;  // pixel by pixel (an 8-bit picture's through its own colours)
  std::vector<Color15> pixels, colours;
  Bytes idx;
};

Piece piece16(std::uint16_t w, std::uint16_t h, unsigned seed) {
  Piece p;
  p.pixels = words(std::size_t{w} * h, seed);
  p.shown = p.pixels;
  p.tim = fixture::tim16(w, h, p.pixels);
  return p;
}

Piece piece8(std::uint16_t w, std::uint16_t h, std::size_t colours, unsigned seed) {
  Piece p;
  p.colours = words(colours, seed);
  p.idx = indexes(std::size_t{w} * h, 7 + seed);
  for (std::uint8_t& i : p.idx) i = static_cast<std::uint8_t>(i % colours);
  for (std::uint8_t i : p.idx) p.shown.push_back(p.colours[i]);
  p.tim = fixture::tim8(w, h, p.colours, p.idx);
  return p;
}

}  // namespace

TEST(ExtractTim, EveryPieceAsItsOwnTimFile) {
  SKIP_WITHOUT_LINUX_ANSWERS();  // Windows: the native build's records stand in for them
  // LONG's big piece first fills the piece buffer; SHORT's smaller ones then
  // leave a stale tail behind them, which their files must not carry.
  const std::map<std::string, Piece> pieces = {
      {"LONG00.TIM", piece16(40, 30, 1)},     {"SHORT00.TIM", piece16(3, 2, 2)},
      {"SHORT01.TIM", piece8(4, 3, 256, 3)},  {"SHORT02.TIM", piece8(6, 2, 16, 4)},
      {"GJ01A00.TIM", piece16(4, 4, 5)},      {"GJ01A01.TIM", piece8(2, 2, 256, 6)},
      {"GJ01A02.TIM", piece16(4, 4, 7)},
  };
  const auto at = [&](const char* name) { return lit(pieces.at(name).tim); };
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND",
                      fixture::archive({
                          {"LONG", lit(pieces.at("LONG00.TIM").tim)},
                          {"SHORT", fixture::pack({at("SHORT00.TIM"), lit(fixture::tim_other(3)), at("SHORT01.TIM"),
                                                   at("SHORT02.TIM")})},
                          {"GJ01A", fixture::pack({at("GJ01A00.TIM"), at("GJ01A01.TIM"), at("GJ01A02.TIM")})},
                      }));
  const fixture::ToolRun run = fixture::run_bndtool({"extract", "MJ.BND", "-o", "tim", "--format", "tim", "-j", "3"}, work.path);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "7 pictures (TIM) written to 'tim', 0 entries damaged\n");
  ASSERT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "-o", "bmp"}, work.path).code, 0);

  // No file for the pieces of other flags values, nor for the screen GJ01A.
  const auto files = fixture::files_of(work.path / "tim");
  std::set<std::string> names, expected;
  for (const auto& [name, bytes] : files) names.insert(name);
  for (const auto& [name, piece] : pieces) expected.insert(name);
  ASSERT_EQ(names, expected);

  for (const auto& [name, piece] : pieces) {
    SCOPED_TRACE(name);
    const Bytes& file = files.at(name);
    EXPECT_EQ(file, piece.tim);  // the piece's bytes, and not one more
    fixture::TimImage tim;
    std::string error;
    ASSERT_TRUE(fixture::read_tim(file, tim, error)) << error;
    if (tim.bits == 16) {
      EXPECT_EQ(tim.pixels, piece.pixels);  // STP bits included
    } else {
      EXPECT_EQ(tim.colours, piece.colours);  // the piece's own colours, not the palette around them
      EXPECT_EQ(tim.indexes, piece.idx);
    }
    if (tim.bits == 8 && piece.colours.size() != 256) continue;  // ImageMagick reads full colour tables only

    // ImageMagick spreads 5-bit components over 0..255: their top 5 bits
    // are the BMP file's, whose bytes are v x 8. A screen's pieces have no
    // BMP file of their own, so they are held to their colour words.
    const auto seen = fixture::read_tim_by_imagemagick(work.path / "tim" / name, work.path);
    const fs::path bmp_path = work.path / "bmp" / (name.substr(0, name.size() - 4) + ".BMP");
    EXPECT_EQ(seen.width, tim.width);
    EXPECT_EQ(seen.height, tim.height);
    ASSERT_EQ(seen.rgb.size(), 3 * piece.shown.size());
    if (fs::exists(bmp_path)) {
      const auto bmp = fixture::read_images_back({bmp_path}).begin()->second;
      ASSERT_EQ(bmp.rgb.size(), seen.rgb.size());
      for (std::size_t i = 0; i < seen.rgb.size(); ++i) EXPECT_EQ(seen.rgb[i] >> 3, bmp.rgb[i] >> 3) << i;
    } else {
      EXPECT_EQ(name.rfind("GJ01A", 0), 0u);
    }
    for (std::size_t i = 0; i < piece.shown.size(); ++i) {
      const Color15 w = piece.shown[i];
      EXPECT_EQ(seen.rgb[3 * i] >> 3, red5(w)) << i;
      EXPECT_EQ(seen.rgb[3 * i + 1] >> 3, green5(w)) << i;
      EXPECT_EQ(seen.rgb[3 * i + 2] >> 3, blue5(w)) << i;
    }
  }

  // The listing names the same files, and the screen none.
  const fixture::ToolRun list = fixture::run_bndtool({"list", "MJ.BND", "--format", "tim"}, work.path);
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("screen 320 x 380 from 2 pieces; 3 pieces: 16-bit 4x4 -> GJ01A00.TIM, 8-bit 2x2 -> GJ01A01.TIM, "
                          "16-bit 4x4 -> GJ01A02.TIM\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("16-bit 3x2 -> SHORT00.TIM, flags 3, 8-bit 4x3 -> SHORT01.TIM, 8-bit 6x2 -> SHORT02.TIM\n"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("; 7 files (TIM)\n"), std::string::npos) << list.out;
}

#endif  // BNDTOOL_EXE
