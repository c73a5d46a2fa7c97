#include "unpack/unpack.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "common/bytes.h"
#include "common/psx_colour.h"
#include "common/text.h"
#include "decode/entry.h"
#include "decode/layouts.h"
#include "picture/picture.h"
#include "archive/archive.h"
#include "archive/walk.h"
#include "archive/entry_split.h"
#include "pack/piece_content.h"
#include "files/names.h"
#include "files/out_file.h"
#include "bmp/bmp_write.h"
#include "png/png.h"
#include "tim/tim.h"

namespace {

namespace fs = std::filesystem;

// One picture as the walk handed it on, copied out of the decoder's buffers.
struct Captured {
  int index = -1;
  bool indexed = false;
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<Color15, palette_entries> palette{};
  std::uint32_t colours = 0;
  std::uint32_t image_x = 0, image_y = 0, clut_x = 0, clut_y = 0;
};

struct EntryCapture : PictureSink, PieceObserver {
  std::vector<Captured> pictures;
  std::vector<PieceFacts> facts;
  Captured screen;
  bool has_screen = false;

  Status picture(const Picture& p) override {
    Captured c;
    c.index = p.index;
    c.indexed = p.pixel_kind == PixelKind::indexed8;
    c.width = p.width;
    c.height = p.height;
    const std::uint8_t* pixels = p.pixels;
    if (!c.indexed && p.tim) pixels = p.tim + tim16_pixels_at;  // a screen's piece: its own pixels, not the canvas
    c.pixels.assign(pixels, pixels + p.pixel_bytes());
    if (c.indexed) {
      std::copy(p.palette, p.palette + palette_entries, c.palette.begin());
      c.colours = p.colours;
    }
    TimHead head;
    if (p.tim && read_tim_head(p.tim, p.tim_bytes, head)) {
      c.image_x = head.image_x;
      c.image_y = head.image_y;
      c.clut_x = head.clut_x;
      c.clut_y = head.clut_y;
    }
    if (p.place == PicturePlace::screen) {
      screen = std::move(c);
      has_screen = true;
    } else {
      pictures.push_back(std::move(c));
    }
    return Status::ok;
  }
  void piece(const PieceFacts& f) override { facts.push_back(f); }
};

// Whether the PNG encoder took the picture to its end; an output that failed
// on the way is the file's to tell, as it is then not written whole.
bool encoded(const Outcome& s, const OutFile& out) { return s.ok() || out.error_number != 0; }

// The palette entries an 8-bit picture's file holds: its colour table, and
// any entry past it that one of its pixels uses.
std::uint32_t palette_entries_used(const Captured& c) {
  std::uint32_t entries = std::max<std::uint32_t>(c.colours, 1);
  for (std::uint8_t i : c.pixels) entries = std::max<std::uint32_t>(entries, i + 1u);
  return entries;
}

// A name the manifest can carry: what its parser takes as an entry name.
bool manifest_name(const std::string& name) {
  if (name.empty() || name.size() > 8 || name[0] == '"') return false;
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  return true;
}

std::string field(const std::string& text) { return text[0] == '#' ? "\"" + text + "\"" : text; }

std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

class Unpacker : public EntryVisitor {
 public:
  Unpacker(ByteSource& source, const UnpackOptions& options, Workspace& ws, RunContext& run, UnpackCounts& counts)
      : source_(source), options_(options), ws_(ws), run_(run), counts_(counts) {}

  Outcome start() {
    if (!allocate_buffers(scratch_)) return Outcome::failure("out of memory");
    return {};
  }

  void not_admitted(int k, const DirectoryRecord& record, const std::string& name) override {
    passed_over(k, record, name, false);
  }
  void damaged(int k, const DirectoryRecord& record, const std::string& name, std::string_view) override {
    passed_over(k, record, name, true);
  }

