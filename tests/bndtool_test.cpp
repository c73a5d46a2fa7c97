// bndtool, the everyday front end: the dry listing of an archive (in
// process), and the built executable end to end: the same files as bndpix,
// the output folder, list --json read back by Python, the command line's
// errors and exit codes, damaged entries and the progress bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "list/listing.h"
#include "extract/extraction.h"
#include "support/classic_run.h"
#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/recording_reporter.h"
#include "support/windows_skip.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

// The seed sets the first colour and each further pixel adds 37, so pieces with different seeds
// differ and a mix-up shows. Seed 1 at 3 x 2 gives 1, 38, 75, 112, 149, 186. The mask keeps the
// top bit clear.
Bytes stream16(std::uint16_t w, std::uint16_t h, std::uint16_t seed) {
  // The cast makes the product a size_t; two 16-bit values multiplied as int could overflow.
  std::vector<std::uint16_t> pixels(std::size_t{w} * h);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>((seed + 37 * i) & 0x7FFF);
  return fixture::n2_literals(fixture::tim16(w, h, pixels));
}

// The indexes run through the table again and again, so each stays below `colours`, which must not
// be 0 for a picture with pixels. With 4 x 2 pixels and 16 colours only indexes 0 to 7 occur.
Bytes stream8(std::uint16_t w, std::uint16_t h, std::size_t colours) {
  std::vector<std::uint16_t> table(colours);
  for (std::size_t i = 0; i < colours; ++i) table[i] = static_cast<std::uint16_t>(0x1234 + 99 * i);
  Bytes indices(std::size_t{w} * h);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % colours);
  return fixture::n2_literals(fixture::tim8(w, h, table, indices));
}

// A stream whose first token refers back before the start of its output.
Bytes broken_stream() { return fixture::n2_tokens({{false, static_cast<std::uint16_t>(5 << 5)}}); }

// Bytes >= 0x80, the JSON escapes '"' and '\', and control bytes, in one name.
const std::string raw_name("\x82\xA0\"\\\x01\x7FZ", 7);

// One entry of every shape the decoder routes differently.
std::vector<fixture::Entry> sampler_entries() {
  // The tests rely on this order and on these shapes. The entries give 3 + 1 + 0 + 2 + 1 + 1 = 8
  // files, the number that the JSON and table summaries expect, so a change here has to be carried
  // into those expectations.
  return {
      // kind 0: every picture at once under its index; a passed-over piece takes none
      {"TITLE", fixture::pack({stream16(3, 2, 1), fixture::n2_literals(fixture::tim_other(7)), stream8(4, 2, 16),
                               stream16(5, 1, 2)})},
      {"N2PIC", stream16(2, 2, 3)},  // a bare stream
      {"JUNK", Bytes(64, 'x')},      // no admission
      // kind 2 (GJ01A): 16-bit pieces go onto the screen, the 8-bit one is written at once
      {"GJ01A", fixture::pack({stream16(4, 4, 4), stream8(2, 2, 4), stream16(4, 4, 5)})},
      {"ALC12", fixture::pack({stream16(320, 2, 6), stream16(320, 3, 7)})},  // kind 45, 320 x 480
      {raw_name, stream16(1, 1, 8)},
  };
}

// The parts one after the other.
std::string cat(std::initializer_list<std::string_view> parts) {
  // The parts may point into temporaries such as a std::to_string result: these live until the
  // calling expression ends, and the returned string has its own copy.
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

using fixture::hex_of;

// The regular files directly in `dir`, by name.
std::set<std::string> files_in(const fs::path& dir) {
  // A set makes the comparison independent of the order in which the file system lists the folder.
  // Subfolders are left out, so they do not count as output.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// The listing, in process

TEST(Listing, DescribesEveryRecordAsTheDecoderTakesIt) {
  fixture::TempDir dir;
  const auto path = (dir.path / "MJ.BND").string();
  fixture::write_file(path, fixture::archive(sampler_entries()));
  Workspace ws;
  RunContext run;
  std::vector<RecordListing> rows;
  ASSERT_EQ(list_archive(path, OutputFormat::bmp, ws, run, rows), Status::ok);
  ASSERT_EQ(rows.size(), 507u);

  const RecordListing& title = rows[0];
  EXPECT_EQ(title.name, "TITLE");
  EXPECT_EQ(title.form, RecordForm::pack);
  EXPECT_EQ(title.kind, no_layout);
  EXPECT_EQ(title.sector, 7);  // the fixture's first entry sector
  ASSERT_EQ(title.pieces.size(), 4u);
  EXPECT_EQ(title.pieces[0].type, PieceType::bits16);
  EXPECT_EQ(title.pieces[0].width, 3);
  EXPECT_EQ(title.pieces[0].height, 2);
  EXPECT_EQ(title.pieces[1].type, PieceType::other);
  EXPECT_EQ(title.pieces[1].flags, 7);
  EXPECT_EQ(title.pieces[1].index, -1);
  EXPECT_EQ(title.pieces[2].type, PieceType::bits8);
  EXPECT_EQ(title.pieces[2].width, 4);
  EXPECT_EQ(title.pieces[2].index, 1);  // the passed-over piece left no gap
  EXPECT_EQ(title.files, (std::vector<std::string>{"TITLE00.BMP", "TITLE01.BMP", "TITLE02.BMP"}));

  EXPECT_EQ(rows[1].form, RecordForm::stream);
  EXPECT_EQ(rows[1].kind, bare_stream);
  EXPECT_EQ(rows[1].files, std::vector<std::string>{"N2PIC00.BMP"});
  EXPECT_EQ(rows[2].form, RecordForm::not_admitted);
  EXPECT_TRUE(rows[2].files.empty());

  const RecordListing& screen = rows[3];
  EXPECT_EQ(screen.kind, screen_kind(2));
  ASSERT_EQ(screen.pieces.size(), 3u);
  EXPECT_EQ(screen.pieces[0].file, "GJ01A.BMP");  // onto the screen
  EXPECT_TRUE(screen.pieces[0].on_screen);
  EXPECT_FALSE(screen.pieces[1].on_screen);
  EXPECT_EQ(layout_text(screen), "screen 320 x 380 from 2 pieces");
  EXPECT_EQ(layout_text(rows[0]), "pictures");
  EXPECT_EQ(layout_text(rows[1]), "bare stream");
  EXPECT_EQ(screen.pieces[1].file, "GJ01A01.BMP");
  EXPECT_EQ(screen.files, (std::vector<std::string>{"GJ01A01.BMP", "GJ01A.BMP"}));  // the screen comes last
  EXPECT_EQ(rows[4].kind, screen_kind(45));
  EXPECT_EQ(rows[4].files, std::vector<std::string>{"ALC12.BMP"});

  for (std::size_t k = sampler_entries().size(); k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].form, RecordForm::not_admitted) << k;
    EXPECT_EQ(rows[k].number, static_cast<int>(k));
  }

  std::vector<RecordListing> pic_rows;
  Workspace ws_pic;
  RunContext run_pic;
  ASSERT_EQ(list_archive(path, OutputFormat::pic, ws_pic, run_pic, pic_rows), Status::ok);
  EXPECT_EQ(pic_rows[3].files, (std::vector<std::string>{"GJ01A01.PIC", "GJ01A.PIC"}));
}

