// bndtool extract --format png end to end: every PNG passes pngcheck and
// decodes with PIL to the pixels of the BMP file of the same picture (RGB,
// or index bytes and palette), with --full-range to the spread components,
// and with --alpha to the alpha the STP mapping gives.
#include <gtest/gtest.h>

#include <set>

#include "common/psx_colour.h"
#include "support/fixtures.h"
#include "support/outside_tools.h"
#include "support/recorded.h"
#include "support/tool_run.h"

#ifdef BNDTOOL_EXE

using fixture::Bytes;
namespace fs = std::filesystem;

namespace {

// Sample pieces and the pieces written directly in the tests go through here, since an archive
// entry holds packed streams and not bare TIM bytes.
Bytes lit(const Bytes& tim) { return fixture::n2_literals(tim); }

// Colour words of every kind: transparent black, opaque black, colours with
// and without STP.
std::vector<Color15> words(std::size_t n, unsigned seed) {
  // The result is fixed by n and seed, so a test can compare against the same words that went into
  // the archive.
  std::vector<Color15> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    // 0x0842 sets bits 1, 6 and 11, so each step adds 2 to all three 5-bit components, with
    // carries running into the next one; the cast drops what passes 16 bits. With seed 1, i = 2
    // gives 0x1084 + 0x1111 = 0x2195.
    const auto v = static_cast<Color15>(i * 0x0842u + seed * 0x1111u);
    // Out of every seven words the first is 0x0000 and the second 0x8000, black without and with
    // STP, which the alpha mapping has to tell apart.
    w[i] = i % 7 == 0 ? 0x0000 : i % 7 == 1 ? 0x8000 : v;
  }
  return w;
}

// The products wrap at 256. Step 41 over 12 pixels runs 0, 41, ... 246, then 287 wraps to 31;
// apart from the first index, all of these lie past a 16-colour table and so reach colours left by
// an earlier picture.
Bytes indexes(std::size_t n, unsigned step) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * step);
  return b;
}

// Holds both the archive's input and the values expected from it. The order of entries in
// archive() matters: a picture with fewer than 256 colours replaces only the start of the palette,
// so palette_of() must follow the same order.
struct Sample {
  std::vector<Color15> one = words(5 * 3, 1), piece0 = words(4 * 4, 2), piece2 = words(4 * 4, 3);
  std::vector<Color15> full = words(256, 4), small = words(16, 5), four = words(4, 6);
  Bytes idx_full = indexes(4 * 3, 23), idx_small = indexes(6 * 2, 41), idx_four = indexes(2 * 2, 1);

  Bytes archive() const {
    return fixture::archive({
        {"ONE", lit(fixture::tim16(5, 3, one))},
        {"FULL", lit(fixture::tim8(4, 3, full, idx_full))},
        {"SMALL", lit(fixture::tim8(6, 2, small, idx_small))},  // palette entries 16.. as FULL left them
        {"GJ01A", fixture::pack({lit(fixture::tim16(4, 4, piece0)), lit(fixture::tim8(2, 2, four, idx_four)),
                                 lit(fixture::tim16(4, 4, piece2))})},
    });
  }
  // The whole palette as it stands when each 8-bit picture is written.
  std::vector<Color15> palette_of(const std::string& file) const {
    // FULL sets all 256 entries, so its palette is the starting point for the later pictures; ONE
    // comes earlier but is 16-bit and brings no colours.
    std::vector<Color15> p = full;
    if (file == "SMALL00.PNG") std::copy(small.begin(), small.end(), p.begin());
    // By now SMALL has replaced entries 0 to 15 and this piece replaces 0 to 3, so 4 to 15 are
    // still SMALL's and 16 onwards FULL's.
    if (file == "GJ01A01.PNG") std::copy(four.begin(), four.end(), p.begin()), std::copy(small.begin() + 4, small.end(), p.begin() + 4);
    return p;
  }
};

// A BMP byte is the 5-bit value times 8. Full range copies its top three bits into the empty low
// ones: 248 becomes 248 | 7 = 255, 128 becomes 128 | 4 = 132, and 0 stays 0.
std::uint8_t spread(std::uint8_t times8, bool full_range) {
  return full_range ? static_cast<std::uint8_t>(times8 | (times8 >> 5)) : times8;
}

struct Style {
  std::vector<std::string> options;
  bool alpha, full_range;
};

}  // namespace

