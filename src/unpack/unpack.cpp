#include "unpack/unpack.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "common/bytes.h"
#include "common/psx_colour.h"
#include "common/paths.h"
#include "common/text.h"
#include "decode/entry.h"
#include "decode/layouts.h"
#include "picture/picture.h"
#include "archive/archive.h"
#include "archive/walk.h"
#include "archive/entry_split.h"
#include "pack/piece_content.h"
#include "common/file_hash.h"
#include "files/names.h"
#include "files/out_file.h"
#include "pack/manifest.h"
#include "pipeline/job_pool.h"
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
  // Pieces that no picture file holds keep their bytes as they decompressed.
  void piece(const PieceFacts& f) override {
    facts.push_back(f);
    // A picture's own call came just before this one.
    const bool picture = f.index >= 0 && !pictures.empty() && pictures.back().index == f.index && f.width > 0 &&
                         f.height > 0;
    bytes.emplace_back();
    if (!picture && f.bytes) bytes.back().assign(f.bytes, f.bytes + f.size);
    facts.back().bytes = nullptr;  // gone once the walk goes on
  }
  std::vector<std::vector<std::uint8_t>> bytes;  // per piece: the bytes of one that is no picture
};

// The palette entries an 8-bit picture's file holds: its colour table, and
// any entry past it that one of its pixels uses.
std::uint32_t palette_entries_used(const Captured& c) {
  std::uint32_t entries = std::max<std::uint32_t>(c.colours, 1);
  for (std::uint8_t i : c.pixels) entries = std::max<std::uint32_t>(entries, i + 1u);
  return entries;
}

std::string field(const std::string& text) { return text[0] == '#' ? "\"" + text + "\"" : text; }

std::string pad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' ');
}

// The file names of one unpacking, each its own without regard to case (a
// case-blind file system takes TITLE00.PNG and title00.png for one file).
// A name already taken gets "~2", "~3", ... before its extension; a name
// that begins with a quote, which a manifest field cannot hold, begins with
// '_' instead.
class FileNames {
 public:
  void reserve(const std::string& name) { used_.insert(ascii_lower(name)); }
  std::string claim(std::string name) {
    if (!name.empty() && name[0] == '"') name[0] = '_';
    if (used_.insert(ascii_lower(name)).second) return name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (int n = 2;; ++n) {
      std::string other = stem + "~" + std::to_string(n) + extension;
      if (used_.insert(ascii_lower(other)).second) return other;
    }
  }

 private:
  std::set<std::string> used_;
};

constexpr char rest_file[] = "ARCHIVE-REST.BIN";

// Whether a picture's file must carry alpha: where some colour it shows has
// STP set, or is black without it (0x0000, which alpha shows transparent).
// Without alpha an editor that adds it makes every pixel opaque, and opaque
// black reads back as 0x8000; so only a picture of neither is written
// without alpha, which is smaller and quicker, and reads back the same
// whether the editor keeps the file without alpha or gives it some.
bool needs_alpha(const Captured& c) {
  const auto telling = [](Color15 w) { return (w & stp_bit) != 0 || w == 0; };
  if (c.indexed) {
    for (std::uint32_t j = 0; j < palette_entries_used(c); ++j)
      if (telling(c.palette[j])) return true;
    return false;
  }
  for (std::size_t j = 0; j + 1 < c.pixels.size(); j += 2)
    if (telling(read_le16(c.pixels.data(), j))) return true;
  return false;
}

// A screen's preview is there to be looked at, and holds as many pixels as
// all its pieces together: it is a 24-bit BMP whatever the pictures' format,
// which costs next to nothing to write where any PNG, even one stored
// without compression, costs its checksums (docs/performance.md).
constexpr char preview_extension[] = ".BMP";

// What a job on a worker left: the end of its piece's manifest line, or why it failed.
struct Encoded {
  Outcome outcome;
  std::string fields;  // the end of its piece-content line
};

class Unpacker : public EntryVisitor {
 public:
  std::string manifest_ = "# Written by bndtool unpack: pack rebuilds the archive from it, in its own\n"
                          "# layout. Edit the pictures; every entry whose pieces all keep their content\n"
                          "# is taken from its original bytes, at its own sector.\n";

  Unpacker(ByteSource& source, const UnpackOptions& options, Workspace& ws, RunContext& run, UnpackCounts& counts)
      : source_(source), options_(options), ws_(ws), run_(run), counts_(counts), pool_(options.jobs) {}

