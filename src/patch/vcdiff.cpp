/*
 * Turns a sequence of copies and new bytes into VCDIFF windows. copy() and add() cut their input
 * to the room left in the window and queue it through push(), while data_, adler_ and the source
 * span grow alongside; add_from() feeds add() block by block. A full window goes out through
 * write_window(), which codes the queued operations and resets that state for the next. finish()
 * must come last: it writes the remainder and reports output errors.
 */
#include "patch/vcdiff.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr std::uint8_t magic[5] = {0xD6, 0xC3, 0xC4, 0x00, 0x00};  // with the header indicator
constexpr std::uint8_t vcd_source = 0x01, vcd_adler32 = 0x04;

constexpr std::size_t block_size = std::size_t{1} << 16;
// A window also ends after this many instructions, which bounds its
// instructions and addresses whatever the caller's pieces.
constexpr std::size_t window_ops = std::size_t{1} << 16;
// Equal bytes this many or more become one RUN: it costs about what
// breaking the ADD around it costs.
constexpr std::size_t run_least = 16;

// The same cache is three pages of 256 because its address is a single byte: the mode names the
// page, the byte the slot in it.
constexpr int near_slots = 4, same_slots = 3 * 256;
constexpr int mode_here = 1, mode_near = 2, mode_same = 2 + near_slots;

// Seven bits a byte: 127 takes one byte, 128 two, and zero still takes one.
int integer_size(std::uint64_t v) {
  int n = 1;
  while (v >>= 7) ++n;
  return n;
}

// Example: 300 is 2 x 128 + 44, written as 0x82 0x2C.
void put_integer(std::vector<std::uint8_t>& b, std::uint64_t v) {
  const int n = integer_size(v);
  for (int i = n - 1; i >= 0; --i)
    b.push_back(static_cast<std::uint8_t>(((v >> (7 * i)) & 0x7F) | (i ? 0x80 : 0)));
}

std::string reason(int e) { return e ? std::strerror(e) : "it ends before them"; }

std::uint32_t adler_of(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
  // Blocks of at most a window, which zlib's length (an unsigned int) holds.
  return static_cast<std::uint32_t>(adler32(adler, bytes, static_cast<uInt>(count)));
}

// The near and same caches of one window, and the choice of mode.
class AddressCache {
 public:
  // Writes `address` (at position `here` of the window's space) into
  // `addresses` in its shortest mode and returns the mode.
  int write(std::uint64_t address, std::uint64_t here, std::vector<std::uint8_t>& addresses) {
    int mode = 0;
    std::uint64_t value = address;
    // Only a strictly shorter form replaces the choice, so on a tie the mode tried first stays.
    auto consider = [&](int m, std::uint64_t v) {
      if (integer_size(v) < integer_size(value)) mode = m, value = v;
    };
    // The subtraction cannot wrap: a copy's address lies inside the segment, and `here` starts at
    // the segment's length and only grows.
    consider(mode_here, here - address);
    for (int i = 0; i < near_slots; ++i)
      if (address >= near_[i]) consider(mode_near + i, address - near_[i]);
    const std::uint64_t slot = address % same_slots;
    // A hit costs one byte, so it is worth taking only when the best value so far needs two or
    // more. Address 1100 has slot 332, so a hit gives mode 7 and the byte 76.
    if (same_[slot] == address && integer_size(value) > 1) {
      mode = mode_same + static_cast<int>(slot / 256);
      addresses.push_back(static_cast<std::uint8_t>(slot % 256));
    } else {
      put_integer(addresses, value);
    }
    // Both caches take the address whichever mode was chosen, because the decoder updates its own
    // the same way; any difference would make later addresses decode wrongly.
    near_[next_near_] = address;
    next_near_ = (next_near_ + 1) % near_slots;
    same_[slot] = address;
    return mode;
  }

 private:
  std::uint64_t near_[near_slots] = {};
  std::uint64_t same_[same_slots] = {};
  int next_near_ = 0;
};

}  // namespace

VcdiffWriter::VcdiffWriter(ByteSource& source, OutFile& out, VcdiffOptions options)
    : source_(source), out_(out), options_(options), source_length_(source.length()) {
  out_write(out_, magic, sizeof magic);
}

Outcome VcdiffWriter::fail(std::string why) {
  failure_ = Outcome::failure(std::move(why));
  return failure_;
}

