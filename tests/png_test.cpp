// PNG encoding and the PlayStation colour words as 8-bit colour and alpha.
// The PNG files are checked by pngcheck and decoded by PIL, not by libspng.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/out_file.h"
#include "png/png.h"
#include "png/png_read.h"
#include "common/psx_colour.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"
#include "support/outside_tools.h"
#include "support/recorded.h"

using fixture::Bytes;

// Pins both directions of the alpha rule by hand-picked words. Bit 15 alone does not decide alpha:
// 0x0000 gives 0 and 0x8000 gives 255, while a word with colour gives 255 with the bit clear and
// 254 with it set.
TEST(PsxColour, AlphaBothWays) {
  struct Forward {
    Color15 word;
    std::uint8_t alpha;
  };
  const Forward forward[] = {{0x0000, 0},   {0x8000, 255}, {0x0001, 255}, {0x8001, 254},
                             {0x7FFF, 255}, {0xFFFF, 254}, {0x7C00, 255}, {0xFC00, 254}};
  for (const Forward& f : forward) EXPECT_EQ(alpha_of(f.word), f.alpha) << std::hex << f.word;

  struct Back {
    std::uint8_t r, g, b, a;
    Color15 word;
  };
  // Going back, alpha 0 wins over the colour, then black is settled, and any other colour gets bit
  // 15 unless alpha is exactly 255. So red with alpha 255 is 0x001F, but with 254 or 1 it is
  // 0x801F. Components lose their low three bits: 132 becomes 16, and 16 in all three fields is
  // 0x4210.
  const Back back[] = {
      {0, 0, 0, 0, 0x0000},       {255, 255, 255, 0, 0x0000},  // alpha 0: transparent black, whatever the colour
      {0, 0, 0, 255, 0x8000},     {0, 0, 0, 254, 0x8000},      // black with any other alpha: opaque black
      {7, 7, 7, 1, 0x8000},                                    // components under 8 are black
      {248, 0, 0, 255, 0x001F},   {248, 0, 0, 254, 0x801F},    {255, 0, 0, 1, 0x801F},
      {0, 255, 0, 255, 0x03E0},   {0, 0, 255, 128, 0xFC00},    {132, 132, 132, 255, 0x4210},
  };
  for (const Back& c : back)
    EXPECT_EQ(colour_from_rgba(c.r, c.g, c.b, c.a), c.word) << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b) << ' '
                                                            << int(c.a);
}

// The round trip can be exact because alpha tells apart the two words that share each colour: 0
// and 255 for black, 255 and 254 for the rest. Both expansions must also fall back to the same
// five bits.
TEST(PsxColour, EveryWordSurvivesTheWayBack) {
  // The counter is wider than a colour word, since a 16-bit one would wrap to 0 before reaching
  // 0x10000 and the loop would not end.
  for (bool full_range : {false, true})
    for (unsigned v = 0; v < 0x10000; ++v) {
      const auto w = static_cast<Color15>(v);
      const Color15 back = colour_from_rgba(expand5(red5(w), full_range), expand5(green5(w), full_range),
                                            expand5(blue5(w), full_range), alpha_of(w));
      ASSERT_EQ(back, w) << std::hex << v << (full_range ? " full range" : "");
    }
}

// The plain form is v x 8, so 31 stops at 248. The full-range form also copies the top bits into
// the low three: 16 gives 128 + 4 = 132, and 31 gives 248 + 7 = 255.
TEST(PsxColour, ComponentExpansion) {
  const unsigned v[] = {0, 1, 16, 30, 31};
  const std::uint8_t times8[] = {0, 8, 128, 240, 248};
  const std::uint8_t full[] = {0, 8, 132, 247, 255};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(expand5(v[i], false), times8[i]);
    EXPECT_EQ(expand5(v[i], true), full[i]);
  }
}