// Whatever the archive holds, the listing names exactly the files that the
// extraction writes, and counts the same damaged entries.
TEST(Listing, NamesExactlyTheFilesTheExtractionWrites) {
  std::vector<fixture::Entry> entries = sampler_entries();
  entries.push_back({"HUGE", stream16(1, 1, 9), 745473});                                    // size past the limit
  entries.push_back({"CUT", fixture::pack({stream16(2, 1, 10), broken_stream(), stream16(1, 1, 11)})});
  entries.push_back({"GJ02A", fixture::pack({stream16(2, 2, 12), broken_stream()})});      // a screen, damaged
  entries.push_back({"WIDE", fixture::n2_literals(fixture::tim16(700, 300, {}))});          // too big for piece_buffer
  entries.push_back({"BIGPAL", fixture::n2_literals(fixture::tim8(2, 1, std::vector<std::uint16_t>(257), {0, 0}))});
  // A picture of no pixels, which only PNG cannot hold; and a screen, whose pieces only TIM writes.
  entries.push_back({"EMPTY", fixture::pack({fixture::n2_literals(fixture::tim16(0, 2, {})), stream16(1, 1, 13)})});
  entries.push_back({"GJ05B", fixture::pack({stream16(4, 4, 14), stream16(4, 4, 15)})});
  fixture::TempDir dir;
  const auto path = (dir.path / "MJ.BND").string();
  fixture::write_file(path, fixture::archive(entries));

  for (OutputFormat format : {OutputFormat::bmp, OutputFormat::pic, OutputFormat::png, OutputFormat::tim}) {
    SCOPED_TRACE(format_name(format));
    fixture::TempDir out;
    RecordingReporter rec;
    Workspace run_ws;
    RunContext run;
    run.reporter = &rec;
    const Status run_status = run_extraction({path, out.path.string() + "/", format}, run_ws, run);

    Workspace list_ws;
    RunContext list_run;
    list_run.output_prefix = out.path.string() + "/";
    std::vector<RecordListing> rows;
    EXPECT_EQ(list_archive(path, format, list_ws, list_run, rows), run_status);
    std::vector<std::string> listed, damaged;
    for (const RecordListing& row : rows) {
      listed.insert(listed.end(), row.files.begin(), row.files.end());
      if (row.damaged) damaged.push_back(row.name);
    }
    EXPECT_EQ(listed, rec.written_paths);
    EXPECT_EQ(damaged, rec.damaged_names);
    EXPECT_EQ(list_run.damaged_entries, run.damaged_entries);

    const auto row_named = [&](const std::string& name) {
      return *std::find_if(rows.begin(), rows.end(), [&](const RecordListing& r) { return r.name == name; });
    };
    EXPECT_EQ(row_named("HUGE").form, RecordForm::damaged);
    EXPECT_EQ(row_named("CUT").form, RecordForm::pack);
    EXPECT_TRUE(row_named("CUT").damaged);
    EXPECT_EQ(row_named("CUT").pieces.size(), 1u);  // the walk ends at the broken stream
    EXPECT_TRUE(row_named("WIDE").pieces.at(0).damaged);
    EXPECT_TRUE(row_named("BIGPAL").pieces.at(0).damaged);
    // A picture of no pixels is no damage: where PNG cannot hold it, it has
    // no file and a warning, and the entry's later picture is written.
    EXPECT_FALSE(row_named("EMPTY").damaged);
    const bool png = format == OutputFormat::png;
    EXPECT_EQ(rec.warnings, png ? std::vector<std::string>{"EMPTY picture 0 is 0 x 2: no PNG file for it"}
                                : std::vector<std::string>{});
    EXPECT_EQ(row_named("EMPTY").files.size(), png ? 1u : 2u);
  }
}

