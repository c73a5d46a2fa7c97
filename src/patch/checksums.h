// The checksums a team publishes beside a patch, of the image it applies to
// and of the image it gives: CRC32 (as zlib and most tools compute it), MD5
// and SHA-1, in one pass over the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/report.h"
#include "files/byte_source.h"

struct PublishedChecksums {
  std::uint32_t crc32 = 0;
  std::array<std::uint8_t, 16> md5{};
  std::array<std::uint8_t, 20> sha1{};
};

// Every byte of `source` (whose length it must tell), a block at a time.
Outcome checksums_of(ByteSource& source, PublishedChecksums& sums);

// Lowercase hexadecimal digits, as the checksum tools print them; CRC32
// as its 8 digits, most significant first.
std::string hex_digits(const std::uint8_t* bytes, std::size_t count);
std::string crc32_text(std::uint32_t crc);
