// The gallery page: where the layouts put each piece, how names reach the
// page (escaped in text and attributes, percent-encoded in links), and the
// page itself as real tools see it: Python's HTML parser (no element or
// attribute from a name; every src and href reaches its file), tidy, and a
// headless chromium that opens it from file://, loads every image with
// #all and takes a screenshot, and loads only what is near the window
// without it. The page beside unpack's files links each piece to the file
// unpack wrote and shows the manifest line that names it, and changes none
// of unpack's other files. Each outside tool missing skips its test.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "decode/layouts.h"
#include "gallery/gallery_page.h"
#include "support/browser.h"
#include "support/fixtures.h"
#include "support/odd_archives.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"
#include "common/text.h"

using fixture::Bytes;
namespace fs = std::filesystem;

TEST(GalleryLayouts, PiecePlacesFollowTheLayoutTable) {
  struct Case {
    int kind;  // its number
    int index, width, height;
    std::vector<std::array<int, 4>> places;  // x, y, width, height
    bool run = false;
  };
  const std::vector<Case> cases = {
      {1, 0, 320, 240, {{0, 480, 320, 240}}},             // ALC: thirds, the first piece at the bottom
      {1, 2, 320, 240, {{0, 0, 320, 240}}},               // the last on top
      {1, 3, 320, 240, {}},                               // a fourth has no place
      {1, 0, 160, 240, {{0, 240, 320, 120}}, true},       // narrower than the screen: a run of pixels
      {6, 0, 320, 240, {{0, 240, 320, 240}}},             // GJ02A: halves
      {6, 2, 320, 240, {}},                               //
      {5, 0, 320, 240, {{0, 240, 320, 240}}},             // GJ01D: rectangles
      {5, 1, 320, 240, {{0, 0, 320, 240}, {320, 240, 320, 240}}},  // piece 1 drawn twice
      {5, 7, 16, 8, {{320, 0, 16, 8}}},                   // every later piece at one place
      {4, 1, 8, 8, {{60, 0, 8, 8}}},                      // GJ01C
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " piece " + std::to_string(c.index));
    PiecePlace places[2];
    const int n = piece_places(screen_kind(c.kind), c.index, c.width, c.height, places);
    ASSERT_EQ(n, static_cast<int>(c.places.size()));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ((std::array<int, 4>{places[i].x, places[i].y, places[i].width, places[i].height}), c.places[i]);
      EXPECT_EQ(places[i].run, c.run);
    }
  }
  PiecePlace places[2];
  EXPECT_EQ(piece_places(no_layout, 0, 8, 8, places), 0);  // no screen
  EXPECT_TRUE(piece_places(screen_kind(4), 1, 330, 8, places) == 1 && places[0].runs_on);  // 60 + 330 > 380
}

