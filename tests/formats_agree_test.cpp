// The output formats against one another. The choice of a format changes
// what the files are, never what is decoded: for every archive of damaged
// and odd entries the tests build, the BMP, PIC, PNG and TIM runs name the
// same damaged entries, and every file they write, read back by the
// project's own readers (PIC: the tests' strict reader, the tool has no
// other), holds the pixels that the decoder handed on for it. The pictures
// come from the walk of the archive done here, with a sink that keeps every
// picture; which of them get a file in which format is written out below,
// not asked of the formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/walk.h"
#include "bmp/bmp_read.h"
#include "decode/entry.h"
#include "extract/extraction.h"
#include "files/names.h"
#include "png/png_read.h"
#include "support/fixtures.h"
#include "support/odd_archives.h"
#include "support/pic_reader.h"
#include "support/tim_reader.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

// A picture as the files of a format keep it. Colours: one R | G << 5 |
// B << 10 of 5 bits each a pixel, the colours every format shows (alpha is
// PNG's alone), an 8-bit picture's through the palette as it stood. A TIM
// file is the piece itself: its 16-bit pixels whole, STP bit and all, and an
// 8-bit piece's indices with the piece's own colour table (not the entries
// that earlier pictures left, which its indices may reach).
struct Shown {
  int width = 0, height = 0;
  std::vector<std::uint16_t> words;  // colours, or a TIM's pixels or colour table
  Bytes indices;                     // a TIM's 8-bit pixels
  bool operator==(const Shown&) const = default;
};

// A file as it must be: its picture, and for TIM the piece's bytes, which
// the file is whether its header is sound or not.
struct Expected {
  Shown shown;
  Bytes tim;
};

std::uint16_t rgb_of(Color15 c) { return static_cast<std::uint16_t>(c & 0x7FFF); }

Shown shown_of(const Picture& p, bool as_tim) {
  Shown s{p.width, p.height, {}, {}};
  if (as_tim && p.pixel_kind == PixelKind::indexed8) {
    s.words.assign(p.palette, p.palette + p.colours);
    s.indices.assign(p.pixels, p.pixels + p.pixel_count());
    return s;
  }
  for (std::size_t i = 0; i < p.pixel_count(); ++i) {
    const Color15 c = p.pixel_kind == PixelKind::indexed8 ? p.palette[p.pixels[i]]
                                                          : static_cast<Color15>(p.pixels[2 * i] | p.pixels[2 * i + 1] << 8);
    s.words.push_back(as_tim ? c : rgb_of(c));
  }
  return s;
}

// Which pictures get a file: a single picture in every format, but one of no
// pixels not in PNG, which cannot hold it (a warning instead); a composite
// screen in every format but TIM, which writes the screen's pieces instead.
bool gets_file(OutputFormat format, const Picture& p) {
  switch (p.place) {
    case PicturePlace::screen: return format != OutputFormat::tim;
    case PicturePlace::screen_piece: return format == OutputFormat::tim;
    case PicturePlace::single: break;
  }
  return format != OutputFormat::png || p.pixel_count() != 0;
}

// What the walk decodes, for the files of one format: the pictures by file
// name (without extension), the damaged entries, the warnings. The canvas
// is the format's (a PIC picture widens the cells it leaves there), as in
// the extraction.
struct Decoded : PictureSink, EntryVisitor {
  OutputFormat format;
  const FileFormat& file_format_;
  Workspace ws;
  RunContext run;
  std::map<std::string, Expected> files;
  std::map<std::string, Shown> singles;  // every single picture, with a file or not
  std::vector<std::string> events;       // "damaged NAME", "warning NAME ...", in order

  struct Events : Reporter {
    std::vector<std::string>* to;
    void damaged(std::string_view name, std::string_view) override { to->push_back("damaged " + std::string(name)); }
  } reporter;

  explicit Decoded(OutputFormat f) : format(f), file_format_(file_format(f)) {
    reporter.to = &events;
    run.reporter = &reporter;
  }

