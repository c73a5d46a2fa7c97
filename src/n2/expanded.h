// An entry's streams expanded away from the workspace, ahead of the walk.
//
// N2 output depends on nothing but the entry's bytes, with one exception: a
// reference of distance 0 leaves the bytes piece_buffer already held. So a
// stream without one can be expanded anywhere, into a buffer of its own, on
// another thread; handing it over is then a copy of its output onto the
// front of piece_buffer, which leaves the bytes after it as they were, just
// as n2_decompress does. Streams with a distance-0 reference, damaged
// streams and whatever lies past the output budget are not expanded: the
// decoder expands those itself, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/types.h"

struct ExpandedEntry {
  struct Stream {
    std::int32_t offset = 0;  // where the stream starts in the entry
    std::int32_t end = 0;     // just past its end word
    std::size_t at = 0;       // its output within `output`
    std::size_t bytes = 0;
  };
  std::vector<Stream> streams;
  // The streams' bytes one after another, and room past them: allocated
  // once, not cleared, so that a page is touched only when output reaches it.
  std::unique_ptr<std::uint8_t[]> output;
  std::size_t output_bytes = 0;

  // For the stream at `offset`: puts its output at the front of `piece`
  // (piece_buffer), moves `offset` past it and returns the bytes, as
  // n2_decompress would. Nothing, touching nothing, when that stream was
  // not expanded: the decoder then expands it itself.
  std::optional<std::int32_t> take(std::uint8_t* piece, std::int32_t& offset) const;
};

// Expands the streams of the entry of `size` bytes at `entry`, in the order
// the decoder finds them (one stream for an entry that starts "N2", else
// those of its piece table), while their output stays within `budget`
// bytes (the last one may end past it).
void expand_entry(const std::uint8_t* entry, std::size_t size, std::size_t budget, ExpandedEntry& into);