// A file that cannot be opened and one too short to be read each give their own failure code,
// through the same reporter that an extraction uses. The rows stay empty after both.
TEST(Listing, FailuresAreReportedLikeTheWalks) {
  fixture::TempDir dir;
  RecordingReporter rec;
  Workspace ws;
  RunContext run;
  run.reporter = &rec;
  std::vector<RecordListing> rows;
  EXPECT_EQ(list_archive((dir.path / "none.BND").string(), OutputFormat::bmp, ws, run, rows), Status::failed);
  fixture::write_file(dir.path / "short.BND", Bytes(31, 0));
  EXPECT_EQ(list_archive((dir.path / "short.BND").string(), OutputFormat::bmp, ws, run, rows), Status::failed);
  ASSERT_EQ(rec.failures.size(), 2u);
  EXPECT_EQ(rec.failures[0].first, Failure::open_archive);
  EXPECT_EQ(rec.failures[1].first, Failure::read_archive);
  EXPECT_TRUE(rows.empty());
}

// ---------------------------------------------------------------------------
// The executable

#ifdef BNDTOOL_EXE

namespace {

std::string read_text(const fs::path& p) {
  const Bytes b = fixture::read_file(p);
  return std::string(b.begin(), b.end());
}

using fixture::ToolRun;

// The project's version, as the top-level CMakeLists gives it.
std::string project_version() {
  // The version is read from the build file at run time, so the test needs no edit when the number
  // changes. If the project line no longer fits the pattern, "?" comes back and the comparison
  // with the tool's output fails.
  const std::string cmake = read_text(fs::path(BNDPIX_SOURCE_DIR) / "CMakeLists.txt");
  std::smatch m;
  if (!std::regex_search(cmake, m, std::regex(R"(project\(\s*bndpix\s+VERSION\s+([0-9.]+))"))) return "?";
  return m[1];
}

// bndpix writes beside its own executable: a copy of it in `dir`, started
// there with the drive letter q, reads the file literally named "q:\MJ.BND".
void run_bndpix(const fs::path& dir, const Bytes& archive, bool pic) {
  // The folder is later compared file by file with bndtool's output, so the copied executable has
  // to be gone again before the caller lists it.
  fs::copy_file(BNDPIX_EXE, dir / "bndpix");
  const fixture::ClassicArchive placed(dir, archive);
  std::string out;
  // Standard input comes from /dev/null: if the program asks for anything, it meets the end of
  // input and does not wait.
  const int code =
      fixture::run_command(cat({"cd ", fixture::shell_quoted(dir.string()), " && ./bndpix q", pic ? " p" : "", " </dev/null"}), &out);
  // A fatal assertion leaves only this function. The caller goes on and then fails at its own
  // comparison, with the copy still in the folder.
  ASSERT_EQ(code, 0) << out;
  fs::remove(dir / "bndpix");
}

}  // namespace

TEST(BndtoolExtract, WritesTheSameFilesAsBndpix) {
  SKIP_ON_WINDOWS("reads files back by raw-byte names, which pass through the ANSI code page there");
  const Bytes archive = fixture::archive(sampler_entries());
  for (const bool pic : {false, true}) {
    SCOPED_TRACE(pic ? "PIC" : "BMP");
    fixture::TempDir classic, work;
    run_bndpix(classic.path, archive, pic);
    fixture::write_file(work.path / "MJ.BND", archive);
    std::vector<std::string> args = {"extract", "MJ.BND", "-o", "out"};
    if (pic) args.push_back("--pic");
    const ToolRun run = fixture::run_bndtool(args, work.path);
    ASSERT_EQ(run.code, 0) << run.err;

    const std::set<std::string> expected = files_in(classic.path);
    ASSERT_EQ(files_in(work.path / "out"), expected);
    const std::string ext = pic ? ".PIC" : ".BMP";
    for (const char* name : {"TITLE00", "TITLE01", "TITLE02", "N2PIC00", "GJ01A01", "GJ01A", "ALC12"})
      EXPECT_EQ(expected.count(name + ext), 1u) << name;
    for (const std::string& name : expected)
      EXPECT_EQ(fixture::read_file(work.path / "out" / name), fixture::read_file(classic.path / name)) << name;

    EXPECT_EQ(run.err, "");  // no terminal: no progress bar, and nothing was damaged
    EXPECT_EQ(run.out, cat({std::to_string(expected.size()), " pictures (", pic ? "PIC" : "BMP",
                            ") written to 'out', 0 entries damaged\n"}));
  }
}

TEST(BndtoolExtract, OutputFolderIsCreatedWithItsParents) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive({{"N2PIC", stream16(2, 2, 3)}}));
  struct Case {
    std::vector<std::string> args;
    fs::path folder;  // relative to the working folder
  };
  const Case cases[] = {
      {{"extract", "MJ.BND", "-o", "a/b/c"}, "a/b/c"},
      {{"extract", "MJ.BND", "-oflat"}, "flat"},
      {{"extract", "-o", "x/", "MJ.BND"}, "x"},  // options may come before the operand
      {{"extract", "--output=long/form", "MJ.BND"}, "long/form"},
      {{"extract", "--output", "with space", "MJ.BND"}, "with space"},
      {{"extract", "MJ.BND"}, "."},  // no -o: the current folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const ToolRun run = fixture::run_bndtool(c.args, work.path);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(work.path / c.folder / "N2PIC00.BMP"));
    EXPECT_NE(run.out.find("1 picture (BMP) written to '"), std::string::npos) << run.out;
  }
}