TEST(GalleryText, NamesAreEscapedAndLinksEncodedByteByByte) {
  EXPECT_EQ(html_escape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  EXPECT_EQ(shown_bytes(std::string("a\x1b[\\\x82\xa0\x00", 7)), "a\\x1B[\\\\\\x82\\xA0\\x00");
  EXPECT_EQ(percent_encoded("A-z_0.~#%?/ \"<\x82"), "A-z_0.~%23%25%3F%2F%20%22%3C%82");
}

#ifdef BNDTOOL_EXE

namespace {

Bytes lit(const Bytes& b) { return fixture::n2_literals(b); }
Bytes picture(std::uint16_t w, std::uint16_t h, std::uint16_t colour) {
  return lit(fixture::tim16(w, h, std::vector<std::uint16_t>(std::size_t{w} * h, colour)));
}
Bytes indexed(std::uint16_t w, std::uint16_t h, int colours) {
  std::vector<std::uint16_t> table;
  for (int i = 0; i < colours; ++i) table.push_back(static_cast<std::uint16_t>(0x1F + i * 0x421));
  Bytes indices(std::size_t{w} * h);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % colours);
  return lit(fixture::tim8(w, h, table, indices));
}

// What the page must show of a name: printable ASCII as it is, '\' doubled,
// every other byte as \xHH; and the file extract gives it.
struct Name {
  std::string raw, shown;
};
const std::vector<Name> hostile = {
    {"<b>x</b>", "<b>x</b>"},
    {"\"onload=", "\"onload="},
    {"a'&b", "a'&b"},
    {"\x1b[2J", "\\x1B[2J"},
    {"#%?x", "#%?x"},
    {"\x82\xa0\x82\xa2", "\\x82\\xA0\\x82\\xA2"},
    {"<script", "<script"},
    {"../EVIL", "../EVIL"},
    {"a\\b:c", "a\\\\b:c"},
};

// What a page beside unpack's files tells of one entry, in page order.
struct PageEntry {
  std::vector<std::pair<int, std::string>> lines;  // manifest lines: number, text as shown
  std::vector<std::string> pieces;                  // each piece's file (decoded bytes)
  std::vector<std::string> originals;               // the NAME.BIN links
};

// The facts read_html.py prints about a page.
struct PageFacts {
  std::set<std::string> tags, attrs;
  std::vector<std::string> names;  // UTF-8 text of each name element
  std::vector<std::string> bad_links;
  int links = 0;
  std::vector<PageEntry> entries;
};

std::string from_hex(const std::string& hex) {
  std::string s;
  if (hex == "-") return s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

PageFacts read_page(const fs::path& page) {
  std::string out;
  EXPECT_EQ(fixture::run_command("/usr/bin/python3 " BNDPIX_SOURCE_DIR "/tests/support/read_html.py " +
                                     fixture::shell_quoted(page.string()),
                                 &out),
            0)
      << out;
  PageFacts facts;
  std::istringstream lines(out);
  std::string what;
  while (lines >> what) {
    std::string rest;
    std::getline(lines, rest);
    if (!rest.empty()) rest.erase(0, 1);
    if (what == "tag") facts.tags.insert(rest);
    else if (what == "attr") facts.attrs.insert(rest);
    else if (what == "name") facts.names.push_back(from_hex(rest));
    else if (what == "link") {
      ++facts.links;
      if (rest.rfind("ok ", 0) != 0) facts.bad_links.push_back(rest);
    } else if (what == "entry") {
      facts.entries.emplace_back();
    } else if (!facts.entries.empty()) {
      PageEntry& e = facts.entries.back();
      if (what == "piece") e.pieces.push_back(from_hex(rest));
      if (what == "original") e.originals.push_back(from_hex(rest));
      if (what == "mline") {
        const std::size_t space = rest.find(' ');
        e.lines.emplace_back(std::atoi(rest.c_str()), from_hex(rest.substr(space + 1)));
      }
    }
  }
  return facts;
}

// The page's own status after chromium opened it with `fragment` (#all:
// every image at once) and gave it five seconds of virtual time: images
// that the script starts loading come after the load event.
struct PageStatus {
  int loaded = -1, failed = -1, total = -1;
};
int attribute_number(const std::string& dom, const std::string& name) {
  const std::size_t at = dom.find(name + "=\"");
  return at == std::string::npos ? -1 : std::atoi(dom.c_str() + at + name.size() + 2);
}
PageStatus loaded_status(const fs::path& page, const std::string& fragment = "#all",
                         const fixture::BrowserView& view = {0, 0, 5000}) {
  std::string dom;
  EXPECT_TRUE(fixture::browser_dom(page, fragment, dom, view));
  const std::size_t at = dom.find("id=\"status\"");
  if (at == std::string::npos) return {};
  const std::string tag = dom.substr(dom.rfind('<', at), dom.find('>', at) - dom.rfind('<', at));
  return {attribute_number(tag, "data-loaded"), attribute_number(tag, "data-failed"), attribute_number(tag, "data-total")};
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Distinct colours of a PNG, as PIL reads it.
int distinct_colours(const fs::path& png) {
  std::string out;
  fixture::run_command("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                       "print(len(Image.open(sys.argv[1]).convert('RGB').getcolors(1 << 24)))\" " +
                           fixture::shell_quoted(png.string()),
                       &out);
  return std::atoi(out.c_str());
}

void expect_tidy_passes(const fs::path& page) {
  if (fixture::tidy_path().empty()) {
    std::cout << "tidy is not installed: the HTML check is skipped\n";
    return;
  }
  std::string out;
  const int code = fixture::run_command(fixture::tidy_path() + " -errors -q " + fixture::shell_quoted(page.string()) + " 2>&1", &out);
  // 0: clean; 1: warnings only (tidy knows no loading="lazy"); 2: errors.
  EXPECT_LE(code, 1) << out;
  EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
}

// The generated archive: the hostile names, two screens whose pieces meet,
// 8-bit pictures that leave colours to the next one, and a damaged entry.
Bytes generated_archive() {
  std::vector<fixture::Entry> entries;
  for (const Name& n : hostile) entries.push_back({n.raw, picture(4, 3, 0x7C1F)});
  entries.push_back({"GJ01D", fixture::pack({picture(8, 8, 0x001F), picture(8, 8, 0x03E0), picture(8, 8, 0x7C00)})});
  entries.push_back({"GJ01C", fixture::pack({picture(8, 8, 0x001F), picture(8, 8, 0x03E0), picture(8, 8, 0x7C00)})});
  entries.push_back({"PALS", fixture::pack({indexed(8, 4, 16), indexed(8, 4, 4)})});
  entries.push_back({"BROKEN", picture(4, 3, 0x7FFF), 20});  // its size is below its head
  entries.push_back({"<u>'\"&\x07", picture(4, 3, 0x7FFF), 20});  // damaged too, and listed at the top
  return fixture::archive(entries);
}

const std::set<std::string> page_tags = {"html", "head", "meta", "title", "style", "body", "header", "h1", "p",
                                         "label", "input", "span", "a", "details", "summary", "ul", "li", "main",
                                         "section", "h2", "figure", "div", "img", "b", "figcaption", "table",
                                         "caption", "tr", "td", "th", "script"};
const std::set<std::string> page_attrs = {"lang", "charset", "http-equiv", "content", "name", "class", "id",
                                          "for", "type", "data-loaded", "data-failed", "data-total", "href",
                                          "data-name", "style", "loading", "src", "width", "height", "alt", "title"};

}  // namespace

TEST(Gallery, HostileNamesStayTextAndEveryLinkReachesItsFile) {
  SKIP_ON_WINDOWS("the page is read by Python, tidy and chromium, Linux programs (ci/windows.sh compares the page)");
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", generated_archive());
  const fixture::ToolRun run = fixture::run_bndtool({"gallery", "MJ.BND", "-o", "g", "--alpha"}, work.path);
  EXPECT_EQ(run.code, 1) << run.err;  // the damaged entry
  const fs::path page = work.path / "g" / "index.html";
  ASSERT_TRUE(fs::is_regular_file(page)) << run.err;
  const std::string html = [&] {
    const Bytes b = fixture::read_file(page);
    return std::string(b.begin(), b.end());
  }();

  const PageFacts facts = read_page(page);
  for (const std::string& t : facts.tags) EXPECT_TRUE(page_tags.count(t)) << "element <" << t << "> from a name";
  for (const std::string& a : facts.attrs) EXPECT_TRUE(page_attrs.count(a)) << "attribute " << a << " from a name";
  std::vector<std::string> want;
  for (const Name& n : hostile) want.push_back(n.shown);
  for (const char* n : {"GJ01D", "GJ01C", "PALS", "BROKEN", "<u>'\"&\\x07"}) want.push_back(n);
  EXPECT_EQ(facts.names, want);
  EXPECT_TRUE(facts.bad_links.empty()) << facts.bad_links.front();
  EXPECT_GT(facts.links, 2 * static_cast<int>(hostile.size()));

  // The pictures are the files extract --format png --alpha writes.
  ASSERT_EQ(fixture::run_bndtool({"extract", "MJ.BND", "-o", "x", "--format", "png", "--alpha"}, work.path).code, 1);
  auto gallery_files = fixture::files_of(work.path / "g");
  gallery_files.erase("index.html");
  EXPECT_EQ(gallery_files, fixture::files_of(work.path / "x"));

  // What the page says of the screens, the palettes and the damage.
  EXPECT_NE(html.find("piece 1 is drawn twice"), std::string::npos);      // GJ01D
  EXPECT_NE(html.find("piece 2 is drawn over piece 0"), std::string::npos);  // GJ01C
  EXPECT_EQ(count_of(html, "class=\"place "), 4 + 3);                       // one outline per place
  EXPECT_EQ(count_of(html, "<td class=\"old\""), (256 - 16) + (256 - 4));   // entries left over
  EXPECT_EQ(count_of(html, "<td"), 2 * 256 + 4 * (3 + 3 + 2 + static_cast<int>(hostile.size())));
  EXPECT_NE(html.find("<body class=\"alpha\">"), std::string::npos);
  EXPECT_NE(html.find("href=\"#r" + std::to_string(hostile.size() + 3) + "\">BROKEN</a>"), std::string::npos);
  EXPECT_EQ(count_of(html, "<p class=\"damage\">damaged: "), 2);
  EXPECT_NE(html.find("&lt;u&gt;&#39;&quot;&amp;\\x07</a> (record " + std::to_string(hostile.size() + 4) + "): "),
            std::string::npos);
  EXPECT_EQ(html.find("base64"), std::string::npos);  // no pixel data on the page
  expect_tidy_passes(page);

  if (fixture::chromium_path().empty()) GTEST_SKIP() << "chromium is not installed: the browser check is skipped";
  const PageStatus status = loaded_status(page);
  EXPECT_EQ(status.total, count_of(html, "<img "));
  EXPECT_EQ(status.loaded, status.total);
  EXPECT_EQ(status.failed, 0);
  // #filter= narrows the entries by name, as typing in the box does: of
  // the hostile names, only the one with '#%?' matches "%?".
  std::string dom;
  ASSERT_TRUE(fixture::browser_dom(page, "#filter=%25%3F", dom));
  EXPECT_EQ(count_of(dom, "<section class=\"entry"), static_cast<int>(hostile.size()) + 5);
  EXPECT_EQ(count_of(dom, "\" hidden=\"\""), static_cast<int>(hostile.size()) + 4) << dom.substr(0, 3000);
  EXPECT_NE(dom.find("data-name=\"#%?x\">"), std::string::npos);
  // The status counts for real: a missing picture is a failed image.
  fs::remove(work.path / "g" / "GJ01D.PNG");
  const PageStatus missing = loaded_status(page);
  EXPECT_EQ(missing.failed, 1);
  EXPECT_EQ(missing.loaded, status.total - 1);
}

TEST(Gallery, SamplePageLoadsInTheBrowser) {
  SKIP_ON_WINDOWS("the page is read by Python, tidy and chromium, Linux programs");
  fixture::TempDir work;
  const fixture::ToolRun run = fixture::run_bndtool({"gallery", BNDPIX_SAMPLE_ARCHIVE, "-o", "g", "-q"}, work.path);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const fs::path page = work.path / "g" / "index.html";
  const PageFacts facts = read_page(page);
  EXPECT_TRUE(facts.bad_links.empty()) << facts.bad_links.front();
  expect_tidy_passes(page);
  // The files are there: a second run refuses to replace them without --force.
  const fixture::ToolRun again = fixture::run_bndtool({"gallery", BNDPIX_SAMPLE_ARCHIVE, "-o", "g"}, work.path);
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("exists; use --force"), std::string::npos) << again.err;
  EXPECT_EQ(fixture::run_bndtool({"gallery", BNDPIX_SAMPLE_ARCHIVE, "-o", "g", "--force", "-q"}, work.path).code, 0);

  if (fixture::chromium_path().empty()) GTEST_SKIP() << "chromium is not installed: the browser check is skipped";
  const PageStatus status = loaded_status(page);
  EXPECT_GT(status.total, 10);
  EXPECT_EQ(status.loaded, status.total);
  EXPECT_EQ(status.failed, 0);
  const fs::path shot = work.path / "shot.png";
  ASSERT_TRUE(fixture::browser_screenshot(page, "#all", shot, 1000, 900));
  EXPECT_GT(distinct_colours(shot), 100);  // pictures, not a blank or a text-only page
}

TEST(Gallery, CommandLine) {
  fixture::TempDir work;
  const fixture::ToolRun no_dir = fixture::run_bndtool({"gallery", BNDPIX_SAMPLE_ARCHIVE}, work.path);
  EXPECT_EQ(no_dir.code, 2);
  EXPECT_NE(no_dir.err.find("missing -o DIR"), std::string::npos) << no_dir.err;
  EXPECT_EQ(fixture::run_bndtool({"gallery", BNDPIX_SAMPLE_ARCHIVE, "-o", "g", "--format", "bmp"}, work.path).code, 2);
  EXPECT_EQ(fixture::run_bndtool({"gallery", "missing.BND", "-o", "g"}, work.path).code, 1);
  EXPECT_FALSE(fs::exists(work.path / "g"));
  // --gallery is unpack's: the gallery command writes its page anyway.
  EXPECT_EQ(fixture::run_bndtool({"gallery", BNDPIX_SAMPLE_ARCHIVE, "-o", "g", "--gallery"}, work.path).code, 2);
  EXPECT_EQ(fixture::run_bndtool({"extract", BNDPIX_SAMPLE_ARCHIVE, "-o", "g", "--gallery"}, work.path).code, 2);
  EXPECT_FALSE(fs::exists(work.path / "g"));
}

// A page beside unpack's files: the files and manifest lines it shows.
std::string text_of(const fs::path& file) {
  const Bytes b = fixture::read_file(file);
  return std::string(b.begin(), b.end());
}
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
// A manifest line's fields, a quoted one ("#...") without its quotes.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; in >> f;)
    fields.push_back(f.size() >= 2 && f.front() == '"' && f.back() == '"' ? f.substr(1, f.size() - 2) : f);
  return fields;
}

