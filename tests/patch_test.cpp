// Patches of disc images: VCDIFF files written here and applied by decoders
// nobody here wrote (Debian's xdelta3, and a JavaScript decoder from the npm
// registry under Node.js), which must give the target byte for byte; and
// the checksums published beside them, against RFC 1321's vectors and
// coreutils' md5sum and sha1sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files/byte_source.h"
#include "files/out_file.h"
#include "patch/checksums.h"
#include "patch/md5.h"
#include "patch/vcdiff.h"
#include "support/fixtures.h"
#include "support/recorded.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::shell_quoted;

constexpr std::size_t sector = 2352;
constexpr std::size_t mib = std::size_t{1} << 20;

// Seeded bytes, cheap to draw and the same on every build (xorshift64*).
Bytes noise(std::size_t count, std::uint64_t seed) {
  Bytes b(count);
  std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < count; i += 8) {
    s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
    const std::uint64_t v = s * 0x2545F4914F6CDD1Dull;
    for (std::size_t k = 0; k < 8 && i + k < count; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return b;
}

// A target made from a source: its first `kept` bytes, with `changed`
// ranges (offset, length; in order, within `kept`) drawn anew, then
// `appended` new bytes (zeros, or drawn).
struct Edit {
  const char* name;
  std::size_t source_size;
  std::size_t kept;
  std::vector<std::pair<std::size_t, std::size_t>> changed;
  std::size_t appended = 0;
  bool appended_zeros = false;
  std::size_t piece = 0;  // the caller's pieces: at most this many bytes a call (0: one call a range)
};

void PrintTo(const Edit& e, std::ostream* os) { *os << e.name; }

struct Made {
  Bytes source, target;
  std::size_t drawn = 0;  // the target's new bytes that do not repeat (no patch can be smaller)
  Bytes patch;
};

// A copy or the new bytes of `target` at [at, at + count).
struct Piece {
  bool copy;
  std::size_t at, count;
};

Made make(const Edit& e, VcdiffOptions options) {
  Made m;
  m.source = noise(e.source_size, e.source_size);
  m.target.assign(m.source.begin(), m.source.begin() + static_cast<std::ptrdiff_t>(e.kept));
  std::vector<Piece> pieces;
  std::size_t at = 0;
  std::uint64_t seed = 100;
  for (const auto& [offset, count] : e.changed) {
    const Bytes drawn = noise(count, seed++);
    std::copy(drawn.begin(), drawn.end(), m.target.begin() + static_cast<std::ptrdiff_t>(offset));
    pieces.push_back({true, at, offset - at});
    pieces.push_back({false, offset, count});
    m.drawn += count;
    at = offset + count;
  }
  pieces.push_back({true, at, e.kept - at});
  const Bytes tail = e.appended_zeros ? Bytes(e.appended, 0) : noise(e.appended, seed);
  m.target.insert(m.target.end(), tail.begin(), tail.end());
  pieces.push_back({false, e.kept, e.appended});
  if (!e.appended_zeros) m.drawn += e.appended;

  MemorySource source(m.source.data(), m.source.size());
  OutFile out;
  out_open_memory(out, m.patch);
  VcdiffWriter writer(source, out, options);
  for (const Piece& p : pieces) {
    for (std::size_t done = 0; done < p.count;) {
      const std::size_t n = e.piece ? std::min(e.piece, p.count - done) : p.count - done;
      const Outcome o = p.copy ? writer.copy(p.at + done, n) : writer.add(m.target.data() + p.at + done, n);
      EXPECT_TRUE(o.ok()) << o.message;
      done += n;
    }
  }
  EXPECT_EQ(writer.target_size(), m.target.size());
  const Outcome finished = writer.finish();
  EXPECT_TRUE(finished.ok()) << finished.message;
  EXPECT_TRUE(out_close(out));
  return m;
}

const std::vector<Edit>& edits() {
  static const std::vector<Edit> all = {
      {"ScatteredSectors", 3 * mib, 3 * mib,
       {{0, sector}, {40 * sector, 3 * sector}, {700 * sector + 17, 100}, {3 * mib - sector, sector}}},
      {"SectorBySector", 2 * mib, 2 * mib, {{10 * sector, 5 * sector}, {500 * sector, sector}}, 0, false, sector},
      {"Grown", 2 * mib, 2 * mib, {{300 * sector, 2 * sector}}, 40 * sector},
      {"GrownByZeros", 2 * mib, 2 * mib, {{300 * sector, 2 * sector}}, mib, true},
      {"Shrunk", 2 * mib, 3 * mib / 2, {{100 * sector, sector}}},
      {"Empty", mib, 0, {}},
      {"AllNew", mib, 0, {}, mib / 2},
      {"SeveralWindows", 20 * mib, 20 * mib,
       {{5 * sector, sector}, {8 * mib - 1000, 3000}, {16 * mib, sector}}, 10 * sector, false, 0},
  };
  return all;
}

// The temporary files of one decoder's run.
struct Files {
  fixture::TempDir dir;
  fs::path source = dir.path / "source.bin", target = dir.path / "target.bin", patch = dir.path / "patch.vcdiff",
           out = dir.path / "out.bin";
  explicit Files(const Made& m, const Bytes* other_source = nullptr) {
    fixture::write_file(source, other_source ? *other_source : m.source);
    fixture::write_file(target, m.target);
    fixture::write_file(patch, m.patch);
  }
  std::vector<fs::path> inputs() const { return {source, target, patch}; }
};

// What a decoder said, and whether its output is the target.
fixture::LinuxAnswer decode_with(const std::string& decoder, const Files& f) {
  return fixture::ask_linux_program(decoder + " 2>&1 && cmp " + shell_quoted(f.out.string()) + " " +
                                        shell_quoted(f.target.string()) + " 2>&1",
                                    f.inputs());
}

std::string xdelta3(const Files& f) {
  return "xdelta3 -d -f -s " + shell_quoted(f.source.string()) + " " + shell_quoted(f.patch.string()) + " " +
         shell_quoted(f.out.string());
}

std::string node_decoder(const Files& f) {
  return "node " + shell_quoted(BNDPIX_SOURCE_DIR "/tests/support/vcdiff_decode.js") + " " +
         shell_quoted(BNDPIX_NODE_MODULES) + " " + shell_quoted(f.source.string()) + " " +
         shell_quoted(f.patch.string()) + " " + shell_quoted(f.out.string());
}

class PatchOf : public ::testing::TestWithParam<Edit> {};

TEST_P(PatchOf, XdeltaGivesTheTarget) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const Made m = make(GetParam(), {});
  const Files f(m);
  const fixture::LinuxAnswer a = decode_with(xdelta3(f), f);
  if (a.answered) {
    EXPECT_EQ(a.exit_code, 0) << a.out;
  }
}