TEST(BndtoolList, JsonReadsBackLosslessly) {
  std::vector<fixture::Entry> entries = sampler_entries();
  entries.push_back({"HUGE", stream16(1, 1, 9), 745473});
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive(entries));

  // The reader: strict ASCII, every name and file name back to bytes by
  // Latin-1, name_hex checked against the name.
  fixture::write_file(work.path / "read.py", [] {
    const std::string script = R"PY(
import json, sys
d = json.load(open(sys.argv[1], encoding='ascii'))
n = int(sys.argv[2])
print(d['format'], len(d['records']), d['damaged_entries'], d['files'])
for r in d['records']:
    raw = r['name'].encode('latin-1')
    assert raw == bytes.fromhex(r['name_hex']), r
    if r['number'] >= n:
        assert r['form'] == 'not admitted' and raw == b'' and r['kind'] is None, r
        continue
    assert r['piece_count'] == len(r['pieces'])
    pieces = ','.join(p['type'] + ('' if p['width'] is None else ' %dx%d' % (p['width'], p['height'])) +
                      ('' if p['index'] is None else '#%d' % p['index']) for p in r['pieces'])
    files = ','.join(f.encode('latin-1').hex() for f in r['files'])
    print(r['number'], raw.hex(), r['form'], r['kind'], r['damaged'], pieces, files, sep='|')
)PY";
    return Bytes(script.begin(), script.end());
  }());

  const ToolRun list = fixture::run_bndtool({"list", "MJ.BND", "--json"}, work.path);
  EXPECT_EQ(list.code, 1);  // HUGE is damaged
  EXPECT_EQ(list.err, "");
  fixture::write_file(work.path / "list.json", Bytes(list.out.begin(), list.out.end()));
  // Debian's Python cannot run on Windows, and no native record can stand in:
  // there file names follow the Windows rule ('"' becomes '_' too).
  SKIP_ON_WINDOWS("reads the JSON back with Debian's Python, a Linux program");
  std::string parsed;
  ASSERT_EQ(fixture::run_command(cat({"cd ", fixture::shell_quoted(work.path.string()), " && /usr/bin/python3 read.py list.json ",
                                     std::to_string(entries.size()), " 2>&1"}),
                                 &parsed),
            0)
      << parsed;

  // The file of the raw name: bytes that no file system takes ('\', control bytes) become '_'.
  const std::string raw_file = hex_of("\x82\xA0\"___Z00.BMP");
  const std::string expected = cat({
      "BMP 507 1 8\n",
      "0|", hex_of("TITLE"), "|pack|0|False|16-bit 3x2#0,other,8-bit 4x2#1,16-bit 5x1#2|", hex_of("TITLE00.BMP"), ",",
      hex_of("TITLE01.BMP"), ",", hex_of("TITLE02.BMP"), "\n",
      "1|", hex_of("N2PIC"), "|stream|-1|False|16-bit 2x2#0|", hex_of("N2PIC00.BMP"), "\n",
      "2|", hex_of("JUNK"), "|not admitted|None|False||\n",
      "3|", hex_of("GJ01A"), "|pack|2|False|16-bit 4x4#0,8-bit 2x2#1,16-bit 4x4#2|", hex_of("GJ01A01.BMP"), ",",
      hex_of("GJ01A.BMP"), "\n",
      "4|", hex_of("ALC12"), "|pack|45|False|16-bit 320x2#0,16-bit 320x3#1|", hex_of("ALC12.BMP"), "\n",
      "5|", hex_of(raw_name), "|stream|-1|False|16-bit 1x1#0|", raw_file, "\n",
      "6|", hex_of("HUGE"), "|damaged|None|True||\n",
  });
  EXPECT_EQ(parsed, expected);

  // The names list shows are the names extract writes.
  const ToolRun extract = fixture::run_bndtool({"extract", "MJ.BND", "-o", "out"}, work.path);
  EXPECT_EQ(extract.code, 1);
  std::set<std::string> written;
  for (const std::string& name : files_in(work.path / "out")) written.insert(hex_of(name));
  std::set<std::string> listed;
  std::istringstream lines(parsed);
  for (std::string line; std::getline(lines, line);) {
    const std::string files = line.substr(line.rfind('|') + 1);
    if (line.find('|') == std::string::npos || files.empty()) continue;
    std::istringstream items(files);
    for (std::string f; std::getline(items, f, ',');) listed.insert(f);
  }
  EXPECT_EQ(listed, written);
}

