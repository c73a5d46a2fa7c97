/*
 * Tries to shorten an entry by compressing its N2 streams again, one by one. The result starts as
 * a copy of the entry, so the early returns hand back the original bytes. split_entry finds the
 * streams, decode_alone tests both the old and the new form of each, and the entry is rebuilt only
 * if at least one stream shrank.
 */
#include "pack/compact.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "archive/entry_build.h"
#include "archive/entry_split.h"
#include "common/types.h"
#include "common/workspace.h"
#include "n2/n2.h"
#include "n2/n2_encode.h"
#include "n2/pack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes the stream `stream` from a zeroed piece buffer: its output's
// length, or a negative result of n2_decompress; `stale` tells whether it
// took a reference of distance 0.
std::int32_t decode_alone(const Bytes& stream, Workspace& scratch, bool& stale) {
  // The buffer is shared by all the decodes here; zeroing it keeps one stream's output from
  // leaking into the next result.
  std::memset(scratch.piece_buffer, 0, piece_buffer_bytes);
  std::int32_t offset = 0;
  return n2_decompress(std::span<const std::uint8_t>(stream), N2Output(scratch.piece_buffer, piece_buffer_bytes),
                       offset, stale);
}

}  // namespace

Outcome compact_entry(const Bytes& entry, CompactEntry& result) {
  result = CompactEntry{};
  result.bytes = entry;
  if (entry.size() < 4 || !(is_n2_stream(entry.data()) || is_pack(entry.data()))) return {};
  Workspace scratch;
  if (!allocate_buffers(scratch)) return Outcome::failure("out of memory");
  std::vector<StreamSpan> spans;
  if (!split_entry(entry, scratch, spans)) return {};  // damaged: the decoder's business, not the packer's

  N2Compressor compressor;
  std::vector<Bytes> streams;
  bool any = false;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const StreamSpan& span = spans[i];
    Bytes old(entry.begin() + static_cast<std::ptrdiff_t>(span.begin),
              entry.begin() + static_cast<std::ptrdiff_t>(span.end));
    bool stale = false;
    if (decode_alone(old, scratch, stale) < 0 || stale) {
      streams.push_back(std::move(old));
      continue;
    }
    Bytes fresh = compressor.compress(span.tim.data(), span.tim.size(), N2Parse::best);
    // The old head goes in before the check below, so the bytes tested are the very bytes that
    // would be stored.
    std::copy(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(n2_head_bytes), fresh.begin());
    const std::int32_t produced = decode_alone(fresh, scratch, stale);
    if (produced != static_cast<std::int32_t>(span.tim.size()) || stale ||
        !std::equal(span.tim.begin(), span.tim.end(), scratch.piece_buffer))
      return Outcome::failure("stream " + std::to_string(i) +
                              " compressed again does not decode to what it held; the archive is not written");
    // A tie keeps the old stream.
    if (fresh.size() < old.size()) {
      streams.push_back(std::move(fresh));
      ++result.recompressed;
      any = true;
    } else {
      streams.push_back(std::move(old));
    }
  }
  if (!any) return {};
  Bytes built = is_n2_stream(entry.data()) ? std::move(streams.front()) : build_pack(streams);
  // Shorter streams do not settle the size of the rebuilt entry, so it is compared as a whole. On
  // refusal the count returns to 0, and `result.bytes` still holds the copy made at the start.
  if (built.size() >= entry.size()) {
    result.recompressed = 0;
    return {};
  }
  result.bytes = std::move(built);
  result.recoded = true;
  return {};
}
