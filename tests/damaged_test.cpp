// Damaged archives end to end, through the built executables: archives cut
// short at many points, sizes past the file or the buffer, piece tables and
// streams that leave their entry, streams that reach before their output or
// past piece_buffer, colour counts above 256, oversized pictures, rectangles
// past the canvas. Each run must name exactly the damaged entries (or stop at
// a header or directory it cannot read), end with exit code 1 and leave every
// picture that it does write byte-identical to the same picture of an intact
// archive.
//
// The intact counterpart of a damaged archive is built alongside it: damaged
// entries become entries that the walk passes over in silence, and an entry
// damaged at a piece keeps the pieces before that piece.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "support/classic_run.h"
#include "support/fixtures.h"
#include "support/odd_archives.h"

using fixture::Bytes;
namespace fs = std::filesystem;
using namespace fixture::odd;

namespace {

constexpr std::size_t sector = 2048;
constexpr std::size_t first_entry = 8 * sector;  // where fixture::archive puts entry 0

// The console of a walk in which the given records are damaged.
std::string console_with_damage(const std::vector<std::pair<int, std::string>>& damaged) {
  std::string s;
  std::size_t d = 0;
  for (int k = 0; k < 507; ++k) {
    s += fixture::progress_items(k, k);
    while (d < damaged.size() && damaged[d].first == k) s += "damaged entry![" + damaged[d++].second + "]\n";
  }
  return s + "\ncompleted!\n";
}

// Runs bndpix on both archives of a case and compares.
void expect_like_intact(const Case& c, const std::vector<std::string>& args) {
  SCOPED_TRACE(c.what + (args.size() > 1 ? " (PIC)" : " (BMP)"));
  fixture::TempDir a, b;
  const fixture::ClassicResult damaged = fixture::run_bndpix(a, fixture::archive(c.damaged), args);
  const fixture::ClassicResult intact = fixture::run_bndpix(b, fixture::archive(c.intact), args);
  ASSERT_EQ(intact.exit_code, 0) << intact.console;
  std::vector<std::pair<int, std::string>> lines;
  for (int k : c.damaged_records) lines.push_back({k, c.damaged[static_cast<std::size_t>(k)].name});
  EXPECT_EQ(damaged.console, console_with_damage(lines));
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_FALSE(intact.files.empty());
  EXPECT_TRUE(damaged.files == intact.files) << damaged.files.size() << " files against " << intact.files.size();
}

}  // namespace

TEST(DamagedPieces, EachEndsItsEntryAndLeavesTheRestAsIntact) {
  for (const Case& c : piece_cases()) expect_like_intact(c, {"q"});
}

TEST(DamagedPieces, PicFilesAlike) {
  for (const Case& c : piece_cases()) expect_like_intact(c, {"q", "p"});
}

TEST(DamagedRecords, SizesOutsideTheLimits) {
  for (const Case& c : size_cases()) expect_like_intact(c, {"q"});
}

TEST(DamagedRecords, NotAdmittedEntriesAreNeverDamage) {
  // A head that fails the admission test is passed over before its size is looked at.
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, fixture::archive(cut_junk_entries()), {"q"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, console_with_damage({}));
}

TEST(DamagedRecords, WhatIsNoDamage) {
  // A TIM longer than its stream's output reads stale bytes of piece_buffer;
  // an empty rectangle draws nothing. Neither is damage.
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, fixture::archive(no_damage_entries()), {"q"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.console, console_with_damage({}));
  EXPECT_EQ(run.files.count("STALE00.BMP"), 1u);
  EXPECT_EQ(run.files.count("GJ01D.BMP"), 1u);
}