namespace {

// What the encoder wrote through an OutFile that collects it in memory, and
// how it ended.
struct Encoded {
  Outcome status;
  int error_number = 0;  // the OutFile's, as the encoder left it
  Bytes bytes;
};
Encoded encode_png(const std::function<Outcome(OutFile&)>& encode) {
  Encoded e;
  OutFile out;
  out_open_memory(out, e.bytes);
  e.status = encode(out);
  e.error_number = out.error_number;
  out_close(out);
  return e;
}

// The direct writer takes raw pixel bytes, low byte first, so the words are split by hand and the
// result does not depend on the host's byte order: 0x7C00 becomes 00 7C.
Bytes words_le(const std::vector<Color15>& words) {
  Bytes b;
  for (Color15 w : words) {
    b.push_back(static_cast<std::uint8_t>(w));
    b.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return b;
}

// Colour words with their pixels spelt out: default (x 8) and full range.
struct Known {
  Color15 word;
  std::uint8_t rgb[3], full[3], alpha;
};
// The expected bytes are written out instead of computed with expand5 and alpha_of, so a mistake
// there cannot hide itself. Components below 4 look alike in both ranges, as 3 gives 24 either
// way. The direct test lays these out as 5 x 2, so the number of rows here must stay 10 or that
// test must change too.
const Known known[] = {
    {0x0000, {0, 0, 0}, {0, 0, 0}, 0},            {0x8000, {0, 0, 0}, {0, 0, 0}, 255},
    {0x7FFF, {248, 248, 248}, {255, 255, 255}, 255}, {0xFFFF, {248, 248, 248}, {255, 255, 255}, 254},
    {0x001F, {248, 0, 0}, {255, 0, 0}, 255},      {0x83E0, {0, 248, 0}, {0, 255, 0}, 254},
    {0x7C00, {0, 0, 248}, {0, 0, 255}, 255},      {0x4210, {128, 128, 128}, {132, 132, 132}, 255},
    {0x0421, {8, 8, 8}, {8, 8, 8}, 255},          {0x8C63, {24, 24, 24}, {24, 24, 24}, 254},
};
constexpr int known_count = sizeof known / sizeof known[0];

struct PngFixture : ::testing::Test {
  fixture::TempDir dir;
  void SetUp() override { SKIP_WITHOUT_LINUX_ANSWERS(); }  // pngcheck and PIL; on Windows their records

  // Writes `png` as NAME, checks it with pngcheck and returns PIL's reading.
  fixture::DecodedImage check(const std::string& name, const Bytes& png) {
    const auto path = dir.path / name;
    fixture::write_file(path, png);
    std::string report;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has to
    // return an image.
    EXPECT_TRUE(fixture::passes_pngcheck(path, &report)) << report;
    return fixture::read_images_back({path}).at(name);
  }
};

}  // namespace

TEST_F(PngFixture, DirectPicturesAsRgbOrRgba) {
  // Five columns (odd, so no row is a multiple of 4 bytes), two rows of the known words.
  std::vector<Color15> words;
  for (int i = 0; i < known_count; ++i) words.push_back(known[i].word);
  const Bytes pixels = words_le(words);

  struct Style {
    ColourStyle style;
    const char* mode;
  };
  const Style styles[] = {{{}, "RGB"},
                          {{.full_range = true}, "RGB"},
                          {{.alpha = true}, "RGBA"},
                          {{.alpha = true, .full_range = true}, "RGBA"}};
  for (const Style& s : styles) {
    SCOPED_TRACE(std::string(s.mode) + (s.style.full_range ? " full range" : ""));
    const Encoded e = encode_png([&](OutFile& out) { return write_png_direct(pixels.data(), 5, 2, s.style, out); });
    ASSERT_TRUE(e.status.ok()) << e.status.message;
    const auto png = check("direct.png", e.bytes);
    EXPECT_EQ(png.width, 5);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(png.mode, s.mode);
    Bytes expected;
    for (const Known& k : known) {
      const std::uint8_t* c = s.style.full_range ? k.full : k.rgb;
      expected.insert(expected.end(), c, c + 3);
      if (s.style.alpha) expected.push_back(k.alpha);
    }
    EXPECT_EQ(png.data, expected);
  }
}

TEST_F(PngFixture, IndexedPicturesKeepIndexesAndAllColours) {
  // The known words at palette entries 0.., and a ramp of opaque colours
  // after them, but for entry 200: transparent black, the last entry that
  // is not opaque.
  Color15 palette[palette_entries];
  for (int i = 0; i < palette_entries; ++i) palette[i] = static_cast<Color15>(i < known_count ? known[i].word : i * 0x21);
  palette[200] = 0x0000;  // the last transparent entry
  Bytes indexes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 255, 128, 0};  // 7 x 2
  for (bool alpha : {false, true})
    for (bool full_range : {false, true}) {
      SCOPED_TRACE(std::string(alpha ? "alpha" : "no alpha") + (full_range ? ", full range" : ""));
      const Encoded e = encode_png(
          [&](OutFile& out) { return write_png_indexed(indexes.data(), 7, 2, palette, {alpha, full_range}, out); });
      ASSERT_TRUE(e.status.ok()) << e.status.message;
      const auto png = check("indexed.png", e.bytes);
      EXPECT_EQ(png.mode, "P");
      EXPECT_EQ(png.width, 7);
      EXPECT_EQ(png.height, 2);
      EXPECT_EQ(png.data, indexes);
      ASSERT_EQ(png.palette.size(), 3u * palette_entries);
      ASSERT_EQ(png.alpha.size(), std::size_t{palette_entries});
      for (int i = 0; i < known_count; ++i) {
        const std::uint8_t* c = full_range ? known[i].full : known[i].rgb;
        EXPECT_EQ(Bytes(png.palette.begin() + 3 * i, png.palette.begin() + 3 * i + 3), Bytes(c, c + 3)) << i;
        EXPECT_EQ(png.alpha[i], alpha ? known[i].alpha : 255) << i;
      }
      // Entry 255 of the ramp: 255 x 0x21 = 0x20DF, red 31, green 6, blue 8.
      const Bytes last = full_range ? Bytes{255, 49, 66} : Bytes{248, 48, 64};
      EXPECT_EQ(Bytes(png.palette.end() - 3, png.palette.end()), last);
      EXPECT_EQ(png.alpha[200], alpha ? 0 : 255);
      EXPECT_EQ(png.alpha[201], 255);
    }
}

