// BMP writers and the output file naming rule.
#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/file_size_limit.h"
#include "support/fixtures.h"
#include "support/recording_reporter.h"
#include "bmp/bmp_write.h"
#include "files/names.h"
#include "platform/unicode.h"
#include "support/write_picture.h"
#include "support/windows_skip.h"

using fixture::Bytes;

// The two characters split the index into index / 16 and index % 16: 26 is 1 and 10, so "1A", and
// 256 is 16 and 0, so "G0". A negative index gives no characters at all, which is how a name goes
// without a number.
TEST(Naming, IndexCharactersAndPaths) {
  struct Case {
    int index;
    std::string chars;
  };
  // The first characters expected here are '0' + index / 16 cut to a byte, plus 7 where that sum
  // lies from ':' to 0x7F: 79 gives 127 + 7 = 0x86, while 207 gives 0xFF, 218 wraps to 10 (a line
  // feed) and 255 to 47 ('/'), all without the 7.
  const Case cases[] = {{0, "00"}, {9, "09"}, {10, "0A"}, {26, "1A"}, {255, "FF"}, {256, "G0"}, {272, "H0"}, {-1, ""},
                        // Past 'Z' the first character keeps counting; from 208 x 16 on it wraps round a byte.
                        {16 * 79, "\x86" "0"}, {16 * 207, "\xff" "0"}, {16 * 208, std::string(1, '\0') + "0"},
                        {16 * 218, "\n0"}, {16 * 255, "/0"}};
  for (const Case& c : cases) EXPECT_EQ(index_characters(c.index), c.chars) << c.index;

  EXPECT_EQ(output_path("", "TITLE", 0, ".BMP"), "TITLE00.BMP");
  EXPECT_EQ(output_path("", "TITLE", -1, ".BMP"), "TITLE.BMP");
  EXPECT_EQ(output_path("", "", 0, ".PIC"), "00.PIC");
  EXPECT_EQ(output_path("out/", "GJ01D", -1, ".PIC"), "out/GJ01D.PIC");
  // Bytes that would leave the output folder or upset a terminal become '_'.
  EXPECT_EQ(output_path("out/", "../a\\b:c", -1, ".BMP"), "out/.._a_b_c.BMP");
  // The replacement has to cover the index characters as well as the name: here the '/' comes from
  // the index and would otherwise start a folder.
  EXPECT_EQ(output_path("out/", "\x1b[1m", 16 * 255, ".BMP"), "out/_[1m_0.BMP");  // index chars '/' '0'
  EXPECT_EQ(output_path("out/", "X", 16 * 208, ".BMP"), "out/X_0.BMP");
  // Bytes above 0x7F stay the entry's; on Windows they are the name the
  // system's narrow calls gave them, held as UTF-8 (in code page 1252, é).
#ifdef _WIN32
  EXPECT_EQ(output_path("out/", "\xe9t\xe9", 1, ".BMP"), "out/" + name_from_system_bytes("\xe9t\xe9" "01.BMP"));
  if (GetACP() == 1252) {
    EXPECT_EQ(output_path("out/", "\xe9t\xe9", 1, ".BMP"), "out/\xc3\xa9t\xc3\xa9" "01.BMP");
  }
#else
  // The literal is split before "01" because a hex escape takes in every hex digit that follows
  // it.
  EXPECT_EQ(output_path("out/", "\xe9t\xe9", 1, ".BMP"), "out/\xe9t\xe9" "01.BMP");
#endif
}

namespace {

// Each test puts a picture on the canvas, writes it through write8 or write24 and reads the file
// back from the temporary folder; `rec` collects the paths written and the failures told.
struct BmpFixture : ::testing::Test {
  fixture::TempDir dir;
  RecordingReporter rec;
  Workspace ws;  // the picture's pixels on its canvas, its colours in its palette
  std::string prefix;
  void SetUp() override {
    ASSERT_TRUE(allocate_buffers(ws));
    prefix = dir.path.string() + "/";
  }
  Status write8(const char* name, int index, int jobs = 1) {
    return fixture::write_picture(bmp, prefix, rec, canvas_picture(ws, name, index, PixelKind::indexed8), jobs);
  }
  Status write24(const char* name, int index, int jobs = 1) {
    return fixture::write_picture(bmp, prefix, rec, canvas_picture(ws, name, index, PixelKind::color15), jobs);
  }
  BmpFormat bmp;
  // Stores each pixel low byte first whatever the machine's byte order. `px` must hold w x h
  // values, since cells it doesn't cover keep what the canvas held before.
  void set_pixels16(int w, int h, const std::vector<std::uint16_t>& px) {
    ws.image_width = w;
    ws.image_height = h;
    for (std::size_t i = 0; i < px.size(); ++i) {
      ws.canvas[2 * i] = static_cast<std::uint8_t>(px[i]);
      ws.canvas[2 * i + 1] = static_cast<std::uint8_t>(px[i] >> 8);
    }
  }
  Bytes file(const std::string& name) { return fixture::read_file(dir.path / name); }
};

// The top byte is made unsigned before its shift, as a value of 128 or more would reach the sign
// bit of an int. The caller checks the size of `b` first.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

}  // namespace

TEST_F(BmpFixture, TwentyFourBitFile) {
  set_pixels16(2, 1, {0x001F, 0x7C00});
  ASSERT_EQ(write24("T", -1), Status::ok);
  const Bytes f = file("T.BMP");
  // The file size 62 is 54 bytes of headers and one row of 2 x 3 bytes padded from 6 to 8.
  const Bytes header = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
  ASSERT_EQ(f.size(), 62u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 30), header);
  EXPECT_EQ(Bytes(f.begin() + 30, f.begin() + 54), Bytes(24, 0));
  EXPECT_EQ(Bytes(f.begin() + 54, f.end()), (Bytes{0, 0, 248, 248, 0, 0, 0, 0}));
  EXPECT_EQ(rec.written_paths, std::vector<std::string>{prefix + "T.BMP"});
}