// The archive cut short at `length` bytes: which records the rule names, in
// the model of the walk (head, admission, size and extent), and the intact
// archive that the walk must come out like.
TEST(TruncatedArchive, CutAtManyPoints) {
  const std::vector<fixture::Entry> entries = intact_entries();
  const Bytes whole = fixture::archive(entries);
  std::vector<std::size_t> starts;
  for (std::size_t k = 0, at = first_entry; k < entries.size(); ++k) {
    starts.push_back(at);
    at += (entries[k].data.size() + sector - 1) / sector * sector;
  }

  std::vector<std::size_t> cuts = {0, 10, 31, 32, 2047, 2048, 2048 + 24 * 3 + 5, 2048 + 12167,  // header, directory
                                   2048 + 12168, 14300, 14336 + 31, 14336 + 32};                 // blank heads
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::size_t s = starts[k], n = entries[k].data.size();
    for (std::size_t at : {s, s + 1, s + 31, s + 32, s + 33, s + n / 2, s + n - 2, s + n - 1}) cuts.push_back(at);
  }

  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes damaged(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    fixture::TempDir dir;
    const fixture::ClassicResult run = fixture::run_bndpix(dir, damaged, {"q"});
    EXPECT_EQ(run.exit_code, 1);
    if (cut < 2048 + 12168) {
      EXPECT_EQ(run.console, "file read error![q:\\MJ.BND]\n");
      EXPECT_TRUE(run.files.empty());
      continue;
    }
    std::vector<std::pair<int, std::string>> lines;
    std::vector<fixture::Entry> intact = entries;
    for (int r = 0; r < 507; ++r) {
      const bool real = r < static_cast<int>(entries.size());
      const std::size_t start = real ? starts[static_cast<std::size_t>(r)] : 7 * sector;  // blank records
      const bool head = start + 32 <= cut;
      const bool whole_entry = real && start + entries[static_cast<std::size_t>(r)].data.size() <= cut;
      if (!head || (real && !whole_entry)) lines.push_back({r, real ? entries[static_cast<std::size_t>(r)].name : ""});
      if (real && !whole_entry) intact[static_cast<std::size_t>(r)] = passed_over(entries[static_cast<std::size_t>(r)]);
    }
    EXPECT_EQ(run.console, console_with_damage(lines));
    fixture::TempDir ref_dir;
    const fixture::ClassicResult ref = fixture::run_bndpix(ref_dir, fixture::archive(intact), {"q"});
    EXPECT_TRUE(run.files == ref.files) << run.files.size() << " files against " << ref.files.size();
  }
}

#ifdef BNDTOOL_EXE
namespace {

struct ToolExtract {
  int code = -1;
  std::string err;
  std::map<std::string, Bytes> files;
};

// The output formats of bndtool, each as its options.
const char* const formats[] = {"", "--pic", "--format png", "--format png --alpha --full-range", "--format tim"};

ToolExtract tool_extract(const Bytes& archive, const std::string& format) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "MJ.BND", archive);
  const fs::path out = dir.path / "out";
  std::string command = "cd " + fixture::shell_quoted(dir.path.string()) + " && " + fixture::shell_quoted(BNDTOOL_EXE) +
                        " extract MJ.BND -o out " + format + " </dev/null >/dev/null 2>err";
  ToolExtract run;
  run.code = fixture::run_command(command);
  const Bytes err = fixture::read_file(dir.path / "err");
  run.err.assign(err.begin(), err.end());
  if (fs::is_directory(out))
    for (const auto& e : fs::directory_iterator(out)) run.files[e.path().filename().string()] = fixture::read_file(e.path());
  return run;
}

}  // namespace