// Every manifest line the page shows has the number and text it has in
// manifest.txt; every entry line is on the page; each piece links the file
// that its entry's line names at its place, a raw entry the one raw file.
void expect_page_matches_manifest(const fs::path& dir, const PageFacts& facts) {
  const std::vector<std::string> manifest = lines_of(text_of(dir / "manifest.txt"));
  int entry_lines = 0, shown_entries = 0;
  for (const std::string& line : manifest)
    entry_lines += !line.empty() && line[0] != '#' && line[0] != ' ' && line.rfind("archive-layout ", 0) != 0;
  for (const PageEntry& e : facts.entries) {
    EXPECT_FALSE(e.lines.empty()) << "every record with a name or bytes is unpacked";
    ++shown_entries;
    for (const auto& [number, text] : e.lines) {
      ASSERT_TRUE(number >= 1 && number <= static_cast<int>(manifest.size())) << number;
      EXPECT_EQ(text, shown_bytes(manifest[static_cast<std::size_t>(number - 1)])) << "line " << number;
    }
    const auto line = [&](std::size_t i) { return manifest[static_cast<std::size_t>(e.lines[i].first - 1)]; };
    const std::vector<std::string> fields = fields_of(line(0));
    ASSERT_GE(fields.size(), 3u) << line(0);
    ASSERT_EQ(e.originals.size(), 1u) << line(0);
    if (fields[1] == "raw") {
      EXPECT_EQ(fields, (std::vector<std::string>{fields[0], "raw", e.originals[0]}));
      EXPECT_EQ(e.lines.size(), 1u);
      EXPECT_TRUE(e.pieces.empty());
      continue;
    }
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()), e.pieces) << line(0);
    ASSERT_EQ(e.lines.size(), 2 + e.pieces.size()) << line(0);
    EXPECT_EQ(fields_of(line(1)), (std::vector<std::string>{"original-bytes", e.originals[0]}));
    for (std::size_t i = 0; i < e.pieces.size(); ++i)
      EXPECT_EQ(line(2 + i).rfind("  piece-content " + std::to_string(i) + " ", 0), 0u) << line(2 + i);
  }
  EXPECT_EQ(shown_entries, entry_lines);
}