  Status picture(const Picture& p) override {
    const std::string stem = output_path("", p.name, p.index, "");
    if (p.place == PicturePlace::single) singles[stem] = shown_of(p, false);
    if (gets_file(format, p))
      files[stem] = {shown_of(p, format == OutputFormat::tim),
                     format == OutputFormat::tim ? Bytes(p.tim, p.tim + p.tim_bytes) : Bytes{}};
    else if (p.place == PicturePlace::single)
      events.push_back("warning " + std::string(p.name) + " picture " + std::to_string(p.index) + " is " +
                       std::to_string(p.width) + " x " + std::to_string(p.height) + ": no PNG file for it");
    return Status::ok;
  }
  bool widens_indexed_pictures() const override { return file_format_.widens_indexed_pictures(); }
  void leave_on_canvas(const Picture& p, std::uint8_t* canvas) const override { file_format_.leave_on_canvas(p, canvas); }

  Status admitted(int k, const DirectoryRecord&, const std::string& name, EntryForm) override {
    return decode_entry(ws, run, k, name, *this).status;
  }
};

// What a run of the extraction told, in order: damage, warnings, files.
struct Told : Reporter {
  std::vector<std::string> events;
  void damaged(std::string_view name, std::string_view) override { events.push_back("damaged " + std::string(name)); }
  void warning(std::string_view name, std::string_view what) override {
    events.push_back("warning " + std::string(name) + " " + std::string(what));
  }
  void written(const std::string& path, std::string_view) override {
    events.push_back("written " + fs::path(path).filename().string());
  }
};

// A file read back as Shown; false when the reader refuses it.
bool read_back(const fs::path& file, Shown& s) {
  const Bytes bytes = fixture::read_file(file);
  const std::string ext = file.extension().string();
  const auto colour = [](const std::vector<Color15>& table, std::size_t i) {
    return i < table.size() ? rgb_of(table[i]) : std::uint16_t{0xFFFF};  // no colour: never a picture's
  };
  if (ext == ".BMP") {
    BmpPicture bmp;
    if (!parse_bmp(bytes, bmp).ok()) return false;
    s = {bmp.width, bmp.height, {}, {}};
    for (std::size_t i = 0; i < std::size_t(bmp.width) * std::size_t(bmp.height); ++i)
      s.words.push_back(bmp.bits == 8 ? colour(bmp.palette, bmp.indices[i]) : rgb_of(bmp.colours[i]));
  } else if (ext == ".PNG") {
    PngPicture png;
    if (!parse_png(bytes, canvas_bytes, png).ok()) return false;
    s = {png.width, png.height, {}, {}};
    for (std::size_t i = 0; i < std::size_t(png.width) * std::size_t(png.height); ++i)
      s.words.push_back(png.indexed ? colour(png.palette, png.indexes[i]) : rgb_of(png.words[i]));
  } else if (ext == ".PIC") {
    fixture::PicFile pic;
    if (!fixture::read_pic(bytes, pic).empty()) return false;
    s = {pic.width, pic.height, {}, {}};
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
      const fixture::Rgb8 c = fixture::pic_colour_rgb(fixture::pic_pixel_colour(pic, i));
      s.words.push_back(static_cast<std::uint16_t>(c.red >> 3 | (c.green >> 3) << 5 | (c.blue >> 3) << 10));
    }
  } else if (ext == ".TIM") {
    fixture::TimImage tim;
    std::string error;
    if (!fixture::read_tim(bytes, tim, error)) return false;
    s = {tim.width, tim.height, tim.bits == 8 ? tim.colours : tim.pixels, tim.bits == 8 ? tim.indexes : Bytes{}};
  } else {
    return false;
  }
  return true;
}

struct Archive {
  std::string what;
  std::vector<fixture::Entry> entries;
};

