// png_settings: how big and how slow the PNG files of an extraction are under
// each candidate setting of the encoder; the data behind png_direct_settings
// and png_indexed_settings.
//
//   png_settings DIR [--quick | --chosen] [--threads N]
//
// DIR holds the BMP files of an extraction (bndtool extract ARCHIVE -o DIR).
// Each is read back to its colour words or palette indexes (a BMP component
// is v x 8, so its top 5 bits are the word's again), then encoded in memory
// under every candidate setting. For each setting: the total PNG bytes
// against the BMP bytes, and the CPU time of encoding all the pictures on
// one thread, separately for the 16-bit pictures (RGB) and the 8-bit ones
// (indexed), and for RGBA (--alpha) under the chosen settings. The settings
// are measured side by side on N threads (default: half the cores), each
// timed by its own thread's CPU clock, which other work on the machine
// disturbs far less than wall time. --quick tries the levels 1, 3, 6 and 9
// only; --chosen measures the chosen settings only (the CI smoke run).
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bmp/bmp_read.h"
#include "png/png.h"

namespace {

struct Loaded {
  bool indexed = false;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> words;  // 16-bit: little-endian colour words
  std::vector<std::uint8_t> indexes;
  Color15 palette[palette_entries] = {};
  std::uint64_t bmp_bytes = 0;
};

bool load(const std::filesystem::path& path, Loaded& p) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BmpPicture bmp;
  if (const Outcome read = parse_bmp(file, bmp); !read.ok()) {
    std::fprintf(stderr, "png_settings: %s: %s\n", path.c_str(), read.message.c_str());
    return false;
  }
  p.bmp_bytes = file.size();
  p.width = static_cast<std::uint32_t>(bmp.width);
  p.height = static_cast<std::uint32_t>(bmp.height);
  p.indexed = bmp.bits == 8;
  if (p.indexed) {
    p.indexes = bmp.indices;
    for (std::size_t i = 0; i < bmp.palette.size() && i < palette_entries; ++i) p.palette[i] = bmp.palette[i];
  } else {
    for (Color15 w : bmp.colours) {
      p.words.push_back(static_cast<std::uint8_t>(w));
      p.words.push_back(static_cast<std::uint8_t>(w >> 8));
    }
  }
  return true;
}

const char* filter_name(PngFilter f) {
  switch (f) {
    case PngFilter::none: return "none";
    case PngFilter::sub: return "sub";
    case PngFilter::up: return "up";
    case PngFilter::average: return "average";
    case PngFilter::paeth: return "paeth";
    case PngFilter::adaptive: return "adaptive";
  }
  return "?";
}

const char* strategy_name(ZlibStrategy s) {
  switch (s) {
    case ZlibStrategy::default_strategy: return "default";
    case ZlibStrategy::filtered: return "filtered";
    case ZlibStrategy::rle: return "rle";
    case ZlibStrategy::huffman_only: return "huffman only";
  }
  return "?";
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Job {
  const char* kind;
  bool indexed;
  ColourStyle style;
  PngSettings settings;
  std::uint64_t png = 0, bmp = 0;
  double seconds = 0;
};

void measure(const std::vector<Loaded>& all, Job& job) {
  std::vector<std::uint8_t> bytes;
  OutFile out;
  const double t0 = thread_seconds();
  for (const Loaded& p : all) {
    if (p.indexed != job.indexed) continue;
    job.bmp += p.bmp_bytes;
    out_open_memory(out, bytes);
    const Outcome st =
        job.indexed ? write_png_indexed(p.indexes.data(), p.width, p.height, p.palette, job.style, job.settings, out)
                    : write_png_direct(p.words.data(), p.width, p.height, job.style, job.settings, out);
    out_close(out);
    if (!st.ok()) std::fprintf(stderr, "png_settings: encoding failed\n");
    job.png += bytes.size();
  }
  job.seconds = thread_seconds() - t0;
}

void print(const Job& j) {
  std::printf("| %s | %d | %s | %s | %.1f | %.1f %% | %.2f | %.0f |\n", j.kind, j.settings.level,
              filter_name(j.settings.filter), strategy_name(j.settings.strategy), j.png / 1e6,
              100.0 * double(j.png) / double(j.bmp), j.seconds, j.bmp / 1e6 / j.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_settings DIR [--quick | --chosen] [--threads N]\n");
    return 2;
  }
  bool quick = false, chosen_only = false;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[i], "--chosen") == 0) chosen_only = true;
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
  }
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(argv[1]))
    if (e.path().extension() == ".BMP") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Loaded> all(files.size());
  std::uint64_t bmp16 = 0, bmp8 = 0;
  int n16 = 0, n8 = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!load(files[i], all[i])) return 1;
    (all[i].indexed ? bmp8 : bmp16) += all[i].bmp_bytes;
    ++(all[i].indexed ? n8 : n16);
  }
  std::printf("%d 16-bit pictures (%.1f MB of BMP), %d 8-bit pictures (%.1f MB of BMP)\n\n", n16, bmp16 / 1e6, n8,
              bmp8 / 1e6);

  const std::vector<int> levels = quick ? std::vector<int>{1, 3, 6, 9} : std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
  const PngFilter filters[] = {PngFilter::none, PngFilter::sub, PngFilter::up, PngFilter::average, PngFilter::paeth,
                               PngFilter::adaptive};
  const ZlibStrategy strategies[] = {ZlibStrategy::default_strategy, ZlibStrategy::filtered, ZlibStrategy::rle,
                                     ZlibStrategy::huffman_only};
  const PngSettings chosen16 = png_direct_settings, chosen8 = png_indexed_settings;
  std::vector<Job> jobs;
  // 16-bit pictures: every filter under every strategy at zlib's default
  // level, then every level under the chosen filter, for the chosen strategy
  // and for zlib's default one.
  if (!chosen_only) {
    for (ZlibStrategy st : strategies)
      for (PngFilter f : filters) jobs.push_back({"16-bit RGB", false, {}, {6, f, st}});
    for (ZlibStrategy st : {chosen16.strategy, ZlibStrategy::default_strategy})
      for (int level : levels) jobs.push_back({"16-bit RGB", false, {}, {level, chosen16.filter, st}});
    // Indexed pictures: libspng never filters them; only the level counts.
    for (int level : levels) jobs.push_back({"8-bit indexed", true, {}, {level, chosen8.filter, chosen8.strategy}});
  }
  jobs.push_back({"16-bit RGB, chosen", false, {}, chosen16});
  jobs.push_back({"16-bit RGB, chosen, full range", false, {.full_range = true}, chosen16});
  jobs.push_back({"16-bit RGBA (--alpha), chosen", false, {.alpha = true}, chosen16});
  jobs.push_back({"8-bit indexed, chosen", true, {}, chosen8});
  jobs.push_back({"8-bit indexed with tRNS (--alpha), chosen", true, {.alpha = true}, chosen8});

  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t j; (j = next++) < jobs.size();) measure(all, jobs[j]);
    });
  for (auto& t : pool) t.join();

  std::printf("| pictures | level | filter | strategy | PNG MB | of BMP | CPU seconds | BMP MB/s |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Job& j : jobs) print(j);
  return 0;
}
