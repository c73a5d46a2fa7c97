// One entry's decoding: kind choice, piece walk, TIM reading, placement and
// the encoders, on arbitrary entry bytes under an arbitrary name, once for
// BMP files and once for PIC files, both into memory.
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
// The PIC run takes the entry's streams expanded ahead of it (as with
// several jobs), the BMP run expands them itself. The two runs must agree:
// the same status and damage, the same pictures in
// the same order with the same pixels, and, for pictures small enough to
// compare quickly, the same colours in every pixel of their files (see
// compare_formats.h). Pictures of more than encode_limit pixels (a screen
// is 91,200 to 307,200) are encoded only for one input in 64, chosen by the
// input's hash: the rest of the time their pixels are compared directly,
// which costs a copy where encoding costs milliseconds.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compare_formats.h"
#include "decode/entry.h"
#include "fuzz_support.h"
#include "memory_sink.h"
#include "bmp/bmp_write.h"
#include "pic/pic.h"

namespace {

constexpr std::size_t encode_limit = 4096;

struct Decoded {
  Status status{};
  int damaged = 0;
};

Decoded decode(fuzz::MemorySink& sink, const std::string& name, const std::uint8_t* entry, std::size_t entry_size,
               std::size_t loaded, std::size_t limit, const ExpandedEntry* ahead) {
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

  fuzz::ClaimsReporter rec;
  rec.prefix = "out/";
  RunContext run;
  run.output_prefix = rec.prefix;
  run.reporter = &rec;
  ws.entry_buffer = static_cast<std::uint8_t*>(std::calloc(loaded, 1));
  std::memcpy(ws.entry_buffer, entry, entry_size);
  ws.entry_size = loaded;

  Decoded out;
  sink.start(run, limit);
  out.status = decode_entry(ws, run, 0, name, sink, nullptr, ahead).status;
  std::free(ws.entry_buffer);
  ws.entry_buffer = own_entry_buffer;
  fuzz::check(out.status != Status::failed, "a picture of an entry could not be handed on");
  fuzz::check_claims(rec, out.status, run, sink.file_names(rec.prefix));
  fuzz::check(rec.damaged_count <= 1, "an entry reported damaged more than once");
  out.damaged = rec.damaged_count;
  return out;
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
  const std::size_t limit = fuzz::input_hash(data, size) % 64 == 0 ? canvas_bytes : encode_limit;

  static const BmpFormat bmp_format;
  static const PicFormat pic_format;
  static fuzz::MemorySink bmp(bmp_format), pic(pic_format);
  // The PIC run takes the entry's streams expanded ahead, as a run of
  // several jobs does; the BMP run expands every stream itself.
  static ExpandedEntry ahead;
  std::vector<std::uint8_t> loaded_entry(entry, entry + entry_size);
  loaded_entry.resize(loaded);
  expand_entry(loaded_entry.data(), loaded, 1u << 20, ahead);
  const Decoded b = decode(bmp, name, entry, entry_size, loaded, limit, nullptr);
  const Decoded p = decode(pic, name, entry, entry_size, loaded, limit, &ahead);
  fuzz::check(b.status == p.status && b.damaged == p.damaged, "BMP and PIC runs differ in damage");
  fuzz::compare_formats(bmp, pic);
  return 0;
}