std::vector<Archive> archives() {
  using namespace fixture::odd;
  std::vector<Archive> all = {{"intact", intact_entries()},
                              {"a record not admitted that reaches past the end", cut_junk_entries()},
                              {"what is no damage", no_damage_entries()},
                              {"pictures of no pixels", empty_picture_entries()}};
  for (const std::vector<Case>& cases : {piece_cases(), size_cases()})
    for (const Case& c : cases) {
      all.push_back({c.what, c.damaged});
      all.push_back({c.what + ", intact", c.intact});
    }
  return all;
}

constexpr OutputFormat formats[] = {OutputFormat::bmp, OutputFormat::pic, OutputFormat::png, OutputFormat::tim};

}  // namespace

TEST(FormatsAgree, SameDamageAndSamePixelsInEveryFormat) {
  for (const Archive& a : archives()) {
    SCOPED_TRACE(a.what);
    fixture::TempDir dir;
    const std::string path = (dir.path / "MJ.BND").string();
    fixture::write_file(path, fixture::archive(a.entries));

    std::map<OutputFormat, Decoded> decoded;
    for (OutputFormat format : formats) {
      SCOPED_TRACE(format_name(format));
      Decoded& d = decoded.try_emplace(format, format).first->second;
      ASSERT_NE(walk_archive(path, d.ws, d.run, d, CutRecords::damaged), Status::failed);

      for (int jobs : {1, 3}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        const fs::path out = dir.path / (std::string(format_name(format)) + std::to_string(jobs));
        fs::create_directory(out);
        RunOptions options{path, out.string() + "/", format};
        options.jobs = jobs;
        options.cut_records = CutRecords::damaged;
        Told told;
        Workspace ws;
        RunContext run;
        run.reporter = &told;
        const Status status = run_extraction(options, ws, run);
        EXPECT_EQ(status, d.run.damaged_entries ? Status::damaged : Status::ok);

        // Damage and warnings as the walk found them, in its order.
        std::vector<std::string> reports;
        for (const std::string& e : told.events)
          if (e.rfind("written ", 0) != 0) reports.push_back(e);
        EXPECT_EQ(reports, d.events);

        std::set<std::string> stems, pictures;
        for (const auto& [stem, expected] : d.files) pictures.insert(stem);
        for (const auto& [name, bytes] : fixture::files_of(out)) {
          SCOPED_TRACE(name);
          const std::string stem = fs::path(name).stem().string();
          stems.insert(stem);
          const auto it = d.files.find(stem);
          if (it == d.files.end()) continue;
          const Expected& expected = it->second;
          if (format == OutputFormat::tim) {
            EXPECT_TRUE(bytes == expected.tim);
          }
          Shown s;
          if (read_back(out / name, s)) {
            EXPECT_TRUE(s == expected.shown);
          } else {
            // Refused by its reader: a file of no pixels, or a TIM whose
            // header does not fit its piece (a TIM longer than its stream's
            // output), which the file keeps as the piece has it.
            EXPECT_TRUE(expected.shown.width * expected.shown.height == 0 || format == OutputFormat::tim);
          }
        }
        EXPECT_EQ(stems, pictures);
      }
    }

    // The walk itself does not depend on the format: the same damage, and
    // the same single pictures (a PIC picture widens the cells it leaves on
    // the canvas, which shows under a screen only).
    for (OutputFormat format : formats) {
      SCOPED_TRACE(format_name(format));
      EXPECT_EQ(decoded.at(format).run.damaged_entries, decoded.at(OutputFormat::bmp).run.damaged_entries);
      std::vector<std::string> damage, bmp_damage;
      for (const std::string& e : decoded.at(format).events)
        if (e.rfind("damaged ", 0) == 0) damage.push_back(e);
      for (const std::string& e : decoded.at(OutputFormat::bmp).events)
        if (e.rfind("damaged ", 0) == 0) bmp_damage.push_back(e);
      EXPECT_EQ(damage, bmp_damage);
      EXPECT_TRUE(decoded.at(format).singles == decoded.at(OutputFormat::bmp).singles);
    }
  }
}
