// PNG files of the pictures, encoded by libspng.
//
//   16-bit pictures    colour type 2, RGB with 8 bits a channel; with alpha
//                      colour type 6, RGBA
//   8-bit pictures     colour type 3, indexed with 8-bit indexes: a PLTE
//                      chunk of all 256 colours and the index bytes as they
//                      are; with alpha a tRNS chunk (the alpha of each colour,
//                      up to the last that is not opaque; none when all are)
//
// No other chunks, no interlacing. Colours and alpha as common/psx_colour.h
// gives them. The encoder's settings are fixed (png_direct_settings,
// png_indexed_settings) so that every
// platform, running the same libspng and zlib, writes the same bytes.
// The packer reads PNG files back through png/png_read.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/psx_colour.h"
#include "common/report.h"
#include "common/types.h"
#include "files/out_file.h"
#include "picture/file_format.h"

// How libspng and zlib compress the pixel rows.
enum class PngFilter { none, sub, up, average, paeth, adaptive };  // adaptive: the best of the five, row by row
enum class ZlibStrategy { default_strategy, filtered, rle, huffman_only };
struct PngSettings {
  int level;  // zlib's compression level, 0..9
  PngFilter filter;
  ZlibStrategy strategy;
};

// The encoded bytes go through an OutFile, a file or memory; whoever opened
// it closes it.

// The fixed settings of every PNG the tool writes, chosen by measurement
// (docs/performance.md). 16-bit pictures: every row through the Sub filter,
// then zlib's run-length strategy (matches at distance 1 only, under any
// level), within 5 % of the smallest files any setting gives, at a seventh
// of the time. Indexed pictures: libspng never filters their rows, and
// without filtering it compresses with zlib's default strategy, so only the
// level counts.
constexpr PngSettings png_direct_settings{6, PngFilter::sub, ZlibStrategy::rle};
constexpr PngSettings png_indexed_settings{3, PngFilter::none, ZlibStrategy::default_strategy};

// Each writer gives Status::failed, with why, when
//   - a write to the OutFile failed: the message is png_output_failed, the
//     OutFile's error_number tells why, and the encoding stopped there;
//   - the picture cannot be encoded: width or height 0, which a PNG cannot
//     hold, a palette of no entries or more than 256, or a refusal of
//     libspng's own (out of memory); the OutFile's error_number is then as
//     it was.
// So a caller tells a failed output from a picture that has no PNG by the
// OutFile, as it does for every other format.
inline constexpr const char* png_output_failed = "the output refused a write";

// A 16-bit picture: width x height colour words, 2 bytes each, little-endian,
// rows from top to bottom with no gaps.
Outcome write_png_direct(const std::uint8_t* words, std::uint32_t width, std::uint32_t height, ColourStyle style,
                         OutFile& out);

// An 8-bit picture: width x height palette indexes, rows from top to bottom,
// and the 256 colours of the palette.
Outcome write_png_indexed(const std::uint8_t* indexes, std::uint32_t width, std::uint32_t height,
                          const Color15* palette, ColourStyle style, OutFile& out);

// The same with explicit settings, for the measurements that chose them.
Outcome write_png_direct(const std::uint8_t* words, std::uint32_t width, std::uint32_t height, ColourStyle style,
                         const PngSettings& settings, OutFile& out);
Outcome write_png_indexed(const std::uint8_t* indexes, std::uint32_t width, std::uint32_t height,
                          const Color15* palette, ColourStyle style, const PngSettings& settings, OutFile& out);

// An 8-bit picture whose PLTE chunk holds only the first `entries` colours
// (1..256; every index must be below it). With alpha the tRNS chunk is
// written even when every colour is opaque, so that a reader can tell such a
// file from one without alpha.
Outcome write_png_indexed_entries(const std::uint8_t* indexes, std::uint32_t width, std::uint32_t height,
                                  const Color15* palette, std::uint32_t entries, ColourStyle style, OutFile& out);

// The PNG file format of an extraction. A PNG holds no picture of 0 pixels:
// such a picture gets no file, with a warning (picture/file_format.h).
class PngFormat : public FileFormat {
 public:
  explicit PngFormat(ColourStyle style) : style_(style) {}
  std::string_view extension() const override { return ".PNG"; }
  bool encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const override;
  bool holds_empty_pictures() const override { return false; }

 private:
  ColourStyle style_;
};
