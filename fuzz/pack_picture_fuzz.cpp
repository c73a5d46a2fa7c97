// The picture readers of pack (PNG through libspng, BMP, TIM), on any bytes.
//
// Checked beyond survival: an accepted picture has no more pixels than a
// piece can hold and exactly width x height of them (colour words, or
// indexes for an indexed one), and its content hashes without reading past
// them; a refused one says why.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/types.h"
#include "pack/piece_content.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  PictureContent p;
  if (const Outcome read = read_picture_file(file, p); !read.ok()) {
    check(read.status == Status::failed && !read.message.empty(), "a refused picture says why");
    return 0;
  }
  check(p.width >= 0 && p.height >= 0, "sizes are not negative");
  const std::size_t pixels = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
  check(pixels <= piece_buffer_bytes, "no more pixels than a piece holds");
  if (p.kind == ContentKind::direct) {
    check(p.words.size() == pixels, "one colour word a pixel");
    (void)hash_direct(p.width, p.height, p.words.data(), p.telling_hash());
  } else {
    check(p.indexes.size() == pixels, "one index a pixel");
    check(p.palette.size() <= 256, "at most 256 colours");
    (void)hash_indexed(p.width, p.height, p.indexes.data(), p.palette.data(),
                       static_cast<std::uint32_t>(p.palette.size()), p.telling_hash());
  }
  return 0;
}
