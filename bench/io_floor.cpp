// io_floor: the I/O an extraction cannot avoid, and nothing else.
//
//   io_floor ARCHIVE SIZES OUT_DIR [--threads N]
//
// Reads the whole archive once, in 64 KiB blocks, and writes one file per
// line of SIZES ("NAME BYTES", the files an extraction wrote, in the order
// it wrote them) into OUT_DIR, each with exactly that many bytes through
// plain buffered stdio writes of 64 KiB blocks. The archive's reads are
// spread over the files the way an extraction interleaves them: before each
// file, its share of the archive. No decoding, no conversion: the time of
// this program is the floor an extraction is measured against.
//
// With --threads N (default 1), N threads share the work: thread t takes
// files t, t + N, t + 2N, ..., each with its share of the archive read
// before it through a stream of the thread's own. The same files, the same
// bytes; the floor of an extraction that writes its files in parallel.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct File {
  std::string name;
  unsigned long long bytes;
};

struct Totals {
  long long read = 0;
  long long written = 0;
  unsigned long long checksum = 0;
  bool ok = true;
};

// Files first, first + step, ...: each after its share of the archive.
void write_files(const char* archive_path, const std::vector<File>& files, const std::string& dir,
                 std::size_t first, std::size_t step, long long archive_bytes, Totals& t) {
  std::FILE* archive = std::fopen(archive_path, "rb");
  if (!archive) {
    std::fprintf(stderr, "io_floor: cannot open %s\n", archive_path);
    t.ok = false;
    return;
  }
  std::vector<unsigned char> block(1 << 16, 0x5A);
  const long long count = static_cast<long long>(files.size());
  for (std::size_t i = first; i < files.size(); i += step) {
    // This file's share of the archive: from the end of the previous file's
    // share to the end of its own.
    const long long from = archive_bytes * static_cast<long long>(i) / count;
    const long long until = archive_bytes * static_cast<long long>(i + 1) / count;
    if (step > 1) std::fseek(archive, static_cast<long>(from), SEEK_SET);
    for (long long at = from; at < until;) {
      const std::size_t want = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(block.size()), until - at));
      const std::size_t got = std::fread(block.data(), 1, want, archive);
      if (got == 0) break;
      t.checksum += block[0];
      t.read += static_cast<long long>(got);
      at += static_cast<long long>(got);
    }
    std::FILE* out = std::fopen((dir + files[i].name).c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "io_floor: cannot create %s%s\n", dir.c_str(), files[i].name.c_str());
      t.ok = false;
      break;
    }
    for (unsigned long long left = files[i].bytes; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(block.size(), left));
      if (std::fwrite(block.data(), 1, n, out) != n) {
        std::fprintf(stderr, "io_floor: cannot write %s\n", files[i].name.c_str());
        t.ok = false;
        break;
      }
      left -= n;
    }
    if (std::fclose(out) != 0) t.ok = false;
    if (!t.ok) break;
    t.written += static_cast<long long>(files[i].bytes);
  }
  // The one thread reads whatever is left of the archive (there are no files at all, say).
  if (step == 1)
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), archive)) > 0;)
      t.read += static_cast<long long>(got);
  std::fclose(archive);
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
    else args.push_back(argv[i]);
  }
  if (args.size() != 3 || threads < 1) {
    std::fprintf(stderr, "usage: io_floor ARCHIVE SIZES OUT_DIR [--threads N]\n");
    return 2;
  }
  std::FILE* archive = std::fopen(args[0], "rb");
  std::FILE* sizes = std::fopen(args[1], "r");
  if (!archive || !sizes) {
    std::fprintf(stderr, "io_floor: cannot open %s\n", archive ? args[1] : args[0]);
    return 1;
  }
  std::vector<File> files;
  char name[256];
  unsigned long long bytes = 0;
  while (std::fscanf(sizes, "%255s %llu", name, &bytes) == 2) files.push_back({name, bytes});
  std::fclose(sizes);
  std::fseek(archive, 0, SEEK_END);
  const long long archive_bytes = std::ftell(archive);
  std::fclose(archive);

  const std::string dir = std::string(args[2]) + "/";
  std::vector<Totals> totals(static_cast<std::size_t>(threads));
  if (threads == 1) {
    write_files(args[0], files, dir, 0, 1, archive_bytes, totals[0]);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back(write_files, args[0], std::cref(files), std::cref(dir), static_cast<std::size_t>(t),
                        static_cast<std::size_t>(threads), archive_bytes, std::ref(totals[static_cast<std::size_t>(t)]));
    for (std::thread& t : pool) t.join();
  }
  Totals all;
  for (const Totals& t : totals) {
    all.read += t.read;
    all.written += t.written;
    all.checksum += t.checksum;
    all.ok = all.ok && t.ok;
  }
  if (!all.ok) return 1;
  std::printf("io_floor: %d thread%s read %lld bytes, wrote %zu files of %lld bytes (%llu)\n", threads,
              threads == 1 ? "" : "s", all.read, files.size(), all.written, all.checksum & 1);
  return 0;
}