TEST(GalleryUnpack, PageBesideTheFilesLinksEachPieceToItsFileAndManifestLine) {
  SKIP_ON_WINDOWS("the page is read by Python, tidy and chromium, Linux programs");
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", generated_archive());
  struct Case {
    std::string archive;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {{"MJ.BND", {}}, {"MJ.BND", {"--format", "bmp"}}, {BNDPIX_SAMPLE_ARCHIVE, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + (c.options.empty() ? "" : " " + c.options.back()));
    std::vector<std::string> plain = {"unpack", c.archive, "-o", "plain", "-q", "--force"};
    plain.insert(plain.end(), c.options.begin(), c.options.end());
    std::vector<std::string> paged = plain;
    paged[3] = "paged";
    paged.push_back("--gallery");
    const fixture::ToolRun without = fixture::run_bndtool(plain, work.path);
    const fixture::ToolRun with = fixture::run_bndtool(paged, work.path);
    ASSERT_EQ(without.code, 0) << without.err;
    ASSERT_EQ(with.code, 0) << with.err;
    // The page is all that --gallery adds: the manifest and every piece are
    // the same bytes.
    auto files = fixture::files_of(work.path / "paged");
    ASSERT_EQ(files.erase("index.html"), 1u);
    EXPECT_TRUE(files == fixture::files_of(work.path / "plain"));

    const fs::path page = work.path / "paged" / "index.html";
    const std::string html = text_of(page);
    const PageFacts facts = read_page(page);
    for (const std::string& t : facts.tags)
      EXPECT_TRUE(page_tags.count(t) || t == "code" || t == "br") << "element <" << t << "> from a name";
    for (const std::string& a : facts.attrs)
      EXPECT_TRUE(page_attrs.count(a) || a == "data-line") << "attribute " << a << " from a name";
    EXPECT_TRUE(facts.bad_links.empty()) << facts.bad_links.front();
    expect_page_matches_manifest(work.path / "paged", facts);
    if (c.archive == "MJ.BND") {
      std::vector<std::string> want;
      for (const Name& n : hostile) want.push_back(n.shown);
      for (const char* n : {"GJ01D", "GJ01C", "PALS", "BROKEN", "<u>'\"&\\x07"}) want.push_back(n);
      EXPECT_EQ(facts.names, want);
      // Names the plain form cannot hold ('"' first, control bytes) are unpacked all the same.
      EXPECT_EQ(count_of(html, "not unpacked"), 0);
      // A screen's pieces are files of their own, shown under the screen
      // (its preview a BMP whatever the pictures' format).
      const std::string ext = c.options.empty() ? ".PNG" : ".BMP";
      for (const char* file : {"GJ01D00", "GJ01D01", "GJ01D02"})
        EXPECT_EQ(count_of(html, "<img loading=\"lazy\" src=\"" + std::string(file) + ext + "\""), 1) << file;
      EXPECT_EQ(count_of(html, "<img loading=\"lazy\" src=\"GJ01D_SCREEN.BMP\""), 1);
    }
    expect_tidy_passes(page);
    if (fixture::chromium_path().empty()) continue;
    const PageStatus status = loaded_status(page);
    EXPECT_EQ(status.total, count_of(html, "<img "));
    EXPECT_GT(status.total, 5);
    EXPECT_EQ(status.loaded, status.total);
    EXPECT_EQ(status.failed, 0);
  }
  if (fixture::chromium_path().empty()) GTEST_SKIP() << "chromium is not installed: the browser check is skipped";
}

TEST(Gallery, ImagesLoadLazilyWithoutAll) {
  SKIP_ON_WINDOWS("the page is opened by chromium, a Linux program");
  if (fixture::chromium_path().empty()) GTEST_SKIP() << "chromium is not installed: the browser check is skipped";
  // A long page: 300 entries of one picture each, far more than a window shows.
  std::vector<fixture::Entry> entries;
  for (int i = 0; i < 300; ++i)
    entries.push_back({std::string("P").append(std::to_string(i)),  // not "P" + ...: GCC 12 warns wrongly
                       picture(64, 64, static_cast<std::uint16_t>(i * 97))});
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive(entries));
  ASSERT_EQ(fixture::run_bndtool({"gallery", "MJ.BND", "-o", "g", "-q"}, work.path).code, 0);
  const fs::path page = work.path / "g" / "index.html";
  const fixture::BrowserView window{800, 600, 5000};
  // The first screen's images are fetched in real time, and on a busy
  // machine the browser's virtual time can run out before any has come;
  // a page that never loads one still fails after a few looks.
  PageStatus lazy = loaded_status(page, "", window);
  for (int look = 1; look < 5 && lazy.loaded == 0; ++look) lazy = loaded_status(page, "", window);
  EXPECT_EQ(lazy.total, 300);
  EXPECT_GT(lazy.loaded, 0);           // the first screen shows
  EXPECT_LT(lazy.loaded, lazy.total);  // and the rest waits
  EXPECT_EQ(lazy.failed, 0);
  // In the same window #all loads them all: the count above is the lazy loading.
  const PageStatus all = loaded_status(page, "#all", window);
  EXPECT_EQ(all.loaded, 300);
  EXPECT_EQ(all.failed, 0);
}

