// A disc image of folders nested thousands deep: the ISO 9660 walk keeps a
// folder's name and its parent, not its path, so its memory follows the
// number of folders (the loop check used to keep every folder's full path,
// and 3,000 levels took 1.6 GB).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "support/fixtures.h"
#include "support/tool_run.h"
#include "support/windows_skip.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

#ifndef _WIN32
constexpr std::size_t block = 2048;

// A directory record of `name` for the extent at `sector`, one block long.
void put_record(Bytes& iso, std::size_t at, std::uint32_t sector, const std::string& name, bool folder) {
  const std::size_t length = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
  iso[at] = static_cast<std::uint8_t>(length);
  fixture::put_le32(iso, at + 2, sector);
  for (int i = 0; i < 4; ++i) iso[at + 6 + i] = static_cast<std::uint8_t>(sector >> (24 - 8 * i));
  fixture::put_le32(iso, at + 10, block);
  for (int i = 0; i < 4; ++i) iso[at + 14 + i] = static_cast<std::uint8_t>(block >> (24 - 8 * i));
  iso[at + 25] = folder ? 2 : 0;
  iso[at + 28] = 1;  // volume sequence number
  iso[at + 32] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) iso[at + 33 + i] = static_cast<std::uint8_t>(name[i]);
}

// An image whose root holds folder DD...D, which holds another, `depth` deep, the
// last one holding a file ZZ.DAT: a volume descriptor at sector 16, the
// terminator at 17, folder k at sector 18 + k.
Bytes nested_image(std::size_t depth) {
  Bytes iso((18 + depth + 2) * block, 0);
  std::uint8_t* pvd = iso.data() + 16 * block;
  pvd[0] = 1;
  std::copy_n("CD001", 5, pvd + 1);
  pvd[6] = 1;
  fixture::put_le32(iso, 16 * block + 80, static_cast<std::uint32_t>(iso.size() / block));
  fixture::put_le16(iso, 16 * block + 128, block);
  put_record(iso, 16 * block + 156, 18, std::string(1, '\0'), true);
  std::uint8_t* end = iso.data() + 17 * block;
  end[0] = 255;
  std::copy_n("CD001", 5, end + 1);
  end[6] = 1;
  for (std::size_t k = 0; k <= depth; ++k) {
    const std::size_t at = (18 + k) * block;
    const auto self = static_cast<std::uint32_t>(18 + k);
    put_record(iso, at, self, std::string(1, '\0'), true);
    put_record(iso, at + 34, k == 0 ? self : self - 1, std::string(1, '\1'), true);
    if (k < depth) put_record(iso, at + 68, self + 1, std::string(30, 'D'), true);  // the longest name a level allows
    else put_record(iso, at + 68, self + 1, "ZZ.DAT;1", false);
  }
  return iso;
}

// The largest resident size, in KiB, of any child this process has waited for.
long children_peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}
#endif

TEST(IsoDepth, ThousandsOfNestedFoldersCostMemoryInStepWithTheirCount) {
  SKIP_ON_WINDOWS("the peak resident size of a child comes from getrusage");
#ifndef _WIN32
  fixture::TempDir work;
  fixture::write_file(work.path / "shallow.iso", nested_image(10));
  fixture::write_file(work.path / "deep.iso", nested_image(3000));
  const fixture::ToolRun shallow = fixture::run_bndtool({"list", "shallow.iso"}, work.path);
  const long shallow_kib = children_peak_kib();
  const fixture::ToolRun deep = fixture::run_bndtool({"list", "deep.iso"}, work.path);
  const long deep_kib = children_peak_kib();
  for (const fixture::ToolRun* run : {&shallow, &deep}) {
    EXPECT_EQ(run->code, 1);
    EXPECT_NE(run->err.find("no MJ.BND in"), std::string::npos) << run->err;
  }
  // A 6 MB image: its walk may add some MiB to what the tool needs anyway,
  // never the gigabyte of a path a folder (93 KB at the bottom).
  EXPECT_LT(deep_kib, shallow_kib + 64 * 1024) << "peak " << deep_kib << " KiB against " << shallow_kib;
#endif
}

}  // namespace
