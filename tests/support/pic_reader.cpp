/*
 * Decodes a PIC file strictly and returns the first broken rule as text, or an empty string when
 * the file keeps them all. read_pic checks the header, then reads run lengths and colours through
 * BitReader, with Cache supplying repeated colours outside mode 8. Change points and the chains
 * below them are first marked in a map of cells; only when the bit stream has ended properly does
 * one pass over that map fill in the pixels. After an error, pic holds just what was read up to
 * there.
 */
#include "support/pic_reader.h"

#include <cstring>

namespace fixture {

namespace {

// The packed data, read from the most significant bit of each byte.
struct BitReader {
  const std::uint8_t* data;
  std::size_t bytes;
  std::size_t pos = 0;  // in bits
  // Once set it stays set. Reads past the end give 0, so callers must test this before they trust
  // a value.
  bool overrun = false;

  std::uint32_t get(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      if (pos >= bytes * 8) {
        overrun = true;
        return 0;
      }
      v = (v << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1u);
      ++pos;
    }
    return v;
  }

  // k - 1 one bits and a zero bit give the width k; then n - (2^k - 1) in k bits.
  std::uint32_t length() {
    int k = 1;
    while (get(1) == 1 && !overrun) {
      ++k;
      // Keeps the shift and the sum within 32 bits; a longer prefix is reported through the same
      // flag as missing data.
      if (k > 30) {
        overrun = true;
        return 0;
      }
    }
    // Bits 1 0 1 0 give k = 2 and 3 + 2 = 5. The smallest result is 1, so each run moves on by at
    // least one cell.
    return ((1u << k) - 1) + get(k);
  }
};

// The colour cache as the format keeps it: 128 slots in a ring; the slot
// after the head (on its less recently used side) takes the next new colour.
struct Cache {
  std::uint16_t colour[128] = {};
  int prev[128], next[128];
  int head = 0;

  Cache() {
    for (int i = 0; i < 128; ++i) {
      prev[i] = (i + 127) % 128;
      next[i] = (i + 1) % 128;
    }
  }

  void use(int j) {
    // Relinking the head after itself would leave it pointing at itself and cut the ring.
    if (j == head) return;
    // Unlink first, then insert between the head and its successor. With slots 1 and 2 just added,
    // using 1 makes the ring 0, 2, 1, 3, and slot 3 is still the next to be filled.
    next[prev[j]] = next[j];
    prev[next[j]] = prev[j];
    prev[next[head]] = j;
    next[j] = next[head];
    next[head] = j;
    prev[j] = head;
    head = j;
  }

  int add(std::uint16_t c) {
    head = next[head];
    colour[head] = c;
    return head;
  }
};

// Does no bounds check: the caller must have made sure that pos + 1 is inside.
std::uint16_t be16(const Bytes& b, std::size_t pos) { return static_cast<std::uint16_t>((b[pos] << 8) | b[pos + 1]); }

}  // namespace

