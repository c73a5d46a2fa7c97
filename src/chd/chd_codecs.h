// The hunk codecs of CHD images, each through its library: zlib (deflate),
// liblzma (LZMA), libFLAC and libzstd. None is decoded by hand.
//
// Whole-hunk codecs compress the hunk as one block:
//   "zlib"  raw deflate (no zlib header)
//   "lzma"  raw LZMA, no header: lc 3, lp 0, pb 2, the dictionary sized to the hunk
//   "zstd"  one zstd frame
//   "flac"  a byte 'L' or 'B' (the samples' byte order), then FLAC frames of
//           16-bit stereo at 44,100 Hz without the stream header
//
// The CD codecs split a hunk of 2,448-byte frames into the frames' 2,352
// bytes of sector data, all frames after each other, then their 96 bytes
// of subcode, and compress the two parts apart:
//   "cdlz"  sector data LZMA, subcode deflate
//   "cdzl"  both deflate
//   "cdzs"  both zstd
// A compressed CD hunk begins with a bitmap, one bit per frame (frame i:
// byte i / 8, bit i % 8); a set bit means the frame's sector had its sync
// pattern and its Mode 1 P/Q parity taken out (as zeros) because they
// could be computed again. Then the compressed sector data's length (2
// bytes, or 3 when the hunk is 64 KiB or more), the sector data, and the
// subcode up to the end.
//   "cdfl"  the sector data as FLAC (16-bit stereo samples, big-endian), the
//           subcode deflate right after the last FLAC frame; no bitmap
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/report.h"

namespace chd {

// Whether this build can decompress `codec`; a failure says why not (an
// unknown codec, or a library the build lacks).
Outcome check_codec(std::uint32_t codec);

// Decompresses hunks. Holds the libraries' decoder states, so one per
// thread. Not copyable.
class HunkDecoder {
 public:
  explicit HunkDecoder(std::uint32_t hunk_bytes);
  ~HunkDecoder();
  HunkDecoder(const HunkDecoder&) = delete;
  HunkDecoder& operator=(const HunkDecoder&) = delete;

  // Decompresses the `size` bytes at `in`, compressed with `codec`, into
  // `out` (hunk_bytes). A failure says what was wrong; `out` then holds
  // nothing useful. Each library's own result codes become a message in
  // one place only: the one step of the decoder that calls that library.
  Outcome decompress(std::uint32_t codec, const std::uint8_t* in, std::size_t size, std::uint8_t* out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace chd
