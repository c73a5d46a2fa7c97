// Plain, unoptimised versions of the core's hot loops, written straight
// from the format's rules: the differential checks hold the optimised core
// to them byte for byte (results, offsets and every byte of the buffers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/workspace.h"

namespace bench {

// n2_decompress, one token and one unit at a time, with the same limits.
std::int32_t reference_n2_decompress(Workspace& ws, std::int32_t& offset);

// convert_to_bgr24, one pixel and one byte at a time.
void reference_convert_to_bgr24(std::uint8_t* to, const std::uint8_t* from, std::size_t pixels);

// n2_compress in its first, plain form: every chain candidate compared unit
// by unit from its start. The same streams, byte for byte.
std::vector<std::uint8_t> reference_n2_compress(const std::uint8_t* data, std::size_t bytes);

}  // namespace bench