std::string read_pic(const Bytes& file, PicFile& pic) {
  pic = PicFile{};
  if (file.size() < 21) return "shorter than the 21-byte header";
  if (std::memcmp(file.data(), "PIC/MM/XSS:", 11) != 0) return "no PIC/MM/XSS: signature";
  if (file[11] != 0x1A) return "byte 11 is not 0x1A";
  for (int i = 12; i < 16; ++i)
    if (file[i] != 0) return "bytes 12..15 are not zero";
  pic.mode = file[16];
  pic.width = be16(file, 17);
  pic.height = be16(file, 19);
  const bool paletted = pic.mode == 8;
  pic.data_offset = 21;
  if (paletted) {
    if (file.size() < 533) return "palette cut short";
    for (int i = 0; i < 256; ++i) {
      const std::uint16_t c = be16(file, 21 + 2 * static_cast<std::size_t>(i));
      if (c & 1) return "palette entry with bit 0 set";
      pic.palette.push_back(c);
    }
    pic.data_offset = 533;
  }
  const std::size_t data_bytes = file.size() - pic.data_offset;
  if (data_bytes % 4 != 0) return "data is not whole 4-byte words";

  const auto w = static_cast<std::size_t>(pic.width), h = static_cast<std::size_t>(pic.height);
  const std::size_t n = w * h;
  // Wider than a colour, so that -1 cannot be mistaken for one.
  std::vector<std::int32_t> change(n, -1);  // colour of each change point, -1 for none
  BitReader in{file.data() + pic.data_offset, data_bytes};
  Cache cache;

  // pos: the latest change point, starting just before the first cell.
  std::int64_t pos = -1;
  for (;;) {
    const std::uint32_t length = in.length();
    if (in.overrun) return "data ends inside a length code";
    pic.lengths.push_back(length);
    // A run that lands exactly one past the last cell ends the picture. With 8 cells and one
    // change at cell 0 the lengths are 1 and 8: -1 + 1 = 0, then 0 + 8 = 8.
    if (pos + static_cast<std::int64_t>(length) == static_cast<std::int64_t>(n)) break;
    if (pos + static_cast<std::int64_t>(length) > static_cast<std::int64_t>(n)) return "a run goes past the last cell";
    pos += length;
    const auto k = static_cast<std::size_t>(pos);
    if (change[k] != -1) return "a change point on a cell a chain reached";

    PicChangePoint cp;
    cp.cell = k;
    if (paletted) {
      cp.colour = static_cast<std::uint16_t>(in.get(8));
    } else if (in.get(1) == 1) {
      cp.cached = true;
      cp.slot = static_cast<int>(in.get(7));
      cp.colour = cache.colour[cp.slot];
      cache.use(cp.slot);
    } else {
      cp.colour = static_cast<std::uint16_t>(in.get(15) << 1);
      cp.slot = cache.add(cp.colour);
    }
    change[k] = cp.colour;

    if (in.get(1) == 1) {
      // A chain repeats the colour one row lower at each step. In a row width of 10, cell 13 is
      // row 1, column 3; a step of -1 marks cell 22.
      std::size_t y = k / w, x = k % w;
      for (;;) {
        int step;
        if (in.get(1) == 1) step = in.get(1) == 1 ? 1 : 0;        // 11, 10
        else if (in.get(1) == 1) step = -1;                        // 01
        else if (in.get(1) == 0) break;                            // 000
        else step = in.get(1) == 1 ? 2 : -2;                       // 0011, 0010
        if (in.overrun) return "data ends inside a chain";
        ++y;
        if (y >= h) return "a chain goes below the last row";
        const auto nx = static_cast<std::int64_t>(x) + step;
        if (nx < 0 || nx >= static_cast<std::int64_t>(w)) return "a chain steps outside the row";
        x = static_cast<std::size_t>(nx);
        const std::size_t c = y * w + x;
        if (change[c] != -1) return "a chain onto a cell that is already a change point";
        change[c] = cp.colour;
        cp.chain.push_back(c);
      }
      if (cp.chain.empty()) return "a chain without steps";
    }
    // Catches colour, slot and flag bits read as 0 past the end, before the change point is kept.
    if (in.overrun) return "data ends inside a change point";
    pic.change_points.push_back(std::move(cp));
  }

  // 8 zero bits, then zero fill to the end of the word, and no word more.
  const std::size_t end_bits = in.pos + 8;
  if (end_bits > data_bytes * 8) return "data ends before the 8 closing zero bits";
  if ((end_bits + 31) / 32 * 4 != data_bytes) return "data runs on past its last word";
  while (in.pos < data_bytes * 8)
    if (in.get(1) != 0) return "non-zero bits after the last length code";

  pic.pixels.resize(n);
  // Cells before the first change point are 0, so a change to 0 at cell 0 changes nothing and is
  // refused. The check has to wait for this pass because chains mark cells ahead of the runs.
  std::int32_t current = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (change[k] != -1) {
      if (change[k] == current) return "a change point without a change of colour at cell " + std::to_string(k);
      current = change[k];
    }
    pic.pixels[k] = static_cast<std::uint16_t>(current);
  }
  return "";
}

std::string read_pic_file(const std::filesystem::path& path, PicFile& pic) {
  std::error_code ec;
  // Reports a missing file as text like the other failures, where read_file would throw.
  if (!std::filesystem::is_regular_file(path, ec)) return "no file " + path.string();
  return read_pic(read_file(path), pic);
}

std::uint16_t pic_pixel_colour(const PicFile& pic, std::size_t k) {
  // In mode 8 a pixel is an index of 8 bits, which the 256 palette entries cover; otherwise it is
  // the colour.
  return pic.mode == 8 ? pic.palette[pic.pixels[k]] : pic.pixels[k];
}

// Each 5-bit part is multiplied by 8, so full strength is 248, not 255: 0x07C0 gives red 248,
// green 0, blue 0.
Rgb8 pic_colour_rgb(std::uint16_t c) {
  // green 15..11, red 10..6, blue 5..1
  return Rgb8{static_cast<std::uint8_t>(((c >> 6) & 31) * 8), static_cast<std::uint8_t>(((c >> 11) & 31) * 8),
              static_cast<std::uint8_t>(((c >> 1) & 31) * 8)};
}

}  // namespace fixture
