// The entries of an archive, built from pictures, in the forms of
// n2/pack.h. A pack is written with every byte of its head that is not
// read set to zero, its streams back to back in piece order, zero bytes up
// to a multiple of 4 and then the piece table: one record per piece (its
// unread byte zero), closed by a record of zeros, which points at "PMIT"
// and so at no stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"

// One picture (the bytes of a BMP file) as a piece: a 24-bit picture becomes
// a 16-bit TIM, an 8-bit one an 8-bit TIM with its colour table; the TIM is
// then compressed. Fails when the file is not an accepted BMP or its TIM
// would not fit the extractor's piece buffer.
Outcome build_piece(const std::vector<std::uint8_t>& bmp_file, std::vector<std::uint8_t>& stream);

// The pack of the given N2 streams.
std::vector<std::uint8_t> build_pack(const std::vector<std::vector<std::uint8_t>>& streams);
