/*
 * Reads a source once from start to end, feeding each block to CRC32, MD5 and SHA-1 side by side,
 * and turns such sums into text. sums is written only after the last block, so a failed read
 * leaves it untouched. The text functions stand apart and need no source.
 */
#include "patch/checksums.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/sha1.h"
#include "patch/md5.h"

Outcome checksums_of(ByteSource& source, PublishedChecksums& sums) {
  const long long length = source.length();
  if (length < 0) return Outcome::failure("the image's length cannot be told, so neither can its checksums");
  constexpr std::size_t block_size = std::size_t{1} << 16;
  std::vector<std::uint8_t> block(block_size);
  uLong crc = crc32(0L, Z_NULL, 0);
  Md5Hasher md5;
  Sha1Hasher sha1;
  // The last block is cut to what is left: 150000 bytes are read as 65536, 65536 and 18928. An
  // empty source skips the loop and gives the sums of no bytes.
  for (std::uint64_t at = 0, total = static_cast<std::uint64_t>(length); at < total;) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(total - at, block_size));
    if (!source.read(at, block.data(), take)) {
      // Copied before the message is built, as that could change errno.
      const int e = errno;
      return Outcome::failure("the image cannot be read at byte " + std::to_string(at) + ": " +
                              (e ? std::strerror(e) : "it ends early"));
    }
    crc = crc32(crc, block.data(), static_cast<uInt>(take));
    md5.add(block.data(), take);
    sha1.add(block.data(), take);
    at += take;
  }
  sums.crc32 = static_cast<std::uint32_t>(crc);
  sums.md5 = md5.finish();
  sums.sha1 = sha1.finish();
  return {};
}

std::string hex_digits(const std::uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string crc32_text(std::uint32_t crc) {
  // Shifts fix the order whatever the host: 0x00ABCDEF gives 00abcdef.
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                 static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  return hex_digits(bytes, sizeof bytes);
}
