// A translator's work on a game's disc image, end to end, with the real
// tools: unpack straight from a Mode 2 BIN/CUE image, one pixel changed in
// Pillow and saved as RGB, pack, inject into the image, and extraction of
// both images. What must hold: only the pictures that show the edited piece
// change, in that pixel alone, and only the archive's sectors that changed
// (and, for a new size, its directory record) differ in the new image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bmp/bmp_read.h"
#include "common/psx_colour.h"
#include "support/disc_image.h"
#include "support/editor_run.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

constexpr std::size_t raw_sector = 2352;
constexpr std::size_t sector = 2048;

void run(const fs::path& work, const std::vector<std::string>& args, std::string* out = nullptr) {
  const fixture::ToolRun r = fixture::run_bndtool(args, work);
  ASSERT_EQ(r.code, 0) << args[0] << ": " << r.err;
  if (out) *out = r.out;
}

// The colours a BMP shows, pixel by pixel (an 8-bit one's indexes through
// its table), and its table.
struct Shown {
  std::int32_t width = 0;
  std::vector<Color15> colours, palette;
};
Shown shown(const Bytes& file) {
  BmpPicture p;
  const Outcome read = parse_bmp(file, p);
  EXPECT_TRUE(read.ok()) << read.message;
  Shown s{p.width, p.colours, p.palette};
  if (p.bits == 8) {
    s.colours.clear();
    for (std::uint8_t i : p.indices) s.colours.push_back(i < p.palette.size() ? p.palette[i] : Color15{0xFFFF});
  }
  return s;
}

// The 2048-byte sectors of `a` that differ from those of `b`, a shorter
// file's missing bytes taken as zero.
std::vector<bool> changed_sectors(const Bytes& a, const Bytes& b) {
  const std::size_t count = (std::max(a.size(), b.size()) + sector - 1) / sector;
  std::vector<bool> changed(count);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint8_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) changed[i / sector] = true;
  }
  return changed;
}

