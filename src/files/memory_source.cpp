/*
 * Serves reads from memory, with zeros after the data.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/byte_source.h"

bool MemorySource::read(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  errno = 0;
  // The first test keeps the subtraction from wrapping, as offset + count might.
  if (offset > length_ || count > length_ - offset) return false;
  const std::size_t from_data = offset >= size_ ? 0 : std::min<std::size_t>(count, size_ - offset);
  if (from_data) std::memcpy(into, data_ + offset, from_data);
  if (count > from_data) std::memset(into + from_data, 0, count - from_data);
  return true;
}
