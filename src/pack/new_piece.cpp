#include "pack/new_piece.h"

#include <string>

#include "common/types.h"
#include "n2/n2.h"
#include "n2/n2_encode.h"
#include "pack/piece_content.h"
#include "tim/tim.h"
#include "tim/tim_build.h"

namespace {

// The TIM a picture file becomes, in `tim`; a TIM file stays as it is and
// is left for the caller to take (`tim` empty).
Outcome tim_of_file(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& tim) {
  tim.clear();
  PictureContent p;
  if (Outcome read = read_picture_file(file, p); !read.ok()) return read;
  const auto too_big = [](std::size_t bytes, const std::string& what) {
    return Outcome::failure(what + " makes a piece of " + std::to_string(bytes) + " bytes, more than the " +
                            std::to_string(piece_buffer_bytes) + " a piece may hold");
  };
  if (file[0] == tim_id) {
    if (file.size() > piece_buffer_bytes) return too_big(file.size(), "the TIM");
    return {};
  }

  const bool indexed = p.kind == ContentKind::indexed;
  const std::size_t w = static_cast<std::size_t>(p.width), h = static_cast<std::size_t>(p.height);
  const std::string size_text = std::to_string(w) + " x " + std::to_string(h);
  if (indexed && w % 2 != 0)
    return Outcome::failure("indexed picture of odd width " + std::to_string(w) +
                            " (an 8-bit piece needs an even width; make it even, or save the picture as RGB for a "
                            "16-bit piece)");
  for (std::uint8_t v : p.indexes)
    if (v >= p.palette.size())
      return Outcome::failure("index " + std::to_string(v) + " is past the " + std::to_string(p.palette.size()) +
                              " colours of the picture's palette; save the file again");
  // The TIM stores the height, and the width (of 8-bit pictures in 16-bit units), in 16 bits.
  if ((indexed ? w / 2 : w) > 0xFFFF || h > 0xFFFF)
    return Outcome::failure("picture of " + size_text + " is too large for a TIM image");
  const std::size_t tim_bytes = indexed ? tim8_bytes(w, h, p.palette.size()) : tim16_bytes(w, h);
  if (tim_bytes > piece_buffer_bytes) return too_big(tim_bytes, "picture of " + size_text);

  const auto tw = static_cast<std::uint16_t>(w), th = static_cast<std::uint16_t>(h);
  tim = indexed ? build_tim8(tw, th, p.palette, p.indexes) : build_tim16(tw, th, p.words);
  return {};
}

}  // namespace

Outcome build_piece_from_file(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& stream,
                              N2Parse parse) {
  std::vector<std::uint8_t> tim;
  if (Outcome built = tim_of_file(file, tim); !built.ok()) return built;
  stream = tim.empty() ? n2_compress(file.data(), file.size(), parse) : n2_compress(tim.data(), tim.size(), parse);
  return {};
}

std::size_t piece_bytes_of_file(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> tim;
  if (!tim_of_file(file, tim).ok()) return 0;
  return tim.empty() ? file.size() : tim.size();
}

std::size_t least_stream_bytes(std::size_t piece_bytes) {
  // A reference, one token of 2 bytes, copies at most 32 units of 2 bytes.
  const std::size_t tokens = (piece_bytes + 63) / 64 + 1;  // and the end word
  return n2_head_bytes + 2 * tokens + 2 * ((tokens + 15) / 16);
}