  // A record whose entry is kept as its bytes alone.
  void passed_over(int k, const DirectoryRecord& record, const std::string& name, bool damaged) {
    if (!outcome_.ok()) return;
    std::vector<std::uint8_t> bytes;
    const std::uint64_t at = sector_offset(record.sector);
    const long long length = source_.length();
    std::uint64_t size = record.size;
    bool cut = false;
    if (length >= 0 && at + size > static_cast<std::uint64_t>(length)) {
      size = at >= static_cast<std::uint64_t>(length) ? 0 : static_cast<std::uint64_t>(length) - at;
      cut = true;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !source_.read(at, bytes.data(), bytes.size())) {
      bytes.clear();
      cut = true;
    }
    if (name.empty()) {
      if (record.size != 0) warn("record " + std::to_string(k) + " has no name; its " +
                                 std::to_string(record.size) + " bytes are not kept (a manifest entry needs a name)");
      else blank_records_.push_back(k);
      return;
    }
    std::string why = damaged ? "damaged" : "";
    if (cut) why = "its record reaches past the end of the archive: only the bytes there are kept";
    raw_entry(k, name, bytes, why);
  }

  Status admitted(int k, const DirectoryRecord& record, const std::string& name, EntryForm form) override {
    (void)record;
    const std::vector<std::uint8_t> bytes(ws_.entry_buffer, ws_.entry_buffer + ws_.entry_size);
    EntryCapture capture;
    const int damaged_before = run_.damaged_entries;
    const Outcome decoded = decode_entry(ws_, run_, k, name, capture, &capture);
    const Status status = decoded.status;
    if (status == Status::failed) return Status::failed;
    std::vector<StreamSpan> spans;
    const bool split = split_entry(bytes, scratch_, spans);
    if (status == Status::damaged || run_.damaged_entries != damaged_before) {
      raw_entry(k, name, bytes, "damaged: " + decoded.message);
    } else if (!split || spans.size() != capture.facts.size()) {
      raw_entry(k, name, bytes, "its streams cannot be told apart");
    } else {
      picture_entry(k, name, bytes, form, capture, spans);
    }
    return outcome_.ok() ? Status::ok : Status::failed;
  }

  // The manifest, written once every entry is.
  Outcome finish() {
    if (outcome_.ok()) {
      const std::vector<std::uint8_t> text(manifest_.begin(), manifest_.end());
      write_file(fs::path(options_.folder) / "manifest.txt", text);
    }
    return outcome_;
  }

  std::string manifest_ = "# Written by bndtool unpack: pack rebuilds the archive from it, in this order.\n"
                          "# Edit the pictures; an entry whose pieces all keep their hash is taken from\n"
                          "# its original bytes unchanged.\n";

 private:
  void warn(const std::string& line) {
    manifest_ += "# warning: " + line + "\n";
    if (options_.warn) options_.warn(line);
  }

  enum class Written { ok, not_encoded, failed };

  // Creates `path` and writes it through `encode`, which fills the OutFile
  // and returns false when it cannot encode what it was given: that file is
  // removed, and the caller says why (or not). A file that cannot be created
  // or written whole is removed too, and ends the unpacking with
  // "PATH: cannot write the file".
  template <typename Encode>
  Written write_through(const fs::path& path, Encode encode) {
    if (!outcome_.ok()) return Written::failed;
    {
      OutFile out;
      if (out_create(out, path.string())) {
        if (!encode(out)) return Written::not_encoded;  // removed as `out` goes
        if (out_close(out)) return Written::ok;
      }
    }
    outcome_ = Outcome::failure(path.string() + ": cannot write the file");
    std::error_code ec;
    fs::remove(path, ec);
    return Written::failed;
  }

  bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    return write_through(path, [&](OutFile& out) {
             out_write(out, bytes.data(), bytes.size());
             return true;
           }) == Written::ok;
  }

  // The file name base of record k's files, unique without regard to case.
  std::string base_of(int k, const std::string& name) {
    std::string base = output_path("", name, -1, "");
    if (!used_.insert(ascii_lower(base)).second) {
      base += "." + std::to_string(k);
      used_.insert(ascii_lower(base));
    }
    return base;
  }