TEST(BndtoolList, TableShowsTheEntriesInWordsAndFollowsPic) {
  fixture::TempDir work;
  std::vector<fixture::Entry> entries = sampler_entries();
  entries.push_back({"HUGE", stream16(1, 1, 9), 745473});
  fixture::write_file(work.path / "MJ.BND", fixture::archive(entries));
  for (const bool pic : {false, true}) {
    for (const bool all : {false, true}) {
      SCOPED_TRACE(cat({pic ? "--pic " : "", all ? "--all" : ""}));
      std::vector<std::string> args = {"list", "MJ.BND"};
      if (pic) args.push_back("--pic");
      if (all) args.push_back("--all");
      const ToolRun run = fixture::run_bndtool(args, work.path);
      ASSERT_EQ(run.code, 1) << run.err;  // HUGE is damaged
      std::vector<std::string> lines;
      std::istringstream in(run.out);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      // Heading, records (all 507, or the admitted and damaged ones), summary.
      ASSERT_EQ(lines.size(), all ? 1u + 507u + 1u : 1u + 6u + 1u);
      const std::string ext = pic ? ".PIC" : ".BMP";
      EXPECT_EQ(lines[1], "  0  TITLE         " + std::to_string(entries[0].data.size()) +
                              "       7  pack          pictures; 4 pieces: 16-bit 3x2 -> TITLE00" + ext +
                              ", flags 7, 8-bit 4x2 -> TITLE01" + ext + ", 16-bit 5x1 -> TITLE02" + ext)
          << lines[1];
      const std::string& screen = lines[all ? 4 : 3];
      EXPECT_NE(screen.find("  pack          screen 320 x 380 from 2 pieces; 3 pieces: 16-bit 4x4 -> GJ01A" + ext +
                            ", 8-bit 2x2 -> GJ01A01" + ext + ", 16-bit 4x4 -> GJ01A" + ext + "  => GJ01A" + ext),
                std::string::npos)
          << screen;
      EXPECT_NE(lines[2].find("bare stream; 1 piece: 16-bit 2x2 -> N2PIC00" + ext), std::string::npos) << lines[2];
      EXPECT_EQ(lines[all ? 3 : 2].find("not admitted") != std::string::npos, all);
      const std::string& raw = lines[all ? 6 : 5];
      EXPECT_NE(raw.find("\\x01"), std::string::npos) << raw;  // control bytes of the raw name, escaped
      EXPECT_EQ(raw.find('\x01'), std::string::npos);
      EXPECT_NE(lines[all ? 7 : 6].find("HUGE       745473  ") , std::string::npos) << lines[all ? 7 : 6];
      EXPECT_NE(lines[all ? 7 : 6].find("(damaged: its size is above 745,472 bytes)"), std::string::npos);
      EXPECT_EQ(lines.back(), std::string("507 records: 3 packs, 2 streams, 501 not admitted, 1 damaged; 8 files (") +
                                  (pic ? "PIC" : "BMP") + ")");
    }
  }
}

TEST(BndtoolCommandLine, WrongCommandLinesExitWithTwoAndAHint) {
  fixture::TempDir work;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "missing command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"extract"}, "missing ARCHIVE"},
      {{"list", "a.BND", "b.BND"}, "unexpected argument 'b.BND'"},
      {{"extract", "a.BND", "-o"}, "option '-o' needs an argument"},
      {{"extract", "a.BND", "--output"}, "option '--output' needs an argument"},
      {{"extract", "a.BND", "-x"}, "unknown option '-x'"},
      {{"extract", "a.BND", "--json"}, "option '--json' does not apply to extract"},
      {{"extract", "a.BND", "--pic=yes"}, "option '--pic' takes no value"},
      {{"list"}, "missing ARCHIVE"},
      {{"list", "a.BND", "-o", "dir"}, "option '-o' does not apply to list"},
      {{"list", "a.BND", "--jsonx"}, "unknown option '--jsonx'"},
      {{"pack"}, "missing MANIFEST"},
      {{"pack", "m.txt"}, "missing -o OUT.BND"},
      {{"pack", "m.txt", "--pic", "-o", "x.BND"}, "option '--pic' does not apply to pack"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const ToolRun run = fixture::run_bndtool(c.args, work.path);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("bndtool: ") + c.message + "\nTry 'bndtool --help' for more information.\n");
  }
  EXPECT_TRUE(fs::is_empty(work.path));  // nothing was created
}

TEST(BndtoolCommandLine, HelpAndVersion) {
  fixture::TempDir work;
  // The overview, or after a command that command's usage.
  const std::string extract_usage = "Usage: bndtool extract ARCHIVE [NAME...] [-o DIR] [--format F] [--alpha]\n";
  const struct {
    std::vector<std::string> args;
    std::string starts;
  } help_lines[] = {
      {{"--help"}, extract_usage},
      {{"-h"}, extract_usage},
      {{"help"}, extract_usage},
      {{"extract", "--help"}, extract_usage},
      {{"list", "MJ.BND", "-h"}, "Usage: bndtool list ARCHIVE [--format F] [--json] [--all] [--path INSIDE]\n"},
      {{"pack", "--help"}, "Usage: bndtool pack MANIFEST -o OUT.BND [--nearest] [-j N] [--force] [-q]\n"},
  };
  for (const auto& [args, starts] : help_lines) {
    SCOPED_TRACE(cat({args[0], " ", args.back()}));
    const ToolRun run = fixture::run_bndtool(args, work.path);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.rfind(starts, 0), 0u) << run.out;
    // The JSON name rule is documented where --json is.
    if (args[0] != "extract" && args[0] != "pack") {
      EXPECT_NE(run.out.find("Latin-1"), std::string::npos);
    }
    EXPECT_EQ(run.err, "");
  }
  for (const auto& args : {std::vector<std::string>{"--version"}, std::vector<std::string>{"list", "--version"}}) {
    const ToolRun run = fixture::run_bndtool(args, work.path);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, cat({"bndtool ", project_version(), "\n"}));
  }
}