TEST_P(PatchOf, JavaScriptDecoderGivesTheTargetWithoutChecksums) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  const Made m = make(GetParam(), {.checksum = false});
  const Files f(m);
  const fixture::LinuxAnswer a = decode_with(node_decoder(f), f);
  if (a.answered) {
    EXPECT_EQ(a.exit_code, 0) << a.out;
  }
}

// The patch follows the edit: the new bytes, a hundredth more, and a little
// for the header and each window.
TEST_P(PatchOf, SizeFollowsTheEdit) {
  for (const bool checksum : {true, false}) {
    const Made m = make(GetParam(), {.checksum = checksum});
    EXPECT_LE(m.patch.size(), m.drawn + m.drawn / 100 + 1024) << (checksum ? "with" : "without") << " checksums";
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, PatchOf, ::testing::ValuesIn(edits()),
                         [](const ::testing::TestParamInfo<Edit>& i) { return std::string(i.param.name); });

// The case the patches are for: a CD image of hundreds of megabytes with a
// few sectors rewritten and a few appended. Each window of copies alone
// costs some 30 bytes.
TEST(Patch, FewSectorsOfALargeImageCostTheirBytes) {
  const std::uint64_t size = 300 * std::uint64_t{mib};
  MemorySource source(nullptr, 0, static_cast<std::size_t>(size));  // zeros, none of them held
  const Bytes sectors = noise(6 * sector, 7);
  std::vector<std::uint8_t> patch;
  OutFile out;
  out_open_memory(out, patch);
  VcdiffWriter writer(source, out);
  std::uint64_t at = 0;
  for (const std::uint64_t changed : {std::uint64_t{1000}, std::uint64_t{90000}, std::uint64_t{120000}}) {
    ASSERT_TRUE(writer.copy(at * sector, (changed - at) * sector).ok());
    ASSERT_TRUE(writer.add(sectors.data(), sector).ok());
    at = changed + 1;
  }
  ASSERT_TRUE(writer.copy(at * sector, size - at * sector).ok());
  ASSERT_TRUE(writer.add(sectors.data() + 3 * sector, 3 * sector).ok());
  ASSERT_TRUE(writer.finish().ok());
  ASSERT_TRUE(out_close(out));
  const std::uint64_t windows = (size + 3 * sector) / vcdiff_window_limit + 1;
  EXPECT_LE(patch.size(), sectors.size() + sectors.size() / 100 + 1024 + 32 * windows);
}

// A patch made for one source and applied to another: with checksums,
// xdelta3 refuses it; without them, it gives other bytes, so the checksum
// is what refused.
TEST(Patch, XdeltaRefusesAnotherSourceByTheChecksum) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  for (const bool checksum : {true, false}) {
    const Made m = make(edits()[0], {.checksum = checksum});
    Bytes other = m.source;
    other[100 * sector] ^= 1;
    const Files f(m, &other);
    const fixture::LinuxAnswer a = decode_with(xdelta3(f), f);
    if (!a.answered) return;
    EXPECT_NE(a.exit_code, 0) << a.out;
    if (checksum)
      EXPECT_NE(a.out.find("checksum mismatch"), std::string::npos) << a.out;
    else
      EXPECT_NE(a.out.find("differ"), std::string::npos) << a.out;  // cmp's verdict: decoded, but not the target
  }
}

