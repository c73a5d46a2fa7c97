// What a CHD image can make the tool spend: its peak memory, measured on
// the tool run as a child process, for images that claim more than they
// hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chd/chd_format.h"
#include "support/chd_image.h"
#include "support/fixtures.h"
#include "support/peak_memory.h"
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
    EXPECT_LT(run.peak_bytes, 64 * mib) << c.what << ": " << mb(run.peak_bytes);
    EXPECT_GT(run.peak_bytes, 0u) << c.what;
  }
}

}  // namespace