TEST(BndtoolFailures, MessagesOnStandardErrorAndExitOne) {
  fixture::TempDir work;
  fixture::write_file(work.path / "short.BND", Bytes(10, 0));
  fixture::write_file(work.path / "MJ.BND", fixture::archive(sampler_entries()));
  fixture::write_file(work.path / "plain", Bytes(1, 0));
  fs::create_directories(work.path / "busy" / "TITLE00.BMP");  // a folder where a picture should go
  const std::string enoent = std::strerror(ENOENT);
  // Windows refuses to open a folder as a file as access denied.
#ifdef _WIN32
  const std::string eisdir = std::strerror(EACCES);
#else
  const std::string eisdir = std::strerror(EISDIR);
#endif
  const std::string busy_picture = (fs::path("busy") / "TITLE00.BMP").string();
  struct Case {
    std::vector<std::string> args;
    std::string err_starts;  // standard error begins with this
  };
  const Case cases[] = {
      {{"extract", "missing.BND"}, "bndtool: cannot open 'missing.BND': " + enoent + "\n"},
      {{"list", "missing.BND"}, "bndtool: cannot open 'missing.BND': " + enoent + "\n"},
      {{"extract", ""}, "bndtool: cannot open '': " + enoent + "\n"},
      // Ten bytes are neither an archive nor a disc image.
      {{"extract", "short.BND"}, "bndtool: 'short.BND': not an MJ.BND archive or a CD image: "},
      {{"list", "short.BND", "--json"}, "bndtool: 'short.BND': not an MJ.BND archive or a CD image: "},
      {{"extract", "MJ.BND", "-o", "busy", "--force"}, "bndtool: cannot create '" + busy_picture + "': " + eisdir + "\n"},
      {{"extract", "MJ.BND", "-o", "plain/sub"}, "bndtool: cannot create 'plain/sub': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = fixture::run_bndtool(c.args, work.path);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.substr(0, c.err_starts.size()), c.err_starts) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");  // no summary after a failure
  }
}

TEST(BndtoolExtract, DamagedEntriesAreNamedAndExitOne) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND",
                      fixture::archive({
                          {"HUGE", stream16(1, 1, 9), 745473},
                          {"CUT", fixture::pack({stream16(2, 1, 10), broken_stream()})},
                          {std::string("\x1b[2J", 4), stream16(1, 1, 1), 20},
                          {"GOOD", stream16(1, 1, 2)},
                      }));
  const ToolRun run = fixture::run_bndtool({"extract", "MJ.BND", "-o", "out"}, work.path);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "bndtool: damaged entry 'HUGE': its size is above 745,472 bytes\n"
            "bndtool: damaged entry 'CUT': a stream is broken: it reads past its entry, overruns its piece or refers to bytes before its start\n"
            "bndtool: damaged entry '\\x1b[2J': its size is below 32 bytes\n");
  EXPECT_EQ(run.out, "2 pictures (BMP) written to 'out', 3 entries damaged\n");
  EXPECT_EQ(files_in(work.path / "out"), (std::set<std::string>{"CUT00.BMP", "GOOD00.BMP"}));
}

// A record whose size reaches past the end of the archive is one damaged
// entry in every command, in the same words, whether its head is admitted
// or not; and each command counts it among the damaged in its summary.
TEST(BndtoolCommands, RecordPastTheEndIsDamageInTheSameWords) {
  const std::string why = "its record reaches past the end of the archive";
  for (const bool admitted : {false, true}) {
    SCOPED_TRACE(admitted ? "admitted" : "not admitted");
    fixture::TempDir work;
    // The last record: nothing follows its entry.
    fixture::write_file(work.path / "MJ.BND",
                        fixture::archive({{"GOOD", stream16(1, 1, 2)},
                                          {"HUGE", admitted ? stream16(2, 2, 3) : Bytes(40, 'j'), 745472}}));
    struct Case {
      std::vector<std::string> args;
      int code;
      std::string err, out;  // the line that names the record; the summary's count
    };
    const Case cases[] = {
        {{"extract", "MJ.BND", "-o", "x"}, 1, "bndtool: damaged entry 'HUGE': " + why + "\n", ", 1 entry damaged\n"},
        {{"extract", "MJ.BND", "-o", "x", "--format", "png", "--force", "-j", "3"}, 1,
         "bndtool: damaged entry 'HUGE': " + why + "\n", ", 1 entry damaged\n"},
        {{"gallery", "MJ.BND", "-o", "g"}, 1, "bndtool: damaged entry 'HUGE': " + why + "\n", ", 1 entry damaged\n"},
        {{"list", "MJ.BND"}, 1, "", "  (damaged: " + why + ")\n"},
        {{"unpack", "MJ.BND", "-o", "u"}, 0,
         "bndtool: warning: damaged entry 'HUGE' (record 1): " + why + "; only the bytes there are kept, raw as HUGE.BIN\n",
         " 1 damaged kept raw) "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0]);
      const ToolRun run = fixture::run_bndtool(c.args, work.path);
      EXPECT_EQ(run.code, c.code);
      EXPECT_EQ(run.err, c.err);
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    const ToolRun list = fixture::run_bndtool({"list", "MJ.BND"}, work.path);
    EXPECT_NE(list.out.find(" 1 damaged; "), std::string::npos) << list.out;
  }
}

