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
#include "writers/pic.h"

#include <bit>
#include <cstring>

#include "writers/names.h"
#include "writers/out_file.h"
#include "writers/pic_bits.h"

namespace {

constexpr char header_text[] = "PIC/MM/XSS:";
constexpr std::size_t header_text_bytes = sizeof header_text - 1;  // no terminating zero in the file

constexpr int cache_slots = 128;
constexpr std::uint8_t no_slot = 0xFF;

inline std::uint16_t cell_at(const std::uint8_t* cells, std::size_t k) {
  return static_cast<std::uint16_t>((cells[2 * k] << 8) | cells[2 * k + 1]);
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

void put_colour15(PicBits& bits, ColorCache& cache, std::uint16_t cell) {
  const auto colour = static_cast<std::uint16_t>(cell & 0xFFFE);
  const int j = cache_find(cache, colour);
  if (j >= 0) {
    if (j != cache.cache_head) cache_move_to_head(cache, j);
    pic_put_bits(bits, 8, 128 + j);
  } else {
    cache.cache_head = cache.slots[cache.cache_head].next;
    cache_store(cache, cache.cache_head, colour);
    pic_put_bits(bits, 16, colour >> 1);
  }
}

// Follows the chain down from the change point at (x, y) with cell value v
// (colour and mark): in each following row the first candidate whose whole
// 16 bits equal v, that is a change point of the same colour, is taken and
// loses its mark.
void put_chain(PicBits& bits, std::uint8_t* cells, int width, int height, int x, int y, std::uint16_t v) {
  const auto w = static_cast<std::size_t>(width);
  int cx = x;
  bool stepped = false;
  for (int y2 = y + 1; y2 < height; ++y2) {
    const std::size_t row = static_cast<std::size_t>(y2) * w;
    int taken, code, code_bits;
    if (cell_at(cells, row + cx) == v) taken = cx, code = 2, code_bits = 2;
    else if (cx >= 1 && cell_at(cells, row + cx - 1) == v) taken = cx - 1, code = 1, code_bits = 2;
    else if (cx + 1 < width && cell_at(cells, row + cx + 1) == v) taken = cx + 1, code = 3, code_bits = 2;
    else if (cx >= 2 && cell_at(cells, row + cx - 2) == v) taken = cx - 2, code = 2, code_bits = 4;
    else if (cx + 2 < width && cell_at(cells, row + cx + 2) == v) taken = cx + 2, code = 3, code_bits = 4;
    else break;
    clear_mark(cells, row + taken);
    if (!stepped) pic_put_bits(bits, 1, 1);
    stepped = true;
    pic_put_bits(bits, code_bits, code);
    cx = taken;
  }
  if (stepped) pic_put_bits(bits, 3, 0);
  else pic_put_bits(bits, 1, 0);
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

// The cells are prepared in place with their change marks: a cell is marked
// when its colour differs from the cell before it in raster order, the first
// cell against colour 0.
//
// Mode 8: index byte k widens to the cell index x 2 at bytes 2k and 2k + 1.
// From the last pixel back, no index is overwritten before it is read: the
// bytes written for pixel k lie past byte k - 1, which marking k reads.
void prepare_indices(std::uint8_t* canvas, std::size_t n) {
  for (std::size_t k = n; k-- > 0;) {
    const std::uint8_t index = canvas[k];
    const std::uint8_t before = k > 0 ? canvas[k - 1] : 0;
    canvas[2 * k] = static_cast<std::uint8_t>(index >> 7);
    canvas[2 * k + 1] = static_cast<std::uint8_t>((index << 1) | (index != before));
  }
}

// Mode 15: each Color15 (low byte first) becomes its PicColor, high byte first.
void prepare_colours(std::uint8_t* canvas, std::size_t n) {
  PicColor before = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto w = static_cast<Color15>(canvas[2 * k] | (canvas[2 * k + 1] << 8));
    const PicColor c = pic_color(w);
    canvas[2 * k] = static_cast<std::uint8_t>(c >> 8);
    canvas[2 * k + 1] = static_cast<std::uint8_t>((c & 0xFF) | (c != before));
    before = c;
  }
}

}  // namespace

Status write_pic(Workspace& ws, std::string_view name, int index, int mode) {
  const std::int32_t width = ws.image_width, height = ws.image_height;
  // The caller keeps the cells within the canvas; this only guards it.
  if (width < 0 || height < 0) return Status::damaged;
  const auto cell_count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (2 * cell_count > canvas_bytes) return Status::damaged;
  const auto n = static_cast<std::size_t>(cell_count);
  const bool paletted = mode == 8;

  OutFile out;
  if (out_create(ws, out, output_path(ws, name, index, ".PIC"), Failure::create_file) != Status::ok)
    return Status::failed;

  std::uint8_t* cells = ws.canvas;
  if (paletted) prepare_indices(cells, n);
  else prepare_colours(cells, n);

  PicBits bits;
  pic_bits_reset(bits, out);
  ColorCache cache;
  if (!paletted) cache_setup(cache);  // mode 8 never looks at it

  put_header(out, mode, width, height);
  if (paletted) put_palette(out, ws.palette);

  // last: the previous change point, -1 standing for the position just before
  // the first cell; each length code is the distance from it.
  std::int64_t last = -1;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) {
      const std::size_t k = row + static_cast<std::size_t>(x);
      if (!(cells[2 * k + 1] & 1)) continue;
      pic_put_length(bits, static_cast<std::int32_t>(static_cast<std::int64_t>(k) - last));
      const std::uint16_t v = cell_at(cells, k);
      if (paletted) pic_put_bits(bits, 8, v >> 1);
      else put_colour15(bits, cache, v);
      put_chain(bits, cells, width, height, x, y, v);
      clear_mark(cells, k);
      last = static_cast<std::int64_t>(k);
    }
  }

  pic_put_length(bits, static_cast<std::int32_t>(static_cast<std::int64_t>(n) - last));
  pic_put_bits(bits, 8, 0);
  pic_flush_bits(bits);
  return out_close(ws, out);
}