// A source that fails every read.
struct FailingSource : ByteSource {
  bool read(std::uint64_t, std::uint8_t*, std::size_t) override {
    errno = EIO;
    return false;
  }
  long long length() const override { return 1 << 20; }
};

TEST(Patch, RefusesCopiesItCannotMake) {
  const Bytes bytes = noise(1000, 1);
  std::vector<std::uint8_t> patch;
  {
    MemorySource source(bytes.data(), bytes.size());
    OutFile out;
    out_open_memory(out, patch);
    VcdiffWriter writer(source, out);
    EXPECT_TRUE(writer.copy(0, 1000).ok());
    const Outcome past = writer.copy(999, 2);
    EXPECT_FALSE(past.ok());
    EXPECT_NE(past.message.find("past the source's end"), std::string::npos) << past.message;
    EXPECT_EQ(writer.finish().message, past.message);  // the first failure stays
  }
  {
    FailingSource source;
    OutFile out;
    out_open_memory(out, patch);
    VcdiffWriter checked(source, out);
    const Outcome unread = checked.copy(0, 10);
    EXPECT_FALSE(unread.ok());
    EXPECT_NE(unread.message.find(std::strerror(EIO)), std::string::npos) << unread.message;
  }
  {
    // Without the checksum the source is never read: the decoder reads it.
    FailingSource source;
    OutFile out;
    out_open_memory(out, patch);
    VcdiffWriter unchecked(source, out, {.checksum = false});
    EXPECT_TRUE(unchecked.copy(0, 10).ok());
    EXPECT_TRUE(unchecked.finish().ok());
    const Outcome again = unchecked.add(bytes.data(), 1);
    EXPECT_FALSE(again.ok());
  }
}

