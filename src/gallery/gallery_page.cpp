/*
 * Builds the gallery as one HTML string with its style sheet and script inside. gallery_page finds
 * what unpack wrote for each record, lets entry_section render the section, and only then writes
 * the header, whose counts come from that pass. A section takes its facts from the record's
 * listing, and its file names from the unpack result when there is one. Record text goes through
 * shown or html_escape and link targets through percent_encoded; the count of image tags in the
 * finished body relies on that too.
 */
#include "gallery/gallery_page.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "decode/layouts.h"
#include "common/text.h"

namespace {

// The class names are tied to the markup written below. p0 to p5 are the outlines of places on a
// screen, chosen by piece index modulo 6, so piece 7 looks like piece 1; a seventh style needs
// that divisor changed as well. Places are positioned in percentages of .canvas, so they stay on
// their pieces when the browser shrinks the screen.
constexpr const char* style_sheet = R"(body{font:14px/1.4 sans-serif;margin:0;background:#f4f4f4;color:#222}
header{position:sticky;top:0;background:#fff;border-bottom:1px solid #ccc;padding:6px 12px;z-index:2}
h1{font-size:18px;margin:0 0 4px}
main{padding:0 12px}
.entry{background:#fff;border:1px solid #ddd;margin:10px 0;padding:8px 10px}
.entry.damaged{border-color:#c33}
h2{font-size:15px;margin:0 0 6px}
.name{font-family:monospace;font-size:16px;background:#eef;padding:0 4px}
.facts{font-weight:normal;color:#555}
.damage{color:#a00}
figure{display:inline-block;vertical-align:top;margin:4px 12px 8px 0}
figcaption{font-size:12px;color:#444;font-family:monospace}
img{display:block;image-rendering:pixelated;background:#888}
.alpha img{background-color:#fff;background-image:conic-gradient(#ccc 25%,#fff 0 50%,#ccc 0 75%,#fff 0);background-size:16px 16px}
.screen{width:100%}
.canvas{position:relative}
.canvas img{width:100%;height:auto}
.place{position:absolute;box-sizing:border-box;border:2px solid;pointer-events:none}
.place b{position:absolute;left:0;top:0;padding:0 4px;color:#fff;font-size:13px}
.p0{border-color:#e6194b}.p0 b{background:#e6194b}
.p1{border-color:#3cb44b;border-style:dashed}.p1 b{background:#3cb44b}
.p2{border-color:#4363d8;border-style:dotted}.p2 b{background:#4363d8}
.p3{border-color:#f58231}.p3 b{background:#f58231}
.p4{border-color:#911eb4;border-style:dashed}.p4 b{background:#911eb4}
.p5{border-color:#008080;border-style:dotted}.p5 b{background:#008080}
.notes{margin:2px 0 6px;color:#630}
table.pieces{border-collapse:collapse;font-size:12px;margin:4px 0}
table.pieces td,table.pieces th{border:1px solid #ddd;padding:1px 6px;text-align:left}
table.palette{border-collapse:collapse;margin-top:4px}
table.palette caption{font-size:12px;text-align:left;color:#444;caption-side:bottom;white-space:nowrap}
table.palette td{width:10px;height:10px;padding:0;border:1px solid #fff}
table.palette td.old{border:1px dashed #000}
.unpacked{margin:2px 0 6px;font-size:12px}
.mline code{background:#f6f6e8;white-space:pre-wrap;word-break:break-all}
a{color:#036}
)";

// The page's own script: the filter, #all, and the count of images.
constexpr const char* script = R"((function () {
  var status = document.getElementById('status');
  var images = Array.prototype.slice.call(document.querySelectorAll('img'));
  var loaded = 0, failed = 0;
  function show() {
    status.setAttribute('data-loaded', String(loaded));
    status.setAttribute('data-failed', String(failed));
    status.textContent = loaded + ' of ' + images.length + ' images loaded' + (failed ? ', ' + failed + ' failed' : '');
  }
  function settled(img, ok) {
    if (img.bndpixCounted) return;
    img.bndpixCounted = true;
    if (ok) loaded++; else failed++;
    show();
  }
  images.forEach(function (img) {
    img.addEventListener('load', function () { settled(img, true); });
    img.addEventListener('error', function () { settled(img, false); });
    if (img.complete) settled(img, img.naturalWidth > 0);
  });
  var entries = Array.prototype.slice.call(document.querySelectorAll('.entry'));
  var filter = document.getElementById('filter');
  function narrow() {
    var q = filter.value.toLowerCase();
    entries.forEach(function (e) { e.hidden = q !== '' && e.getAttribute('data-name').indexOf(q) < 0; });
  }
  filter.addEventListener('input', narrow);
  // #all loads every image at once; #filter=TEXT opens the page filtered.
  function fragment() {
    if (location.hash === '#all') images.forEach(function (img) { img.loading = 'eager'; });
    if (location.hash.indexOf('#filter=') === 0) {
      try { filter.value = decodeURIComponent(location.hash.slice(8)); } catch (e) { filter.value = location.hash.slice(8); }
      narrow();
    }
  }
  window.addEventListener('hashchange', fragment);
  fragment();
  show();
})();
)";

std::string number(std::int64_t n) { return std::to_string(n); }

// Masks to the low byte, so the result is two digits for any value and fits the buffer with its
// terminating zero. Callers can pass a 16-bit colour and get its low half.
std::string hex2(unsigned v) {
  char buffer[3];
  std::snprintf(buffer, sizeof buffer, "%02X", v & 0xFF);
  return buffer;
}

// A PlayStation colour as CSS, each 5-bit component times 8 as in the BMP files.
std::string css_colour(Color15 c) {
  // Seven characters and the terminating zero. Red is in the lowest five bits and blue in bits 10
  // to 14: 0x7C00 gives #0000f8. Bit 15 has no part in the result.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", (c & 31) << 3, ((c >> 5) & 31) << 3, ((c >> 10) & 31) << 3);
  return buffer;
}

// The escaping comes last, so that it also covers whatever characters shown_bytes puts out.
std::string shown(std::string_view raw) { return html_escape(shown_bytes(raw)); }

// A percentage of `whole`, as CSS.
std::string percent(std::int64_t part, std::int64_t whole) {
  // A whole of 0 or less gives 0% instead of a division by zero. Four significant digits are kept:
  // 1 of 3 becomes 33.33%.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g%%", whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return buffer;
}

// The width and height let the browser reserve the space before a lazy image has loaded, so the
// page does not jump while scrolling. The encoded file name needs no HTML escaping, as
// percent_encoded leaves no quote, '&' or angle bracket in it.
std::string image(const std::string& file, std::int32_t width, std::int32_t height, const std::string& alt) {
  return "<img loading=\"lazy\" src=\"" + percent_encoded(file) + "\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\" alt=\"" + html_escape(alt) + "\">";
}

std::string file_link(const std::string& file) {
  return "<a href=\"" + percent_encoded(file) + "\">" + shown(file) + "</a>";
}

std::string palette_table(const PieceListing& piece) {
  // Capped at the size of the palette, so that the subtraction for the left-over colours cannot
  // wrap below zero.
  const std::uint32_t own = std::min<std::uint32_t>(piece.colours, palette_entries);
  std::string s = "<table class=\"palette\"><caption>palette: " + number(own) + " own colours";
  if (own < palette_entries)
    s += ", " + number(palette_entries - own) + " left over from earlier pictures (dashed)";
  s += "</caption>";
  for (int row = 0; row < 16; ++row) {
    s += "<tr>";
    for (int col = 0; col < 16; ++col) {
      const int i = row * 16 + col;
      // Entries 0 to 255 are read without a check here; picture_figure tests the palette's size
      // before it calls.
      const Color15 c = piece.palette[static_cast<std::size_t>(i)];
      s += "<td";
      if (static_cast<std::uint32_t>(i) >= own) s += " class=\"old\"";
      // The tooltip gives the index and the stored 16-bit value, high byte first: 0x7C1F at index
      // 5 reads 5: 7C1F.
      s += " style=\"background:" + css_colour(c) + "\" title=\"" + number(i) + ": " + hex2(c >> 8) + hex2(c) + "\"></td>";
    }
    s += "</tr>";
  }
  return s + "</table>";
}

// One drawn place and the index of its piece. A piece that is drawn twice has two of these.
struct Placed {
  int index;
  PiecePlace place;
};

// Places that only touch do not overlap: one at x 0 with width 256 and one at x 256 fail on 256 <
// 256. The size tests are needed because an empty place lying inside another would pass the four
// comparisons.
bool overlap(const PiecePlace& a, const PiecePlace& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height &&
         a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0;
}

// The assembled screen with each piece's place outlined and numbered, and
// the notes on how the pieces meet.
std::string screen_figure(const RecordListing& row, const std::string& screen_file) {
  const std::int64_t w = row.screen_width, h = row.screen_height;
  std::vector<Placed> placed;
  std::vector<std::string> notes;
  for (const PieceListing& piece : row.pieces) {
    if (!piece.on_screen) continue;
    PiecePlace places[2];
    const int n = piece_places(row.kind, piece.index, piece.width, piece.height, places);
    const std::string who = "piece " + number(piece.index);
    if (n == 0) notes.push_back(who + " has no place on this screen and is not drawn");
    if (n == 2) notes.push_back(who + " is drawn twice");
    for (int i = 0; i < n; ++i) {
      const PiecePlace& p = places[i];
      // placed holds what was drawn before this place, in the order of row.pieces, so the later
      // piece is the one named as lying on top. The search through notes keeps a pair from being
      // reported twice when a piece has two places.
      for (const Placed& earlier : placed)
        if (overlap(earlier.place, p)) {
          const std::string note = who + " is drawn over piece " + number(earlier.index);
          if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
        }
      if (p.run)
        notes.push_back(who + " is " + number(piece.width) + " pixels wide on a screen of " + number(w) +
                        ": its pixels are copied as one run, row after row of the screen");
      if (p.runs_on) notes.push_back(who + " reaches past the right edge: its rows run on into the next rows");
      // Widened to 64 bits before the addition, so that a large position and size cannot overflow.
      if (p.x + std::int64_t{p.width} > w || p.y + std::int64_t{p.height} > h)
        notes.push_back(who + " reaches past the screen's edge: part of it is not shown");
      placed.push_back({piece.index, p});
    }
  }
  // The style sheet gives the figure the full width of the page, and this limit stops it at the
  // screen's own width: a wide window does not enlarge the picture, a narrow one shrinks it.
  std::string s = "<figure class=\"screen\" style=\"max-width:" + number(w) + "px\">";
  s += "<div class=\"canvas\">" + image(screen_file, row.screen_width, row.screen_height, "the assembled screen");
  for (const Placed& p : placed) {
    // Both edges are cut to the screen first and the size is their difference, so an outline does
    // not leave the canvas. On a screen 320 wide, a place at x 256 with width 128 would end at
    // 384; it is cut to 320 and drawn from 80% with a width of 20%.
    const std::int64_t x = std::clamp<std::int64_t>(p.place.x, 0, w), y = std::clamp<std::int64_t>(p.place.y, 0, h);
    const std::int64_t right = std::clamp<std::int64_t>(std::int64_t{p.place.x} + p.place.width, 0, w);
    const std::int64_t bottom = std::clamp<std::int64_t>(std::int64_t{p.place.y} + p.place.height, 0, h);
    s += "<div class=\"place p" + number(p.index % 6) + "\" style=\"left:" + percent(x, w) + ";top:" + percent(y, h) +
         ";width:" + percent(right - x, w) + ";height:" + percent(bottom - y, h) + "\"><b>" + number(p.index) +
         "</b></div>";
  }
  s += "</div><figcaption>" + file_link(screen_file) + ", " + number(w) + " x " + number(h) + "</figcaption></figure>";
  if (!notes.empty()) {
    s += "<ul class=\"notes\">";
    for (const std::string& note : notes) s += "<li>" + html_escape(note) + "</li>";
    s += "</ul>";
  }
  return s;
}

// A line of the manifest: a link to the file, the line's number and its text.
std::string manifest_line(const ManifestLine& line, const std::string& manifest) {
  return "<span class=\"mline\" data-line=\"" + number(line.number) + "\">" + file_link(manifest) + " line " +
         number(line.number) + ": <code>" + shown(line.text) + "</code></span>";
}

// What unpack made of the entry: its files and manifest lines.
std::string unpacked_note(const UnpackedEntry& u, const std::string& manifest) {
  const std::string original = "<a class=\"original\" href=\"" + percent_encoded(u.original) + "\">" +
                               shown(u.original) + "</a>";
  std::string s = "<p class=\"unpacked\">";
  // A raw entry has a single file and a single manifest line, so u.original is the kept file and
  // u.line describes it. Otherwise u.line describes the entry, and the original bytes have a line
  // of their own in u.original_line.
  if (u.raw) {
    s += "kept raw as " + original + (u.why.empty() ? "" : " (" + html_escape(u.why) + ")") + "<br>";
    return s + manifest_line(u.line, manifest) + "</p>";
  }
  s += manifest_line(u.line, manifest) + "<br>the original bytes: " + original + ", " +
       manifest_line(u.original_line, manifest);
  return s + "</p>";
}

// The manifest column exists only with an unpack result. Each way out of the loop body must
// therefore close its row with the same number of cells as the heading: five with u, four without.
std::string pieces_table(const RecordListing& row, const UnpackedEntry* u, const std::string& manifest) {
  std::string s = "<table class=\"pieces\"><tr><th>piece</th><th>kind</th><th>size</th><th>file</th>" +
                  std::string(u ? "<th>manifest</th>" : "") + "</tr>";
  for (std::size_t i = 0; i < row.pieces.size(); ++i) {
    const PieceListing& piece = row.pieces[i];
    // Unpacked pieces are matched to listed ones by their position in the two vectors, not by
    // piece.index. A piece past the end of u->pieces has no file of its own and falls through to
    // the reasons below.
    const UnpackedPiece* own = u && i < u->pieces.size() ? &u->pieces[i] : nullptr;
    s += "<tr><td>" + (piece.index >= 0 ? number(piece.index) : std::string("-")) + "</td><td>";
    s += piece.type == PieceType::other ? "other (flags " + number(piece.flags) + ")" : std::string(piece_type_text(piece.type));
    s += "</td><td>";
    if (piece.type != PieceType::other) s += number(piece.width) + " x " + number(piece.height);
    if (own) {
      s += "</td><td class=\"file\">" + file_link(own->file) + (piece.on_screen ? " (on the screen)" : "") +
           "</td><td>" + manifest_line(own->line, manifest) + "</td></tr>";
      continue;
    }
    s += "</td><td>";
    // The first reason that fits is shown, so the order matters: damage goes before all else, and
    // with an unpack result the raw file is named even if the listing has an extraction file.
    if (piece.damaged) s += "damaged";
    else if (u) s += "in the raw file";
    else if (!piece.file.empty()) s += file_link(piece.file) + (piece.on_screen ? " (on the screen)" : "");
    else if (piece.type != PieceType::other && (piece.width == 0 || piece.height == 0)) s += "no pixels: no file";
    else s += "no file";
    s += u ? "</td><td></td></tr>" : "</td></tr>";
  }
  return s + "</table>";
}

std::string picture_figure(const PieceListing& piece, const std::string& file) {
  std::string s = "<figure class=\"picture\">";
  s += image(file, piece.width, piece.height, "piece " + number(piece.index));
  s += "<figcaption>" + file_link(file) + ", " + number(piece.width) + " x " + number(piece.height) +
       (piece.type == PieceType::bits8 ? ", 8-bit" : ", 16-bit") + "</figcaption>";
  // The size test is what palette_table depends on. An 8-bit piece without a full palette still
  // gets its picture, only without the table.
  if (piece.type == PieceType::bits8 && piece.palette.size() == palette_entries) s += palette_table(piece);
  return s + "</figure>";
}

std::string entry_section(const RecordListing& row, const UnpackedEntry* u, const std::string& manifest) {
  // The list of damaged entries in the header links to this id: record 12 is r12. The two places
  // must build it alike.
  const std::string id = "r" + number(row.number);
  // The script lowers the filter text and looks for it in data-name, so the name is stored in
  // lower case here. It is also the name as shown_bytes writes it, so that what a user reads on
  // the page is what the filter finds.
  std::string s = "<section class=\"entry" + std::string(row.damaged ? " damaged" : "") + "\" id=\"" + id +
                  "\" data-name=\"" + html_escape(ascii_lower(shown_bytes(row.name))) + "\">";
  s += "<h2><span class=\"name\">" + shown(row.name) + "</span> <span class=\"facts\">record " + number(row.number) +
       ", " + form_text(row.form);
  if (row.form == RecordForm::pack || row.form == RecordForm::stream) s += ", " + html_escape(layout_text(row));
  s += "</span></h2>";
  if (row.damaged) s += "<p class=\"damage\">damaged: " + html_escape(row.damage) + "</p>";
  if (u) s += unpacked_note(*u, manifest);
  // With an unpack result only its own screen name counts: when that is empty no screen is drawn,
  // even if the listing has one from extraction.
  const std::string& screen = u ? u->screen : row.screen_file;
  if (!screen.empty()) s += screen_figure(row, screen);
  // Each picture file once: extraction's screen pieces are the screen's
  // file, unpack writes each piece of its own.
  for (std::size_t i = 0; i < row.pieces.size(); ++i) {
    const PieceListing& piece = row.pieces[i];
    if (u) {
      // The position test comes first, as unpack may have fewer pieces than the listing. The
      // picture flag leaves out files that are not to be shown as images; they still appear in the
      // table of pieces.
      if (i < u->pieces.size() && u->pieces[i].picture && !piece.damaged && piece.type != PieceType::other)
        s += picture_figure(piece, u->pieces[i].file);
    } else if (!piece.on_screen && !piece.file.empty() && !piece.damaged && piece.type != PieceType::other) {
      s += picture_figure(piece, piece.file);
    }
  }
  if (!row.pieces.empty()) s += pieces_table(row, u, manifest);
  return s + "</section>\n";
}

}  // namespace

// Both kinds of quote are escaped, so the result fits inside a quoted attribute as well as in
// text. The input is read once, character by character, so the '&' of an escape just written is
// not escaped again. Other bytes pass unchanged, which keeps UTF-8 text whole.
std::string html_escape(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#39;"; break;
      default: s += c;
    }
  }
  return s;
}

// Encodes byte by byte all but the characters that a URL may hold unreserved: "a b#1.bmp" becomes
// a%20b%231.bmp. Left as they are, '#' and '?' would end the path and '%' would start an escape.
// '/' is encoded too.
std::string percent_encoded(std::string_view file) {
  std::string s;
  for (const char c : file) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~';
    if (plain) {
      s += c;
    } else {
      s += '%';
      s += hex2(b);
    }
  }
  return s;
}

std::string gallery_page(const std::vector<RecordListing>& records, const GalleryOptions& options) {
  // What unpack wrote, by record number.
  std::map<int, const UnpackedEntry*> unpacked;
  // The map holds pointers into options.unpacked, which must not change while the page is built.
  // If two entries name the same record, the later one is used.
  if (options.unpacked)
    for (const UnpackedEntry& u : *options.unpacked) unpacked[u.record] = &u;
  int entries = 0, damaged = 0, pictures = 0;
  std::string body;
  for (const RecordListing& row : records) {
    const auto found = unpacked.find(row.number);
    const UnpackedEntry* u = found == unpacked.end() ? nullptr : found->second;
    // Unpack keeps the records extraction passes over too, as raw files.
    if (row.form == RecordForm::not_admitted && !u) continue;
    // Counted after the skip, so the number in the header is the number of sections on the page.
    ++entries;
    damaged += row.damaged;
    // Without unpack, each file in the record's listing is a picture. With it, a named screen
    // counts as one and each piece by its picture flag; a record that unpack has no entry for adds
    // none.
    if (!options.unpacked) {
      pictures += static_cast<int>(row.files.size());
    } else if (u) {
      pictures += !u->screen.empty();
      for (const UnpackedPiece& piece : u->pieces) pictures += piece.picture;
    }
    body += entry_section(row, u, options.manifest);
  }
  // Names are escaped, so every "<img " is one of the page's own.
  int images = 0;
  // Done on the finished body, before the header that carries the total. The step of 5 is the
  // length of the text searched for, so the search goes on right behind each find.
  for (std::size_t at = 0; (at = body.find("<img ", at)) != std::string::npos; at += 5) ++images;
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing on the page may reach the network: images from the folder only.
  s += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src file: 'self'; "
       "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
  s += "<meta name=\"viewport\" content=\"width=device-width\">\n";
  s += "<title>Gallery of " + shown(options.title) + "</title>\n<style>\n" + style_sheet + "</style>\n</head>\n";
  // The class turns on the checkerboard rule of the style sheet, which shows through wherever an
  // image is transparent.
  s += options.alpha ? "<body class=\"alpha\">\n" : "<body>\n";
  // The script looks up the filter and status elements by these ids and would stop with an error
  // without them. It overwrites data-loaded and data-failed as images settle, while data-total
  // keeps the count made above. The #all link works through the script's hashchange handler, not
  // through an element of that name.
  s += "<header><h1>Gallery of " + shown(options.title) + "</h1>\n<p>" + number(entries) + " entries, " +
       number(pictures) + " pictures, " + number(damaged) + " damaged" +
       (options.alpha ? "; transparency shown on a checkerboard" : "") +
       ". <label for=\"filter\">Filter by name:</label> <input id=\"filter\" type=\"search\"> "
       "<span id=\"status\" data-loaded=\"0\" data-failed=\"0\" data-total=\"" +
       number(images) + "\">images load as they come into view</span> (<a href=\"#all\">load all</a>)</p>\n";
  if (damaged > 0) {
    s += "<details><summary>" + number(damaged) + " damaged entries</summary><ul>";
    for (const RecordListing& row : records)
      if (row.damaged)
        s += "<li><a href=\"#r" + number(row.number) + "\">" + shown(row.name) + "</a> (record " + number(row.number) +
             "): " + html_escape(row.damage) + "</li>";
    s += "</ul></details>\n";
  }
  s += "</header>\n<main>\n";
  s += body;
  // The script stands last because it runs as soon as it is read and collects the images and
  // entries at that moment; placed before them, it would find none.
  s += "</main>\n<script>\n" + std::string(script) + "</script>\n</body>\n</html>\n";
  return s;
}
