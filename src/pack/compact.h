// An entry's N2 streams compressed again with the strongest parse
// (N2Parse::best in n2/n2_encode.h), for `pack --compact`: the same pictures
// in fewer bytes, so that an archive an edit made longer may fit its disc.
//
// Each stream of a bare-stream entry or a pack is decoded, from a zeroed
// piece buffer, and its output compressed again; the new stream keeps the
// 16-byte head of the old one (the decoder never reads its last 14 bytes,
// so they stay as the archive held them) and must decode to exactly the
// same bytes, which is checked before it is used. A stream is kept byte for
// byte when it would not become shorter, and when its output depends on
// bytes that an earlier stream left in the piece buffer: a reference of
// distance 0 copies each unit onto itself and so leaves what was there (a
// reference reaching before the stream's own output is no stream at all to
// the decoder). A pack whose streams change is built anew by the pack
// builder (archive/entry_build.h), as an edited entry is, and is used only
// when it is shorter than the entry was.
//
// What the decoder does not read of an entry (a pack head's unread bytes,
// the byte after each piece record, bytes past a bare stream's end word) is
// not kept when the entry is built anew; the pictures are the same.
// Entries that are neither (raw data, sound) and entries with a damaged
// stream are kept as they stand.
#pragma once

#include <cstdint>
#include <vector>

#include "common/report.h"

struct CompactEntry {
  std::vector<std::uint8_t> bytes;  // the entry, compressed again or as it stood
  bool recoded = false;             // `bytes` differ from the entry given
  int recompressed = 0;             // streams that took the new parse
};

// The entry `entry` compacted into `result`. Failed only when a new stream
// would not decode to its old one's output, which no sound compressor
// does: the archive is then left unwritten rather than changed.
Outcome compact_entry(const std::vector<std::uint8_t>& entry, CompactEntry& result);
