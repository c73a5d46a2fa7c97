// The TIM file of a decompressed piece. A piece is a TIM image already, so
// its file is its own first bytes, as many as its sizes give:
//
//   0    ID 0x10, then 3 zero bytes         (not checked: the decoder does not read it)
//   4    flags: 2 = 16-bit direct colour, 9 = 8 bits with a colour table
//   16-bit:  8 image block: 12-byte head (16 width, 18 height), then
//            width x height x 2 bytes of pixels
//            file: 20 + width x height x 2 bytes
//   8-bit:   8 colour-table block of L bytes, L the block's own length field
//            (the decoder finds the image block through it);
//            B = 8 + L image block: 12-byte head (B+8 width in 16-bit
//            units, B+10 height), then 2 x width x height bytes of indexes
//            file: B + 12 + 2 x width x height bytes
//
// These are the sizes the decoder itself reads, so a TIM file holds exactly
// the pixels of the BMP file of the same piece. Anything past them in the
// piece buffer (a stale tail of an earlier, longer piece) is not part of it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint8_t tim_flags_16bit = 2;
constexpr std::uint8_t tim_flags_8bit = 9;

// The length of the TIM file at the start of `piece`, of which `available`
// bytes may be read; 0 when the piece is no 16-bit or 8-bit picture or when
// its sizes run past `available`.
std::size_t tim_file_bytes(const std::uint8_t* piece, std::size_t available);
