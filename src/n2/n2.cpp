#include "n2/n2.h"

#include <bit>
#include <cstring>

#include "common/bytes.h"

namespace {

// The bytes the output holds: one piece, a constant the limits are checked against.
constexpr std::size_t out_room = N2Output::extent;

// Exact copies of 2 to 32 bytes (always even) between buffers that do not
// overlap: two fixed-size moves that overlap each other cover any length
// without a loop and without touching a byte past the end. Bytes past the
// output matter: the output buffer (the decoder's piece_buffer) is never
// cleared, and what lies beyond a stream's output shows through distance-0
// references and short streams.
inline void copy_upto32(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    std::memcpy(to, from, 2);
  }
}

// Copies `count` bytes (2 to 64, even) from `distance` bytes back (even), with
// the result of the format's forward unit-by-unit copy: where source and
// destination overlap, the copy repeats the last `distance` bytes.
inline void copy_back(std::uint8_t* out, std::size_t distance, std::size_t count) {
  const std::uint8_t* from = out - distance;
  if (distance >= count) {  // no overlap
    if (count > 32) {
      std::memcpy(out, from, 32);
      copy_upto32(out + 32, from + 32, count - 32);
    } else {
      copy_upto32(out, from, count);
    }
    return;
  }
  if (distance == 0) return;  // each unit onto itself: the bytes stay as they were
  if (distance == 2) {  // a run of the last unit, the commonest overlap: count >= 4
    std::uint16_t unit;
    std::memcpy(&unit, from, 2);
    const std::uint64_t run = unit * 0x0001000100010001ull;
    if (count >= 8) {
      for (std::size_t i = 0; i + 8 <= count; i += 8) std::memcpy(out + i, &run, 8);
      std::memcpy(out + count - 8, &run, 8);  // the period is 2 and count - 8 is even
    } else {
      std::memcpy(out, &run, 4);
      std::memcpy(out + count - 4, &run, 4);
    }
    return;
  }
  if (distance >= 8) {  // each 8-byte step reads only bytes already in place
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) std::memcpy(out + i, out + i - distance, 8);
    for (; i < count; i += 2) std::memcpy(out + i, out + i - distance, 2);
    return;
  }
  for (std::size_t i = 0; i < count; i += 2) std::memcpy(out + i, out + i - distance, 2);  // distance 4 or 6
}


// The fast path for a whole group, taken when the group can neither end the
// stream nor break a limit: its 16 tokens and 30 bytes more lie inside the entry, the output
// has room for the most a group can add (16 x 64 bytes) and 64 bytes more,
// no reference has distance 0 (the end word is one), and the output is
// longer than the farthest distance. Such a group may copy in fixed-size blocks that
// run past the end of what it writes: each later token overwrites the
// excess, since every byte of the group's output is written in order and a
// reference only reads bytes before the current end. Only the excess of the
// group's last token survives, inside the 64 bytes after the group's
// output; those bytes are saved before the group and put back after it.
// The lanes of fast_group_bytes assume a little-endian machine; elsewhere
// every group takes the checked path.
constexpr std::size_t group_room = 16 * 64 + 64;

// Lane masks for four tokens read as one little-endian 64-bit word, unit k
// in bits 16k..16k+15: entry f (four flag bits, the first token's on top)
// has 0xFFFF in the lanes of the literals.
constexpr std::uint64_t literal_lanes(unsigned f) {
  std::uint64_t m = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (f & (8u >> k)) m |= std::uint64_t{0xFFFF} << (16 * k);
  return m;
}
constexpr std::uint64_t literal_lane_table[16] = {
    literal_lanes(0),  literal_lanes(1),  literal_lanes(2),  literal_lanes(3),  literal_lanes(4),  literal_lanes(5),
    literal_lanes(6),  literal_lanes(7),  literal_lanes(8),  literal_lanes(9),  literal_lanes(10), literal_lanes(11),
    literal_lanes(12), literal_lanes(13), literal_lanes(14), literal_lanes(15)};

