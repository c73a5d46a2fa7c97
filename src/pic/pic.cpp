// PIC files, the picture format of the X68000 computer. Everything in the
// file is big-endian.
//
//   0     "PIC/MM/XSS:", 0x1A, 0, 0, 0, 0                      (16 bytes)
//   16    mode: 0x0F direct colour, 0x08 paletted               (1 byte)
//   17    width, height: their low 16 bits                      (2 + 2 bytes)
//   21    mode 8 only: 256 palette entries as PicColor          (512 bytes)
//   ...   the packed picture data (pic_bits.h), whole 4-byte words
//
// The picture is coded as runs between change points, the cells whose colour
// differs from the cell before them in raster order (the first cell against
// colour 0). Each change point gives
//
//   length   the length code of its distance from the previous one
//   colour   mode 8: the palette index, 8 bits
//            mode 15: 1 + slot in 7 bits when a cache slot holds the colour,
//                     else 0 + the colour's 15 bits (green, red, blue)
//   chain    0: none; or 1, step codes, 000: the same colour carried down
//            the following rows, one row per step, to a change point at most
//            two columns aside: 10 same column, 01 left, 11 right,
//            0010 two left, 0011 two right
//
// and after the last one come the length code of the distance to just past
// the last cell, 8 zero bits and zero bits to the end of the word. A cell
// reached by a chain is no longer a change point of its own.
//
// While it encodes, the picture stands on the canvas as 16-bit cells, high
// byte first: in mode 15 a cell's bits 15..1 are its PicColor, in mode 8 its
// palette index shifted left by 1. Bit 0 is the cell's change mark.
#include "pic/pic.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pic/pic_bits.h"

