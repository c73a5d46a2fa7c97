// Archives with damaged and odd entries, and the intact archives that the
// walk of each must come out like: shared by the tests of the classic run,
// of bndtool and of the output formats against one another.
//
// The intact counterpart of a damaged archive is built alongside it: damaged
// entries become entries that the walk passes over in silence, and an entry
// damaged at a piece keeps the pieces before that piece.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixture::odd {

// Pixels, indices and colour tables that differ by `seed`.
std::vector<std::uint16_t> pixels(int w, int h, int seed);
Bytes indices(int n, int seed);
std::vector<std::uint16_t> colours(int n, int seed);
// A TIM image as one stream of literals.
Bytes lit(const Bytes& tim);

// The entries every case starts from: a bare 16-bit picture, a pack of
// single pictures (16-bit, 8-bit, no picture, 16-bit), a composite screen and
// a closing 8-bit picture whose file shows the palette that the run left.
std::vector<Entry> intact_entries();

// The record's entry made one that the walk passes over without a word.
Entry passed_over(const Entry& e);

struct Case {
  std::string what;
  std::vector<Entry> damaged;  // the archive as it is
  std::vector<Entry> intact;   // what the run must come out like
  std::vector<int> damaged_records;
};

// Intact entries with record `record`'s entry changed by `damage`, and by
// `intact_form` in the intact counterpart.
Case entry_case(std::string what, int record, std::function<void(Entry&)> damage,
                std::function<void(Entry&)> intact_form);

// A piece or stream that breaks the limits, one case each.
std::vector<Case> piece_cases();
// A record's size outside the limits of an entry, or past the end of the file.
std::vector<Case> size_cases();

// Intact entries and, last, a record that is not admitted and whose size
// reaches far past the end of the archive.
std::vector<Entry> cut_junk_entries();

// What is no damage: a TIM longer than its stream's output (it reads stale
// bytes of piece_buffer), and a screen's empty rectangles.
std::vector<Entry> no_damage_entries();

// Pictures of no pixels (0 x H and W x 0) among pictures that are not: 16-bit
// and 8-bit, a 16-bit piece of a screen, and later 8-bit pictures whose
// files show the palette entries the earlier ones left.
std::vector<Entry> empty_picture_entries();

}  // namespace fixture::odd
