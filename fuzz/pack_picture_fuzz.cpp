// The picture readers of pack (PNG through libspng, BMP, TIM), on any bytes,
// and what pack does with what they read: an 8-bit piece's matching by
// colour (pack/piece_colours.h) and a piece made from the file alone.
//
// An input whose first byte is 1 is no file but the makings of an indexed
// PNG, so that every depth (1, 2, 4, 8 bits an index), palette size and
// tRNS reaches the reader with valid chunks: width, height, depth, palette
// entries and whether it has tRNS, then the palette, the alphas and the
// index bytes of the rows (zeros where the input ends). Any other input is
// the file itself.
//
// Checked beyond survival: an accepted picture has no more pixels than a
// piece can hold and exactly width x height of them (colour words, or
// indexes for an indexed one), and its content hashes without reading past
// them; a refused one says why. Matched to a piece drawn from the input, a
// match has an index a pixel, each one the piece may show, keeps the table
// unless it gives a new one, keeps the index of every pixel that kept its
// colour, and with the nearest colours allowed is refused only where the
// match without them was. A piece made from the file decompresses to a
// picture of the file's size.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/entry_split.h"
#include "common/psx_colour.h"
#include "common/types.h"
#include "common/workspace.h"
#include "pack/new_piece.h"
#include "pack/piece_colours.h"
#include "pack/piece_content.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void put_be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_be32(png, static_cast<std::uint32_t>(crc32(0, png.data() + at, static_cast<uInt>(png.size() - at))));
}

// The indexed PNG the input describes (see above).
Bytes indexed_png(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 1;
  const auto next = [&] { return at < size ? data[at++] : std::uint8_t{0}; };
  const std::uint32_t width = 1 + next() % 32, height = 1 + next() % 32;
  const std::uint8_t depth = static_cast<std::uint8_t>(1u << (next() % 4));
  const unsigned entries = 1 + next();
  const bool trns = next() & 1;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {depth, 3, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  Bytes plte, alphas;
  for (unsigned i = 0; i < 3 * entries; ++i) plte.push_back(next());
  chunk(png, "PLTE", plte);
  for (unsigned i = 0; trns && i < entries; ++i) alphas.push_back(next());
  if (trns) chunk(png, "tRNS", alphas);
  Bytes rows;
  const std::size_t row_bytes = (width * depth + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // no filter
    for (std::size_t x = 0; x < row_bytes; ++x) rows.push_back(next());
  }
  uLongf packed = compressBound(static_cast<uLong>(rows.size()));
  Bytes idat(packed);
  check(compress2(idat.data(), &packed, rows.data(), static_cast<uLong>(rows.size()), 1) == Z_OK, "zlib compresses");
  idat.resize(packed);
  chunk(png, "IDAT", idat);
  chunk(png, "IEND", {});
  return png;
}

// An 8-bit piece of the picture's size, its table and indexes drawn from the input.
PictureContent piece_for(const PictureContent& p, const std::uint8_t* data, std::size_t size) {
  PictureContent piece;
  piece.kind = ContentKind::indexed;
  piece.width = p.width;
  piece.height = p.height;
  const std::size_t colours = 1 + data[size - 1];
  for (std::size_t i = 0; i < colours; ++i)
    piece.palette.push_back(static_cast<Color15>(data[(2 * i) % size] | data[(2 * i + 1) % size] << 8));
  const std::size_t pixels = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  for (std::size_t i = 0; i < pixels; ++i) piece.indexes.push_back(static_cast<std::uint8_t>(data[i % size] % colours));
  return piece;
}

void check_match(const PictureContent& p, const std::uint8_t* data, std::size_t size) {
  if (p.width == 0 || p.height == 0) return;
  const PictureContent piece = piece_for(p, data, size);
  const std::uint32_t entries = data[0];
  const std::size_t shown = std::max<std::size_t>(entries, piece.palette.size());
  PieceMatch exact, near;
  const Outcome matched = match_piece_colours(p, piece, entries, false, exact);
  const Outcome nearest = match_piece_colours(p, piece, entries, true, near);
  check(matched.ok() || !matched.message.empty(), "a refusal says why");
  check(nearest.ok() || !matched.ok(), "the nearest colours refuse only what the exact ones refused");
  check(!matched.ok() || near.indexes == exact.indexes, "the nearest colours change nothing the table holds");
  for (const auto* m : {matched.ok() ? &exact : nullptr, nearest.ok() ? &near : nullptr}) {
    if (!m) continue;
    check(m->indexes.size() == piece.indexes.size(), "one index a pixel");
    check(m->table.size() == piece.palette.size(), "the table keeps its size");
    check(m->new_table || m->table == piece.palette, "the table stays unless the file gives one");
    for (std::uint8_t v : m->indexes) check(v < shown, "every index one the piece may show");
  }
  check(exact.nearest == 0, "no nearest colours unless allowed");
  if (!matched.ok() || exact.new_table || p.kind == ContentKind::indexed) return;
  for (std::size_t i = 0; i < p.words.size(); ++i) {
    const auto key = [&p](Color15 c) { return p.alpha ? c : static_cast<Color15>(c & ~stp_bit); };
    if (key(p.words[i]) == key(piece.palette[piece.indexes[i]]))
      check(exact.indexes[i] == piece.indexes[i], "a pixel that kept its colour keeps its index");
  }
}

void check_new_piece(const Bytes& file, const PictureContent& p) {
  Bytes stream;
  if (!build_piece_from_file(file, stream).ok()) return;
  static Workspace scratch;
  static const bool allocated = allocate_buffers(scratch);
  check(allocated, "buffers");
  std::vector<StreamSpan> spans;
  check(split_entry(stream, scratch, spans) && spans.size() == 1, "the piece is one stream");
  PictureContent made;
  check(read_picture_file(spans[0].tim, made).ok(), "the piece is a TIM picture");
  check(made.width == p.width && made.height == p.height, "the piece has the file's size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bytes file = data[0] == 1 ? indexed_png(data, size) : Bytes(data, data + size);
  PictureContent p;
  if (const Outcome read = read_picture_file(file, p); !read.ok()) {
    check(read.status == Status::failed && !read.message.empty(), "a refused picture says why");
    return 0;
  }
  check(p.width >= 0 && p.height >= 0, "sizes are not negative");
  const std::size_t pixels = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  check(pixels <= piece_buffer_bytes, "no more pixels than a piece holds");
  if (p.kind == ContentKind::direct) {
    check(p.words.size() == pixels, "one colour word a pixel");
    (void)hash_direct(p.width, p.height, p.words.data(), p.telling_hash());
  } else {
    check(p.indexes.size() == pixels, "one index a pixel");
    check(p.palette.size() <= 256, "at most 256 colours");
    (void)hash_indexed(p.width, p.height, p.indexes.data(), p.palette.data(),
                       static_cast<std::uint32_t>(p.palette.size()), p.telling_hash());
  }
  check_match(p, data, size);
  check_new_piece(file, p);
  return 0;
}