TEST_F(PngFixture, TransparencyChunkEndsAtTheLastTransparentEntry) {
  Color15 palette[palette_entries];
  for (int i = 0; i < palette_entries; ++i) palette[i] = 0x7FFF;
  const Bytes indexes = {0, 1, 2, 3};
  struct Case {
    int transparent_entry;       // -1: none
    const char* pngcheck_words;  // what pngcheck -v says about tRNS
  };
  const Case cases[] = {{-1, nullptr},
                        {0, "length 1: 1 transparency entry"},
                        {10, "length 11: 11 transparency entries"},
                        {255, "length 256: 256 transparency entries"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transparent_entry);
    Color15 p[palette_entries];
    std::copy(palette, palette + palette_entries, p);
    if (c.transparent_entry >= 0) p[c.transparent_entry] = 0x8001;  // semi-transparent red
    const Encoded e =
        encode_png([&](OutFile& out) { return write_png_indexed(indexes.data(), 2, 2, p, {.alpha = true}, out); });
    ASSERT_TRUE(e.status.ok()) << e.status.message;
    const auto path = dir.path / "t.png";
    fixture::write_file(path, e.bytes);
    std::string report;
    ASSERT_TRUE(fixture::passes_pngcheck(path, &report)) << report;
    if (c.pngcheck_words) EXPECT_NE(report.find(c.pngcheck_words), std::string::npos) << report;
    else EXPECT_EQ(report.find("tRNS"), std::string::npos) << report;
    const auto png = fixture::read_images_back({path}).at("t.png");
    for (int i = 0; i < palette_entries; ++i) EXPECT_EQ(png.alpha[i], i == c.transparent_entry ? 254 : 255) << i;
  }
}