  Outcome start() {
    names_.reserve("manifest.txt");
    names_.reserve("index.html");
    names_.reserve(rest_file);
    const long long length = source_.length();
    layout_ = length >= 0 && static_cast<std::uint64_t>(length) <= manifest_max_layout_length;
    if (layout_) {
      length_ = static_cast<std::uint64_t>(length);
      manifest_ += "archive-layout " + std::string(rest_file) + " length=" + std::to_string(length_) + "\n";
    } else {
      warn("the archive is longer than " + grouped(manifest_max_layout_length) +
           " bytes: pack lays its entries out afresh");
    }
    return {};
  }

  void not_admitted(int k, const DirectoryRecord& record, const std::string& name) override {
    passed_over(k, record, name, {});
  }
  void damaged(int k, const DirectoryRecord& record, const std::string& name, std::string_view why) override {
    passed_over(k, record, name, std::string(why));
  }

  // A record whose entry is kept as its bytes alone: as many of them as the
  // archive holds (a record that reaches past its end the walk has taken
  // for damage). `damage`: why it is damaged; empty for one not admitted.
  void passed_over(int k, const DirectoryRecord& record, const std::string& name, const std::string& damage) {
    if (!outcome_.ok()) return;
    if (name.empty() && record.size == 0) return;  // a blank record: the directory keeps it
    std::vector<std::uint8_t> bytes;
    const std::uint64_t at = sector_offset(record.sector);
    const long long length = source_.length();
    std::uint64_t size = record.size;
    const bool cut = length >= 0 && at + size > static_cast<std::uint64_t>(length);
    if (cut) size = at >= static_cast<std::uint64_t>(length) ? 0 : static_cast<std::uint64_t>(length) - at;
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !source_.read(at, bytes.data(), bytes.size())) {
      outcome_ = Outcome::failure("cannot read entry " + quote_name(name) + " (record " + std::to_string(k) + ")");
      return;
    }
    raw_entry(k, record, name, std::move(bytes), damage.empty() ? Raw::plain : cut ? Raw::damaged_cut : Raw::damaged,
              damage);
  }

  Status admitted(int k, const DirectoryRecord& record, const std::string& name, EntryForm form) override {
    std::vector<std::uint8_t> bytes(ws_.entry_buffer, ws_.entry_buffer + ws_.entry_size);
    EntryCapture capture;
    const int damaged_before = run_.damaged_entries;
    const Outcome decoded = decode_entry(ws_, run_, k, name, capture, &capture);
    const Status status = decoded.status;
    if (status == Status::failed) return Status::failed;
    // pack cuts the entry into its streams as archive/entry_split.h does;
    // an entry whose streams that cut would not find as the walk did is
    // kept raw.
    std::size_t streams = 0;
    const bool counted = count_streams(bytes.data(), bytes.size(), streams);
    if (status == Status::damaged || run_.damaged_entries != damaged_before) {
      raw_entry(k, record, name, std::move(bytes), Raw::damaged, decoded.message);
    } else if (!counted || streams != capture.facts.size()) {
      raw_entry(k, record, name, std::move(bytes), Raw::told_apart, "its streams cannot be told apart");
    } else {
      picture_entry(k, record, name, std::move(bytes), form, std::move(capture));
    }
    return outcome_.ok() ? Status::ok : Status::failed;
  }

  // Once every entry is: the encodings awaited, the rest of the archive,
  // then the manifest.
  Outcome finish() {
    pool_.wait();
    std::string manifest;
    std::size_t from = 0;
    for (const Pending& p : pending_) {
      const Encoded& e = *p.result;
      if (!e.outcome.ok() && outcome_.ok()) outcome_ = e.outcome;
      if (p.at == std::string::npos) continue;
      manifest.append(manifest_, from, p.at - from);
      manifest += e.fields;
      from = p.at;
      if (p.entry >= 0) (*options_.entries)[static_cast<std::size_t>(p.entry)].pieces[p.piece].line.text += e.fields;
    }
    manifest.append(manifest_, from, std::string::npos);
    if (outcome_.ok() && layout_) write_rest();
    if (outcome_.ok()) {
      const std::vector<std::uint8_t> text(manifest.begin(), manifest.end());
      write_file(fs_path(options_.folder) / "manifest.txt", text);
    }
    return outcome_;
  }

 private:
  void warn(const std::string& line) {
    manifest_ += "# warning: " + line + "\n";
    if (options_.warn) options_.warn(line);
  }

  // "PATH: cannot write the file: " and the system's words for why.
  static Outcome cannot_write(const fs::path& path, int error_number) {
    return Outcome::failure(path_text(path) + ": cannot write the file: " + std::strerror(error_number ? error_number : EIO));
  }

  // Creates `path` and writes `bytes`. A file that cannot be written whole
  // is not left (OutFile removes what it wrote, and only that: whatever
  // stood at the name stays), and ends the unpacking with why.
  static Outcome write_bytes(const fs::path& path, const std::uint8_t* bytes, std::size_t count) {
    OutFile out;
    if (out_create(out, path_text(path))) {
      out_write(out, bytes, count);
      if (out_close(out)) return {};
    }
    return cannot_write(path, out.error_number);
  }

  bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    if (!outcome_.ok()) return false;
    outcome_ = write_bytes(path, bytes.data(), bytes.size());
    return outcome_.ok();
  }

  // Every byte of the archive that no line's entry covers, in order.
  void write_rest() {
    std::sort(covered_.begin(), covered_.end());
    OutFile out;
    const fs::path path = fs_path(options_.folder) / rest_file;
    if (!out_create(out, path_text(path))) {
      outcome_ = cannot_write(path, out.error_number);
      return;
    }
    std::vector<std::uint8_t> block(1 << 16);
    const auto copy = [&](std::uint64_t from, std::uint64_t to) {
      for (std::uint64_t at = from; at < to && outcome_.ok();) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - at));
        if (!source_.read(at, block.data(), n)) outcome_ = Outcome::failure("cannot read the archive");
        out_write(out, block.data(), n);
        at += n;
      }
    };
    std::uint64_t at = 0;
    for (const auto& [begin, end] : covered_) {
      if (begin > at) copy(at, std::min(begin, length_));
      at = std::max(at, end);
    }
    if (at < length_) copy(at, length_);
    if (!outcome_.ok()) return;
    if (!out_close(out)) outcome_ = cannot_write(path, out.error_number);
  }

  // The number the manifest's next line gets.
  int next_line() {
    for (; counted_ < manifest_.size(); ++counted_) lines_ += manifest_[counted_] == '\n';
    return lines_ + 1;
  }

  void tell(UnpackedEntry entry) {
    if (options_.entries) options_.entries->push_back(std::move(entry));
  }

  // The stem of an entry's own files: its name made safe, or for a record
  // without a name, RECORDk.
  static std::string stem_of(int k, const std::string& name) {
    return name.empty() ? "RECORD" + std::to_string(k) : output_path("", name, no_index, "");
  }

  // The record's line: where it stood, and the hash of its bytes' file.
  std::string record_line(int k, const DirectoryRecord& record, const std::vector<std::uint8_t>& bytes) {
    if (!layout_) return {};
    const std::uint64_t at = sector_offset(record.sector);
    covered_.emplace_back(at, at + bytes.size());
    return "  archive-record " + std::to_string(k) + " sector=" + std::to_string(record.sector) +
           " bytes=" + std::to_string(bytes.size()) + " hash=" + file_hash_text(bytes.data(), bytes.size()) + "\n";
  }

  // Why an entry is a raw line: not admitted; damaged (as the extraction
  // tells it, its bytes all there or cut at the end of the archive); or
  // streams that pack would not find as the walk did (`reason` says so).
  enum class Raw { plain, damaged, damaged_cut, told_apart };

  // `bytes` go to their worker: what the manifest needs of them first. A
  // raw line that is not plain has a warning that names the entry as the
  // extraction does: "damaged entry 'HUGE' (record 22): its record reaches
  // past the end of the archive; only the bytes there are kept, raw as
  // HUGE.BIN".
  void raw_entry(int k, const DirectoryRecord& record, const std::string& name, std::vector<std::uint8_t> bytes,
                 Raw raw, const std::string& reason = {}) {
    if (!outcome_.ok()) return;
    const std::string file = names_.claim(stem_of(k, name) + ".BIN");
    const std::string where = record_line(k, record, bytes);
    write_later(file, std::move(bytes));
    const bool damaged = raw == Raw::damaged || raw == Raw::damaged_cut;
    const std::string why = damaged ? "damaged: " + reason : reason;
    if (raw != Raw::plain) {
      warn(std::string(damaged ? "damaged entry " : "entry ") + quote_name(name) + " (record " + std::to_string(k) +
           "): " + reason + (raw == Raw::damaged_cut ? "; only the bytes there are kept, raw as " : "; kept raw as ") +
           file);
      ++counts_.damaged;
    }
    const std::string line = pad(manifest_name_field(record.name), 9) + "raw     " + field(file);
    UnpackedEntry entry;
    entry.record = k;
    entry.raw = true;
    entry.why = why;
    entry.line = {next_line(), line};
    entry.original = file;
    tell(std::move(entry));
    manifest_ += line + "\n" + where;
    ++counts_.entries;
    ++counts_.raw;
  }

  // Writes `bytes` into `file` on a worker.
  void write_later(const std::string& file, std::vector<std::uint8_t> bytes) {
    auto result = std::make_shared<Encoded>();
    pending_.push_back({std::string::npos, -1, 0, result});
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    const fs::path path = fs_path(options_.folder) / fs_path(file);
    pool_.run([path, shared, result] { result->outcome = write_bytes(path, shared->data(), shared->size()); });
  }

  // Encodes `c` on a worker into `file`. For a piece, the rest of its
  // piece-content line (its content's fields and the file's hash) goes
  // where the manifest now ends, and into the told entry's piece line.
  void encode(const std::string& file, std::shared_ptr<const Captured> c, bool screen, int entry, std::size_t piece) {
    auto result = std::make_shared<Encoded>();
    pending_.push_back({screen ? std::string::npos : manifest_.size(), entry, piece, result});
    const fs::path path = fs_path(options_.folder) / fs_path(file);
    const bool bmp = options_.bmp;
    pool_.run([path, file, c, screen, bmp, result] {
      std::vector<std::uint8_t> bytes;
      OutFile out;
      out_open_memory(out, bytes);
      const auto w = static_cast<std::uint32_t>(c->width), h = static_cast<std::uint32_t>(c->height);
      Outcome made;
      if (bmp || screen) {
        Picture p;
        p.width = c->width;
        p.height = c->height;
        p.pixels = c->pixels.data();
        p.pixel_kind = c->indexed ? PixelKind::indexed8 : PixelKind::color15;
        p.palette = c->palette.data();
        p.colours = c->colours;
        if (c->indexed) encode_bmp8(p, out);
        else encode_bmp24(p, out);
      } else {
        const ColourStyle style{.alpha = !screen && needs_alpha(*c)};
        made = c->indexed ? write_png_indexed_entries(c->pixels.data(), w, h, c->palette.data(),
                                                      palette_entries_used(*c), style, out)
                          : write_png_direct(c->pixels.data(), w, h, style, out);
      }
      out_close(out);
      if (!made.ok()) {
        result->outcome = Outcome::failure(file + ": cannot encode the PNG");
        return;
      }
      if (!screen) result->fields = content_fields(*c) + " file-hash=" + file_hash_text(bytes.data(), bytes.size());
      result->outcome = write_bytes(path, bytes.data(), bytes.size());
    });
  }

  void picture_entry(int k, const DirectoryRecord& record, const std::string& name,
                     std::vector<std::uint8_t> bytes, EntryForm form, EntryCapture capture) {
    if (!outcome_.ok()) return;
    const std::string stem = stem_of(k, name);
    const std::string original = names_.claim(stem + ".BIN");
    const LayoutKind kind = choose_kind(name, bytes.data());
    const std::string where = record_line(k, record, bytes);
    write_later(original, std::move(bytes));  // `bytes` go to their worker
    const std::string extension = options_.bmp ? ".BMP" : ".PNG";

    UnpackedEntry entry;
    entry.record = k;
    entry.original = original;
    const int told = options_.entries ? static_cast<int>(options_.entries->size()) : -1;

    std::string head;
    if (is_screen(kind) && capture.has_screen) {
      head += "# " + printable(name) + ": a screen of " + std::to_string(capture.screen.width) + " x " +
              std::to_string(capture.screen.height) + " from its 16-bit pieces; " + stem + "_SCREEN" + preview_extension +
              " shows it assembled\n";
      head += placement_comments(name, kind, capture);
    }
    std::string line = pad(manifest_name_field(record.name), 9) + (form == EntryForm::stream ? "stream " : "pack   ");
    std::vector<std::string> files;
    std::vector<std::string> notes;
    std::vector<std::shared_ptr<const Captured>> pictures;
    std::size_t next_picture = 0;
    for (std::size_t i = 0; i < capture.facts.size(); ++i) {
      const PieceFacts& f = capture.facts[i];
      std::string note = "  piece-content " + std::to_string(i) + " flags=" + std::to_string(f.flags);
      const bool picture = f.index >= 0 && next_picture < capture.pictures.size() &&
                           capture.pictures[next_picture].index == f.index;
      Captured* c = picture ? &capture.pictures[next_picture++] : nullptr;
      if (c && c->width > 0 && c->height > 0) {
        // Extraction's own name for this picture.
        files.push_back(names_.claim(output_path("", name, c->index, extension)));
        note += " size=" + std::to_string(c->width) + "x" + std::to_string(c->height);
        pictures.push_back(std::make_shared<const Captured>(std::move(*c)));
        ++counts_.pictures;
      } else {
        // No picture, or one of no pixels, which no picture file holds: the piece as it decompresses.
        files.push_back(names_.claim(stem + "_PIECE" + std::to_string(i) + ".BIN"));
        note += " hash=" + hash_bytes(capture.bytes[i].data(), capture.bytes[i].size());
        write_later(files.back(), std::move(capture.bytes[i]));
        pictures.push_back(nullptr);
      }
      notes.push_back(note);
      line += " " + field(files.back());
    }
    if (files.empty()) line = line.substr(0, line.find_last_not_of(' ') + 1);

    manifest_ += head;
    entry.line = {next_line(), line};
    entry.original_line = {entry.line.number + 1, "  original-bytes " + field(original)};
    manifest_ += line + "\n" + entry.original_line.text + "\n";
    manifest_ += where;
    const int first_note = entry.original_line.number + 1 + (where.empty() ? 0 : 1);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      entry.pieces.push_back({files[i], pictures[i] != nullptr, {first_note + static_cast<int>(i), notes[i]}});
      manifest_ += notes[i];
      if (pictures[i]) encode(files[i], pictures[i], false, told, i);
      manifest_ += "\n";
    }
    if (is_screen(kind) && capture.has_screen) {
      entry.screen = names_.claim(stem + "_SCREEN" + preview_extension);
      encode(entry.screen, std::make_shared<const Captured>(std::move(capture.screen)), true, -1, 0);
    }
    tell(std::move(entry));
    ++counts_.entries;
  }

  // The piece-content fields of a picture: its content and its hashes.
  static std::string content_fields(const Captured& c) {
    bool stp = false;
    ContentHashes hashes;
    std::string s;
    if (c.indexed) {
      for (std::uint32_t j = 0; j < c.colours; ++j) stp = stp || (c.palette[j] & stp_bit);
      hashes = hash_indexed_both(c.width, c.height, c.pixels.data(), c.palette.data(), c.colours);
      s = " clut=" + std::to_string(c.clut_x) + "," + std::to_string(c.clut_y) + " image=" +
          std::to_string(c.image_x) + "," + std::to_string(c.image_y) + " colours=" + std::to_string(c.colours) +
          " entries=" + std::to_string(palette_entries_used(c));
    } else {
      std::vector<Color15> words(c.pixels.size() / 2);
      for (std::size_t j = 0; j < words.size(); ++j) words[j] = read_le16(c.pixels.data(), 2 * j);
      for (Color15 w : words) stp = stp || (w & stp_bit);
      hashes = hash_direct_both(c.width, c.height, words.data());
      s = " image=" + std::to_string(c.image_x) + "," + std::to_string(c.image_y);
    }
    return s + " hash=" + hashes.with_stp + " rgb-hash=" + hashes.rgb + " stp=" + (stp ? "yes" : "no");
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

  // A job on its way: where the end of its piece-content line goes in the
  // manifest (npos for none) and in the told entries' piece lines.
  struct Pending {
    std::size_t at;
    int entry;
    std::size_t piece;
    std::shared_ptr<Encoded> result;
  };

  ByteSource& source_;
  const UnpackOptions& options_;
  Workspace& ws_;
  RunContext& run_;
  UnpackCounts& counts_;
  FileNames names_;
  bool layout_ = false;      // the manifest keeps the archive's layout
  std::uint64_t length_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered_;  // the lines' entries' bytes in the archive
  std::vector<Pending> pending_;
  std::size_t counted_ = 0;  // the manifest's bytes whose line ends are in lines_
  int lines_ = 0;
  Outcome outcome_;  // failed: why the unpacking stopped
  JobPool pool_;     // last: its workers end before what their jobs use
};

}  // namespace

Outcome unpack_archive(ByteSource& source, const std::string& archive_path, const UnpackOptions& options,
                       Workspace& ws, RunContext& run, UnpackCounts& counts) {
  Unpacker unpacker(source, options, ws, run, counts);
  if (Outcome started = unpacker.start(); !started.ok()) return started;
  const Status walked = walk_archive(source, archive_path, ws, run, unpacker, CutRecords::damaged);
  if (walked == Status::failed) {
    // The manifest of the entries so far is written all the same; the
    // reporter has told why the walk stopped.
    const Outcome finished = unpacker.finish();
    return {Status::failed, finished.message};
  }
  if (Outcome finished = unpacker.finish(); !finished.ok()) return finished;
  return {walked, {}};
}