bool VcdiffWriter::window_full() const { return window_size_ == vcdiff_window_limit || ops_.size() == window_ops; }

// Extends the last operation when the new one continues it, else queues another. Adds always join,
// as their bytes lie side by side in data_; runs need the same byte, copies adjoining source
// ranges: 100 bytes from 0 and 50 from 100 become 150 from 0.
void VcdiffWriter::push(Kind kind, std::uint64_t size, std::uint64_t from) {
  if (!ops_.empty()) {
    Op& last = ops_.back();
    const bool follows = last.kind == kind && (kind == Kind::add || (kind == Kind::run && last.from == from) ||
                                               (kind == Kind::copy && last.from + last.size == from));
    if (follows) {
      last.size += size;
      window_size_ += size;
      return;
    }
  }
  ops_.push_back({kind, size, from});
  window_size_ += size;
}

// Splits new bytes into ADDs and RUNs; the caller keeps them within the window.
void VcdiffWriter::push_literal(const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    std::size_t end = i + 1;
    while (end < count && bytes[end] == bytes[i]) ++end;
    if (end - i >= run_least) {
      // A run that continues the last one has its byte in data_ already; a second would shift the
      // data of every later instruction. The test must come before push(), which changes the last
      // operation.
      const bool continues = !ops_.empty() && ops_.back().kind == Kind::run && ops_.back().from == bytes[i];
      if (!continues) data_.push_back(bytes[i]);
      push(Kind::run, end - i, bytes[i]);
    } else {
      data_.insert(data_.end(), bytes + i, bytes + end);
      push(Kind::add, end - i, 0);
    }
    i = end;
  }
}

Outcome VcdiffWriter::read_source_into_checksum(std::uint64_t offset, std::uint64_t count) {
  block_.resize(block_size);
  while (count) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, block_size));
    if (!source_.read(offset, block_.data(), take))
      return fail("the source cannot be read at byte " + std::to_string(offset) + ": " + reason(errno));
    adler_ = adler_of(adler_, block_.data(), take);
    offset += take;
    count -= take;
  }
  return {};
}

Outcome VcdiffWriter::copy(std::uint64_t source_offset, std::uint64_t count) {
  if (!failure_.ok()) return failure_;
  if (finished_) return fail("a copy after the patch was finished");
  if (source_length_ >= 0) {
    const auto length = static_cast<std::uint64_t>(source_length_);
    // Compares with the room left rather than adding offset and count, a sum that could wrap past
    // 64 bits and seem to fit.
    if (source_offset > length || count > length - source_offset)
      return fail("a copy of " + std::to_string(count) + " bytes at byte " + std::to_string(source_offset) +
                  " runs past the source's end (" + std::to_string(length) + " bytes)");
  }
  while (count) {
    // Take is at least 1, because a window that reaches the limit is written at once below.
    const std::uint64_t take = std::min(count, vcdiff_window_limit - window_size_);
    if (options_.checksum)
      if (Outcome read = read_source_into_checksum(source_offset, take); !read.ok()) return read;
    // Equal ends mean the window has no copy yet. Otherwise the span widens to cover both, gap
    // included: copies of 100 to 200 and 500 to 600 give 100 to 600.
    if (copy_end_ == copy_first_) {
      copy_first_ = source_offset;
      copy_end_ = source_offset + take;
    } else {
      copy_first_ = std::min(copy_first_, source_offset);
      copy_end_ = std::max(copy_end_, source_offset + take);
    }
    push(Kind::copy, take, source_offset);
    source_offset += take;
    count -= take;
    if (window_full()) write_window();
  }
  return {};
}

Outcome VcdiffWriter::add(const std::uint8_t* bytes, std::size_t count) {
  if (!failure_.ok()) return failure_;
  if (finished_) return fail("new bytes after the patch was finished");
  while (count) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, vcdiff_window_limit - window_size_));
    if (options_.checksum) adler_ = adler_of(adler_, bytes, take);
    push_literal(bytes, take);
    bytes += take;
    count -= take;
    if (window_full()) write_window();
  }
  return {};
}