TEST_F(PngFixture, FullSizeScreensThroughManyDataChunks) {
  // A 640 x 480 screen of every kind of colour word (several IDAT chunks,
  // every filter at work), and a 640 x 400 indexed picture.
  std::vector<Color15> words(640 * 480);
  Bytes indexes(640 * 400);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < words.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Noise in one band, gradients elsewhere.
    words[i] = static_cast<Color15>(i / 640 < 100 ? x >> 16 : (i % 640) / 20 + ((i / 640) % 32 << 5) + (x >> 31 << 15));
    if (i < indexes.size()) indexes[i] = static_cast<std::uint8_t>(i / 640 < 50 ? x >> 24 : i % 640 / 3);
  }
  const Bytes pixels = words_le(words);
  const Encoded direct =
      encode_png([&](OutFile& out) {
        return write_png_direct(pixels.data(), 640, 480, {.alpha = true, .full_range = true}, out);
      });
  ASSERT_TRUE(direct.status.ok()) << direct.status.message;
  const auto png = check("screen.png", direct.bytes);
  ASSERT_EQ(png.data.size(), words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Color15 w = words[i];
    const Bytes want = {expand5(red5(w), true), expand5(green5(w), true), expand5(blue5(w), true), alpha_of(w)};
    ASSERT_EQ(Bytes(png.data.begin() + 4 * i, png.data.begin() + 4 * i + 4), want) << i;
  }

  Color15 palette[palette_entries] = {};
  const Encoded indexed =
      encode_png([&](OutFile& out) { return write_png_indexed(indexes.data(), 640, 400, palette, {}, out); });
  ASSERT_TRUE(indexed.status.ok()) << indexed.status.message;
  EXPECT_EQ(check("indexed.png", indexed.bytes).data, indexes);
}

