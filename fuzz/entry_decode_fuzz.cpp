// One entry's decoding: kind choice, piece walk, TIM reading, placement and
// the writers, on arbitrary entry bytes under an arbitrary name, once with
// BMP files and once with PIC files.
//
// Input: byte 0 is not used (it keeps the layout of the archive target's
// inputs); byte 1 mod 9 is the name's length, the name's bytes follow; the
// rest is the entry (padded with zeros to its 32-byte head, cut at 745,472
// bytes).
//
// The entry is loaded into a buffer of exactly its own size in place of
// entry_buffer, so that AddressSanitizer catches any read past the loaded
// entry, which the decoder must treat as damage, not as stale bytes.
//
// The two runs must agree: the same status, the same pictures by name, and,
// for pictures small enough to compare quickly, the same colours in every
// pixel, the BMP files read back by the format's rules and the PIC files by
// the tests' strict PIC reader.
#include <cstdlib>
#include <cstring>
#include <map>

#include "decode/entry.h"
#include "driver/run.h"
#include "fuzz_support.h"
#include "pipeline/file_sink.h"
#include "support/pic_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  Status status{};
  int damaged = 0;
  std::map<std::string, Bytes> files;  // by name without the extension
};

Outcome decode(const std::string& name, const std::uint8_t* entry, std::size_t entry_size, std::size_t loaded,
               int pic_mode) {
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  // One workspace for the whole process; each run starts it afresh as a run
  // of the tool starts: the palette all zero, piece_buffer zeroed.
  static Workspace ws;
  static std::uint8_t* own_entry_buffer = nullptr;
  if (!own_entry_buffer) {
    fuzz::check(allocate_buffers(ws), "allocation");
    own_entry_buffer = ws.entry_buffer;
  }
  std::memset(ws.piece_buffer, 0, piece_buffer_bytes);
  std::memset(ws.palette, 0, sizeof ws.palette);
  ws.image_width = ws.image_height = 0;
  ws.canvas_used = canvas_bytes;  // the canvas as a run of the tool finds it: all of it cleared first

  fuzz::ClaimsReporter rec;
  rec.prefix = scratch.prefix();
  RunContext run;
  run.output_prefix = scratch.prefix();
  run.reporter = &rec;
  ws.entry_buffer = static_cast<std::uint8_t*>(std::calloc(loaded, 1));
  std::memcpy(ws.entry_buffer, entry, entry_size);
  ws.entry_size = loaded;

  Outcome out;
  {
    FileSink sink(file_format(pic_mode ? OutputFormat::pic : OutputFormat::bmp), run);
    run.reporter = &sink;  // the walk reports through the sink, as in a run
    out.status = decode_entry(ws, run, 0, name, sink);
    if (sink.finish() == Status::failed) out.status = Status::failed;
    run.reporter = &rec;
  }
  std::free(ws.entry_buffer);
  ws.entry_buffer = own_entry_buffer;
  fuzz::check(out.status != Status::failed, "a picture of an entry could not be written");
  fuzz::check_claims(rec, out.status, run);
  fuzz::check(rec.damaged_count <= 1, "an entry reported damaged more than once");
  out.damaged = rec.damaged_count;
  for (const std::string& file : rec.written_names) {
    Bytes bytes;
    if (std::FILE* f = std::fopen((scratch.out() / file).c_str(), "rb")) {
      std::uint8_t buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
      std::fclose(f);
    }
    fuzz::check(file.size() >= 4, "a picture name without its extension");
    out.files[file.substr(0, file.size() - 4)] = std::move(bytes);
  }
  scratch.clear_out();
  return out;
}

std::uint32_t le32(const Bytes& b, std::size_t p) {
  return static_cast<std::uint32_t>(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16)) | (static_cast<std::uint32_t>(b[p + 3]) << 24);
}

// A BMP as this tool writes it, read by the format's rules: size and the
// colour of every pixel, top row first.
bool read_bmp(const Bytes& f, int& w, int& h, std::vector<fixture::Rgb8>& px) {
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
  w = static_cast<int>(le32(f, 18));
  h = static_cast<int>(le32(f, 22));
  const int bits = f[28];
  const std::size_t offset = le32(f, 10);
  const std::size_t row = bits == 8 ? static_cast<std::size_t>(w) : 3 * static_cast<std::size_t>(w);
  const std::size_t stride = (row + 3) / 4 * 4;
  if (f.size() != offset + stride * static_cast<std::size_t>(h)) return false;
  px.clear();
  for (int y = 0; y < h; ++y) {
    const std::size_t at = offset + static_cast<std::size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      if (bits == 8) {
        const std::size_t c = 54 + 4 * std::size_t{f[at + static_cast<std::size_t>(x)]};
        px.push_back({f[c + 2], f[c + 1], f[c]});
      } else {
        const std::size_t p = at + 3 * static_cast<std::size_t>(x);
        px.push_back({f[p + 2], f[p + 1], f[p]});
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t name_length = data[1] % 9;
  if (size < 2 + name_length) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 2), name_length);
  const std::uint8_t* entry = data + 2 + name_length;
  std::size_t entry_size = size - 2 - name_length;
  if (entry_size > entry_buffer_bytes) entry_size = entry_buffer_bytes;
  const std::size_t loaded = entry_size < 32 ? 32 : entry_size;

  const Outcome bmp = decode(name, entry, entry_size, loaded, 0);
  const Outcome pic = decode(name, entry, entry_size, loaded, 1);
  fuzz::check(bmp.status == pic.status && bmp.damaged == pic.damaged, "BMP and PIC runs differ in damage");
  fuzz::check(bmp.files.size() == pic.files.size(), "BMP and PIC runs differ in their pictures");
  for (const auto& [stem, b] : bmp.files) {
    const auto p = pic.files.find(stem);
    fuzz::check(p != pic.files.end(), "a picture written as BMP but not as PIC");
    if (b.size() > (1u << 18)) continue;  // large screens: names only
    int w = 0, h = 0;
    std::vector<fixture::Rgb8> want;
    fuzz::check(read_bmp(b, w, h, want), "a BMP file that is not one");
    if (w > 0xFFFF || h > 0xFFFF) continue;  // a PIC header holds only the low 16 bits of each size
    fixture::PicFile file;
    const std::string why = fixture::read_pic(p->second, file);
    if (!why.empty()) fuzz::fail(why.c_str());
    fuzz::check(file.width == w && file.height == h, "BMP and PIC differ in size");
    for (std::size_t k = 0; k < want.size(); ++k)
      fuzz::check(fixture::pic_colour_rgb(fixture::pic_pixel_colour(file, k)) == want[k], "BMP and PIC differ in a pixel");
  }
  return 0;
}
