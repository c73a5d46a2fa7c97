// Packing an entry that `bndtool unpack` wrote: a manifest line with an
// original-bytes file and a piece-content line for each of its pieces.
//
// Each piece's file is read (PNG, BMP or TIM; a raw piece's bytes) and its
// content hashed as pack/piece_content.h says. When every piece still
// has its recorded hash the entry is its original bytes, unchanged. When
// some piece was edited the entry is built anew, bare stream or pack as its
// form says: the untouched pieces keep their original N2 streams byte for
// byte, and each edited one is its original TIM (headers, frame-buffer
// positions, anything past the pixels) with the new pixels, and for an 8-bit
// piece the new colour table, put in, compressed again.
//
// A 16-bit piece takes any picture: RGB or RGBA, grey, indexed of any
// depth (its colours), a TIM. An 8-bit piece takes an indexed picture (PNG
// of 1 to 8 bits an index, BMP of 1, 4 or 8, a TIM) as well as an RGB or
// RGBA one, and is matched to the colour table it had by the rule of
// pack/piece_colours.h: a file whose palette begins with the table keeps
// its indexes; any other is read by colour, each pixel keeping its index
// where it kept its colour and taking the lowest index of its colour
// elsewhere; an indexed file of a colour the table lacks and no more
// palette entries than the piece may show gives the piece a new table;
// other colours the table lacks are refused, with the first pixel, or with
// RepackOptions::nearest take the table's nearest colour, with a warning
// that counts them.
//
// A picture file without alpha (an RGB PNG, an indexed PNG without tRNS, a
// BMP but one of 32 bits with an alpha mask) has every STP bit clear and black 0x0000; it counts as
// untouched when it matches the piece with its STP bits cleared. Where it
// replaces STP bits the piece had (a 16-bit piece's pixels, an 8-bit
// piece's new table) they are cleared, with a warning; an 8-bit piece read
// by colour keeps its table and so its STP bits. Refused, with the file's
// name, the reason and the way out: a picture of another size than its
// piece, an index past the palette entries the piece may use, a colour the
// table lacks, and an original whose streams no longer match the manifest's
// pieces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "n2/n2_encode.h"
#include "pack/manifest.h"

struct RepackOptions {
  // A colour an 8-bit piece's table lacks takes the table's nearest colour
  // (anti-aliased text drawn over a piece), rather than being refused.
  bool nearest = false;
  // How hard an edited piece's compressor looks (n2/n2_encode.h).
  N2Parse parse = N2Parse::quick;
};

// What the building found on the way, for whoever asks.
struct RepackResult {
  std::vector<std::uint8_t> original;  // the original-bytes file, as read
  int recompressed = 0;                // pieces compressed anew
};

// The entry's bytes in `bytes`; failed with "FILE: why" (or why an entry
// line cannot be built) for the first fault, in the order of its files.
// Warnings, "FILE: what", go to `warn` in the order of the files.
Outcome build_unpacked_entry(const ManifestEntry& entry, const std::filesystem::path& folder,
                             std::vector<std::uint8_t>& bytes, const std::function<void(const std::string&)>& warn,
                             const RepackOptions& options = {}, RepackResult* result = nullptr);