TEST(TranslatorDisc, OnePixelEditedInPillowChangesOnePixelAndOnlyTheArchiveSectorsThatHoldIt) {
  SKIP_ON_WINDOWS("the image is made by genisoimage and the edit by Pillow, Linux programs");
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "genisoimage missing";
  fixture::TempDir dir;
  const fs::path& work = dir.path;
  const Bytes iso = disc::sample_volume(work);
  const disc::RootFile archive_file = disc::find_in_root(iso, "MJ.BND");
  Bytes game = disc::raw_track(iso, disc::Format::mode2_2352);
  disc::mark_file_end(game, archive_file);
  disc::write_cue_image(work, game);
  const Bytes original = fixture::read_file(disc::sample_archive());
  ASSERT_EQ(archive_file.size, original.size());
  ASSERT_FALSE(HasFailure()) << "no image to work on";

  ASSERT_NO_FATAL_FAILURE(run(work, {"unpack", "game.cue", "-o", "un"}));
  ASSERT_NO_FATAL_FAILURE(run(work, {"pack", "un/manifest.txt", "-o", "SAME.BND"}));
  EXPECT_TRUE(fixture::read_file(work / "SAME.BND") == original) << "an unedited unpack packs to the archive itself";
  fs::copy(work / "un", work / "unpacked");
  ASSERT_NO_FATAL_FAILURE(run(work, {"extract", "game.cue", "-o", "before", "-q"}));
  const auto before = fixture::files_of(work / "before");

  struct Case {
    const char* what;
    const char* file;     // the piece's picture in un/
    int x, y;             // the pixel drawn, in the piece
    int r, g, b;          // its new colour, exact in 5 bits a component
    const char* picture;  // what extraction writes of the piece
    int at_x, at_y;       // where the piece lies in that picture
  };
  const Case cases[] = {
      {"16-bit piece, a bare stream", "TITLE00.PNG", 5, 5, 248, 0, 248, "TITLE00.BMP", 0, 0},
      // (168, 0, 0) is one of the colours of the piece's 16-colour table.
      {"8-bit piece, drawn in a colour of its table", "TILES00.PNG", 0, 0, 168, 0, 0, "TILES00.BMP", 0, 0},
      {"piece 1 of a composite screen, at 0,240", "ALC0101.PNG", 7, 3, 0, 248, 0, "ALC01.BMP", 0, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work / "un");
    fs::copy(work / "unpacked", work / "un");
    for (const char* old : {"NEW.BND", "new.cue", "new.bin"}) fs::remove(work / old);
    fs::remove_all(work / "after");

    // The picture as an RGB one, whatever Pillow opened it as; the pixel must really change.
    char values[128];
    std::snprintf(values, sizeof values, "name, xy, rgb = '%s', (%d, %d), (%d, %d, %d)\n", c.file, c.x, c.y, c.r, c.g,
                  c.b);
    const std::string script = std::string(values) +
                               "im = Image.open(name).convert('RGB')\n"
                               "assert im.getpixel(xy) != rgb\n"
                               "im.putpixel(xy, rgb)\n"
                               "im.save(name)\n";
    ASSERT_NO_FATAL_FAILURE(fixture::run_in(work / "un", fixture::pillow(script)));
    EXPECT_EQ(fixture::read_file(work / "un" / c.file).at(25), 2) << "the PNG's colour type: Pillow saved no RGB";

    std::string told;
    ASSERT_NO_FATAL_FAILURE(run(work, {"pack", "un/manifest.txt", "-o", "NEW.BND"}, &told));
    EXPECT_NE(told.find("archive written to 'NEW.BND': 12 entries unchanged, 1 rebuilt (1 piece recompressed), in the archive's own layout"),
              std::string::npos)
        << told;
    ASSERT_NO_FATAL_FAILURE(run(work, {"inject", "NEW.BND", "--into", "game.cue", "-o", "new.cue"}));
    ASSERT_NO_FATAL_FAILURE(run(work, {"extract", "new.cue", "-o", "after", "-q"}));

    // The pictures: only the one that shows the piece, in the pixel drawn.
    const auto after = fixture::files_of(work / "after");
    std::set<std::string> differing, names;
    for (const auto& [name, bytes] : before) names.insert(name);
    for (const auto& [name, bytes] : after) names.insert(name);
    for (const std::string& name : names)
      if (!before.count(name) || !after.count(name) || before.at(name) != after.at(name)) differing.insert(name);
    ASSERT_EQ(differing, std::set<std::string>{c.picture});
    const Shown was = shown(before.at(c.picture)), now = shown(after.at(c.picture));
    EXPECT_EQ(now.palette, was.palette);
    ASSERT_EQ(now.colours.size(), was.colours.size());
    const std::size_t drawn = static_cast<std::size_t>(c.at_y + c.y) * static_cast<std::size_t>(was.width) +
                              static_cast<std::size_t>(c.at_x + c.x);
    std::vector<std::size_t> pixels;
    for (std::size_t p = 0; p < was.colours.size(); ++p)
      if (now.colours[p] != was.colours[p]) pixels.push_back(p);
    EXPECT_EQ(pixels, std::vector<std::size_t>{drawn});
    EXPECT_EQ(now.colours.at(drawn), colour_from_rgb(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                                     static_cast<std::uint8_t>(c.b)));

    // The image: every raw sector as it was, but the archive's sectors that
    // changed and, when its size did, the sector of its directory record.
    const Bytes rebuilt = fixture::read_file(work / "NEW.BND");
    const Bytes patched = fixture::read_file(work / "new.bin");
    ASSERT_EQ(patched.size(), game.size());
    const std::vector<bool> changed = changed_sectors(rebuilt, original);
    std::vector<std::size_t> unexpected;
    for (std::size_t s = 0; s * raw_sector < game.size(); ++s) {
      const auto from = static_cast<std::ptrdiff_t>(s * raw_sector), to = from + static_cast<std::ptrdiff_t>(raw_sector);
      if (std::equal(game.begin() + from, game.begin() + to, patched.begin() + from)) continue;
      const bool in_archive = s >= archive_file.sector && s - archive_file.sector < changed.size() &&
                              changed[s - archive_file.sector];
      const bool record = rebuilt.size() != original.size() && s == archive_file.record_sector;
      if (!in_archive && !record) unexpected.push_back(s);
    }
    EXPECT_EQ(unexpected, std::vector<std::size_t>{}) << "sectors that differ outside the archive's changed ones";
  }
}

}  // namespace
