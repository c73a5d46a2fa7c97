// The entries of an archive, built from pictures.
//
// A bare stream entry is one N2 stream. A pack:
//   0   "PMIT"
//   4   4 zero bytes
//   8   24 bits: offset of the piece table; then 5 zero bytes
//   16  the N2 streams, back to back, in piece order
//   ..  zero bytes up to a multiple of 4, then the piece table: one 4-byte
//       record per piece (24-bit stream offset, one zero byte), closed by a
//       record of zeros, which points at "PMIT" and so at no stream
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t pack_head_bytes = 16;
constexpr std::size_t piece_record_bytes = 4;

// One picture (the bytes of a BMP file) as a piece: a 24-bit picture becomes
// a 16-bit TIM, an 8-bit one an 8-bit TIM with its colour table; the TIM is
// then compressed. False with the reason in `error` when the file is not an
// accepted BMP or its TIM would not fit the extractor's piece buffer.
bool build_piece(const std::vector<std::uint8_t>& bmp_file, std::vector<std::uint8_t>& stream, std::string& error);

// The pack of the given N2 streams.
std::vector<std::uint8_t> build_pack(const std::vector<std::vector<std::uint8_t>>& streams);