TEST(BndtoolExtract, ProgressBarOnlyOnATerminal) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive({{"N2PIC", stream16(2, 2, 3)}}));

  // Not a terminal: standard error stays empty.
  const ToolRun plain = fixture::run_bndtool({"extract", "MJ.BND", "-o", "a"}, work.path);
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.err, "");

  // A terminal (a pseudo-terminal from Python's pty): the bar is drawn and
  // ends full, then the summary follows on its own line.
  SKIP_ON_WINDOWS("the terminal is a pseudo-terminal of Python's, a Linux program");
  std::string seen;
  const int code = fixture::run_at_terminal(BNDTOOL_EXE, {"extract", "MJ.BND", "-o", "b"}, work.path, seen);
  EXPECT_EQ(code, 0) << seen;
  EXPECT_NE(seen.find("\r[------------------------]   0%    0/507  N2PIC"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r[########################] 100%  507/507"), std::string::npos) << seen;
  EXPECT_NE(seen.find("1 picture (BMP) written to 'b', 0 entries damaged"), std::string::npos) << seen;

  // Narrow terminals: no line of the bar reaches the last column; the bar,
  // then the name, then the count give way; --quiet draws nothing.
  struct Narrow {
    int columns;
    std::string first;  // how the first item is drawn
  };
  const Narrow narrow[] = {{40, "\r[-------------]   0%    0/507  N2PIC   "},
                           {32, "\r[-----]   0%    0/507  N2PIC   "},
                           {24, "\r  0%    0/507  N2PIC   "},
                           {16, "\r  0%    0/507"},
                           {6, "\r  0%"}};
  for (const Narrow& n : narrow) {
    SCOPED_TRACE(n.columns);
    std::string drawn;
    fs::remove_all(work.path / "c");
    fixture::run_at_terminal(BNDTOOL_EXE, {"extract", "MJ.BND", "-o", "c"}, work.path, drawn, n.columns);
    EXPECT_EQ(drawn.find(n.first + "\r"), 0u) << drawn;
    std::size_t longest = 0;
    for (std::size_t at = 0; (at = drawn.find('\r', at)) != std::string::npos; ++at) {
      const std::size_t end = drawn.find_first_of("\r\n", at + 1);
      longest = std::max(longest, (end == std::string::npos ? drawn.size() : end) - at - 1);
    }
    EXPECT_LT(longest, static_cast<std::size_t>(n.columns));
  }
  // COLUMNS, when a positive number, is the width before the terminal's.
  const struct {
    const char* columns;
    std::string first;
  } asked[] = {{"COLUMNS=24", "\r  0%    0/507  N2PIC   "},
               {"COLUMNS=16", "\r  0%    0/507"},
               {"COLUMNS=0", "\r[-------------]   0%    0/507  N2PIC   "},
               {"COLUMNS=-16", "\r[-------------]   0%    0/507  N2PIC   "},
               {"COLUMNS=16x", "\r[-------------]   0%    0/507  N2PIC   "},
               {"COLUMNS=", "\r[-------------]   0%    0/507  N2PIC   "}};
  for (const auto& a : asked) {
    SCOPED_TRACE(a.columns);
    std::string drawn;
    fs::remove_all(work.path / "c");
    fixture::run_at_terminal("/usr/bin/env", {a.columns, BNDTOOL_EXE, "extract", "MJ.BND", "-o", "c"}, work.path, drawn,
                             40);
    EXPECT_EQ(drawn.find(a.first + "\r"), 0u) << drawn;
  }
  std::string quiet;
  fixture::run_at_terminal(BNDTOOL_EXE, {"extract", "MJ.BND", "-o", "q", "-q"}, work.path, quiet);
  EXPECT_EQ(quiet, "");
  EXPECT_TRUE(fs::exists(work.path / "q" / "N2PIC00.BMP"));
}

TEST(BndtoolPack, PacksWhatExtractGaveAndReportsTheManifestsFaults) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive(sampler_entries()));
  ASSERT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "-o", "first"}, work.path).code, 0);
  const std::string manifest = "TITLE pack first/TITLE00.BMP first/TITLE01.BMP first/TITLE02.BMP\n"
                               "N2PIC stream first/N2PIC00.BMP\n";
  fixture::write_file(work.path / "m.txt", Bytes(manifest.begin(), manifest.end()));

  const ToolRun pack = fixture::run_bndtool({"pack", "m.txt", "-o", "NEW.BND"}, work.path);
  ASSERT_EQ(pack.code, 0) << pack.err;
  EXPECT_EQ(pack.err, "");
  const ToolRun again = fixture::run_bndtool({"extract", "NEW.BND", "-o", "second"}, work.path);
  ASSERT_EQ(again.code, 0) << again.err;
  const std::set<std::string> names = {"TITLE00.BMP", "TITLE01.BMP", "TITLE02.BMP", "N2PIC00.BMP"};
  EXPECT_EQ(files_in(work.path / "second"), names);
  for (const std::string& name : names)
    EXPECT_EQ(fixture::read_file(work.path / "second" / name), fixture::read_file(work.path / "first" / name)) << name;

  const std::string bad = "TITLE strem first/TITLE00.BMP\n";
  fixture::write_file(work.path / "bad.txt", Bytes(bad.begin(), bad.end()));
  for (const char* faulty : {"bad.txt", "missing.txt"}) {
    SCOPED_TRACE(faulty);
    const ToolRun run = fixture::run_bndtool({"pack", faulty, "-o", "X.BND"}, work.path);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // One line naming the manifest.
    EXPECT_EQ(run.err.rfind(cat({"bndtool: ", faulty}), 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(BndtoolExtract, ExistingFilesAreReplacedOnlyWithForce) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive(sampler_entries()));
  ASSERT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "-o", "out"}, work.path).code, 0);
  const Bytes title = fixture::read_file(work.path / "out" / "TITLE00.BMP");
  fixture::write_file(work.path / "out" / "TITLE02.BMP", Bytes(3, 'x'));  // an older file of a later picture
  fixture::write_file(work.path / "out" / "notes.txt", Bytes(3, 'n'));   // a file no picture has

  // The first file in the way is named, and nothing at all is written.
  const ToolRun again = fixture::run_bndtool({"extract", "MJ.BND", "-o", "out"}, work.path);
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "bndtool: '" + (fs::path("out") / "TITLE00.BMP").string() + "' exists; use --force to replace it\n");
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(fixture::read_file(work.path / "out" / "TITLE02.BMP"), Bytes(3, 'x'));

  // Files of other entries are not in the way of chosen ones; a folder with
  // nothing of the run in it takes the run.
  fs::remove(work.path / "out" / "GJ01A.BMP");
  fs::remove(work.path / "out" / "GJ01A01.BMP");
  EXPECT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "GJ01A", "-o", "out"}, work.path).code, 0);
  EXPECT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "-o", "other"}, work.path).code, 0);

  const ToolRun forced = fixture::run_bndtool({"extract", "MJ.BND", "-o", "out", "--force"}, work.path);
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(fixture::read_file(work.path / "out" / "TITLE00.BMP"), title);
  EXPECT_NE(fixture::read_file(work.path / "out" / "TITLE02.BMP"), Bytes(3, 'x'));
  EXPECT_EQ(fixture::read_file(work.path / "out" / "notes.txt"), Bytes(3, 'n'));
}

