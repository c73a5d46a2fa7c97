// A piece made from a picture file alone, for a manifest entry written by
// hand (no original bytes to patch): the file's picture as a TIM, then
// compressed.
//
//   PNG or BMP, indexed   an 8-bit TIM: the file's palette as its colour
//                         table (as many colours as the palette holds) and
//                         its indexes, each below that count
//   PNG or BMP, direct    a 16-bit TIM of its colour words
//   TIM                   the file's own bytes, compressed as they are: its
//                         frame-buffer places and anything it carries stay
//                         (a TIM that extract wrote goes back byte for byte)
//
// Colours as the readers give them (pack/piece_content.h): without alpha
// every STP bit is clear and black is 0x0000. The TIMs built carry the
// frame-buffer places 0, 0 (tim/tim_build.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/report.h"
#include "n2/n2_encode.h"

// The piece's N2 stream in `stream`. Failed with a short reason, and the
// way out where there is one, when the file is no picture read_picture_file
// takes, an indexed one of odd width or an index past its palette, or its
// TIM would be larger than a TIM's sizes or a piece allow. `parse`: how
// hard the compressor looks (n2/n2_encode.h).
Outcome build_piece_from_file(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& stream,
                              N2Parse parse = N2Parse::quick);

// The bytes of the piece build_piece_from_file compresses `file` into (its
// TIM); 0 when it refuses the file.
std::size_t piece_bytes_of_file(const std::vector<std::uint8_t>& file);

// The least an N2 stream of a piece of `piece_bytes` can take, however well
// it compresses (n2/n2.h): its head, a token for every 32 units at the most,
// the end word, a flag word for every 16 tokens.
std::size_t least_stream_bytes(std::size_t piece_bytes);
