/*
 * Plans, builds and writes a synthetic archive in three steps. plan_archive turns a seed into
 * names, styles and piece sizes without making any pixels; build_entry draws and compresses the
 * pieces of one plan; write_archive stores the finished entries in plan order and fills the
 * remaining records up to 507 with small filler entries. Since the plan holds a seed for each
 * piece, piece_tim can make the same image again at any time.
 */
#include "archive_gen.h"

#include <cstdio>
#include <stdexcept>

#include "archive/archive_write.h"
#include "archive/entry_build.h"
#include "n2/n2_encode.h"
#include "tim/tim_build.h"

namespace bench {

namespace {

struct Size {
  int w, h;
};

// Composite screens whose pieces are all 320 x 240: the 640 x 480 kinds
// (piece 1 drawn twice in most of them) and a few that leave a black part.
const char* const codes_640[] = {"01D", "02D", "03C", "05A", "05B", "06A", "07C", "09A", "09B", "09C",
                                 "10A", "10C", "11B", "11C", "12A", "12C", "13B", "14B", "15B"};

// Two pieces stacked on a 320-pixel-wide screen: piece 0 is the lower part.
struct Halves {
  const char* code;
  // Of the whole screen. Piece 1 takes 240 lines and piece 0 the rest, so 460 gives pieces of 220
  // and 240 lines; a height of 240 or less would leave piece 0 empty.
  int height;
};
const Halves codes_halves[] = {{"02A", 480}, {"02B", 460}, {"02C", 440}, {"03A", 480}, {"03B", 460},
                               {"03D", 450}, {"06B", 460}, {"07B", 410}, {"10B", 440}, {"11A", 450},
                               {"12B", 480}, {"14A", 390}, {"15A", 380}};

// The other screens, with the piece sizes that fill them.
struct Other {
  const char* code;
  std::vector<Size> pieces;
};
const Other codes_other[] = {
    {"01A", {{320, 140}, {320, 240}}},  {"01B", {{320, 190}, {320, 240}}},
    {"01C", {{320, 240}, {320, 240}}},  {"04A", {{320, 240}, {320, 230}}},
    {"04B", {{180, 240}, {320, 240}}},  {"06C", {{120, 240}, {320, 240}}},
    {"07A", {{320, 240}, {320, 240}}},  {"13A", {{180, 240}, {320, 240}, {320, 240}}},
    {"13C", {{320, 240}, {320, 240}}},  {"14C", {{120, 240}, {320, 240}}},
    {"16A", {{320, 240}, {95, 240}, {320, 240}}},
};

// Single pictures: full screens, sprites sheets, icons. Every one keeps
// 20 + width x height x 2 within the 307,456 bytes of a piece.
const Size single_sizes[] = {{320, 240}, {320, 240}, {256, 256}, {320, 480}, {384, 400},
                             {256, 224}, {160, 120}, {64, 64},   {128, 96},  {512, 240}};
// 8-bit pictures: even widths; indices, table and headers within a piece.
const Size paletted_sizes[] = {{320, 240}, {512, 480}, {640, 400}, {256, 256}, {128, 128}, {640, 240}};

// N is deduced from the array, so a table can grow without a change here. Each call takes one draw
// from `rng`, and a new table length changes what the same seed picks.
template <typename T, std::size_t N>
const T& pick(Rng& rng, const T (&table)[N]) {
  return table[static_cast<std::size_t>(rng.range(0, static_cast<int>(N) - 1))];
}

// Pads with zeros but never cuts: a number with more digits than asked makes the name longer.
// Callers therefore bound it to keep names within 8 bytes, as in "GJ" + "01D" + "007".
std::string numbered(const std::string& prefix, int serial, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, serial);
  return prefix + buf;
}

// Of 100 draws, 0 to 44 give photo, 45 to 64 mixed and 65 to 99 flat: 45, 20 and 35 percent.
Style pick_style(Rng& rng) {
  const int r = rng.range(0, 99);
  return r < 45 ? Style::photo : r < 65 ? Style::mixed : Style::flat;
}

}  // namespace

