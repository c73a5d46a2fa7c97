// End to end: the same archive extracted as BMP and as PIC files shows the
// same pictures, read back by independent decoders, except where the two
// writers leave different bytes on the canvas for a composite screen.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/classic_run.h"
#include "support/fixtures.h"
#include "support/pic_reader.h"
#include "support/recorded.h"

using fixture::Bytes;

namespace {

std::vector<std::uint16_t> noise(int w, int h, unsigned seed, int colours) {
  std::vector<std::uint16_t> px;
  unsigned x = seed;
  for (int i = 0; i < w * h; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs of equal pixels and repeats from the row above keep chains and the cache busy.
    if (i > 0 && (x >> 28) < 6) px.push_back(px.back());
    else if (i >= w && (x >> 28) < 10) px.push_back(px[i - w]);
    else px.push_back(static_cast<std::uint16_t>((x >> 8) % static_cast<unsigned>(colours) * 977 % 65536));
  }
  return px;
}

std::string rgb_hex_of_pic(const fixture::PicFile& pic) {
  std::string s;
  char b[8];
  for (std::size_t k = 0; k < pic.pixels.size(); ++k) {
    const fixture::Rgb8 c = fixture::pic_colour_rgb(fixture::pic_pixel_colour(pic, k));
    std::snprintf(b, sizeof b, "%02x%02x%02x", c.red, c.green, c.blue);
    s += b;
  }
  return s;
}

std::string without_extension(const std::string& n) { return n.substr(0, n.size() - 4); }

}  // namespace

TEST(ExtractPic, ShowsTheSamePicturesAsTheBmpRun) {
  SKIP_WITHOUT_LINUX_ANSWERS();  // Windows: the native build's records stand in for them
  std::vector<std::uint16_t> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = static_cast<std::uint16_t>(i * 131 + 7);
  Bytes indices;
  for (std::uint16_t v : noise(40, 30, 5, 256)) indices.push_back(static_cast<std::uint8_t>(v));
  std::vector<Bytes> quarters;
  for (unsigned i = 0; i < 3; ++i)
    quarters.push_back(fixture::n2_literals(fixture::tim16(320, 240, noise(320, 240, 10 + i, i == 0 ? 3000 : 40))));

  const Bytes archive = fixture::archive({
      {"MANY", fixture::n2_literals(fixture::tim16(61, 47, noise(61, 47, 1, 5000)))},  // cache slots wrap round
      {"FEW", fixture::n2_literals(fixture::tim16(33, 20, noise(33, 20, 2, 4)))},
      {"TINY", fixture::n2_literals(fixture::tim16(1, 1, {0x7FFF}))},
      {"EIGHT", fixture::n2_literals(fixture::tim8(40, 30, colours, indices))},
      {"GJ01D", fixture::pack(quarters)},
      {"ICONS", fixture::pack({quarters[1], fixture::n2_literals(fixture::tim8(40, 30, colours, indices))})},
  });
  fixture::TempDir bmp_dir, pic_dir;
  const fixture::ClassicResult bmp = fixture::run_bndpix(bmp_dir, archive, {"q"});
  const fixture::ClassicResult pic = fixture::run_bndpix(pic_dir, archive, {"q", "p"});
  ASSERT_EQ(bmp.exit_code, 0) << bmp.console;
  ASSERT_EQ(pic.exit_code, 0) << pic.console;
  EXPECT_EQ(pic.console, bmp.console);

  const auto bmps = fixture::read_bmps_back(bmp_dir, bmp);
  std::vector<std::string> bmp_names, pic_names;
  for (const auto& [n, b] : bmp.files) bmp_names.push_back(without_extension(n));
  for (const auto& [n, b] : pic.files) {
    ASSERT_EQ(n.substr(n.size() - 4), ".PIC") << n;
    pic_names.push_back(without_extension(n));
  }
  ASSERT_EQ(pic_names, bmp_names);
  ASSERT_EQ(pic_names.size(), 7u);

  for (const auto& [name, bytes] : pic.files) {
    fixture::PicFile p;
    ASSERT_EQ(fixture::read_pic(bytes, p), "") << name;
    const fixture::DecodedBmp& b = bmps.at(without_extension(name) + ".BMP");
    EXPECT_EQ(p.width, b.width) << name;
    EXPECT_EQ(p.height, b.height) << name;
    EXPECT_EQ(p.mode, b.mode == "P" ? 8 : 15) << name;
    EXPECT_EQ(rgb_hex_of_pic(p), b.rgb_hex) << name;
  }
}

TEST(ExtractPic, EightBitPieceLeavesItsCellsUnderTheScreen) {
  SKIP_WITHOUT_LINUX_ANSWERS();  // Windows: the native build's records stand in for them
  // ALC01 (kind 1): an 8-bit piece takes index 0 and its writer leaves the
  // canvas holding its bytes; a 16-bit piece 1 then fills rows 240..479. The
  // BMP run leaves the index bytes themselves, the PIC run the cells
  // (index x 2, high byte first); the screen shows them as colour words.
  Bytes indices(64 * 4);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const auto piece = noise(320, 240, 9, 50);
  const Bytes archive = fixture::archive({{"ALC01", fixture::pack({fixture::n2_literals(fixture::tim8(64, 4, {0x1234, 0x0421}, indices)),
                                                                   fixture::n2_literals(fixture::tim16(320, 240, piece))})}});
  fixture::TempDir bmp_dir, pic_dir;
  const fixture::ClassicResult bmp = fixture::run_bndpix(bmp_dir, archive, {"q"});
  const fixture::ClassicResult pic = fixture::run_bndpix(pic_dir, archive, {"q", "P"});
  ASSERT_EQ(pic.exit_code, 0) << pic.console;
  fixture::PicFile screen;
  ASSERT_EQ(fixture::read_pic(pic.files.at("ALC01.PIC"), screen), "");
  ASSERT_EQ(screen.width, 320);
  ASSERT_EQ(screen.height, 720);
  auto pic_colour_of = [](std::uint16_t w) {
    return static_cast<std::uint16_t>(((w & 0x001F) << 6) | ((w & 0x03E0) << 6) | ((w & 0x7C00) >> 9));
  };
  // Pixel k of the screen is cell k of the 8-bit picture.
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const std::uint16_t lo = static_cast<std::uint16_t>(indices[k] >> 7);
    const std::uint16_t hi = static_cast<std::uint16_t>((indices[k] << 1) & 0xFF);
    ASSERT_EQ(screen.pixels[k], pic_colour_of(static_cast<std::uint16_t>(lo | (hi << 8)))) << k;
  }
  for (std::size_t k = indices.size(); k < 320 * 240; ++k) ASSERT_EQ(screen.pixels[k], 0) << k;
  for (std::size_t k = 0; k < piece.size(); ++k) ASSERT_EQ(screen.pixels[320 * 240 + k], pic_colour_of(piece[k])) << k;

  // The BMP run shows the index bytes read as colour words.
  const auto bmps = fixture::read_bmps_back(bmp_dir, bmp);
  const std::string& hex = bmps.at("ALC01.BMP").rgb_hex;
  const std::uint16_t w0 = static_cast<std::uint16_t>(indices[0] | (indices[1] << 8));
  char first[8];
  std::snprintf(first, sizeof first, "%02x%02x%02x", (w0 & 31) << 3, ((w0 >> 5) & 31) << 3, ((w0 >> 10) & 31) << 3);
  EXPECT_EQ(hex.substr(0, 6), first);
}
