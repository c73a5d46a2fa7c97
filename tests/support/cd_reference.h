// ECMA-130's sector checks computed straight from their definitions, bit by
// bit and equation by equation, slowly: the yardstick for the table-driven
// sector writer in src/disc/cd_sector.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cd_reference {

// The EDC of `count` bytes: the bit stream (each byte least significant bit
// first) followed by 32 parity bits makes a polynomial divisible by
// (x^16+x^15+x^2+1)(x^16+x^2+x+1). Returned as the four bytes stored in the
// sector, read least significant byte first (the x^0 parity bit is the most
// significant bit of the last byte).
std::uint32_t edc(const std::uint8_t* data, std::size_t count);

// What the parity makes of the address, bytes 12..15: Mode 1 counts them as
// they are, Mode 2 as zero.
enum class Address { as_stored, zero };

// Fills P (2076..2247) and Q (2248..2351) of a raw sector by solving the two
// parity-check equations of every P column and Q diagonal.
void ecc(std::uint8_t* sector, Address address);

// True when every P and Q codeword of the sector meets both parity-check
// equations (the syndromes are zero).
bool ecc_syndromes_zero(const std::uint8_t* sector, Address address);

// True when a Q subchannel's bytes 10 and 11 hold the CRC of bytes 0..9
// that ECMA-130 gives: the remainder of the 80 bits (each byte most
// significant bit first) times x^16, divided by x^16+x^12+x^5+1, inverted,
// its x^15 bit first.
bool q_crc_ok(const std::uint8_t q[12]);

}  // namespace cd_reference