// Throws when `admitted` is outside 0 to 507. The loop does not depend on `admitted` otherwise, so
// with one seed a shorter plan is the beginning of a longer one. All choices come from a single
// generator in a fixed order; an added or moved draw changes the entries after it.
std::vector<EntryPlan> plan_archive(std::uint64_t seed, int admitted) {
  if (admitted < 0 || admitted > 507) throw std::invalid_argument("at most 507 entries");
  Rng rng(derive_seed(seed, 0xA5C1));
  std::vector<EntryPlan> plan;
  int serial = 0;
  for (int i = 0; i < admitted; ++i, ++serial) {
    EntryPlan e;
    e.style = pick_style(rng);
    const int r = rng.range(0, 99);
    auto piece = [&](int w, int h, bool paletted = false) {
      // Each entry has 16 seed numbers of its own and uses at most three: entry 2 has 33, 34 and
      // 35 for its pieces. They depend on position alone, so piece seeds stay the same when the
      // draws above change. The highest, 8099, stays below the 0xA5C1 used for the plan itself.
      e.pieces.push_back({paletted, w, h, derive_seed(seed, static_cast<std::uint64_t>(i) * 16 + e.pieces.size() + 1)});
    };
    // One draw from 0 to 99 chooses the category; the limits are cumulative, giving 34, 12, 4, 12,
    // 22 and 16 percent in the order of the branches.
    if (r < 34) {
      e.category = "composite640";
      e.name = numbered(std::string("GJ") + pick(rng, codes_640), serial % 1000, 3);
      for (int p = 0; p < 3; ++p) piece(320, 240);
    } else if (r < 46) {
      e.category = "composite-halves";
      const Halves& h = pick(rng, codes_halves);
      // The serial ends each name, so entries that draw the same screen code still get different
      // names.
      e.name = numbered(std::string("GJ") + h.code, serial % 1000, 3);
      piece(320, h.height - 240);
      piece(320, 240);
    } else if (r < 50) {
      e.category = "composite-other";
      const Other& o = pick(rng, codes_other);
      e.name = numbered(std::string("GJ") + o.code, serial % 1000, 3);
      for (const Size& s : o.pieces) piece(s.w, s.h);
    } else if (r < 62) {
      e.category = "alc";
      // The three special screens get one chance in ten each, the three-piece screens the other
      // seven.
      const int which = rng.range(0, 9);
      if (which == 0) {  // ALC20: 320 x 512 of two
        e.name = numbered("ALC20", serial % 1000, 3);
        piece(320, 256);
        piece(320, 256);
      } else if (which == 1) {  // ALC22: 320 x 360 of two
        e.name = numbered("ALC22", serial % 1000, 3);
        piece(320, 120);
        piece(320, 240);
      } else if (which == 2) {  // ALC12: 320 x 480 of two
        e.name = numbered("ALC12", serial % 1000, 3);
        piece(320, 240);
        piece(320, 240);
      } else {  // the 320 x 720 screens of three
        static const char* const numbers[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "13"};
        e.name = numbered(std::string("ALC") + pick(rng, numbers), serial % 1000, 3);
        for (int p = 0; p < 3; ++p) piece(320, 240);
      }
    } else if (r < 84) {
      e.category = "single16";
      e.bare_stream = rng.chance(40);
      e.name = numbered(e.bare_stream ? "EV" : "BG", serial, 5);
      // A bare stream has no piece table, and build_entry returns just its first stream, so it
      // must be planned with exactly one piece.
      const int count = e.bare_stream ? 1 : rng.range(1, 3);
      for (int p = 0; p < count; ++p) {
        const Size& s = pick(rng, single_sizes);
        piece(s.w, s.h);
      }
    } else {
      e.category = "paletted";
      e.name = numbered("CH", serial, 5);
      const int count = rng.chance(25) ? 2 : 1;
      for (int p = 0; p < count; ++p) {
        const Size& s = pick(rng, paletted_sizes);
        piece(s.w, s.h, true);
      }
    }
    plan.push_back(std::move(e));
  }
  return plan;
}

// Depends only on the style and the piece's size, kind and seed, so repeated calls can serve to
// check a decoder's output against the input.
std::vector<std::uint8_t> piece_tim(const EntryPlan& entry, const PiecePlan& piece) {
  const auto w = static_cast<std::uint16_t>(piece.width), h = static_cast<std::uint16_t>(piece.height);
  if (piece.paletted) {
    const Picture8 p = make_picture8(entry.style, piece.width, piece.height, piece.seed);
    return build_tim8(w, h, p.palette, p.indices);
  }
  return build_tim16(w, h, make_picture16(entry.style, piece.width, piece.height, piece.seed));
}

std::vector<std::uint8_t> build_entry(const EntryPlan& entry, std::uint64_t* raw_bytes) {
  std::vector<std::vector<std::uint8_t>> streams;
  std::uint64_t raw = 0;
  for (const PiecePlan& p : entry.pieces) {
    const std::vector<std::uint8_t> tim = piece_tim(entry, p);
    // Counts the TIM images before compression, headers included, not the size of the entry
    // returned.
    raw += tim.size();
    streams.push_back(n2_compress(tim.data(), tim.size()));
  }
  if (raw_bytes) *raw_bytes = raw;
  // at() throws std::out_of_range for a bare entry planned without pieces.
  if (entry.bare_stream) return streams.at(0);
  return build_pack(streams);
}

std::string other_name(int record) { return numbered("SND", record, 4); }

std::vector<std::uint8_t> other_entry() {
  // A sound bank's head and body: neither "PMIT" nor "N2", so never admitted.
  std::vector<std::uint8_t> e(4096, 0x5A);
  e[0] = 'S', e[1] = 'E', e[2] = 'Q', e[3] = 'P';
  return e;
}

// `plan` must have at least as many elements as `entries`, since names are looked up by the same
// index. On false, `error` holds the reason and the archive has not been finished.
bool write_archive(const std::string& path, const std::vector<EntryPlan>& plan,
                   const std::vector<std::vector<std::uint8_t>>& entries, std::string& error) {
  ArchiveOut out;
  // The archive writer's reason, if it fails, as this function's error.
  const auto done = [&error](Outcome o) {
    // Runs on success too, so `error` is overwritten by every step and holds the message of the
    // last one.
    error = std::move(o.message);
    return o.ok();
  };
  if (!done(begin_archive(out, path))) return false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // Checked just before each entry is added, so the entries ahead of an oversized one have
    // already been handed to the writer.
    if (entries[k].size() > 745472) {
      error = plan[k].name + ": entry larger than entry_buffer";
      return false;
    }
    if (!done(add_archive_entry(out, plan[k].name, entries[k]))) return false;
  }
  const std::vector<std::uint8_t> other = other_entry();
  // Filler names carry the record number: after 300 entries, records 300 to 506 become SND0300 to
  // SND0506, all with the same bytes.
  for (std::size_t k = entries.size(); k < 507; ++k)
    if (!done(add_archive_entry(out, other_name(static_cast<int>(k)), other))) return false;
  return done(finish_archive(out));
}

}  // namespace bench