// New bytes read from a source of their own give the patch that the same
// bytes handed over give.
TEST(Patch, NewBytesFromASourceAsFromMemory) {
  const Bytes original = noise(300000, 3), edited = noise(200000, 4);
  MemorySource source(original.data(), original.size()), from(edited.data(), edited.size());
  std::vector<std::uint8_t> handed, read;
  for (const bool from_source : {false, true}) {
    OutFile out;
    out_open_memory(out, from_source ? read : handed);
    VcdiffWriter writer(source, out);
    ASSERT_TRUE(writer.copy(5, 1000).ok());
    ASSERT_TRUE((from_source ? writer.add_from(from, 0, edited.size()) : writer.add(edited.data(), edited.size())).ok());
    ASSERT_TRUE(writer.finish().ok());
    ASSERT_TRUE(out_close(out));
  }
  EXPECT_EQ(read, handed);
  MemorySource short_source(edited.data(), 10);
  OutFile out;
  std::vector<std::uint8_t> patch;
  out_open_memory(out, patch);
  VcdiffWriter writer(source, out);
  EXPECT_FALSE(writer.add_from(short_source, 5, 10).ok());
}

// RFC 1321's own vectors.
TEST(Checksums, Md5OfTheReferenceVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) {
    Md5Hasher whole, bytewise;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    whole.add(p, text.size());
    for (std::size_t i = 0; i < text.size(); ++i) bytewise.add(p + i, 1);
    const auto a = whole.finish(), b = bytewise.finish();
    EXPECT_EQ(hex_digits(a.data(), a.size()), digest) << '"' << text << '"';
    EXPECT_EQ(hex_digits(b.data(), b.size()), digest) << '"' << text << '"' << " a byte at a time";
  }
}

// Files of the lengths around the 64-byte block's padding, and one of many
// blocks, against coreutils and Python's zlib; and CRC32's check value.
TEST(Checksums, AgreeWithTheCommonTools) {
  SKIP_WITHOUT_LINUX_ANSWERS();
  fixture::TempDir dir;
  std::vector<fs::path> files;
  std::vector<PublishedChecksums> ours;
  std::string names;
  for (const std::size_t length : {0, 1, 55, 56, 63, 64, 65, 1000003}) {
    const fs::path file = dir.path / ("length" + std::to_string(length) + ".bin");
    fixture::write_file(file, noise(length, length + 9));
    auto source = open_file_source(file.string());
    ASSERT_TRUE(source);
    PublishedChecksums sums;
    const Outcome o = checksums_of(*source, sums);
    ASSERT_TRUE(o.ok()) << o.message;
    files.push_back(file);
    ours.push_back(sums);
    names.append(" ").append(shell_quoted(file.string()));
  }
  const fixture::LinuxAnswer a = fixture::ask_linux_program(
      "for f in" + names +
          "; do md5sum < \"$f\"; sha1sum < \"$f\"; python3 -c 'import sys, zlib; print(\"%08x\" % "
          "zlib.crc32(open(sys.argv[1], \"rb\").read()))' \"$f\"; done",
      files);
  if (!a.answered) return;
  ASSERT_EQ(a.exit_code, 0) << a.out;
  std::istringstream lines(a.out);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string md5, dash1, sha1, dash2, crc;
    lines >> md5 >> dash1 >> sha1 >> dash2 >> crc;
    EXPECT_EQ(hex_digits(ours[i].md5.data(), ours[i].md5.size()), md5) << files[i];
    EXPECT_EQ(hex_digits(ours[i].sha1.data(), ours[i].sha1.size()), sha1) << files[i];
    EXPECT_EQ(crc32_text(ours[i].crc32), crc) << files[i];
  }
  const std::string check = "123456789";
  BytesSource nine(Bytes(check.begin(), check.end()));
  PublishedChecksums sums;
  ASSERT_TRUE(checksums_of(nine, sums).ok());
  EXPECT_EQ(crc32_text(sums.crc32), "cbf43926");
}

}  // namespace