TEST_F(BmpFixture, ColourExpansion) {
  // 0x8000 sets only bit 15, which belongs to no colour, so it comes out black. A full component
  // is 31 x 8 = 248, not 255.
  set_pixels16(4, 1, {0x7FFF, 0x8000, 0x001F, 0x03E0});
  ASSERT_EQ(write24("C", 0), Status::ok);
  const Bytes f = file("C00.BMP");
  EXPECT_EQ(Bytes(f.begin() + 54, f.end()), (Bytes{248, 248, 248, 0, 0, 0, 0, 0, 248, 0, 248, 0}));
}

TEST_F(BmpFixture, PaddingAndBottomUpRows) {
  for (int w = 1; w <= 4; ++w) {
    std::vector<std::uint16_t> px;
    for (int i = 0; i < w * 2; ++i) px.push_back(i < w ? 0x001F : 0x7C00);  // top row red, bottom blue
    set_pixels16(w, 2, px);
    ASSERT_EQ(write24("P", w), Status::ok);
    const Bytes f = file("P0" + std::to_string(w) + ".BMP");
    // The padding equals w % 4 because 3w + w is a multiple of 4: widths 1 to 4 need 1, 2, 3 and 0
    // bytes, so the loop meets every case.
    const std::size_t row = 3 * w + w % 4;
    ASSERT_EQ(f.size(), 54 + 2 * row) << w;
    EXPECT_EQ(le32(f, 2), f.size());
    EXPECT_EQ(f[54], 248) << "first row in the file is the bottom (blue) row";
    EXPECT_EQ(f[54 + row + 2], 248) << "then the top (red) row";
    for (std::size_t p = 3 * w; p < row; ++p) EXPECT_EQ(f[54 + p], 0);
  }
}

TEST_F(BmpFixture, EightBitFileWithWholeColourTable) {
  ws.image_width = 1;
  ws.image_height = 3;
  ws.canvas[0] = 1, ws.canvas[1] = 2, ws.canvas[2] = 255;
  ws.palette[1] = 0x001F;
  ws.palette[255] = 0x7FFF;
  ASSERT_EQ(write8("E", 0), Status::ok);
  const Bytes f = file("E00.BMP");
  // 1078 is 54 bytes of headers and 256 x 4 of colour table; each one-pixel row takes 4 bytes.
  ASSERT_EQ(f.size(), 1078u + 4 * 3);
  EXPECT_EQ(le32(f, 2), f.size());
  EXPECT_EQ(le32(f, 10), 1078u);
  EXPECT_EQ(f[28], 8);
  EXPECT_EQ(le32(f, 46), 256u);
  EXPECT_EQ(Bytes(f.begin() + 54 + 4, f.begin() + 54 + 8), (Bytes{0, 0, 248, 0}));
  EXPECT_EQ(Bytes(f.begin() + 54 + 1020, f.begin() + 1078), (Bytes{248, 248, 248, 0}));
  // The rows 1, 2, 255 come back in reverse, as the bottom row is stored first.
  EXPECT_EQ(Bytes(f.begin() + 1078, f.end()), (Bytes{255, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(BmpFixture, EmptyPicturesGiveHeadersOnly) {
  // No rows, or rows of no pixels; with two jobs the worker encodes a copy,
  // whose pixels of an empty picture need not be in any buffer at all.
  const std::pair<int, int> sizes[] = {{7, 0}, {0, 3}};
  for (const int jobs : {1, 2})
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", jobs " + std::to_string(jobs));
      ws.image_width = w;
      ws.image_height = h;
      ASSERT_EQ(write8("Z", -1, jobs), Status::ok);
      EXPECT_EQ(file("Z.BMP").size(), 1078u);
      ASSERT_EQ(write24("Y", -1, jobs), Status::ok);
      EXPECT_EQ(file("Y.BMP").size(), 54u);
    }
}

TEST_F(BmpFixture, CreateAndWriteFailures) {
  set_pixels16(2, 1, {1, 2});
  // Joining an empty last part leaves a separator at the end, so the file name lands inside the
  // folder that doesn't exist.
  prefix = (dir.path / "missing" / "").string();
  EXPECT_EQ(write8("A", 0), Status::failed);
  EXPECT_EQ(write24("B", 0), Status::failed);
  ASSERT_EQ(rec.failures.size(), 2u);
  EXPECT_EQ(rec.failures[0], std::make_pair(Failure::create_bmp8, prefix + "A00.BMP"));
  EXPECT_EQ(rec.failures[1], std::make_pair(Failure::create_file, prefix + "B00.BMP"));

  // A disk that fills: the failure is reported and nothing stays behind.
  SKIP_ON_WINDOWS("limits the file size with setrlimit");
#ifndef _WIN32
  // The two failures above would otherwise be counted again, and the prefix still names the
  // missing folder.
  rec.failures.clear();
  prefix = dir.path.string() + "/";
  set_pixels16(64, 64, std::vector<std::uint16_t>(64 * 64, 0x1234));
  {
    const fixture::FileSizeLimit full(4096);  // the file takes 12,342 bytes
    EXPECT_EQ(write24("FULL", -1), Status::failed);
  }
  ASSERT_EQ(rec.failures.size(), 1u);
  EXPECT_EQ(rec.failures[0], std::make_pair(Failure::write_file, prefix + "FULL.BMP"));
  // symlink_status doesn't follow links, so even a dangling link left under that name would be
  // noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path / "FULL.BMP")));
  EXPECT_TRUE(rec.written_paths.empty());
#endif
}
