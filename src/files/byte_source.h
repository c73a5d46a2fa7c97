// Where the archive's bytes come from. The walk reads "the archive's bytes
// at offset X" through this one interface, whatever holds them: a loose
// MJ.BND, or the file's extent inside a disc image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads `count` bytes from `offset` into `into`. False when fewer than
  // `count` bytes are there or the read failed; errno then tells why (0 at
  // the end of the data).
  virtual bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) = 0;
  // The number of bytes the source holds, or -1 when it cannot tell.
  virtual long long length() const = 0;
};

// A plain file read as it is. Null, with errno set, when it cannot be opened.
std::unique_ptr<ByteSource> open_file_source(const std::string& path);

// Bytes in memory as a source: `size` bytes at `data`, which stay where they
// are while the source lives, then `zeros` zero bytes. A read past the end
// fails as one past the end of a file does (errno 0).
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size, std::size_t zeros = 0)
      : data_(data), size_(size), length_(size + zeros) {}
  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override;
  long long length() const override { return static_cast<long long>(length_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_, length_;
};

namespace detail {
struct HeldBytes {
  std::vector<std::uint8_t> bytes;
};
}  // namespace detail

// The same over bytes the source keeps itself.
class BytesSource : private detail::HeldBytes, public MemorySource {
 public:
  explicit BytesSource(std::vector<std::uint8_t> kept)
      : HeldBytes{std::move(kept)}, MemorySource(bytes.data(), bytes.size()) {}
};