namespace {

constexpr char header_text[] = "PIC/MM/XSS:";
constexpr std::size_t header_text_bytes = sizeof header_text - 1;  // no terminating zero in the file

constexpr int cache_slots = 128;
constexpr std::uint8_t no_slot = 0xFF;

inline std::uint16_t cell_at(const std::uint8_t* cells, std::size_t k) {
  std::uint16_t b;
  std::memcpy(&b, cells + 2 * k, 2);
  if constexpr (std::endian::native == std::endian::little) b = static_cast<std::uint16_t>((b >> 8) | (b << 8));
  return b;
}

// A cell's two bytes as they lie in memory, for comparing whole cells: two
// cells are equal exactly when their bytes are, whatever the host's byte order.
inline std::uint16_t cell_bytes(const std::uint8_t* cells, std::size_t k) {
  std::uint16_t b;
  std::memcpy(&b, cells + 2 * k, 2);
  return b;
}

inline void clear_mark(std::uint8_t* cells, std::size_t k) { cells[2 * k + 1] &= 0xFE; }

// red 4..0 -> 10..6, green 9..5 -> 15..11, blue 14..10 -> 5..1; bit 15 dropped.
inline PicColor pic_color(Color15 w) {
  return static_cast<PicColor>(((w & 0x001F) << 6) | ((w & 0x03E0) << 6) | ((w & 0x7C00) >> 9));
}

struct CacheSlot {
  std::int32_t color;  // a PicColor, bit 0 clear
  std::int32_t prev;   // towards the more recently used slots
  std::int32_t next;   // towards the less recently used slots
};

// The 128 slots of recently used colours, linked into one ring; the next of
// the head is the least recently used slot, which the next new colour takes.
// A lookup must give the lowest-numbered slot that holds the colour. A colour
// other than 0 is stored only when no slot holds it, so it is held by one slot
// at most and a table from colour to slot finds it. Colour 0 is what every
// slot starts with, so several slots can hold it: a mask of those slots gives
// the lowest by its lowest set bit.
struct ColorCache {
  CacheSlot slots[cache_slots];
  std::int32_t cache_head;
  std::uint8_t slot_of[1 << 15];  // colour >> 1 -> its slot, for colours other than 0
  std::uint64_t zero_slots[2];    // bit i: slot i holds colour 0
};

void cache_setup(ColorCache& cache) {
  for (int i = 0; i < cache_slots; ++i) {
    cache.slots[i].color = 0;
    cache.slots[i].prev = (i + cache_slots - 1) % cache_slots;
    cache.slots[i].next = (i + 1) % cache_slots;
  }
  cache.cache_head = 0;
  std::memset(cache.slot_of, no_slot, sizeof cache.slot_of);
  cache.zero_slots[0] = cache.zero_slots[1] = ~std::uint64_t{0};
}

inline int cache_find(const ColorCache& cache, std::uint16_t colour) {
  if (colour != 0) {
    const std::uint8_t s = cache.slot_of[colour >> 1];
    return s == no_slot ? -1 : s;
  }
  if (cache.zero_slots[0]) return std::countr_zero(cache.zero_slots[0]);
  if (cache.zero_slots[1]) return 64 + std::countr_zero(cache.zero_slots[1]);
  return -1;
}

inline void cache_store(ColorCache& cache, int s, std::uint16_t colour) {
  const auto old = static_cast<std::uint16_t>(cache.slots[s].color);
  if (old != 0) cache.slot_of[old >> 1] = no_slot;
  else cache.zero_slots[s >> 6] &= ~(std::uint64_t{1} << (s & 63));
  if (colour != 0) cache.slot_of[colour >> 1] = static_cast<std::uint8_t>(s);
  else cache.zero_slots[s >> 6] |= std::uint64_t{1} << (s & 63);
  cache.slots[s].color = colour;
}

// Slot j becomes the head, moved to just after the old head on its next side.
inline void cache_move_to_head(ColorCache& cache, int j) {
  CacheSlot* slots = cache.slots;
  const int head = cache.cache_head;
  slots[slots[j].prev].next = slots[j].next;
  slots[slots[j].next].prev = slots[j].prev;
  slots[slots[head].next].prev = j;
  slots[j].next = slots[head].next;
  slots[head].next = j;
  slots[j].prev = head;
  cache.cache_head = j;
}

// The bits of one change point are gathered here before they go into the
// stream: a length code of up to 36 bits, a colour code of up to 16 and the
// chain's first bit make at most 53, and the chain's steps follow. Written as
// one wide field, they are the same bits as field by field, in fewer calls.
struct Field {
  std::uint64_t value = 0;
  std::int32_t count = 0;
};

inline void field_add(Field& f, std::uint64_t value, std::int32_t count) {
  f.value = (f.value << count) | value;
  f.count += count;
}

inline void field_put(PicBits& bits, Field& f) {
  pic_put_wide(bits, f.count, f.value);
  f = Field{};
}

// Mode 15: 1 and the slot number when a slot holds the colour, which then
// becomes the most recently used; else 0 and the colour's 15 bits, stored in
// the least recently used slot.
inline void add_colour15(Field& f, ColorCache& cache, std::uint16_t colour) {
  const int j = cache_find(cache, colour);
  if (j >= 0) {
    if (j != cache.cache_head) cache_move_to_head(cache, j);
    field_add(f, 128u + static_cast<unsigned>(j), 8);
  } else {
    cache.cache_head = cache.slots[cache.cache_head].next;
    cache_store(cache, cache.cache_head, colour);
    field_add(f, colour >> 1, 16);
  }
}

// A chain carries a change point's colour down the following rows. In each
// row the first of these candidates whose whole 16 bits equal the change
// point's cell (a change point of the same colour, mark still set) is taken
// and loses its mark; a column outside the row is passed over.
struct ChainStep {
  int dx;              // column, from the chain's column in the row above
  std::uint32_t code;  // step code
  std::int32_t count;  // its bits
};
constexpr ChainStep chain_steps[5] = {{0, 2, 2}, {-1, 1, 2}, {1, 3, 2}, {-2, 2, 4}, {2, 3, 4}};

// The candidate taken in the row starting at cell `row`, seen from column
// cx, as an index into chain_steps, or -1 when none is a cell whose bytes are
// `v_bytes`.
inline int chain_step(const std::uint8_t* cells, std::size_t row, int cx, int width, std::uint16_t v_bytes) {
  const std::size_t k = row + static_cast<std::size_t>(cx);
  if (cx >= 2 && cx + 2 < width) {  // all five in the row, as nearly always
    if (cell_bytes(cells, k) == v_bytes) return 0;
    if (cell_bytes(cells, k - 1) == v_bytes) return 1;
    if (cell_bytes(cells, k + 1) == v_bytes) return 2;
    if (cell_bytes(cells, k - 2) == v_bytes) return 3;
    if (cell_bytes(cells, k + 2) == v_bytes) return 4;
    return -1;
  }
  if (cell_bytes(cells, k) == v_bytes) return 0;
  if (cx >= 1 && cell_bytes(cells, k - 1) == v_bytes) return 1;
  if (cx + 1 < width && cell_bytes(cells, k + 1) == v_bytes) return 2;
  if (cx >= 2 && cell_bytes(cells, k - 2) == v_bytes) return 3;
  if (cx + 2 < width && cell_bytes(cells, k + 2) == v_bytes) return 4;
  return -1;
}

// Follows the chain of a change point at column x, whose cell's bytes are
// `v_bytes`, down the `rows` rows below it, the first of them starting at
// cell `row`, and appends its code: 0 when the first row offers no step,
// else 1, the step codes and 000.
inline void add_chain(PicBits& bits, Field& f, std::uint8_t* cells, std::size_t row, int rows, int x, int width,
                      std::uint16_t v_bytes) {
  int step = rows > 0 ? chain_step(cells, row, x, width, v_bytes) : -1;
  if (step < 0) {
    field_add(f, 0, 1);
    return;
  }
  field_add(f, 1, 1);
  int cx = x;
  for (;;) {
    const ChainStep& s = chain_steps[step];
    cx += s.dx;
    clear_mark(cells, row + static_cast<std::size_t>(cx));
    if (f.count > pic_max_field_bits - 4) field_put(bits, f);  // keeps room for a 4-bit step
    field_add(f, s.code, s.count);
    if (--rows == 0) break;
    row += static_cast<std::size_t>(width);
    step = chain_step(cells, row, cx, width, v_bytes);
    if (step < 0) break;
  }
  if (f.count > pic_max_field_bits - 3) field_put(bits, f);
  field_add(f, 0, 3);
}

// Bit i set: cell k + i is a change point, for `count` (1 to 64) cells.
inline std::uint64_t marks_of(const std::uint8_t* cells, std::size_t k, int count) {
  const std::uint8_t* low = cells + 2 * k + 1;  // a cell's mark is bit 0 of its low byte
  std::uint64_t m = 0;
  int i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four cells read as one number have their marks at bits 8, 24, 40 and
    // 56; one product moves them to bits 60 to 63, and the other products
    // fall on distinct bits below 60, so nothing carries into them.
    constexpr std::uint64_t mark_bits = 0x0100010001000100ull;
    constexpr std::uint64_t gather = (1ull << 52) | (1ull << 37) | (1ull << 22) | (1ull << 7);
    for (; i + 4 <= count; i += 4) {
      std::uint64_t four;
      std::memcpy(&four, cells + 2 * (k + static_cast<std::size_t>(i)), 8);
      m |= (((four & mark_bits) * gather) >> 60) << i;
    }
    low += 2 * i;
  }
  for (; i + 4 <= count; i += 4, low += 8)
    m |= static_cast<std::uint64_t>((low[0] & 1u) | (low[2] & 1u) << 1 | (low[4] & 1u) << 2 | (low[6] & 1u) << 3) << i;
  for (; i < count; ++i, low += 2) m |= static_cast<std::uint64_t>(low[0] & 1u) << i;
  return m;
}