TEST(ExtractPng, SamePicturesAsBmpInEveryStyle) {
  SKIP_WITHOUT_LINUX_ANSWERS();  // Windows: the native build's records stand in for them
  const Sample s;
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", s.archive());
  ASSERT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "-o", "bmp"}, work.path).code, 0);
  const auto bmp_files = fixture::files_of(work.path / "bmp");
  std::vector<fs::path> bmp_paths;
  std::set<std::string> png_names;
  for (const auto& [name, bytes] : bmp_files) {
    bmp_paths.push_back(work.path / "bmp" / name);
    png_names.insert(name.substr(0, name.size() - 4) + ".PNG");
  }
  // Six pieces make five pictures: the two 16-bit pieces of GJ01A are joined in the screen GJ01A,
  // while its 8-bit piece gets a file of its own.
  EXPECT_EQ(png_names, (std::set<std::string>{"FULL00.PNG", "GJ01A.PNG", "GJ01A01.PNG", "ONE00.PNG", "SMALL00.PNG"}));
  const auto bmps = fixture::read_images_back(bmp_paths);

  // The last style also runs with four jobs, so the pixel checks cover parallel writing too.
  const Style styles[] = {{{}, false, false},
                          {{"--full-range"}, false, true},
                          {{"--alpha"}, true, false},
                          {{"--alpha", "--full-range", "-j", "4"}, true, true}};
  for (const Style& style : styles) {
    std::string shown;
    for (const std::string& o : style.options) shown += " " + o;
    SCOPED_TRACE("--format png" + shown);
    std::vector<std::string> args = {"extract", "MJ.BND", "-o", "png", "--format", "png"};
    args.insert(args.end(), style.options.begin(), style.options.end());
    // All styles write to the same directory; without this, files of the previous style could
    // stand in for ones this run failed to write.
    fs::remove_all(work.path / "png");
    const fixture::ToolRun run = fixture::run_bndtool(args, work.path);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "5 pictures (PNG) written to 'png', 0 entries damaged\n");

    const auto png_files = fixture::files_of(work.path / "png");
    std::set<std::string> names;
    std::vector<fs::path> paths;
    for (const auto& [name, bytes] : png_files) {
      names.insert(name);
      paths.push_back(work.path / "png" / name);
      std::string report;
      EXPECT_TRUE(fixture::passes_pngcheck(paths.back(), &report)) << report;
    }
    // Stops here on a mismatch, because the lookup of the BMP by name below throws for a PNG
    // without a counterpart.
    ASSERT_EQ(names, png_names);
    const auto pngs = fixture::read_images_back(paths);

    for (const auto& [name, png] : pngs) {
      SCOPED_TRACE(name);
      const fixture::DecodedImage& bmp = bmps.at(name.substr(0, name.size() - 4) + ".BMP");
      EXPECT_EQ(png.width, bmp.width);
      EXPECT_EQ(png.height, bmp.height);
      Bytes rgb = bmp.rgb;
      // The BMP run has no full-range option, so its bytes are spread here before the comparison.
      for (std::uint8_t& b : rgb) b = spread(b, style.full_range);
      if (bmp.mode == "P") {
        // The same index bytes and all 256 colours, STP as tRNS with --alpha.
        ASSERT_EQ(png.mode, "P");
        EXPECT_EQ(png.data, bmp.data);
        Bytes palette = bmp.palette;
        for (std::uint8_t& b : palette) b = spread(b, style.full_range);
        EXPECT_EQ(png.palette, palette);
        const std::vector<Color15> words = s.palette_of(name);
        // Checks all 256 entries, including those no pixel uses; without --alpha each must read as
        // opaque.
        for (int i = 0; i < 256; ++i) EXPECT_EQ(png.alpha[i], style.alpha ? alpha_of(words[i]) : 255) << i;
        EXPECT_EQ(png.rgb, rgb);
        continue;
      }
      ASSERT_EQ(png.mode, style.alpha ? "RGBA" : "RGB");
      EXPECT_EQ(png.rgb, rgb);
      if (!style.alpha) continue;
      // Three bytes a pixel in rgb against four in data: ONE's 15 pixels give 45 and 60.
      ASSERT_EQ(png.data.size(), 4 * rgb.size() / 3);
      for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const std::uint8_t a = png.data[4 * i + 3];
        if (name == "ONE00.PNG") {
          EXPECT_EQ(a, alpha_of(s.one[i])) << i;
        } else {
          // The screen: its empty parts are transparent, every other pixel
          // has one of the alphas the mapping gives.
          const bool black = rgb[3 * i] == 0 && rgb[3 * i + 1] == 0 && rgb[3 * i + 2] == 0;
          // Black may be 0 or 255, as STP makes it opaque and the colour alone cannot show which;
          // 254 is allowed for other colours only.
          EXPECT_TRUE(a == 255 || (a == 254 && !black) || (a == 0 && black)) << i << " alpha " << int(a);
        }
      }
    }
  }
}

