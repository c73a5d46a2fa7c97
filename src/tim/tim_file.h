// TIM files, the PlayStation's own lossless picture format. A piece
// decompresses to a TIM image already (tim/tim.h), so its file is the
// piece's own bytes, as many as the sizes the decoder reads give: 16-bit,
// 20 + 2 x pixels; 8-bit, B + 12 + pixels. So a TIM file holds exactly the
// pixels of the same piece's BMP file, and nothing of a stale tail that an
// earlier, longer piece left in the buffer. Every 16-bit and 8-bit piece
// gets one, a composite screen's pieces each under its own piece index; the
// assembled screen is several TIMs and gets none, nor does a piece of
// another flags value (it is no picture).
#pragma once

#include <cstdint>

#include "picture/file_format.h"

class TimFormat : public FileFormat {
 public:
  std::string_view extension() const override { return ".TIM"; }
  bool reads_tim() const override { return true; }
  bool has_file(const Picture& picture) const override { return picture.tim != nullptr; }
  bool encode(const Picture& picture, OutFile& out, std::uint8_t* scratch) const override;
};
