// Reading ahead of the walk: streams expanded away from the workspace must
// leave piece_buffer exactly as the decoder would, over whatever stale bytes
// it held, and the read-ahead must answer every read as its source does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/workspace.h"
#include "n2/expanded.h"
#include "n2/n2.h"
#include "archive/archive.h"
#include "pipeline/read_ahead.h"
#include "support/fixtures.h"
#include "support/n2_model.h"

namespace {

using fixture::Bytes;
using fixture::Token;

Token lit(std::uint16_t unit) { return {true, unit}; }
Token ref(unsigned distance_units, unsigned length_units) {
  return {false, static_cast<std::uint16_t>((distance_units << 5) | (length_units - 1))};
}

// A workspace whose piece_buffer holds `stale` everywhere.
struct StaleWorkspace {
  Workspace ws;
  Bytes entry;
  StaleWorkspace(const Bytes& e, std::uint8_t stale) : entry(e) {
    entry.resize(std::max<std::size_t>(entry.size(), 32));
    ws.entry_buffer = entry.data();
    ws.entry_size = entry.size();
    ws.piece_buffer = new std::uint8_t[piece_buffer_bytes];
    for (std::size_t i = 0; i < piece_buffer_bytes; ++i) ws.piece_buffer[i] = static_cast<std::uint8_t>(stale + i * 7);
  }
  ~StaleWorkspace() {
    delete[] ws.piece_buffer;
    ws.piece_buffer = nullptr;
    ws.entry_buffer = nullptr;
  }
};

// Every stream of `entry` (by the offsets of its piece table, or the bare
// stream at 0), handed over from the expansion where there is one, must give
// what n2_decompress gives, on every byte of piece_buffer. Returns, per
// stream, whether it was expanded.
std::vector<bool> check_streams(const Bytes& entry, const std::vector<std::int32_t>& offsets, std::size_t budget) {
  StaleWorkspace plain(entry, 0x3C), handed(entry, 0x3C);
  ExpandedEntry ahead;
  expand_entry(handed.entry.data(), handed.entry.size(), budget, ahead);
  std::vector<bool> expanded;
  for (std::int32_t at : offsets) {
    SCOPED_TRACE("stream at " + std::to_string(at));
    std::int32_t plain_offset = at, handed_offset = at;
    const std::int32_t want = fixture::n2_decompress_in(plain.ws, plain_offset);
    const std::optional<std::int32_t> taken = ahead.take(handed.ws.piece_buffer, handed_offset);
    expanded.push_back(taken.has_value());
    const std::int32_t got = taken ? *taken : fixture::n2_decompress_in(handed.ws, handed_offset);
    EXPECT_EQ(got, want);
    EXPECT_EQ(handed_offset, plain_offset);
    EXPECT_EQ(std::memcmp(handed.ws.piece_buffer, plain.ws.piece_buffer, piece_buffer_bytes), 0);
  }
  return expanded;
}

std::vector<std::int32_t> piece_offsets(const Bytes& pack_bytes) {
  std::vector<std::int32_t> out;
  const std::size_t table = pack_bytes[8] | (pack_bytes[9] << 8) | (pack_bytes[10] << 16);
  for (std::size_t at = table; at + 4 <= pack_bytes.size(); at += 4) {
    const std::int32_t offset = pack_bytes[at] | (pack_bytes[at + 1] << 8) | (pack_bytes[at + 2] << 16);
    if (offset == 0) break;
    out.push_back(offset);
  }
  return out;
}

}  // namespace

