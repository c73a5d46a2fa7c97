/*
 * Turns the bytes of a PNG, BMP or TIM file into a PictureContent, and hashes such content.
 * read_picture_file picks a reader by the first bytes; the reader sets kind and fills words for a
 * direct picture, indexes and palette for an indexed one. The hashing functions take plain
 * pointers, not a PictureContent, and run one or two Fnv chains that open with a kind byte.
 * Nothing is kept between calls.
 */
#include "pack/piece_content.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/psx_colour.h"
#include "bmp/bmp_read.h"
#include "png/png_read.h"
#include "tim/tim.h"

namespace {

// The hash is the whole state: the order of feeding matters, hex() leaves the chain as it was, and
// copying the struct forks it, as hash_indexed_both does.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void byte(std::uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  // Shifts give the low byte first whatever the host's byte order: 320 (0x140) goes in as 40 01 00
  // 00.
  void le32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void word(Color15 w) {
    byte(static_cast<std::uint8_t>(w));
    byte(static_cast<std::uint8_t>(w >> 8));
  }
  // Highest digit first, the shift running from 60 down to 0, with leading zeros kept, so the text
  // compares directly with a recorded hash.
  std::string hex() const {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 0; i < 16; ++i) s[static_cast<std::size_t>(i)] = digits[(h >> (60 - 4 * i)) & 0xF];
    return s;
  }
};

Color15 masked(Color15 w, ContentHash which) {
  return which == ContentHash::rgb ? static_cast<Color15>(w & ~stp_bit) : w;
}

// Each side is widened before multiplying, so the product is not formed in 32 bits; a negative
// side would become a huge count.
std::size_t pixel_count(std::int32_t width, std::int32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

bool too_large(std::uint64_t width, std::uint64_t height) { return width * height > piece_buffer_bytes; }

Outcome read_png(const std::vector<std::uint8_t>& file, PictureContent& picture) {
  PngPicture png;
  if (Outcome read = parse_png(file, piece_buffer_bytes, png); !read.ok()) return read;
  picture.width = png.width;
  picture.height = png.height;
  picture.alpha = png.alpha;
  picture.kind = png.indexed ? ContentKind::indexed : ContentKind::direct;
  picture.words = std::move(png.words);
  picture.indexes = std::move(png.indexes);
  picture.palette = std::move(png.palette);
  return {};
}

Outcome read_bmp(const std::vector<std::uint8_t>& file, PictureContent& picture) {
  BmpPicture bmp;
  if (Outcome read = parse_bmp(file, bmp); !read.ok()) return read;
  // parse_bmp is given no limit, unlike parse_png, so the size is tested here before the pixels
  // are moved out.
  if (too_large(static_cast<std::uint64_t>(bmp.width), static_cast<std::uint64_t>(bmp.height)))
    return Outcome::failure("a BMP larger than any piece");
  picture.width = bmp.width;
  picture.height = bmp.height;
  picture.alpha = bmp.alpha;
  if (bmp.bits == 8) {
    picture.kind = ContentKind::indexed;
    picture.indexes = std::move(bmp.indices);
    picture.palette = std::move(bmp.palette);
  } else {
    picture.kind = ContentKind::direct;
    picture.words = std::move(bmp.colours);
  }
  return {};
}

// A TIM as the pieces hold them: flags 2 or 9 (see tim/tim.h).
Outcome read_tim(const std::vector<std::uint8_t>& file, PictureContent& picture) {
  const auto cut_short = [] { return Outcome::failure("a TIM file cut short"); };
  const std::uint8_t* t = file.data();
  if (file.size() < tim_first_block_end) return cut_short();
  TimHead head;
  // The result is held back, not tested here: the 16-bit branch makes its own length test, and for
  // other files a wrong depth or too many colours is reported before a short file.
  const bool whole = read_tim_head(t, file.size(), head);
  picture.alpha = true;
  if (head.flags == tim_flags_16bit) {
    picture.kind = ContentKind::direct;
    picture.width = static_cast<std::int32_t>(head.width);
    picture.height = static_cast<std::int32_t>(head.height);
    const std::size_t pixels = pixel_count(picture.width, picture.height);
    // Tested before the resize, so a short file that claims a large size allocates no pixels. 64 x
    // 32 pixels need 4096 bytes from tim16_pixels_at on.
    if (file.size() < tim16_pixels_at + 2 * pixels) return cut_short();
    picture.words.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) picture.words[i] = read_le16(t, tim16_pixels_at + 2 * i);
    return {};
  }
  if (head.flags != tim_flags_8bit) return Outcome::failure("a TIM file of neither 16 nor 8 bits");
  picture.kind = ContentKind::indexed;
  if (head.colours > palette_entries) return Outcome::failure("a TIM colour table of more than 256 colours");
  if (tim8_colours_at + 2 * std::uint64_t{head.colours} > file.size() || !whole) return cut_short();
  picture.width = static_cast<std::int32_t>(head.width);
  picture.height = static_cast<std::int32_t>(head.height);
  const std::size_t pixels = pixel_count(picture.width, picture.height);
  if (head.pixels_at + pixels > file.size()) return cut_short();
  for (std::uint32_t i = 0; i < head.colours; ++i) picture.palette.push_back(read_le16(t, tim8_colours_at + 2 * i));
  // The indexes start where the head says, not at a fixed offset as 16-bit pixels do; the test
  // above has shown that they end within the file.
  const auto first = file.begin() + static_cast<std::ptrdiff_t>(head.pixels_at);
  picture.indexes.assign(first, first + static_cast<std::ptrdiff_t>(pixels));
  return {};
}

}  // namespace