Outcome VcdiffWriter::add_from(ByteSource& from, std::uint64_t offset, std::uint64_t count) {
  if (!failure_.ok()) return failure_;
  // Sized by the first piece, which is the largest, so a small count allocates little.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(count, block_size)));
  while (count) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, block_size));
    if (!from.read(offset, block.data(), take))
      return fail("the new bytes cannot be read at byte " + std::to_string(offset) + ": " + reason(errno));
    if (Outcome added = add(block.data(), take); !added.ok()) return added;
    offset += take;
    count -= take;
  }
  return {};
}

Outcome VcdiffWriter::finish() {
  if (!failure_.ok()) return failure_;
  if (finished_) return fail("the patch was finished twice");
  // An empty target still takes one (empty) window: a patch of no window
  // is refused by decoders as having nothing to give.
  if (window_size_ || windows_ == 0) write_window();
  finished_ = true;
  // copy() and add() do not look at write errors; one met in any earlier window is reported here.
  if (out_.error_number) return fail(std::string("the patch cannot be written: ") + std::strerror(out_.error_number));
  return {};
}

// Builds the instructions and addresses in memory first, since the header before them states their
// lengths.
void VcdiffWriter::write_window() {
  const bool from_source = copy_end_ > copy_first_;
  const std::uint64_t segment_length = copy_end_ - copy_first_;

  instructions_.clear();
  addresses_.clear();
  AddressCache cache;
  std::uint64_t here = segment_length;  // the position in the window's space
  for (const Op& op : ops_) {
    switch (op.kind) {
      case Kind::run:
        // Only the size follows the code; push_literal() has put the repeated byte in data_.
        instructions_.push_back(0);
        put_integer(instructions_, op.size);
        break;
      case Kind::add:
        // 17 bytes give code 18 alone; 18 bytes give code 1 and then the size.
        if (op.size <= 17) {
          instructions_.push_back(static_cast<std::uint8_t>(1 + op.size));
        } else {
          instructions_.push_back(1);
          put_integer(instructions_, op.size);
        }
        break;
      case Kind::copy: {
        // Addresses count from the segment's start, which later copies can still move down, so
        // they are coded only now that the span is final.
        const int mode = cache.write(op.from - copy_first_, here, addresses_);
        const int code = 19 + 16 * mode;
        // A copy of 10 bytes in mode 0 is the single code 26; one of 3 or 19 bytes takes code 19
        // and a size.
        if (op.size >= 4 && op.size <= 18) {
          instructions_.push_back(static_cast<std::uint8_t>(code + op.size - 3));
        } else {
          instructions_.push_back(static_cast<std::uint8_t>(code));
          put_integer(instructions_, op.size);
        }
        break;
      }
    }
    here += op.size;
  }

  head_.clear();
  head_.push_back(static_cast<std::uint8_t>((from_source ? vcd_source : 0) | (options_.checksum ? vcd_adler32 : 0)));
  if (from_source) {
    put_integer(head_, segment_length);
    put_integer(head_, copy_first_);
  }
  // Must match exactly what follows the delta length; the lone 1 is the delta indicator. A window
  // of one 5-byte ADD without checksum has 5 bytes of fields, 5 of data and 1 of instructions: 11.
  const std::uint64_t delta_length = integer_size(window_size_) + 1 + integer_size(data_.size()) +
                                     integer_size(instructions_.size()) + integer_size(addresses_.size()) +
                                     (options_.checksum ? 4 : 0) + data_.size() + instructions_.size() +
                                     addresses_.size();
  put_integer(head_, delta_length);
  put_integer(head_, window_size_);
  head_.push_back(0);
  put_integer(head_, data_.size());
  put_integer(head_, instructions_.size());
  put_integer(head_, addresses_.size());
  if (options_.checksum)
    for (int shift = 24; shift >= 0; shift -= 8) head_.push_back(static_cast<std::uint8_t>(adler_ >> shift));

  out_write(out_, head_.data(), head_.size());
  out_write(out_, data_.data(), data_.size());
  out_write(out_, instructions_.data(), instructions_.size());
  out_write(out_, addresses_.data(), addresses_.size());

  ++windows_;
  target_written_ += window_size_;
  window_size_ = 0;
  copy_first_ = copy_end_ = 0;
  // An Adler-32 starts from 1, and each window has its own.
  adler_ = 1;
  // With the queue empty, push() cannot join an operation to one in the window just written.
  ops_.clear();
  data_.clear();
}