TEST(ExpandedStreams, LeavePieceBufferAsTheDecoderDoes) {
  const Bytes long_stream = fixture::n2_tokens({lit(0x1111), lit(0x2222), ref(2, 32), ref(1, 7), lit(0x3333)});
  const Bytes zero_distance = fixture::n2_tokens({lit(0x4444), ref(0, 5), lit(0x5555)});
  const Bytes before_start = fixture::n2_tokens({lit(0x6666), ref(9, 2)});
  const Bytes short_stream = fixture::n2_literals({1, 2});  // stale bytes show past it
  const Bytes tim = fixture::n2_literals(fixture::tim16(3, 2, {1, 2, 3, 4, 5, 6}));

  struct Case {
    const char* what;
    std::vector<Bytes> streams;
    std::vector<bool> expanded;
  } cases[] = {
      {"sound streams", {tim, long_stream, short_stream}, {true, true, true}},
      {"a distance-0 reference stops the expansion", {tim, zero_distance, long_stream}, {true, false, false}},
      {"a broken stream stops it", {long_stream, before_start, tim}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes entry = fixture::pack(c.streams);
    EXPECT_EQ(check_streams(entry, piece_offsets(entry), 1u << 20), c.expanded);
  }
  SCOPED_TRACE("a bare stream");
  EXPECT_EQ(check_streams(long_stream, {0}, 1u << 20), std::vector<bool>{true});
  SCOPED_TRACE("past the budget");
  const Bytes entry = fixture::pack({tim, long_stream, tim});
  EXPECT_EQ(check_streams(entry, piece_offsets(entry), 4), (std::vector<bool>{true, false, false}));
}

namespace {

// An archive in memory whose reads past `fail_from` fail with EIO; it counts
// the reads that reach it.
class FlakySource : public ByteSource {
 public:
  FlakySource(Bytes bytes, std::uint64_t fail_from) : bytes_(std::move(bytes)), fail_from_(fail_from) {}
  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    ++reads;
    errno = 0;
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (offset + count > fail_from_) {
      errno = EIO;
      return false;
    }
    std::memcpy(into, bytes_.data() + offset, count);
    return true;
  }
  long long length() const override { return static_cast<long long>(bytes_.size()); }
  int reads = 0;

 private:
  Bytes bytes_;
  std::uint64_t fail_from_;
};

struct Answer {
  bool ok;
  int error;
  Bytes bytes;
  bool operator==(const Answer&) const = default;
};

Answer ask(ByteSource& s, std::uint64_t offset, std::size_t count) {
  Answer a{false, 0, Bytes(count, 0xEE)};
  a.ok = s.read(offset, a.bytes.data(), count);
  a.error = errno;
  if (!a.ok) a.bytes.clear();
  return a;
}

}  // namespace

TEST(ReadAhead, AnswersEveryReadAsItsSourceDoes) {
  const Bytes picture = fixture::n2_literals(fixture::tim16(2, 2, {1, 2, 3, 4}));
  std::vector<fixture::Entry> entries = {
      {"A", fixture::pack({picture, picture})},
      {"B", Bytes(40, 0)},  // not admitted
      {"C", picture},
      {"E", fixture::pack({picture})},
  };
  for (char c = 'F'; c < 'F' + 12; ++c) entries.push_back({std::string(1, c), fixture::pack({picture})});
  entries.push_back({"Z", fixture::pack({picture}), 50000});  // runs past the end of the file
  // The same entries apart, with runs of records that hold none longer than
  // the threads read ahead through such records.
  std::vector<fixture::Entry> sparse;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 1 || i == 5 || i == 6) sparse.insert(sparse.end(), 70, fixture::Entry{"N", Bytes(40, 0)});
    sparse.push_back(entries[i]);
  }

  for (const auto& [layout, archive] : {std::pair{"entries together", fixture::archive(entries)},
                                        std::pair{"entries apart", fixture::archive(sparse)}}) {
    for (const std::uint64_t fail_from : {std::uint64_t{archive.size()}, std::uint64_t{archive.size() / 2}}) {
      SCOPED_TRACE(std::string(layout) + ", reads fail from byte " + std::to_string(fail_from));
      FlakySource direct(archive, fail_from), behind(archive, fail_from);
      ReadAhead ahead(behind, 3);
      EXPECT_EQ(ask(ahead, 0, header_bytes), ask(direct, 0, header_bytes));
      Bytes directory(directory_buffer_bytes);
      ASSERT_TRUE(direct.read(sector_offset(directory_sector(archive.data())), directory.data(), directory.size()));
      EXPECT_EQ(ask(ahead, sector_offset(directory_sector(archive.data())), directory.size()).bytes, directory);
      int expanded = 0;
      for (int k = 0; k < directory_records; ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        const DirectoryRecord r = read_directory_record(directory.data(), k);
        const std::uint64_t start = sector_offset(r.sector);
        const Answer head = ask(direct, start, entry_head_bytes);
        ASSERT_EQ(ask(ahead, start, entry_head_bytes), head);
        if (!head.ok || admit_entry(head.bytes.data()) == EntryForm::not_admitted || r.size < entry_head_bytes ||
            start + r.size > archive.size())
          continue;
        if (k == 4) {
          EXPECT_EQ(ask(ahead, 0, 4), ask(direct, 0, 4));  // a read out of the walk's order
        }
        ASSERT_EQ(ask(ahead, start + entry_head_bytes, r.size - entry_head_bytes),
                  ask(direct, start + entry_head_bytes, r.size - entry_head_bytes));
        if (const ExpandedEntry* e = ahead.expanded(k)) {
          ++expanded;
          EXPECT_FALSE(e->streams.empty());
        }
      }
      // Every sound entry came expanded, the read out of order notwithstanding.
      if (fail_from == archive.size()) {
        EXPECT_EQ(expanded, 15);
      } else {
        EXPECT_GT(expanded, 0);
      }
    }
  }
}
