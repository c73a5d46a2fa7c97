// A patch of a disc image as VCDIFF (RFC 3284), the form translation teams
// publish and players apply with any VCDIFF decoder: the edited image (the
// target) told as copies from the original image (the source) and the new
// bytes between them.
//
// The file:
//
//   D6 C3 C4 00   "VCD" with the high bits set, and version 0
//   00            header indicator: no secondary compressor, the default
//                 code table
//   windows       the target in order, at most 8 MiB of it in each (a
//                 decoder holds a window whole; xdelta3 refuses one over
//                 16 MiB), at least one window even for an empty target
//
// A window:
//
//   indicator          0x01 (VCD_SOURCE): it copies from a segment of the
//                      source; 0x04: an Adler-32 checksum follows the
//                      section lengths
//   segment length     \ with 0x01: the source bytes the copies address,
//   segment position   / the least span that holds them all
//   delta length       the bytes from the next field to the window's end
//   target length      the window's bytes of the target
//   00                 delta indicator: no section compressed
//   data length, instructions length, addresses length
//   Adler-32           with 0x04: of the window's target bytes, 4 bytes
//                      big-endian (the extension xdelta3 writes and checks)
//   data               the bytes of the ADD instructions and the byte of
//                      each RUN, in order
//   instructions       a code of the default code table each, with its size
//                      after it when the code carries none
//   addresses          each COPY's address, as its code's mode says
//
// Numbers are RFC 3284 integers: base 128, most significant digit first,
// the high bit set on every byte but the last.
//
// A COPY addresses the window's own space: the source segment at 0 to L-1,
// then the target window from L on (not used here: copies are from the
// source). Its address is written in one of nine modes, the one that takes
// fewest bytes: 0 (VCD_SELF) the address itself, 1 (VCD_HERE) its distance
// back from the current position, 2 to 5 its distance on from one of the
// last four addresses (the near cache), 6 to 8 one byte that names an
// address kept at address mod 768 (the same cache). Both caches start as
// zeros in each window and take every COPY's address after it is written.
//
// The codes of the default code table used here (it also has codes for two
// instructions at once, which this writer does not use):
//
//   0               RUN, its size after it
//   1               ADD, its size after it
//   2 to 18         ADD of 1 to 17 bytes
//   19 + 16m        COPY in mode m, its size after it
//   20 + 16m to 34 + 16m   COPY of 4 to 18 bytes in mode m
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"
#include "files/byte_source.h"
#include "files/out_file.h"

struct VcdiffOptions {
  // Each window's Adler-32 (indicator bit 0x04). Some decoders do not know
  // the extension and read the checksum as the window's data.
  bool checksum = true;
};

// The most target bytes one window holds.
inline constexpr std::uint64_t vcdiff_window_limit = std::uint64_t{8} << 20;

// Writes one patch through `out`, which the caller has opened and closes:
// the target described in order by copy() and add() calls, then finish().
// Consecutive copies of consecutive source bytes, and consecutive adds,
// become one instruction. The writer holds one window at most: its new
// bytes and its instructions; it reads the source only for the checksum,
// a block at a time.
//
// Every call returns the first failure again once one happened.
class VcdiffWriter {
 public:
  VcdiffWriter(ByteSource& source, OutFile& out, VcdiffOptions options = {});
  VcdiffWriter(const VcdiffWriter&) = delete;
  VcdiffWriter& operator=(const VcdiffWriter&) = delete;

  // The next `count` target bytes are the source's from `source_offset`.
  // Fails when they run past the source's end (when its length is known)
  // or, with the checksum, cannot be read.
  Outcome copy(std::uint64_t source_offset, std::uint64_t count);
  // The next `count` target bytes are these.
  Outcome add(const std::uint8_t* bytes, std::size_t count);
  // The next `count` target bytes are those of `from` at `offset` (the new
  // image itself, say), read a block at a time.
  Outcome add_from(ByteSource& from, std::uint64_t offset, std::uint64_t count);
  // Writes the last window. The patch is whole once `out` closes well.
  Outcome finish();

  // The target bytes described so far.
  std::uint64_t target_size() const { return target_written_ + window_size_; }

 private:
  enum class Kind : std::uint8_t { add, run, copy };
  struct Op {
    Kind kind;
    std::uint64_t size;
    std::uint64_t from;  // copy: the source offset; run: the byte
  };

  Outcome fail(std::string why);
  void push_literal(const std::uint8_t* bytes, std::size_t count);
  void push(Kind kind, std::uint64_t size, std::uint64_t from);
  Outcome read_source_into_checksum(std::uint64_t offset, std::uint64_t count);
  bool window_full() const;
  void write_window();

  ByteSource& source_;
  OutFile& out_;
  VcdiffOptions options_;
  long long source_length_;
  Outcome failure_;
  bool finished_ = false;
  std::uint64_t windows_ = 0;
  std::uint64_t target_written_ = 0;  // in the windows written

  // The window being gathered.
  std::uint64_t window_size_ = 0;
  std::uint64_t copy_first_ = 0, copy_end_ = 0;  // the source span its copies take (empty: none)
  std::uint32_t adler_ = 1;
  std::vector<Op> ops_;
  std::vector<std::uint8_t> data_;

  std::vector<std::uint8_t> block_;  // source bytes read for the checksum
  std::vector<std::uint8_t> head_, instructions_, addresses_;  // a window's, as it is written
};