TEST(ExtractPng, JobCountsWriteTheSameFiles) {
  const Sample s;
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", s.archive());
  // The job count also names the output directory, so the two runs stay apart.
  for (const char* jobs : {"1", "3"}) {
    const fixture::ToolRun run = fixture::run_bndtool({"extract", "MJ.BND", "-o", jobs, "--format=png", "--alpha", "-j", jobs}, work.path);
    ASSERT_EQ(run.code, 0) << run.err;
  }
  const auto one = fixture::files_of(work.path / "1");
  // Without this, two empty directories would compare equal and pass.
  EXPECT_EQ(one.size(), 5u);
  EXPECT_TRUE(one == fixture::files_of(work.path / "3"));
}

TEST(ExtractPng, PictureWithoutPixelsHasNoPngFileAndIsNoDamage) {
  // A PNG cannot hold a picture of 0 pixels: it gets no file, and a warning
  // in its place among the messages whatever the job count; the entry is no
  // more damaged than in BMP or TIM, whose files hold it, and its later
  // picture is written.
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND",
                      fixture::archive({{"ZERO", fixture::pack({lit(fixture::tim16(0, 3, {})), lit(fixture::tim16(2, 1, {1, 2}))})},
                                        {"AFTER", lit(fixture::tim16(1, 1, {0x7FFF}))}}));
  struct Case {
    std::vector<std::string> format;
    std::set<std::string> files;
    // The whole of stderr, so an empty string means that the format must print no warning at all.
    const char* err;
  };
  const char* const no_png = "bndtool: warning: 'ZERO' picture 0 is 0 x 3: no PNG file for it\n";
  const Case cases[] = {{{"--format", "png"}, {"AFTER00.PNG", "ZERO01.PNG"}, no_png},
                        {{"--format", "png", "-j", "3"}, {"AFTER00.PNG", "ZERO01.PNG"}, no_png},
                        {{"--format", "bmp"}, {"AFTER00.BMP", "ZERO00.BMP", "ZERO01.BMP"}, ""},
                        {{"--format", "tim"}, {"AFTER00.TIM", "ZERO00.TIM", "ZERO01.TIM"}, ""}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = "out" + std::to_string(n++);
    SCOPED_TRACE(out);
    std::vector<std::string> args = {"extract", "MJ.BND", "-o", out};
    args.insert(args.end(), c.format.begin(), c.format.end());
    const fixture::ToolRun run = fixture::run_bndtool(args, work.path);
    EXPECT_EQ(run.code, 0);
    std::set<std::string> names;
    for (const auto& [name, bytes] : fixture::files_of(work.path / out)) names.insert(name);
    EXPECT_EQ(names, c.files);
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(run.out.find(", 0 entries damaged"), std::string::npos) << run.out;
  }
}

TEST(ExtractPng, FormatOptionsOnTheCommandLine) {
  fixture::TempDir work;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"extract", "a.BND", "--format"}, "option '--format' needs an argument"},
      {{"extract", "a.BND", "--format", "jpg"}, "option '--format' needs bmp, pic, png or tim, not 'jpg'"},
      {{"extract", "a.BND", "--format=png", "--pic"}, "two formats asked for: png and pic"},
      {{"extract", "a.BND", "--alpha"}, "option '--alpha' applies to PNG files only (--format png)"},
      {{"extract", "a.BND", "--format", "tim", "--full-range"}, "option '--full-range' applies to PNG files only (--format png)"},
      {{"list", "a.BND", "--alpha"}, "option '--alpha' does not apply to list"},
      {{"pack", "m.txt", "-o", "x.BND", "--format", "png"}, "option '--format' does not apply to pack"},
  };
  // Neither a.BND nor m.txt is ever created, so these messages must come before the tool tries to
  // open its input.
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const fixture::ToolRun run = fixture::run_bndtool(c.args, work.path);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, std::string("bndtool: ") + c.message + "\nTry 'bndtool --help' for more information.\n");
  }
  // Upper case, repeated, and --pic beside --format pic are all one format.
  fixture::write_file(work.path / "MJ.BND", fixture::archive({{"A", lit(fixture::tim16(1, 1, {0x1F}))}}));
  struct Same {
    std::vector<std::string> args;
    const char* file;
  };
  const Same same[] = {{{"--format", "PNG"}, "A00.PNG"},
                       {{"--format=png", "--format", "png"}, "A00.PNG"},
                       {{"--pic", "--format", "pic"}, "A00.PIC"}};
  for (const Same& c : same) {
    // The first two cases expect the same file name, so a leftover from the first would let the
    // second pass.
    fs::remove_all(work.path / "out");
    std::vector<std::string> full = {"extract", "MJ.BND", "-o", "out"};
    full.insert(full.end(), c.args.begin(), c.args.end());
    const fixture::ToolRun run = fixture::run_bndtool(full, work.path);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(work.path / "out" / c.file)) << c.file;
  }
}

#endif  // BNDTOOL_EXE