  // The number the manifest's next line gets.
  int next_line() {
    for (; counted_ < manifest_.size(); ++counted_) lines_ += manifest_[counted_] == '\n';
    return lines_ + 1;
  }

  void tell(UnpackedEntry entry) {
    if (options_.entries) options_.entries->push_back(std::move(entry));
  }

  bool check_name(int k, const std::string& name) {
    if (manifest_name(name)) return true;
    UnpackedEntry entry;
    entry.record = k;
    entry.why = "its name cannot be held by a manifest: nothing is written for it";
    tell(std::move(entry));
    warn("record " + std::to_string(k) + " '" + printable(name) +
         "' has a name a manifest cannot hold; it is not kept");
    return false;
  }

  void flush_blanks() {
    // Blank records between named ones cannot be written by pack, which
    // fills the directory from its first record.
    for (int k : blank_records_)
      warn("record " + std::to_string(k) + " is blank; pack writes its blank records after the last entry");
    blank_records_.clear();
  }

  void raw_entry(int k, const std::string& name, const std::vector<std::uint8_t>& bytes, const std::string& why) {
    if (!check_name(k, name)) return;
    flush_blanks();
    const std::string file = base_of(k, name) + ".BIN";
    if (!write_file(fs::path(options_.folder) / file, bytes)) return;
    if (!why.empty()) {
      warn("entry '" + printable(name) + "' (record " + std::to_string(k) + ") " + why + "; kept raw as " + file);
      ++counts_.damaged;
    }
    const std::string line = pad(field(name), 9) + "raw     " + field(file);
    UnpackedEntry entry;
    entry.record = k;
    entry.kept = entry.raw = true;
    entry.why = why;
    entry.line = {next_line(), line};
    entry.original = file;
    tell(std::move(entry));
    manifest_ += line + "\n";
    ++counts_.entries;
    ++counts_.raw;
  }

  std::string picture_file(const std::string& base, int position, const Captured& c) {
    const std::string file = output_path(base, "", position, options_.bmp ? ".BMP" : ".PNG");
    const auto w = static_cast<std::uint32_t>(c.width), h = static_cast<std::uint32_t>(c.height);
    if (c.width == 0 || c.height == 0) return {};
    if (options_.bmp) {
      write_bmp(fs::path(options_.folder) / file, c);
      return file;
    }
    const Written written = write_through(fs::path(options_.folder) / file, [&](OutFile& out) {
      const ColourStyle style{.alpha = true};
      const Outcome s = c.indexed ? write_png_indexed_entries(c.pixels.data(), w, h, c.palette.data(),
                                                              palette_entries_used(c), style, out)
                                  : write_png_direct(c.pixels.data(), w, h, style, out);
      return encoded(s, out);
    });
    if (written == Written::not_encoded) {
      outcome_ = Outcome::failure(file + ": cannot encode the PNG");
      return {};
    }
    return file;
  }

  void write_bmp(const fs::path& path, const Captured& c) {
    Picture p;
    p.width = c.width;
    p.height = c.height;
    p.pixels = c.pixels.data();
    p.pixel_kind = c.indexed ? PixelKind::indexed8 : PixelKind::color15;
    p.palette = c.palette.data();
    p.colours = c.colours;
    OutFile out;
    if (!out_create(out, path.string())) {
      outcome_ = Outcome::failure(path.string() + ": cannot create the file");
      return;
    }
    if (c.indexed) encode_bmp8(p, out);
    else encode_bmp24(p, out);
    if (!out_close(out)) {
      outcome_ = Outcome::failure(path.string() + ": cannot write the file");
    }
  }

