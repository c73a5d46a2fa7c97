// A benchmark archive shaped like a real CD's: composite screens of two and
// three pieces (GJ.. and ALC.. names), single 16-bit pictures in packs and
// bare streams, and 8-bit pictures with 256-colour tables; each entry's
// pictures photographic, mixed or flat. Deterministic from one seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_gen.h"

namespace bench {

struct PiecePlan {
  bool paletted = false;  // an 8-bit picture with a 256-colour table; else 16-bit
  int width = 0, height = 0;
  std::uint64_t seed = 0;
};

struct EntryPlan {
  std::string name;          // at most 8 bytes
  const char* category = "";  // composite640, composite-halves, ..., single16, paletted
  bool bare_stream = false;  // one N2 stream from byte 0; else a PMIT pack
  Style style = Style::photo;
  std::vector<PiecePlan> pieces;
};

// `admitted` entries (at most 507); the other records of the 507 point at
// entries that the admission test passes over, as sound and data entries do.
std::vector<EntryPlan> plan_archive(std::uint64_t seed, int admitted);

// The decompressed TIM image of one piece.
std::vector<std::uint8_t> piece_tim(const EntryPlan& entry, const PiecePlan& piece);

// The entry's bytes: a bare N2 stream or a pack of N2 streams with its piece
// table, built by the project's TIM builders, N2 compressor and pack builder.
std::vector<std::uint8_t> build_entry(const EntryPlan& entry, std::uint64_t* raw_bytes = nullptr);

// The entry of the records past the admitted ones, and its name at record k.
std::vector<std::uint8_t> other_entry();
std::string other_name(int record);

// Writes the archive through the project's archive writer: header,
// directory, then every entry on sectors of its own, `entries[k]` under
// record k. The records past them hold small entries that the admission
// test passes over, as a CD's sound and data entries are.
bool write_archive(const std::string& path, const std::vector<EntryPlan>& plan,
                   const std::vector<std::vector<std::uint8_t>>& entries, std::string& error);

}  // namespace bench
