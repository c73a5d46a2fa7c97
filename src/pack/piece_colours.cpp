#include "pack/piece_colours.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/psx_colour.h"

namespace {

constexpr std::size_t colour_words = 0x10000;
constexpr std::int32_t none = -1;

// The colour as it is compared: without alpha the file knows no STP bits.
Color15 key(Color15 c, bool alpha) { return alpha ? c : static_cast<Color15>(c & ~stp_bit); }

// #RRGGBB of the 8-bit components the colour's 5-bit ones give (v x 8).
std::string colour_text(Color15 c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", expand5(red5(c), false), expand5(green5(c), false),
                expand5(blue5(c), false));
  return text;
}

std::string at_text(std::size_t i, std::int32_t width) {
  const auto w = static_cast<std::size_t>(width);
  return std::to_string(i % w) + "," + std::to_string(i / w);
}

// The table's entry nearest to `c`: the least sum of squared differences of
// the 5-bit components; with alpha, an entry of another kind of alpha
// (transparent, semi-transparent, opaque) only when no entry has its kind.
// The lowest index of the nearest.
std::int32_t nearest_entry(Color15 c, const std::vector<Color15>& table, bool alpha) {
  const auto square = [](int d) { return d * d; };
  const int apart = 3 * 32 * 32;  // more than any distance of components
  std::int32_t best = none;
  int best_distance = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Color15 t = table[i];
    const int d = square(int(red5(c)) - int(red5(t))) + square(int(green5(c)) - int(green5(t))) +
                  square(int(blue5(c)) - int(blue5(t))) + (alpha && alpha_of(c) != alpha_of(t) ? apart : 0);
    if (best == none || d < best_distance) {
      best = static_cast<std::int32_t>(i);
      best_distance = d;
    }
  }
  return best;
}

// (1): the palette begins with the whole table.
bool palette_is_the_table(const PictureContent& file, const std::vector<Color15>& table) {
  if (file.kind != ContentKind::indexed || file.palette.size() < table.size()) return false;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (key(file.palette[i], file.alpha) != key(table[i], file.alpha)) return false;
  return true;
}

}  // namespace

Outcome match_piece_colours(const PictureContent& file, const PictureContent& piece, std::uint32_t entries,
                            bool nearest, PieceMatch& match) {
  const std::vector<Color15>& table = piece.palette;
  const std::size_t shown = std::max<std::size_t>(entries, table.size());
  match = PieceMatch{};
  match.table = table;
  const bool indexed = file.kind == ContentKind::indexed;
  const std::size_t pixels = indexed ? file.indexes.size() : file.words.size();

  if (palette_is_the_table(file, table)) {
    for (std::uint8_t v : file.indexes)
      if (v >= shown)
        return Outcome::failure("index " + std::to_string(v) + " is past the " + std::to_string(shown) +
                                " palette entries the piece may use");
    match.indexes = file.indexes;
    return {};
  }

  // The lowest index of each colour in the table.
  std::vector<std::int32_t> lowest(colour_words, none);
  for (std::size_t i = table.size(); i-- > 0;) lowest[key(table[i], file.alpha)] = static_cast<std::int32_t>(i);

  const auto colour_of = [&](std::size_t i) {
    return key(indexed ? file.palette[file.indexes[i]] : file.words[i], file.alpha);
  };
  match.indexes.resize(pixels);
  std::vector<std::size_t> lacking;  // the pixels of colours the table lacks
  for (std::size_t i = 0; i < pixels; ++i) {
    if (indexed && file.indexes[i] >= file.palette.size())
      return Outcome::failure("pixel " + at_text(i, file.width) + " has index " + std::to_string(file.indexes[i]) +
                              ", past the " + std::to_string(file.palette.size()) +
                              " entries of the file's palette; save the file again");
    const Color15 c = colour_of(i);
    const std::uint8_t was = piece.indexes[i];
    const std::int32_t index = was < table.size() && key(table[was], file.alpha) == c ? was : lowest[c];
    if (index == none) lacking.push_back(i);
    match.indexes[i] = static_cast<std::uint8_t>(index == none ? 0 : index);
  }
  if (lacking.empty()) return {};

  if (indexed && file.palette.size() <= shown) {  // (3)
    std::copy_n(file.palette.begin(), std::min(file.palette.size(), table.size()), match.table.begin());
    match.indexes = file.indexes;
    match.new_table = true;
    return {};
  }
  if (!nearest || table.empty())
    return Outcome::failure("pixel " + at_text(lacking.front(), file.width) + " is " +
                            colour_text(colour_of(lacking.front())) + ", which the piece's " +
                            std::to_string(table.size()) +
                            "-colour table does not hold; draw with the table's colours, or give the piece a new "
                            "table in an indexed file");
  std::vector<std::int32_t> near(colour_words, none);
  for (std::size_t i : lacking) {
    const Color15 c = colour_of(i);
    if (near[c] == none) near[c] = nearest_entry(c, table, file.alpha);
    match.indexes[i] = static_cast<std::uint8_t>(near[c]);
  }
  match.nearest = lacking.size();
  return {};
}
