// What a CHD image can make the tool spend: its peak memory, measured on
// the tool run as a child process, for images that claim more than they
// hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chd/chd_format.h"
#include "support/chd_image.h"
#include "support/disc_image.h"
#include "support/fixtures.h"
#include "support/peak_memory.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace {

namespace fs = std::filesystem;
using chdfix::Bytes;

constexpr std::uint64_t mib = 1 << 20;

std::string mb(std::uint64_t bytes) { return std::to_string(bytes / mib) + " MiB"; }

// Headers whose map would take gigabytes, with nothing behind them: each
// is refused, and what was allocated before is small.
TEST(ChdBounds, HostileMapsAreRefusedBeforeTheyAreAllocated) {
  SKIP_ON_WINDOWS("measures the child's resident memory");
  const fixture::TempDir dir;
  const std::uint32_t hunk = 8 * chd::frame_bytes;
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      // 2^26 hunks, a compressed map of 2^30 bytes in a file of 140.
      {"compressed", chdfix::bare_image(chdfix::tag("cdlz"), std::uint64_t{hunk} << 26, hunk, 1u << 30)},
      // 2^26 hunks, an uncompressed map of 2^28 bytes in a file of 124.
      {"uncompressed", chdfix::bare_image(0, std::uint64_t{hunk} << 26, hunk)},
      // The longest CD in hunks of one frame, a map of 7.2 MB in 140 bytes.
      {"longest CD", chdfix::bare_image(chdfix::tag("cdlz"), chd::max_logical_bytes, chd::frame_bytes, 450000 * 16)},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path / (std::string(c.what) + ".chd");
    fixture::write_file(file, c.file);
    const fixture::MeasuredRun run = fixture::run_measured(BNDTOOL_EXE, {"list", file.string()}, dir.path);
    EXPECT_EQ(run.code, 1) << c.what;
    EXPECT_NE(run.err.find("CHD image: "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_LT(run.peak_bytes, 64 * mib * fixture::resident_scale) << c.what << ": " << mb(run.peak_bytes);
    EXPECT_GT(run.peak_bytes, 0u) << c.what;
  }
}

// A sound image in the largest hunks a map can describe (6,853 frames,
// 16,776,144 bytes): the cache keeps at most 64 MiB of them whatever the
// jobs, and the pictures are the loose archive's.
TEST(ChdBounds, BigHunksKeepTheCacheWithinItsBytes) {
  SKIP_ON_WINDOWS("measures the child's resident memory");
  if (!disc::have_tool("genisoimage")) GTEST_SKIP() << "needs genisoimage";
  const fixture::TempDir dir;
  const fs::path cue = chdfix::make_disc(dir.path, chdfix::Disc::mode2_raw);
  chdfix::WriterImage image;
  image.hunk_bytes = 6853 * chd::frame_bytes;
  chdfix::lay_out(image, {{"MODE2_RAW", fixture::read_file(fs::path(cue).replace_extension(".bin")), 2352}});
  chdfix::compress_all(image, chdfix::tag("cdzl"));
  const fs::path chd = dir.path / "big_hunks.chd";
  fixture::write_file(chd, chdfix::write_chd(image));

  const fs::path loose = dir.path / "loose";
  fs::create_directories(loose);
  ASSERT_EQ(fixture::run_bndtool({"extract", disc::sample_archive().string(), "-o", "out"}, loose).code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", chd.string()}, {"extract", chd.string(), "-o", "out", "-j", "15"},
        {"extract", chd.string(), "-o", "out", "-j", "1"}}) {
    const std::string what = args[0] + " " + args.back();
    const fs::path work = dir.path / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    const fixture::MeasuredRun run = fixture::run_measured(BNDTOOL_EXE, args, work);
    EXPECT_EQ(run.code, 0) << what << ": " << run.err;
    // The slots' 64 MiB, the decoder's hunks, the tool itself.
    EXPECT_LT(run.peak_bytes, 160 * mib * fixture::resident_scale) << what << ": " << mb(run.peak_bytes);
    if (args[0] == "extract") {
      EXPECT_TRUE(fixture::files_of(work / "out") == fixture::files_of(loose / "out")) << what;
    }
  }
}

}  // namespace