  void picture_entry(int k, const std::string& name, const std::vector<std::uint8_t>& bytes, EntryForm form,
                     const EntryCapture& capture, const std::vector<StreamSpan>& spans) {
    if (!check_name(k, name)) return;
    flush_blanks();
    const std::string base = base_of(k, name);
    const std::string original = base + ".BIN";
    if (!write_file(fs::path(options_.folder) / original, bytes)) return;

    const LayoutKind kind = choose_kind(name, bytes.data());
    std::string notes;
    std::vector<std::string> files;
    UnpackedEntry entry;
    entry.record = k;
    entry.kept = true;
    entry.original = original;
    std::size_t next_picture = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const PieceFacts& f = capture.facts[i];
      const int position = static_cast<int>(i);
      std::string line = "  piece-content " + std::to_string(i) + " flags=" + std::to_string(f.flags);
      std::string file;
      const bool picture = f.index >= 0 && next_picture < capture.pictures.size() &&
                           capture.pictures[next_picture].index == f.index;
      const Captured* c = picture ? &capture.pictures[next_picture++] : nullptr;
      if (c && c->width > 0 && c->height > 0) {
        file = picture_file(base, position, *c);
        line += " size=" + std::to_string(c->width) + "x" + std::to_string(c->height);
        if (c->indexed) {
          const std::uint32_t entries = palette_entries_used(*c);
          bool stp = false;
          for (std::uint32_t j = 0; j < c->colours; ++j) stp = stp || (c->palette[j] & stp_bit);
          const auto hash = [&](ContentHash which) {
            return hash_indexed(c->width, c->height, c->pixels.data(), c->palette.data(), c->colours, which);
          };
          line += " clut=" + std::to_string(c->clut_x) + "," + std::to_string(c->clut_y) +
                  " image=" + std::to_string(c->image_x) + "," + std::to_string(c->image_y) +
                  " colours=" + std::to_string(c->colours) + " entries=" + std::to_string(entries) +
                  " hash=" + hash(ContentHash::with_stp) + " rgb-hash=" + hash(ContentHash::rgb) +
                  " stp=" + (stp ? "yes" : "no");
        } else {
          std::vector<Color15> words(c->pixels.size() / 2);
          for (std::size_t j = 0; j < words.size(); ++j) words[j] = read_le16(c->pixels.data(), 2 * j);
          bool stp = false;
          for (Color15 w : words) stp = stp || (w & stp_bit);
          line += " image=" + std::to_string(c->image_x) + "," + std::to_string(c->image_y) +
                  " hash=" + hash_direct(c->width, c->height, words.data(), ContentHash::with_stp) +
                  " rgb-hash=" + hash_direct(c->width, c->height, words.data(), ContentHash::rgb) +
                  " stp=" + (stp ? "yes" : "no");
        }
        ++counts_.pictures;
      } else {
        // No picture, or one of no pixels, which no picture file holds: the piece as it decompresses.
        file = output_path(base, "", position, ".BIN");
        write_file(fs::path(options_.folder) / file, spans[i].tim);
        line += " hash=" + hash_bytes(spans[i].tim.data(), spans[i].tim.size());
      }
      if (!outcome_.ok()) return;
      entry.pieces.push_back({file, c && c->width > 0 && c->height > 0, {0, line}});
      files.push_back(file);
      notes += line + "\n";
    }