// Both hashes at once: the two chains run side by side over one pass (each
// step of FNV waits on a multiply, so two independent chains cost about
// what one does); an 8-bit picture's differ only from its colour table on.
ContentHashes hash_direct_both(std::int32_t width, std::int32_t height, const Color15* words) {
  Fnv a, b;
  for (Fnv* f : {&a, &b}) {
    f->byte('D');
    f->le32(static_cast<std::uint32_t>(width));
    f->le32(static_cast<std::uint32_t>(height));
  }
  const std::size_t n = pixel_count(width, height);
  for (std::size_t i = 0; i < n; ++i) {
    a.word(words[i]);
    b.word(masked(words[i], ContentHash::rgb));
  }
  return {a.hex(), b.hex()};
}

ContentHashes hash_indexed_both(std::int32_t width, std::int32_t height, const std::uint8_t* indexes,
                                const Color15* colours, std::uint32_t count) {
  Fnv a;
  a.byte('I');
  a.le32(static_cast<std::uint32_t>(width));
  a.le32(static_cast<std::uint32_t>(height));
  const std::size_t n = pixel_count(width, height);
  for (std::size_t i = 0; i < n; ++i) a.byte(indexes[i]);
  a.le32(count);
  // Both hashes agree up to and including the count, so the chain is forked here rather than run
  // twice over the indexes. A table word 0x8000 then feeds 00 80 to a and 00 00 to b.
  Fnv b = a;
  for (std::uint32_t i = 0; i < count; ++i) {
    a.word(colours[i]);
    b.word(masked(colours[i], ContentHash::rgb));
  }
  return {a.hex(), b.hex()};
}

std::string hash_direct(std::int32_t width, std::int32_t height, const Color15* words, ContentHash which) {
  ContentHashes both = hash_direct_both(width, height, words);
  return which == ContentHash::rgb ? both.rgb : both.with_stp;
}

std::string hash_indexed(std::int32_t width, std::int32_t height, const std::uint8_t* indexes, const Color15* colours,
                         std::uint32_t count, ContentHash which) {
  ContentHashes both = hash_indexed_both(width, height, indexes, colours, count);
  return which == ContentHash::rgb ? both.rgb : both.with_stp;
}

// With a count of 0 the pointer is never read and the result is the hash of 'R' alone.
std::string hash_bytes(const std::uint8_t* bytes, std::size_t count) {
  Fnv f;
  f.byte('R');
  for (std::size_t i = 0; i < count; ++i) f.byte(bytes[i]);
  return f.hex();
}

Outcome read_picture_file(const std::vector<std::uint8_t>& file, PictureContent& picture) {
  // Clears what an earlier read left. After a failure the picture may still be partly filled:
  // read_tim sets the width and height before it finds a file short.
  picture = PictureContent{};
  static const std::uint8_t png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() >= 8 && std::equal(png_magic, png_magic + 8, file.begin())) return read_png(file, picture);
  if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return read_bmp(file, picture);
  if (file.size() >= 4 && file[0] == tim_id && file[1] == 0 && file[2] == 0 && file[3] == 0)
    return read_tim(file, picture);
  return Outcome::failure("neither a PNG, a BMP nor a TIM file");
}