// The bytes the group at `t` (its 16 tokens, after the flag word) adds to
// the output; 0 when one of its references has distance 0 (the end word
// among them). Four tokens at a time, as 16-bit lanes of one word: a
// reference adds (w & 31) + 1 units, a literal 1.
inline std::size_t fast_group_bytes(const std::uint8_t* t, unsigned flags) {
  constexpr std::uint64_t low15 = 0x7FFF7FFF7FFF7FFFull, tops = 0x8000800080008000ull;
  std::uint64_t zero_distance = 0, lengths = 0;
  for (int j = 0; j < 4; ++j) {
    std::uint64_t x;
    std::memcpy(&x, t + 8 * j, 8);
    const std::uint64_t refs = ~literal_lane_table[(flags >> (12 - 4 * j)) & 15];
    const std::uint64_t d = x & 0xFFE0FFE0FFE0FFE0ull;
    const std::uint64_t nonzero = (((d & low15) + low15) | d) & tops;  // top bit of each lane whose distance is not 0
    zero_distance |= ~nonzero & refs & tops;
    lengths += x & refs & 0x001F001F001F001Full;  // at most 4 x 31 per lane: no carry between lanes
  }
  if (zero_distance) return 0;
  const std::size_t extra = static_cast<std::size_t>((lengths * 0x0001000100010001ull) >> 48);
  return 2 * (16 + extra);
}

inline void copy_back_fast(std::uint8_t* out, std::size_t distance, std::size_t count) {
  if (distance >= 64) {
    if (count <= 16) std::memcpy(out, out - distance, 16);  // the commonest in photographs: 1 to 8 units
    else std::memcpy(out, out - distance, 64);
  } else if (distance == 2) {
    std::uint16_t unit;
    std::memcpy(&unit, out - 2, 2);
    const std::uint64_t run = unit * 0x0001000100010001ull;
    for (int i = 0; i < 64; i += 8) std::memcpy(out + i, &run, 8);
  } else {
    copy_back(out, distance, count);
  }
}

// A reference token w other than the end word, checked: false, with nothing
// written, when it would copy from before the start of the output or write
// past its end. With `track`, a distance of 0 sets `kept`.
template <bool track>
inline bool take_reference(std::uint8_t* out, std::size_t& produced, unsigned w, bool& kept) {
  const std::size_t count = ((w & 31) + 1) * 2;
  const std::size_t distance = (w >> 5) * 2;
  if (distance > produced || produced + count > out_room) return false;
  if (track && distance == 0) kept = true;
  copy_back(out + produced, distance, count);
  produced += count;
  return true;
}