    std::string head;
    if (is_screen(kind) && capture.has_screen) {
      Captured screen = capture.screen;
      const std::string preview = base + "_SCREEN" + (options_.bmp ? ".BMP" : ".PNG");
      if (options_.bmp) {
        write_bmp(fs::path(options_.folder) / preview, screen);
        if (outcome_.ok()) entry.screen = preview;
      } else {
        const Written written = write_through(fs::path(options_.folder) / preview, [&](OutFile& out) {
          return encoded(write_png_direct(screen.pixels.data(), static_cast<std::uint32_t>(screen.width),
                                          static_cast<std::uint32_t>(screen.height), {}, out),
                         out);
        });
        if (written == Written::ok) entry.screen = preview;
      }
      head += "# " + printable(name) + ": a screen of " + std::to_string(screen.width) + " x " +
              std::to_string(screen.height) + " from its 16-bit pieces; " + preview + " shows it assembled\n";
      head += placement_comments(name, kind, capture);
    }
    std::string line = pad(field(name), 9) + (form == EntryForm::stream ? "stream  " : "pack    ");
    for (std::size_t i = 0; i < files.size(); ++i) line += (i ? " " : "") + field(files[i]);
    manifest_ += head;
    // The entry's line, its original-bytes line, then a line per piece.
    entry.line = {next_line(), line};
    entry.original_line = {entry.line.number + 1, "  original-bytes " + field(original)};
    for (std::size_t i = 0; i < entry.pieces.size(); ++i)
      entry.pieces[i].line.number = entry.line.number + 2 + static_cast<int>(i);
    manifest_ += line + "\n" + entry.original_line.text + "\n" + notes;
    tell(std::move(entry));
    ++counts_.entries;
  }

  // Where each 16-bit piece of a screen goes, and a warning where pieces
  // share pixels or one is drawn twice: an edit there shows twice, or is
  // hidden under a later piece.
  std::string placement_comments(const std::string& name, LayoutKind kind, const EntryCapture& capture) {
    std::string text;
    struct Rect {
      int index;
      std::int32_t x, y, w, h;
    };
    std::vector<Rect> rects;
    for (const Captured& c : capture.pictures) {
      if (c.indexed) continue;
      PiecePlaces places = piece_places(kind, c.index, c.width, c.height);
      if (places.count == 0) {
        text += "#   piece " + std::to_string(c.index) + " (" + std::to_string(c.width) + " x " +
                std::to_string(c.height) + ") has no place on the screen\n";
        continue;
      }
      for (int i = 0; i < places.count; ++i) {
        text += "#   piece " + std::to_string(c.index) + " (" + std::to_string(c.width) + " x " +
                std::to_string(c.height) + ") at " + std::to_string(places.x[i]) + "," + std::to_string(places.y[i]) +
                (places.exact ? "" : " (rows run on into the next canvas row)") + "\n";
        rects.push_back({c.index, places.x[i], places.y[i], c.width, c.height});
      }
      if (places.count > 1)
        warn("'" + printable(name) + "' piece " + std::to_string(c.index) +
             " is drawn twice: an edit of it shows twice");
    }
    for (std::size_t a = 0; a < rects.size(); ++a)
      for (std::size_t b = a + 1; b < rects.size(); ++b) {
        const Rect& p = rects[a];
        const Rect& q = rects[b];
        if (p.index == q.index) continue;
        if (p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h)
          text += "# warning: pieces " + std::to_string(p.index) + " and " + std::to_string(q.index) +
                  " overlap on the screen: the later one covers the earlier where they meet\n";
      }
    return text;
  }

  ByteSource& source_;
  const UnpackOptions& options_;
  Workspace& ws_;
  RunContext& run_;
  UnpackCounts& counts_;
  Workspace scratch_;
  std::set<std::string> used_;
  std::vector<int> blank_records_;
  std::size_t counted_ = 0;  // the manifest's bytes whose line ends are in lines_
  int lines_ = 0;
  Outcome outcome_;  // failed: why the unpacking stopped
};

}  // namespace

Outcome unpack_archive(ByteSource& source, const std::string& archive_path, const UnpackOptions& options,
                       Workspace& ws, RunContext& run, UnpackCounts& counts) {
  Unpacker unpacker(source, options, ws, run, counts);
  if (Outcome started = unpacker.start(); !started.ok()) return started;
  const Status walked = walk_archive(source, archive_path, ws, run, unpacker);
  if (walked == Status::failed) {
    // The manifest of the entries so far is written all the same; the
    // reporter has told why the walk stopped.
    const Outcome finished = unpacker.finish();
    return {Status::failed, finished.message};
  }
  if (Outcome finished = unpacker.finish(); !finished.ok()) return finished;
  return {walked, {}};
}
