// The entries of an archive, in the forms of n2/pack.h (a piece's stream
// is made from a picture by pack/new_piece.h). A pack is written with every
// byte of its head that is not read set to zero, its streams back to back
// in piece order, zero bytes up to a multiple of 4 and then the piece
// table: one record per piece (its unread byte zero), closed by a record of
// zeros, which points at "PMIT" and so at no stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


// The pack of the given N2 streams.
std::vector<std::uint8_t> build_pack(const std::vector<std::vector<std::uint8_t>>& streams);