TEST(PngWrite, OutputThatFailsStopsTheEncoding) {
  // Noise, so that either PNG is larger than the OutFile's buffer and
  // reaches its file while the rows are still being encoded.
  std::vector<Color15> words(320 * 240);
  std::uint32_t x = 1;
  for (Color15& w : words) w = static_cast<Color15>((x = x * 1103515245u + 12345u) >> 16);
  const Bytes pixels = words_le(words);
  const Color15 palette[palette_entries] = {};
  const auto direct = [&](OutFile& out) { return write_png_direct(pixels.data(), 320, 240, {}, out); };
  const auto indexed = [&](OutFile& out) { return write_png_indexed(pixels.data(), 320, 240, palette, {}, out); };
  fixture::TempDir dir;
  for (const auto& encode : {std::function<Outcome(OutFile&)>(direct), std::function<Outcome(OutFile&)>(indexed)}) {
    const Encoded whole = encode_png(encode);
    ASSERT_TRUE(whole.status.ok()) << whole.status.message;
    ASSERT_GT(whole.bytes.size(), sizeof(OutFile::buffer));

    // An output that failed before (its first write, say): the encoder
    // stops at the signature.
    const Encoded refused = encode_png([&](OutFile& out) {
      out.error_number = EIO;
      return encode(out);
    });
    EXPECT_EQ(refused.status.status, Status::failed);
    EXPECT_EQ(refused.status.message, png_output_failed);
    EXPECT_EQ(refused.error_number, EIO);
    EXPECT_LE(refused.bytes.size(), 8u);

#ifndef _WIN32
    // A disk that fills, met when the buffer first goes to the file.
    const auto path = dir.path / "FULL.PNG";
    OutFile out;
    ASSERT_TRUE(out_create(out, path.string()));
    {
      const fixture::FileSizeLimit full(1024);
      const Outcome failed = encode(out);
      EXPECT_EQ(failed.status, Status::failed);
      EXPECT_EQ(failed.message, png_output_failed);
      EXPECT_EQ(out.error_number, EFBIG);
      EXPECT_FALSE(out_close(out));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
#endif
  }
}

// A picture a PNG cannot hold fails with why, writes nothing and leaves the
// output as it was, so a caller tells it from an output that failed.
TEST(PngWrite, EmptyPicturesHaveNoPng) {
  const std::uint8_t none[1] = {};
  const Color15 palette[palette_entries] = {};
  const struct {
    Encoded encoded;
    const char* message;
  } cases[] = {
      {encode_png([&](OutFile& out) { return write_png_direct(none, 0, 5, {}, out); }),
       "a PNG cannot hold a picture of 0 x 5 pixels"},
      {encode_png([&](OutFile& out) { return write_png_direct(none, 5, 0, {}, out); }),
       "a PNG cannot hold a picture of 5 x 0 pixels"},
      {encode_png([&](OutFile& out) { return write_png_indexed(none, 0, 0, palette, {}, out); }),
       "a PNG cannot hold a picture of 0 x 0 pixels"},
      {encode_png([&](OutFile& out) { return write_png_indexed_entries(none, 1, 1, palette, 0, {}, out); }),
       "a PNG palette holds 1 to 256 colours, not 0"},
      {encode_png([&](OutFile& out) { return write_png_indexed_entries(none, 1, 1, palette, 257, {}, out); }),
       "a PNG palette holds 1 to 256 colours, not 257"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoded.status.status, Status::failed);
    EXPECT_EQ(c.encoded.status.message, c.message);
    EXPECT_EQ(c.encoded.error_number, 0);  // the output did not fail
    EXPECT_TRUE(c.encoded.bytes.empty());
  }
}

TEST(PngRead, TakesBackTheColourWordsTheWriterWrote) {
  std::vector<Color15> words;
  for (const Known& k : known) words.push_back(k.word);
  const Bytes pixels = words_le(words);  // 5 x 2
  Color15 palette[palette_entries] = {};
  std::copy(words.begin(), words.end(), palette);
  const Bytes indexes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const auto opaque = [](Color15 w) { return static_cast<Color15>(w & 0x7FFF); };
  std::vector<Color15> opaque_words, opaque_palette(palette, palette + palette_entries);
  for (Color15 w : words) opaque_words.push_back(opaque(w));
  for (Color15& w : opaque_palette) w = opaque(w);

  struct Case {
    const char* what;
    std::function<Outcome(OutFile&)> encode;
    bool indexed, alpha;
    std::vector<Color15> colours;  // the words, or the palette
  };
  const Case cases[] = {
      {"RGBA", [&](OutFile& out) { return write_png_direct(pixels.data(), 5, 2, {.alpha = true}, out); }, false, true,
       words},
      {"RGB", [&](OutFile& out) { return write_png_direct(pixels.data(), 5, 2, {.full_range = true}, out); }, false, false,
       opaque_words},
      {"indexed, 10 entries with tRNS",
       [&](OutFile& out) { return write_png_indexed_entries(indexes.data(), 5, 2, palette, 10, {.alpha = true}, out); },
       true, true, words},
      {"indexed without alpha",
       [&](OutFile& out) { return write_png_indexed(indexes.data(), 5, 2, palette, {}, out); }, true,
       false, opaque_palette},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Encoded e = encode_png(c.encode);
    ASSERT_TRUE(e.status.ok()) << e.status.message;
    PngPicture p;
    const Outcome read = parse_png(e.bytes, 10, p);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.indexed, c.indexed);
    EXPECT_EQ(p.alpha, c.alpha);
    EXPECT_EQ(c.indexed ? p.palette : p.words, c.colours);
    if (c.indexed) {
      EXPECT_EQ(p.indexes, indexes);
    }

    // One pixel more than the caller takes is refused before decoding.
    const Outcome larger = parse_png(e.bytes, 9, p);
    EXPECT_EQ(larger.status, Status::failed);
    EXPECT_EQ(larger.message, "a PNG of 5 x 2 pixels is larger than any piece");
  }
  PngPicture p;
  const Outcome cut = parse_png(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, 100, p);
  EXPECT_EQ(cut.status, Status::failed);
  EXPECT_EQ(cut.message, "not a readable PNG file");
}