void put_header(OutFile& out, int mode, std::int32_t width, std::int32_t height) {
  out_write(out, header_text, header_text_bytes);
  const std::uint8_t rest[10] = {0x1A,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<std::uint8_t>(mode & 0xFF),
                                 static_cast<std::uint8_t>((width / 256) & 0xFF),
                                 static_cast<std::uint8_t>(width & 0xFF),
                                 static_cast<std::uint8_t>((height / 256) & 0xFF),
                                 static_cast<std::uint8_t>(height & 0xFF)};
  out_write(out, rest, sizeof rest);
}

void put_palette(OutFile& out, const Color15* palette) {
  std::uint8_t bytes[2 * palette_entries];
  for (int i = 0; i < palette_entries; ++i) {
    const PicColor c = pic_color(palette[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(c >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(c & 0xFF);
  }
  out_write(out, bytes, sizeof bytes);
}

// The cells are prepared with their change marks: a cell is marked when its
// colour differs from the cell before it in raster order, the first cell
// against colour 0. Each cell depends on its own pixel and the one before,
// so the loops carry no value from one cell to the next (and the compiler
// can take many cells a step). `cells` and the pixels do not overlap.
inline void put_cell(std::uint8_t* cells, std::size_t k, std::uint16_t cell) {
  if constexpr (std::endian::native == std::endian::little) cell = static_cast<std::uint16_t>((cell >> 8) | (cell << 8));
  std::memcpy(cells + 2 * k, &cell, 2);
}

// Mode 8: index k becomes the cell index x 2, marked when it differs from
// the index before it.
inline std::uint16_t index_cell(std::uint8_t index, std::uint8_t before) {
  return static_cast<std::uint16_t>((index << 1) | (index != before));
}

void prepare_indices(std::uint8_t* cells, const std::uint8_t* indices, std::size_t n) {
  if (n == 0) return;
  put_cell(cells, 0, index_cell(indices[0], 0));
  for (std::size_t k = 1; k < n; ++k) put_cell(cells, k, index_cell(indices[k], indices[k - 1]));
}

// Mode 15: each Color15 (low byte first) becomes its PicColor, marked when
// it differs from the colour before it. Two colours give the same PicColor
// exactly when their low 15 bits agree.
inline Color15 colour_at(const std::uint8_t* pixels, std::size_t k) {
  std::uint16_t w;
  std::memcpy(&w, pixels + 2 * k, 2);
  if constexpr (std::endian::native == std::endian::big) w = static_cast<std::uint16_t>((w >> 8) | (w << 8));
  return w;
}

inline std::uint16_t colour_cell(Color15 w, Color15 before) {
  return static_cast<std::uint16_t>(pic_color(w) | (((w ^ before) & 0x7FFF) != 0));
}

void prepare_colours(std::uint8_t* cells, const std::uint8_t* pixels, std::size_t n) {
  if (n == 0) return;
  put_cell(cells, 0, colour_cell(colour_at(pixels, 0), 0));
  for (std::size_t k = 1; k < n; ++k) put_cell(cells, k, colour_cell(colour_at(pixels, k), colour_at(pixels, k - 1)));
}

}  // namespace

void pic_leave_cells(std::uint8_t* canvas, std::size_t n) {
  // From the last pixel back, no index is overwritten before it is read:
  // the odd ones at the end one by one, then eight at a time, each group
  // read whole before its 16 bytes of cells (at or past it) are written.
  std::size_t k = n;
  while (k % 8) {
    --k;
    put_cell(canvas, k, static_cast<std::uint16_t>(canvas[k] << 1));
  }
  while (k > 0) {
    k -= 8;
    std::uint8_t in[8], out[16];
    std::memcpy(in, canvas + k, 8);
    for (std::size_t i = 0; i < 8; ++i) put_cell(out, i, static_cast<std::uint16_t>(in[i] << 1));
    // Two 8-byte copies, which the compiler joins into one store; a 16-byte
    // one stays a library call in a sanitizer's build, where it is most of
    // the time of a screen's cells.
    std::memcpy(canvas + 2 * k, out, 8);
    std::memcpy(canvas + 2 * k + 8, out + 8, 8);
  }
}

Outcome encode_pic(const Picture& picture, OutFile& out, std::uint8_t* cells, std::size_t cells_bytes) {
  const std::int32_t width = picture.width, height = picture.height;
  // The decoder keeps the cells within the canvas; this only guards it.
  const auto cells_do_not_fit = [&] {
    return Outcome::failure("the cells of a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels do not fit " + std::to_string(cells_bytes) + " bytes");
  };
  if (width < 0 || height < 0) return cells_do_not_fit();
  const auto cell_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (2 * cell_count > cells_bytes) return cells_do_not_fit();
  const auto n = static_cast<std::size_t>(cell_count);
  const bool paletted = picture.pixel_kind == PixelKind::indexed8;
  const int mode = paletted ? 8 : 15;

  if (paletted) prepare_indices(cells, picture.pixels, n);
  else prepare_colours(cells, picture.pixels, n);

  PicBits bits;
  pic_bits_reset(bits, out);
  ColorCache cache;
  if (!paletted) cache_setup(cache);  // mode 8 never looks at it

  put_header(out, mode, width, height);
  if (paletted) put_palette(out, picture.palette);

  // Each change point's length code is its distance from the previous one,
  // `last`; the first is counted from just before the first cell.
  std::int64_t last = -1;
  const auto w = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * w;
    for (int x0 = 0; x0 < width; x0 += 64) {
      // Chains clear marks in the rows below only, so this row's marks can be
      // read ahead, 64 at a time.
      std::uint64_t marks = marks_of(cells, row + static_cast<std::size_t>(x0), std::min(64, width - x0));
      while (marks) {
        const int x = x0 + std::countr_zero(marks);
        marks &= marks - 1;
        const std::size_t k = row + static_cast<std::size_t>(x);
        const std::uint16_t cell = cell_at(cells, k);
        Field f;
        const PicLengthCode length = pic_length_code(static_cast<std::int32_t>(static_cast<std::int64_t>(k) - last));
        field_add(f, length.value, length.count);
        if (paletted) field_add(f, cell >> 1, 8);
        else add_colour15(f, cache, static_cast<std::uint16_t>(cell & 0xFFFE));
        add_chain(bits, f, cells, row + w, height - 1 - y, x, width, cell_bytes(cells, k));
        field_put(bits, f);
        clear_mark(cells, k);
        last = static_cast<std::int64_t>(k);
      }
    }
  }

  pic_put_length(bits, static_cast<std::int32_t>(static_cast<std::int64_t>(n) - last));
  pic_put_bits(bits, 8, 0);
  pic_flush_bits(bits);
  return {};
}

bool PicFormat::encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const {
  return encode_pic(picture, out, scratch, scratch_bytes).ok();
}

void PicFormat::leave_on_canvas(const Picture& picture, std::uint8_t* canvas) const {
  if (picture.pixel_kind == PixelKind::indexed8) pic_leave_cells(canvas, picture.pixel_count());
}
