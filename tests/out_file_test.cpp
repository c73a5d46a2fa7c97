// An OutFile that collects its bytes in memory holds exactly what the same
// encoder writes into a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "support/fixtures.h"
#include "support/recording_reporter.h"
#include "support/windows_skip.h"
#include "support/write_picture.h"
#include "bmp/bmp_write.h"
#include "pic/pic.h"

using fixture::Bytes;

TEST(OutFile, MemoryHoldsTheBytesOfTheFile) {
  fixture::TempDir dir;
  Workspace ws;
  ASSERT_TRUE(allocate_buffers(ws));
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < 2 * 400 * 300; ++i) {
    x = x * 1103515245u + 12345u;
    ws.canvas[i] = static_cast<std::uint8_t>((i / 1000) & 1 ? x >> 24 : i / 5000);  // noise and flat bands
  }
  for (int i = 0; i < palette_entries; ++i) ws.palette[i] = static_cast<Color15>(i * 97);

  const BmpFormat bmp;
  const PicFormat pic;
  // 400 x 300: every file is larger than the 64 KiB buffer and goes
  // through it in pieces; the rows of 70,000 x 2 are longer than the buffer.
  struct Case {
    const FileFormat& format;
    PixelKind kind;
    std::int32_t width, height;
  };
  const Case cases[] = {{bmp, PixelKind::color15, 400, 300}, {bmp, PixelKind::indexed8, 400, 300},
                        {bmp, PixelKind::indexed8, 70000, 2}, {pic, PixelKind::color15, 400, 300},
                        {pic, PixelKind::indexed8, 400, 300}};
  std::vector<std::uint8_t> scratch(FileFormat::scratch_bytes);
  std::vector<std::uint8_t> memory = {1, 2, 3};  // emptied when it is opened
  OutFile out;
  for (const Case& c : cases) {
    const std::string kind = c.kind == PixelKind::indexed8 ? "8" : "16";
    SCOPED_TRACE(std::string(c.format.extension()) + " " + kind + " " + std::to_string(c.width));
    ws.image_width = c.width;
    ws.image_height = c.height;
    const Picture p = canvas_picture(ws, "MEM", 0, c.kind);
    RecordingReporter rec;
    ASSERT_EQ(fixture::write_picture(c.format, dir.path.string() + "/", rec, p), Status::ok);
    const Bytes file = fixture::read_file(dir.path / ("MEM00" + std::string(c.format.extension())));
    ASSERT_GT(file.size(), sizeof out.buffer);

    // One OutFile for all: memory after a file, a file after memory.
    out_open_memory(out, memory);
    ASSERT_TRUE(c.format.encode(p, out, scratch.data()));
    ASSERT_TRUE(out_close(out));
    EXPECT_TRUE(memory == file);
    ASSERT_TRUE(out_create(out, (dir.path / "AGAIN").string()));
    ASSERT_TRUE(c.format.encode(p, out, scratch.data()));
    ASSERT_TRUE(out_close(out));
    EXPECT_TRUE(fixture::read_file(dir.path / "AGAIN") == file);
  }
}

// A header known only at the end goes back over the zeros written for it,
// in a file and in memory alike, and the writes after it go on at the end.
TEST(OutFile, WriteAtPutsBytesBackOverEarlierOnes) {
  fixture::TempDir dir;
  const Bytes zeros(100000, 0), tail = {7, 8, 9};
  const std::uint8_t head[] = {1, 2}, late[] = {5, 6};
  Bytes expected = zeros;
  expected[0] = 1, expected[1] = 2, expected[70000] = 5, expected[70001] = 6;
  expected.insert(expected.end(), tail.begin(), tail.end());

  std::vector<std::uint8_t> memory;
  OutFile out;
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "memory" : "file");
    if (in_memory) out_open_memory(out, memory);
    else ASSERT_TRUE(out_create(out, (dir.path / "OUT").string()));
    out_write(out, zeros.data(), 60000);            // still in the buffer
    out_write_at(out, 0, head, sizeof head);
    out_write(out, zeros.data() + 60000, 40000);
    out_write_at(out, 70000, late, sizeof late);
    out_write(out, tail.data(), tail.size());
    ASSERT_TRUE(out_close(out));
    EXPECT_TRUE((in_memory ? memory : fixture::read_file(dir.path / "OUT")) == expected);
  }
}

// A name is replaced, never written through: a link planted at it (to a
// file outside, or to nothing) becomes the new file and what it pointed at
// is left as it was; a folder at the name refuses the file; and a file
// that fails leaves what stood at its name whole.
TEST(OutFile, ReplacesANameAndNeverWritesThroughIt) {
  SKIP_ON_WINDOWS("plants symbolic links");
  fixture::TempDir dir;
  const auto outside = dir.path / "outside.txt", nowhere = dir.path / "nowhere.txt";
  fixture::write_file(outside, Bytes(5, 't'));
  const Bytes picture = {1, 2, 3};
  const auto write = [&](const std::filesystem::path& path) {
    OutFile out;
    if (!out_create(out, path.string())) return out.error_number;
    out_write(out, picture.data(), picture.size());
    return out_close(out) ? 0 : out.error_number;
  };
  for (const auto& [target, file] : {std::pair{outside, "LOUT.BMP"}, std::pair{nowhere, "LNONE.BMP"}}) {
    SCOPED_TRACE(file);
    const auto name = dir.path / file;
    std::filesystem::create_symlink(target, name);
    EXPECT_EQ(write(name), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(name));
    EXPECT_TRUE(fixture::read_file(name) == picture);
  }
  EXPECT_TRUE(fixture::read_file(outside) == Bytes(5, 't'));
  EXPECT_FALSE(std::filesystem::exists(nowhere));

  std::filesystem::create_directory(dir.path / "D.BMP");
  EXPECT_EQ(write(dir.path / "D.BMP"), EISDIR);

  // An older picture stays whole when its replacement fails.
  fixture::write_file(dir.path / "OLD.BMP", Bytes(7, 'o'));
  {
    OutFile out;
    ASSERT_TRUE(out_create(out, (dir.path / "OLD.BMP").string()));
    out_write(out, picture.data(), picture.size());
    out.error_number = EIO;  // as a write that failed
    EXPECT_FALSE(out_close(out));
  }
  EXPECT_TRUE(fixture::read_file(dir.path / "OLD.BMP") == Bytes(7, 'o'));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"D.BMP", "LNONE.BMP", "LOUT.BMP", "OLD.BMP", "outside.txt"}));
}
