/*
 * Reads a byte buffer front to back through one cursor, checking that enough bytes remain before
 * it reads them. Each block head is validated before its data is taken, and the cursor must finish
 * exactly at the end of the buffer. The result is reset first and filled along the way, so a
 * failure can leave it partly filled.
 */
#include "support/tim_reader.h"

namespace fixture {

namespace {

// u16() and u32() do not check bounds, so has() must come first. Comparing n with the remainder,
// instead of adding it to the position, cannot overflow.
struct Cursor {
  const Bytes& b;
  std::size_t at = 0;
  bool has(std::size_t n) const { return n <= b.size() - at; }
  std::uint32_t u16() {
    const std::uint32_t v = b[at] | (b[at + 1] << 8);
    at += 2;
    return v;
  }
  std::uint32_t u32() {
    // The low half gets its own statement because the operands of | have no fixed evaluation
    // order.
    const std::uint32_t lo = u16();
    return lo | (u16() << 16);
  }
};

struct Block {
  std::uint32_t length = 0, width = 0, height = 0;
};

// On success the cursor stands on the first data byte; the caller consumes the data.
bool read_block(Cursor& c, std::uint32_t unit_bytes, Block& block, const char* what, std::string& error) {
  if (!c.has(12)) {
    error = std::string(what) + " block head cut short";
    return false;
  }
  block.length = c.u32();
  c.u32();  // frame-buffer position
  block.width = c.u16();
  block.height = c.u16();
  // Widened to 64 bits because 65535 x 65535 x 2 does not fit in 32.
  const std::uint64_t data = std::uint64_t{block.width} * block.height * unit_bytes;
  if (block.length != 12 + data) {
    error = std::string(what) + " block length " + std::to_string(block.length) + " is not 12 + " +
            std::to_string(data);
    return false;
  }
  if (!c.has(data)) {
    error = std::string(what) + " block data cut short";
    return false;
  }
  return true;
}

}  // namespace

bool read_tim(const Bytes& file, TimImage& tim, std::string& error) {
  tim = TimImage{};
  Cursor c{file};
  if (!c.has(8)) {
    error = "shorter than the TIM head";
    return false;
  }
  if (c.u32() != 0x10) {
    error = "no TIM ID word";
    return false;
  }
  const std::uint32_t flags = c.u32();
  if (flags != 2 && flags != 9) {
    error = "flags " + std::to_string(flags) + " are neither 2 nor 9";
    return false;
  }
  Block block;
  if (flags == 9) {
    if (!read_block(c, 2, block, "colour-table", error)) return false;
    // The product cannot wrap here: read_block() has matched the full size to a 32-bit length.
    for (std::uint32_t i = 0; i < block.width * block.height; ++i) tim.colours.push_back(static_cast<std::uint16_t>(c.u16()));
  }
  if (!read_block(c, 2, block, "image", error)) return false;
  tim.height = static_cast<int>(block.height);
  if (flags == 2) {
    tim.bits = 16;
    tim.width = static_cast<int>(block.width);
    for (std::uint32_t i = 0; i < block.width * block.height; ++i) tim.pixels.push_back(static_cast<std::uint16_t>(c.u16()));
  } else {
    tim.bits = 8;
    // Each 16-bit unit holds two indexes, so a stored width of 64 means 128 pixels.
    tim.width = static_cast<int>(2 * block.width);
    tim.indexes.assign(file.begin() + static_cast<std::ptrdiff_t>(c.at),
                       file.begin() + static_cast<std::ptrdiff_t>(c.at + 2 * std::size_t{block.width} * block.height));
    // The copy above leaves the cursor in place; without this step the end check would count the
    // indexes as surplus.
    c.at += tim.indexes.size();
  }
  if (c.at != file.size()) {
    error = std::to_string(file.size() - c.at) + " bytes after the image block";
    return false;
  }
  return true;
}

}  // namespace fixture
