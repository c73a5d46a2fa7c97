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
// A picture file without alpha (a BMP, an RGB PNG, an indexed PNG without
// tRNS) has every STP bit clear and black 0x0000; it counts as untouched
// when it matches the piece with its STP bits cleared, and replaces a piece
// that had STP bits with a warning. Refused, with the manifest line: a
// picture of another size than its piece, an 8-bit piece whose picture is
// not indexed, uses an index past the palette entries its file showed, or
// has fewer colours than the colour table, and an original whose streams
// no longer match the manifest's pieces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/report.h"
#include "pack/manifest.h"

// The entry's bytes in `bytes`; failed with "FILE: why" (or why an entry
// line cannot be built) for the first fault, in the order of its files.
Outcome build_unpacked_entry(const ManifestEntry& entry, const std::filesystem::path& folder,
                             std::vector<std::uint8_t>& bytes, const std::function<void(const std::string&)>& warn);
