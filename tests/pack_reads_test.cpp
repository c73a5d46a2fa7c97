// What pack reads. Bounded: a manifest, a picture or a raw entry's file
// that is endless (a device, a FIFO) or larger than anything it can become
// is refused with its kind or its size before it is read, and a line whose
// pieces cannot fit an entry however well they compress is refused before
// they are compressed; no archive is left behind. Told: every file read
// from outside the manifest's folder is named in a warning. Exact: a path
// that the system would cut at a NUL byte is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pack/pack.h"
#include "support/fixtures.h"
#include "support/windows_skip.h"

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { fixture::write_file(path, Bytes(text.begin(), text.end())); }

// A file of `size` bytes that takes no room on the disk.
void sparse(const fs::path& path, std::uintmax_t size) {
  { std::ofstream(path, std::ios::binary).put('x'); }
  fs::resize_file(path, size);
}

}  // namespace

TEST(PackReads, EndlessAndOversizedFilesAreRefusedUnread) {
  SKIP_ON_WINDOWS("needs /dev/zero, FIFOs and sparse files");
  fixture::TempDir dir;
  const fs::path fifo = dir.path / "fifo";
  ASSERT_EQ(fixture::run_command("mkfifo " + fixture::shell_quoted(fifo.string())), 0);
  sparse(dir.path / "huge.bin", 3'000'000'000);
  sparse(dir.path / "big.tim", (std::uintmax_t{64} << 20) + 1);
  sparse(dir.path / "long.txt", (std::uintmax_t{16} << 20) + 1);
  write_text(dir.path / "ok.txt", "T raw ok.bin\n");
  fixture::write_file(dir.path / "ok.bin", Bytes(100, 1));

  const std::string m = (dir.path / "m.txt").string();
  const struct {
    const char* what;
    std::string manifest;  // the manifest's path
    std::string line;      // written to m.txt when given
    std::string message;
  } cases[] = {
      {"a device as the manifest", "/dev/zero", "", "/dev/zero: a character device, not a file"},
      {"a FIFO as the manifest", fifo.string(), "", fifo.string() + ": a FIFO, not a file"},
      {"a manifest past 16 MiB", (dir.path / "long.txt").string(), "",
       (dir.path / "long.txt").string() + ": 16,777,217 bytes, more than the 16,777,216 bytes a manifest may take"},
      {"a device as a raw entry", m, "JUNK raw /dev/zero\n", m + ":1: /dev/zero: a character device, not a file"},
      {"random bytes as a raw entry", m, "JUNK raw /dev/urandom\n", m + ":1: /dev/urandom: a character device, not a file"},
      {"a FIFO as a picture", m, "T stream fifo\n", m + ":1: fifo: a FIFO, not a file"},
      {"a raw entry past 24 bits", m, "JUNK raw huge.bin\n",
       m + ":1: huge.bin: 3,000,000,000 bytes, more than the 16,777,215 bytes a raw entry can hold"},
      {"a picture past 64 MiB", m, "T stream big.tim\n",
       m + ":1: big.tim: 67,108,865 bytes, more than the 67,108,864 bytes a picture file may take"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.line.empty()) write_text(m, c.line);
    const Outcome packed = pack_archive(c.manifest, (dir.path / "out.bnd").string());
    EXPECT_EQ(packed.message, c.message);
    EXPECT_FALSE(fs::exists(dir.path / "out.bnd"));
    EXPECT_FALSE(fs::exists(dir.path / "out.bnd.part"));
  }
  // The bound of a raw entry is the record's: its largest size packs.
  fixture::write_file(dir.path / "largest.bin", Bytes(0xFFFFFF, 7));
  write_text(m, "JUNK raw largest.bin\n");
  EXPECT_TRUE(pack_archive(m, (dir.path / "out.bnd").string()).ok());
}

TEST(PackReads, PiecesThatCannotFitAreRefusedBeforeTheyAreCompressed) {
  fixture::TempDir dir;
  std::vector<std::uint16_t> pixels(64 * 64);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i * 2654435761u >> 17);
  fixture::write_file(dir.path / "p.tim", fixture::tim16(64, 64, pixels));
  const auto line_of = [](int times) {
    std::string line = "MANY pack";
    for (int i = 0; i < times; ++i) line += " p.tim";
    return line + "\n";
  };
  const std::string m = (dir.path / "m.txt").string();
  // Each piece of 8,212 bytes takes at least 294 (its head, 130 tokens, 9
  // flag words), and a record of 4 in the table.
  write_text(m, "FIRST raw m.txt\n" + line_of(20000));
  EXPECT_EQ(pack_archive(m, (dir.path / "out.bnd").string()).message,
            m + ":2: entry 'MANY' of 20,000 pieces takes at least 5,960,020 bytes however well they compress, more "
                "than the 745,472 an entry may hold");
  EXPECT_FALSE(fs::exists(dir.path / "out.bnd"));
  // As many as the least size lets through are compressed and measured.
  write_text(m, line_of(2500));
  const std::string after = pack_archive(m, (dir.path / "out.bnd").string()).message;
  EXPECT_NE(after.find("entry 'MANY' takes "), std::string::npos) << after;
}

TEST(PackReads, FilesOutsideTheManifestsFolderAreNamed) {
  fixture::TempDir dir;
  const fs::path home = dir.path / "m", away = dir.path / "away";
  fs::create_directories(home / "sub");
  fs::create_directories(away);
  for (const fs::path& p : {home / "in.bin", away / "out.bin", away / "linked.bin"}) fixture::write_file(p, Bytes(40, 3));
  const std::string outside = fs::canonical(away).string();
  bool linked = true;
  std::error_code ec;
  fs::create_symlink(away / "linked.bin", home / "link.bin", ec);
  if (ec) linked = false;  // no links here (Windows without the right): that case is left out
  std::string text = "A raw in.bin\nB raw sub/../in.bin\nC raw ../away/out.bin\nD raw " + (away / "out.bin").string() + "\n";
  if (linked) text += "E raw link.bin\n";
  write_text(home / "m.txt", text);
  std::vector<std::string> warnings;
  PackOptions options;
  options.warn = [&](const std::string& line) { warnings.push_back(line); };
  const std::string m = (home / "m.txt").string();
  ASSERT_TRUE(pack_archive(m, (dir.path / "out.bnd").string(), options).ok());
  std::vector<std::string> expected = {m + ":3: reads '" + (fs::path(outside) / "out.bin").string() + "', outside the manifest's folder"};
  if (linked)
    expected.push_back(m + ":5: reads '" + (fs::path(outside) / "linked.bin").string() + "', outside the manifest's folder");
  EXPECT_EQ(warnings, expected);
}

TEST(PackReads, APathWithANulByteIsRefused) {
  fixture::TempDir dir;
  fixture::write_file(dir.path / "a", Bytes(40, 3));
  const std::string text = std::string("T raw a\0.bin\n", 14);
  write_text(dir.path / "m.txt", text);
  const std::string m = (dir.path / "m.txt").string();
  EXPECT_EQ(pack_archive(m, (dir.path / "out.bnd").string()).message,
            m + ":1: 'a\\x00.bin' holds a NUL byte, which no name or path may hold");
  EXPECT_FALSE(fs::exists(dir.path / "out.bnd"));
}