TEST(BndtoolExtract, ChosenEntriesAreThePicturesOfAWholeRun) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive(sampler_entries()));
  ASSERT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "-o", "all"}, work.path).code, 0);
  struct Case {
    std::vector<std::string> names;
    std::set<std::string> files;
  };
  // GJ01A's 8-bit piece shows the palette TITLE's picture left: it is still the same file.
  const Case cases[] = {
      {{"GJ01A"}, {"GJ01A.BMP", "GJ01A01.BMP"}},
      {{"GJ*", "N?PIC"}, {"GJ01A.BMP", "GJ01A01.BMP", "N2PIC00.BMP"}},
      {{"[AT]*"}, {"ALC12.BMP", "TITLE00.BMP", "TITLE01.BMP", "TITLE02.BMP"}},
      // Without regard to ASCII case, as names on the game's own system.
      {{"gj01a"}, {"GJ01A.BMP", "GJ01A01.BMP"}},
      {{"n?Pic", "[a-b]*"}, {"ALC12.BMP", "N2PIC00.BMP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0]);
    fs::remove_all(work.path / "some");
    std::vector<std::string> args = {"extract", "MJ.BND", "-o", "some"};
    args.insert(args.begin() + 2, c.names.begin(), c.names.end());
    const ToolRun run = fixture::run_bndtool(args, work.path);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(files_in(work.path / "some"), c.files);
    for (const std::string& f : c.files)
      EXPECT_EQ(fixture::read_file(work.path / "some" / f), fixture::read_file(work.path / "all" / f)) << f;
    EXPECT_EQ(run.out, cat({std::to_string(c.files.size()), " pictures (BMP) written to 'some', 0 entries damaged\n"}));
  }

  // A name that matches no entry: an error before anything is written.
  const ToolRun none = fixture::run_bndtool({"extract", "MJ.BND", "GJ*", "ZZ*", "-o", "none"}, work.path);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "bndtool: no entry of 'MJ.BND' matches 'ZZ*'\n");
  EXPECT_FALSE(fs::exists(work.path / "none"));
  // JUNK is a record, but no entry that has pictures.
  EXPECT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "JUNK", "-o", "none"}, work.path).code, 1);
}

TEST(BndtoolExtract, TwoEntriesWritingOneFileAreNamedAndCountedOnce) {
  fixture::TempDir work;
  // '/' and ':' both become '_' in file names: both entries write A_B00.BMP.
  fixture::write_file(work.path / "MJ.BND",
                      fixture::archive({{"A/B", stream16(2, 1, 1)}, {"OTHER", stream16(1, 1, 2)}, {"A:B", stream16(1, 2, 3)}}));
  const ToolRun run = fixture::run_bndtool({"extract", "MJ.BND", "-o", "out"}, work.path);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "bndtool: warning: entries 'A/B' and 'A:B' both write '" + (fs::path("out") / "A_B00.BMP").string() +
                         "'; the file holds the picture of 'A:B'\n");
  EXPECT_EQ(run.out, "2 pictures (BMP) written to 'out', 0 entries damaged\n");
  EXPECT_EQ(files_in(work.path / "out"), (std::set<std::string>{"A_B00.BMP", "OTHER00.BMP"}));
  const ToolRun quiet = fixture::run_bndtool({"extract", "MJ.BND", "-o", "quiet", "-q"}, work.path);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err + quiet.out, "");
}

#endif  // BNDTOOL_EXE