TEST(DamagedWithBndtool, SameDamageSamePictures) {
  std::vector<Case> cases = piece_cases();
  cases.push_back(entry_case("size above entry_buffer", 1, [](fixture::Entry& e) { e.size = 745473; },
                             [](fixture::Entry& e) { e = passed_over(e); }));
  // What the message says of each case.
  const std::string broken = "a stream is broken: it reads past its entry, overruns its piece or refers to bytes before its start";
  const std::map<std::string, std::string> why = {
      {"the piece table runs off the entry", "the piece table runs past the end of the entry"},
      {"a piece table record points past the entry", broken},
      {"the piece table offset lies past the entry", "the piece table runs past the end of the entry"},
      {"a stream reads past its entry", broken},
      {"a bare stream reads past its entry", broken},
      {"a reference before the start of the output", broken},
      {"a stream writes past piece_buffer", broken},
      {"a colour count above 256", "a colour table has more than 256 colours"},
      {"an 8-bit picture larger than the canvas", "a picture runs past the end of its piece"},  // it is larger than its piece first
      {"an 8-bit image block past piece_buffer", "an image block lies past the end of its piece"},
      {"a 16-bit picture past piece_buffer", "a picture runs past the end of its piece"},
      {"a rectangle past the canvas", "a piece does not fit its place on the screen"},
      {"a first rectangle past the canvas", "a piece does not fit its place on the screen"},
      {"size above entry_buffer", "its size is above 745,472 bytes"},
  };
  for (const Case& c : cases) {
    for (const char* format : formats) {
      SCOPED_TRACE(c.what + " (" + (*format ? format : "BMP") + ")");
      const ToolExtract damaged = tool_extract(fixture::archive(c.damaged), format);
      const ToolExtract intact = tool_extract(fixture::archive(c.intact), format);
      ASSERT_EQ(intact.code, 0) << intact.err;
      EXPECT_EQ(damaged.code, 1);
      for (int k : c.damaged_records)
        EXPECT_NE(damaged.err.find("damaged entry '" + c.damaged[static_cast<std::size_t>(k)].name + "': " + why.at(c.what) + "\n"),
                  std::string::npos)
            << damaged.err;
      EXPECT_FALSE(intact.files.empty());
      EXPECT_TRUE(damaged.files == intact.files) << damaged.files.size() << " files against " << intact.files.size();
    }
  }
}

TEST(DamagedWithBndtool, ArchiveCutInsideTheDirectory) {
  const Bytes whole = fixture::archive(intact_entries());
  for (const char* format : formats) {
    SCOPED_TRACE(*format ? format : "BMP");
    const ToolExtract run = tool_extract(Bytes(whole.begin(), whole.begin() + 5000), format);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.files.empty());
    EXPECT_NE(run.err.find("MJ.BND"), std::string::npos) << run.err;
  }
}
#endif

namespace {

// A pack of the largest size, 745,472 bytes, whose one stream ends with the
// entry: 128 groups of sixteen literals (so that 4,096 bytes are out), then a
// group of a reference and fifteen literals that fills the entry's last 32
// bytes, and no end word. The decoder must find the stream running off the
// entry without reading a byte past it: entry_buffer ends there too.
Bytes largest_pack_with_stream_at_its_end() {
  std::vector<fixture::Token> tokens;
  for (int i = 0; i < 128 * 16; ++i) tokens.push_back({true, static_cast<std::uint16_t>(i * 77)});
  tokens.push_back({false, (1 << 5) | 0});  // one unit from one unit back
  for (int i = 0; i < 15; ++i) tokens.push_back({true, static_cast<std::uint16_t>(0xA000 + i)});
  Bytes stream = fixture::n2_tokens(tokens);
  stream.resize(stream.size() - 4);  // no end word (nor the flag word in front of it)
  Bytes p(745472, 0);
  std::memcpy(p.data(), "PMIT", 4);
  p[16] = 'N', p[17] = '2';
  const std::size_t at = p.size() - stream.size();
  p[8] = 20;  // the piece table at byte 20: one record, then a record of zeros
  fixture::put_le32(p, 20, static_cast<std::uint32_t>(at));
  std::copy(stream.begin(), stream.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
  return p;
}

}  // namespace

TEST(DamagedPieces, StreamRunningOffTheLargestEntry) {
  const Bytes pack = largest_pack_with_stream_at_its_end();
  ASSERT_EQ(pack.size(), 745472u);
  fixture::TempDir dir;
  const fixture::ClassicResult run = fixture::run_bndpix(dir, fixture::archive({{"BIG", pack}}), {"q"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.console, console_with_damage({{0, "BIG"}}));
  EXPECT_TRUE(run.files.empty());
}
