// One entry's decoding: kind choice, piece walk, TIM reading, placement and
// the writers, on arbitrary entry bytes under an arbitrary name.
//
// Input: byte 0 chooses the output (bit 0: PIC files, else BMP files);
// byte 1 mod 9 is the name's length, the name's bytes follow; the rest is
// the entry (padded with zeros to its 32-byte head, cut at 745,472 bytes).
//
// The entry is loaded into a buffer of exactly its own size in place of
// entry_buffer, so that AddressSanitizer catches any read past the loaded
// entry, which the decoder must treat as damage, not as stale bytes.
#include <cstdlib>
#include <cstring>

#include "decode/entry.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  const int pic_mode = data[0] & 1;
  const std::size_t name_length = data[1] % 9;
  if (size < 2 + name_length) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 2), name_length);
  const std::uint8_t* entry = data + 2 + name_length;
  std::size_t entry_size = size - 2 - name_length;
  if (entry_size > entry_buffer_bytes) entry_size = entry_buffer_bytes;
  const std::size_t loaded = entry_size < 32 ? 32 : entry_size;

  // One workspace for the whole process; each run starts it afresh as a run
  // of the tool starts an entry: the palette all zero, piece_buffer zeroed.
  static Workspace ws;
  static std::uint8_t* own_entry_buffer = nullptr;
  if (!own_entry_buffer) {
    fuzz::check(allocate_buffers(ws), "allocation");
    own_entry_buffer = ws.entry_buffer;
  }
  std::memset(ws.piece_buffer, 0, piece_buffer_bytes);
  std::memset(ws.palette, 0, sizeof ws.palette);
  ws.image_width = ws.image_height = 0;
  ws.damaged_entries = ws.pictures_written = 0;
  ws.output_prefix = scratch.prefix();

  fuzz::ClaimsReporter rec;
  rec.prefix = scratch.prefix();
  ws.reporter = &rec;
  ws.entry_buffer = static_cast<std::uint8_t*>(std::calloc(loaded, 1));
  std::memcpy(ws.entry_buffer, entry, entry_size);
  ws.entry_size = loaded;

  const Status status = decode_entry(ws, name, pic_mode);
  std::free(ws.entry_buffer);
  ws.entry_buffer = own_entry_buffer;
  ws.reporter = &Workspace::silent_reporter;
  fuzz::check(status != Status::failed, "a picture of an entry could not be written");
  fuzz::check_claims(rec, status, ws);
  fuzz::check(rec.damaged_count <= 1, "an entry reported damaged more than once");
  scratch.clear_out();
  return 0;
}
