// The reader of a data track: which bytes of the image it reads for a
// file's extent (only the file's own sectors, in runs of up to 64), and the
// sector formats found without a cue sheet.
#include <gtest/gtest.h>

#include <cstring>

#include "disc/cd_sector.h"
#include "disc/disc_reader.h"
#include "support/disc_image.h"

namespace {

using disc::Bytes;
using disc::Format;

struct Read {
  std::uint64_t offset;
  std::size_t count;
};

// The image in memory, noting every read.
class MemoryImage : public BytesSource {
 public:
  MemoryImage(Bytes bytes, std::vector<Read>& log) : BytesSource(std::move(bytes)), log_(log) {}
  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    log_.push_back({offset, count});
    return BytesSource::read(offset, into, count);
  }

 private:
  std::vector<Read>& log_;
};

// 600 sectors of user data, each filled with its own number.
Bytes numbered_sectors() {
  Bytes user(600 * 2048);
  for (std::size_t i = 0; i < user.size(); ++i) user[i] = static_cast<std::uint8_t>(i / 2048 * 7 + i % 2048 % 5);
  return user;
}

TEST(DiscReader, AnExtentReadsItsOwnSectorsOnlyInFewRuns) {
  const Bytes user = numbered_sectors();
  struct Case {
    const char* name;
    Format format;
    std::size_t size, offset;
  };
  const Case cases[] = {{"2352 Mode 2", Format::mode2_2352, 2352, 24},
                        {"2352 Mode 1", Format::mode1_2352, 2352, 16},
                        {"2448", Format::mode1_2448, 2448, 16},
                        {"2336", Format::mode2_2336, 2336, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Read> log;
    DataTrackLayout layout;
    layout.sector_size = c.size;
    layout.data_offset = c.offset;
    layout.sectors = 600;
    auto disc = std::make_shared<DiscReader>(std::make_unique<MemoryImage>(disc::raw_track(user, c.format), log), layout);
    // A file of 3 sectors and a bit, then one of 400 sectors, side by side.
    for (const auto& [lba, size] : {std::pair<std::uint32_t, std::uint32_t>{100, 3 * 2048 + 10}, {104, 400 * 2048}}) {
      log.clear();
      auto file = open_extent_source(disc, lba, size);
      ASSERT_EQ(file->length(), size);
      Bytes got(size);
      ASSERT_TRUE(file->read(0, got.data(), 32));  // a head, then the rest, as the archive walk reads
      ASSERT_TRUE(file->read(32, got.data() + 32, size - 32));
      EXPECT_TRUE(std::equal(got.begin(), got.end(), user.begin() + static_cast<std::ptrdiff_t>(lba) * 2048));
      std::uint8_t extra[2];
      EXPECT_FALSE(file->read(size, extra, 1));
      EXPECT_FALSE(file->read(size - 1, extra, 2));
      const std::uint64_t first = std::uint64_t{lba} * c.size;
      const std::uint64_t end = (lba + (std::uint64_t{size} + 2047) / 2048) * c.size;
      for (const Read& r : log) {
        EXPECT_GE(r.offset, first);
        EXPECT_LE(r.offset + r.count, end);
        EXPECT_LE(r.count, 64 * c.size);  // one run of sectors at most
      }
      // The head's run, then runs of 64 sectors.
      EXPECT_LE(log.size(), 2 + size / 2048 / 64);
    }
  }
}

TEST(DiscReader, FormatFoundWithoutACue) {
  Bytes volume(40 * 2048, 0);
  volume[16 * 2048] = 1;
  std::memcpy(&volume[16 * 2048 + 1], "CD001\x01", 6);
  struct Case {
    const char* name;
    Bytes image;
    std::size_t size, offset;
    int mode;
  };
  const Case cases[] = {{"2048", volume, 2048, 0, 0},
                        {"2352 Mode 1", disc::raw_track(volume, Format::mode1_2352), 2352, 16, 1},
                        {"2352 Mode 2", disc::raw_track(volume, Format::mode2_2352), 2352, 24, 2},
                        {"2448 Mode 2", disc::raw_track(volume, Format::mode2_2448), 2448, 24, 2},
                        {"2336", disc::raw_track(volume, Format::mode2_2336), 2336, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Read> log;
    MemoryImage image(c.image, log);
    DataTrackLayout layout;
    ASSERT_EQ(disc::why(detect_image_layout(image, "x", layout)), "");
    EXPECT_EQ(layout.sector_size, c.size);
    EXPECT_EQ(layout.data_offset, c.offset);
    EXPECT_EQ(layout.mode, c.mode);
    EXPECT_EQ(layout.sectors, 40u);
  }
  // Without the descriptor, or with sector 16's sync spoiled, nothing is found.
  Bytes spoiled = disc::raw_track(volume, Format::mode2_2352);
  spoiled[16 * 2352 + 3] = 0;
  for (const Bytes& b : {Bytes(40 * 2352, 0), spoiled}) {
    std::vector<Read> log;
    MemoryImage image(b, log);
    DataTrackLayout layout;
    EXPECT_EQ(disc::why(detect_image_layout(image, "x", layout)), "no ISO 9660 volume descriptor at sector 16");
  }
}

}  // namespace