#endif

// A picture of no pixels has no PNG file: the page shows it among its
// entry's pieces as one of no pixels, with no image, and the entry as no
// more damaged than in any other format; the run warns of it.
TEST(Gallery, PictureOfNoPixelsIsShownWithoutAFile) {
  fixture::TempDir work;
  fixture::write_file(work.path / "MJ.BND", fixture::archive(fixture::odd::empty_picture_entries()));
  const fixture::ToolRun run = fixture::run_bndtool({"gallery", "MJ.BND", "-o", "g"}, work.path);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err,
            "bndtool: warning: 'SMALL16' picture 0 is 0 x 46: no PNG file for it\n"
            "bndtool: warning: 'SMALL16' picture 2 is 0 x 3: no PNG file for it\n");
  EXPECT_NE(run.out.find(", 0 entries damaged"), std::string::npos) << run.out;
  std::set<std::string> files;
  for (const auto& [name, bytes] : fixture::files_of(work.path / "g")) files.insert(name);
  EXPECT_EQ(files, (std::set<std::string>{"GJ01A.PNG", "LAST800.PNG", "SMALL1601.PNG", "SMALL1603.PNG", "index.html"}));
  const fixture::Bytes page = fixture::read_file(work.path / "g" / "index.html");
  const std::string html(page.begin(), page.end());
  EXPECT_NE(html.find("<td>0</td><td>16-bit</td><td>0 x 46</td><td>no pixels: no file</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>2</td><td>8-bit</td><td>0 x 3</td><td>no pixels: no file</td>"), std::string::npos);
  EXPECT_EQ(html.find("class=\"damage\""), std::string::npos);
}