// The decoder; with `track`, it also tells whether a distance-0 reference
// kept bytes that the output held before (the fast group path takes no
// such reference: its groups have none).
template <bool track>
std::int32_t decompress(std::span<const std::uint8_t> entry, N2Output output, std::int32_t& offset, bool& kept) {
  const std::uint8_t* in = entry.data();
  const std::size_t end = entry.size();
  if (offset < 0 || static_cast<std::size_t>(offset) + 2 > end) return n2_damaged;
  if (!is_n2_stream(in + offset)) return n2_no_stream;

  std::uint8_t* out = output.data();
  std::size_t rd = static_cast<std::size_t>(offset) + n2_head_bytes;
  std::size_t produced = 0;

  for (;;) {
    // Every group begins with its flag word.
    if (rd + 2 > end) return n2_damaged;
    const unsigned flags = read_le16(in, rd);
    rd += 2;

    if (rd + 32 > end) {
      // The last group of the entry: its tokens may run off the end, so
      // every read is checked, one token at a time.
      for (unsigned mask = 0x8000; mask != 0; mask >>= 1) {
        if (rd + 2 > end) return n2_damaged;
        if (flags & mask) {
          if (produced + 2 > out_room) return n2_damaged;
          out[produced] = in[rd];
          out[produced + 1] = in[rd + 1];
          produced += 2;
          rd += 2;
          continue;
        }
        const unsigned w = read_le16(in, rd);
        rd += 2;
        if (w == 0) {
          offset = static_cast<std::int32_t>(rd);
          return static_cast<std::int32_t>(produced);
        }
        if (!take_reference<track>(out, produced, w, kept)) return n2_damaged;
      }
      continue;
    }

    if (flags == 0xFFFF && produced + 32 <= out_room) {  // sixteen literals
      std::memcpy(out + produced, in + rd, 32);
      produced += 32;
      rd += 32;
      continue;
    }

    // Past the first 2047 units every distance lies within the output.
    // A literal run copies 32 bytes from its first token on: the group and
    // the 30 bytes after it must lie inside the entry.
    if (std::endian::native == std::endian::little && produced >= 4094 && produced + group_room <= out_room &&
        rd + 64 <= end) {
      const std::size_t adds = fast_group_bytes(in + rd, flags);
      if (adds != 0) {
        std::uint8_t* const group_end = out + produced + adds;
        std::uint8_t saved[64];
        std::memcpy(saved, group_end, 64);
        // A step is a run of literals, maybe empty, and the reference after
        // it: no branch on the kind of the next token, which in photographs
        // alternates almost at random. The literals always move 32 bytes.
        std::uint32_t bits = flags << 16;
        int left = 16;
        for (;;) {
          const int n = std::countl_one(bits);  // at most the tokens left: the low bits are 0
          std::memcpy(out + produced, in + rd, 32);
          produced += static_cast<std::size_t>(n) * 2;
          rd += static_cast<std::size_t>(n) * 2;
          left -= n;
          if (left == 0) break;
          bits <<= n;
          const unsigned w = read_le16(in, rd);
          rd += 2;
          const std::size_t count = ((w & 31) + 1) * 2;
          copy_back_fast(out + produced, (w >> 5) * 2, count);
          produced += count;
          bits <<= 1;
          if (--left == 0) break;
        }
        std::memcpy(group_end, saved, 64);
        continue;
      }
    }

    // A whole group inside the entry that may end the stream or break a
    // limit: no read checks, every token checked against the limits. The
    // flags stand in the top 16 bits of `bits`, the next token's flag on
    // top; the bits shifted in below are 0, so a run of set bits never
    // counts past the group's last token. A run of literals is one copy.
    std::uint32_t bits = flags << 16;
    int left = 16;
    while (left > 0) {
      if (bits & 0x80000000u) {
        const int n = std::countl_one(bits);
        const std::size_t bytes = static_cast<std::size_t>(n) * 2;
        if (produced + bytes > out_room) {
          // The literals that still fit are written; the first that does not is the limit.
          const std::size_t fit = out_room - produced;
          if (fit > 0) copy_upto32(out + produced, in + rd, fit);
          return n2_damaged;
        }
        copy_upto32(out + produced, in + rd, bytes);
        produced += bytes;
        rd += bytes;
        bits <<= n;
        left -= n;
        continue;
      }
      const unsigned w = read_le16(in, rd);
      rd += 2;
      if (w == 0) {
        offset = static_cast<std::int32_t>(rd);
        return static_cast<std::int32_t>(produced);
      }
      if (!take_reference<track>(out, produced, w, kept)) return n2_damaged;
      bits <<= 1;
      --left;
    }
  }
}

}  // namespace

std::int32_t n2_decompress(std::span<const std::uint8_t> entry, N2Output out, std::int32_t& offset) {
  bool kept = false;
  return decompress<false>(entry, out, offset, kept);
}

std::int32_t n2_decompress(std::span<const std::uint8_t> entry, N2Output out, std::int32_t& offset,
                           bool& kept_stale) {
  kept_stale = false;
  return decompress<true>(entry, out, offset, kept_stale);
}
