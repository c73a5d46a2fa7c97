/*
 * Turns the entry held in entry_buffer into pictures for a PictureSink. decode_entry chooses the
 * layout kind, clears the used canvas, then expands one stream after another into piece_buffer and
 * passes the images to decode_16bit or decode_8bit, which test the sizes a piece claims before
 * copying it to the canvas. Each stream reuses piece_buffer, while canvas and palette carry over
 * from piece to piece, so the order matters. Damage ends the walk but still lets a screen go out;
 * a failed sink ends the entry at once.
 */
#include "decode/entry.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "tim/tim.h"
#include "decode/layouts.h"
#include "n2/n2.h"
#include "n2/pack.h"

namespace {


bool starts_with(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

// What became of one piece.
enum class Piece { done, damaged, failed };

// What every picture handed on from this entry shares.
Picture picture_of(const Workspace& ws, int record, std::string_view name, LayoutKind kind) {
  Picture p;
  p.record = record;
  p.name = name;
  p.kind = kind;
  p.width = ws.image_width;
  p.height = ws.image_height;
  return p;
}

Piece damage(PieceFacts& facts, const char* why) {
  facts.why = why;
  return Piece::damaged;
}

// Only a failed status stops the walk; any other answer of the sink counts as done.
Piece hand_on(PictureSink& sink, const Picture& picture) {
  return sink.picture(picture) == Status::failed ? Piece::failed : Piece::done;
}

Piece decode_16bit(Workspace& ws, int record, std::string_view name, LayoutKind kind, PictureSink& sink,
                   PieceFacts& facts) {
  const std::uint8_t* tim = ws.piece_buffer;
  facts.width = read_le16(tim, tim16_width_at);
  facts.height = read_le16(tim, tim16_height_at);
  // Two 16-bit sizes can claim 65,535 x 65,535 x 2 bytes, over 8 billion, so the product is taken
  // in 64 bits. The bound is the whole piece_buffer, not the length this stream produced.
  if (tim16_pixels_at + std::int64_t{facts.width} * facts.height * 2 > static_cast<std::int64_t>(piece_buffer_bytes))
    return damage(facts, "a picture runs past the end of its piece");
  // place_piece takes the size from ws, so it has to be stored first.
  ws.image_width = facts.width;
  ws.image_height = facts.height;
  // True also comes back for a piece the kind leaves unplaced, such as a third piece on a screen
  // of two halves; it is still handed on below.
  if (!place_piece(ws, kind, facts.index))
    return damage(facts, is_screen(kind) ? "a piece does not fit its place on the screen" : "a picture is larger than the canvas");
  Picture p = picture_of(ws, record, name, kind);
  p.index = facts.index;
  p.pixel_kind = PixelKind::color15;
  p.pixels = ws.canvas;
  p.tim = tim;
  p.tim_bytes = tim16_pixels_at + p.pixel_bytes();
  if (is_screen(kind)) {
    // The piece goes out with the screen; by itself only to a format that keeps pieces.
    p.place = PicturePlace::screen_piece;
    p.pixels = tim + tim16_pixels_at;
  }
  return hand_on(sink, p);
}

Piece decode_8bit(Workspace& ws, int record, std::string_view name, LayoutKind kind, PictureSink& sink,
                  PieceFacts& facts) {
  const std::uint8_t* tim = ws.piece_buffer;
  // Held in 64 bits so that a table length near 2^32 cannot wrap in the sums below and pass the
  // tests.
  const std::uint64_t table_block = read_le32(tim, tim8_table_length_at);
  const std::uint32_t colours = read_le16(tim, tim8_colour_count_at);
  const std::uint64_t b = tim_head_bytes + table_block;  // the image block
  if (colours > palette_entries) return damage(facts, "a colour table has more than 256 colours");
  // This has to come before the two reads below, whose position depends on the table length in the
  // piece.
  if (b + tim8_indices_at > piece_buffer_bytes) return damage(facts, "an image block lies past the end of its piece");
  // The stored width counts 16-bit units of two pixels each: 160 units are 320 pixels.
  facts.width = 2 * read_le16(tim, static_cast<std::size_t>(b + tim8_width_units_at));
  facts.height = read_le16(tim, static_cast<std::size_t>(b + tim8_height_at));
  const std::uint64_t pixels = std::uint64_t(facts.width) * std::uint64_t(facts.height);
  // A sink that widens indices to colour words needs two bytes a pixel: 640 x 480 takes 614,400
  // bytes instead of 307,200.
  const std::uint64_t canvas_need = sink.widens_indexed_pictures() ? 2 * pixels : pixels;
  if (b + tim8_indices_at + pixels > piece_buffer_bytes) return damage(facts, "a picture runs past the end of its piece");
  if (canvas_need > canvas_bytes) return damage(facts, "a picture is larger than the canvas");

  // All tests are passed by now, so a damaged piece leaves palette and canvas as they were.
  // Entries from colours up keep the values of earlier pictures.
  for (std::uint32_t i = 0; i < colours; ++i) ws.palette[i] = read_le16(tim, tim8_colours_at + 2 * i);
  ws.image_width = facts.width;
  ws.image_height = facts.height;
  std::memcpy(ws.canvas, tim + b + tim8_indices_at, static_cast<std::size_t>(pixels));
  // Counts the widened size, not just the bytes copied, so that the next entry's clearing covers
  // what the sink may write.
  ws.canvas_used = std::max(ws.canvas_used, static_cast<std::size_t>(canvas_need));
  Picture p = picture_of(ws, record, name, kind);
  p.index = facts.index;
  p.pixel_kind = PixelKind::indexed8;
  p.pixels = ws.canvas;
  p.palette = ws.palette;
  p.colours = colours;
  p.tim = tim;
  p.tim_bytes = static_cast<std::size_t>(b + tim8_indices_at + pixels);
  const Piece piece = hand_on(sink, p);
  // Only a screen's later placements read the canvas where this picture lay.
  if (piece == Piece::done && is_screen(kind)) sink.leave_on_canvas(p, ws.canvas);
  return piece;
}

}  // namespace

LayoutKind choose_kind(std::string_view name, const std::uint8_t* entry) {
  return is_n2_stream(entry) ? bare_stream : pack_kind(name);
}

LayoutKind pack_kind(std::string_view name) {
  LayoutKind kind = no_layout;
  if (starts_with(name, "ALC")) {
    if (name.size() == 3) {
      kind = alc_kind;
    } else {
      // The two characters after "ALC" as signed bytes, digits or not; the
      // terminating zero counts as a code for a four-character name.
      const int c3 = static_cast<std::int8_t>(name[3]);
      const int c4 = name.size() > 4 ? static_cast<std::int8_t>(name[4]) : 0;
      // A four-character name can hit a code too: "ALC6" gives 10 x 6 + (0 - 48) = 12 and so
      // alc12_kind. Characters after the fifth are ignored.
      const int n = 10 * (c3 - '0') + (c4 - '0');
      kind = n == 12 ? alc12_kind : n == 20 ? alc20_kind : n == 22 ? alc22_kind : alc_kind;
    }
  } else if (starts_with(name, "GJ")) {
    // Stays in force for a name under five characters or with a code that is not in gj_codes.
    kind = gj_without_code_kind;
    if (name.size() >= 5)
      for (int i = 0; i < gj_code_count; ++i)
        if (name.substr(2, 3) == gj_codes[i]) {
          kind = gj_kind(i);
          break;
        }
  }
  return kind;
}

Outcome decode_entry(Workspace& ws, RunContext& run, int record, std::string_view name, PictureSink& sink,
                     PieceObserver* observer, const ExpandedEntry* ahead) {
  const LayoutKind kind = choose_kind(name, ws.entry_buffer);
  // Clears what the previous entry left, and must run before canvas_used is reset, which would
  // make the length zero.
  std::memset(ws.canvas, 0, ws.canvas_used);
  ws.canvas_used = 0;

  // The entry's own bytes, never more than entry_buffer holds.
  const std::span<const std::uint8_t> entry(ws.entry_buffer, std::min(ws.entry_size, entry_buffer_bytes));
  const N2Output piece(ws.piece_buffer, piece_buffer_bytes);
  std::int32_t index = 0;
  std::size_t cursor = kind == bare_stream ? 0 : piece_table_at(ws.entry_buffer);
  const char* damaged = nullptr;  // why, once damaged
  for (;;) {
    std::int32_t offset = 0;
    if (kind != bare_stream) {
      if (!next_piece(ws.entry_buffer, ws.entry_size, cursor, offset)) {
        damaged = "the piece table runs past the end of the entry";
        break;
      }
    }
    const std::optional<std::int32_t> taken = ahead ? ahead->take(ws.piece_buffer, offset) : std::nullopt;
    const std::int32_t produced = taken ? *taken : n2_decompress(entry, piece, offset);
    // The regular end of a pack's walk, not damage.
    if (produced == n2_no_stream) break;
    if (produced == n2_damaged) {
      damaged = "a stream is broken: it reads past its entry, overruns its piece or refers to bytes before its start";
      break;
    }

    PieceFacts facts;
    facts.flags = ws.piece_buffer[tim_flags_at];
    facts.bytes = ws.piece_buffer;
    facts.size = static_cast<std::size_t>(produced);
    Piece piece = Piece::done;
    if (facts.flags == tim_flags_16bit || facts.flags == tim_flags_8bit) {
      // Only pictures take an index, so a piece with other flags shifts neither the numbering nor
      // the screen places of those after it.
      facts.index = index++;
      piece = facts.flags == tim_flags_16bit ? decode_16bit(ws, record, name, kind, sink, facts)
                                       : decode_8bit(ws, record, name, kind, sink, facts);
    }
    // Leaves before the observer hears of this piece and before any screen is handed on.
    if (piece == Piece::failed) return {Status::failed, {}};
    facts.damaged = piece == Piece::damaged;
    if (observer) observer->piece(facts);
    if (facts.damaged) {
      damaged = facts.why;
      break;
    }
    if (kind == bare_stream) break;
  }

  if (damaged) report_damaged(run, name, damaged);
  if (is_screen(kind)) {
    // Until here ws holds the size of the latest piece; picture_of copies it, so the screen's own
    // size must be set first.
    ws.image_width = screen_width(kind);
    ws.image_height = screen_height(kind);
    Picture p = picture_of(ws, record, name, kind);
    p.place = PicturePlace::screen;
    p.index = no_index;
    p.pixel_kind = PixelKind::color15;
    p.pixels = ws.canvas;
    if (sink.picture(p) == Status::failed) return {Status::failed, {}};
  }
  if (damaged) return {Status::damaged, damaged};
  return {};
}
