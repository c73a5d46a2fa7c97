// io_floor: the I/O an extraction cannot avoid, and nothing else.
//
//   io_floor ARCHIVE SIZES OUT_DIR
//
// Reads the whole archive once, in 64 KiB blocks, and writes one file per
// line of SIZES ("NAME BYTES", the files an extraction wrote, in the order
// it wrote them) into OUT_DIR, each with exactly that many bytes through
// plain buffered stdio writes of 64 KiB blocks. The archive's reads are
// spread over the files the way an extraction interleaves them: before each
// file, its share of the archive. No decoding, no conversion: the time of
// this program is the floor an extraction is measured against.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor ARCHIVE SIZES OUT_DIR\n");
    return 2;
  }
  std::FILE* archive = std::fopen(argv[1], "rb");
  std::FILE* sizes = std::fopen(argv[2], "r");
  if (!archive || !sizes) {
    std::fprintf(stderr, "io_floor: cannot open %s\n", archive ? argv[2] : argv[1]);
    return 1;
  }
  struct File {
    std::string name;
    unsigned long long bytes;
  };
  std::vector<File> files;
  char name[256];
  unsigned long long bytes = 0;
  while (std::fscanf(sizes, "%255s %llu", name, &bytes) == 2) files.push_back({name, bytes});
  std::fclose(sizes);

  std::fseek(archive, 0, SEEK_END);
  const long long archive_bytes = std::ftell(archive);
  std::fseek(archive, 0, SEEK_SET);

  static unsigned char block[1 << 16];
  std::memset(block, 0x5A, sizeof block);
  const std::string dir = std::string(argv[3]) + "/";
  long long read_total = 0, written_total = 0;
  unsigned long long checksum = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // This file's share of the archive.
    const long long until = archive_bytes * static_cast<long long>(i + 1) / static_cast<long long>(files.size());
    while (read_total < until) {
      const std::size_t want = static_cast<std::size_t>(std::min<long long>(sizeof block, until - read_total));
      const std::size_t got = std::fread(block, 1, want, archive);
      if (got == 0) break;
      checksum += block[0];
      read_total += static_cast<long long>(got);
    }
    std::FILE* out = std::fopen((dir + files[i].name).c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "io_floor: cannot create %s%s\n", dir.c_str(), files[i].name.c_str());
      return 1;
    }
    for (unsigned long long left = files[i].bytes; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(sizeof block, left));
      if (std::fwrite(block, 1, n, out) != n) {
        std::fprintf(stderr, "io_floor: cannot write %s\n", files[i].name.c_str());
        return 1;
      }
      left -= n;
    }
    if (std::fclose(out) != 0) return 1;
    written_total += static_cast<long long>(files[i].bytes);
  }
  // Whatever is left of the archive (there are no files at all, say).
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, archive)) > 0;) read_total += static_cast<long long>(got);
  std::fclose(archive);
  std::printf("io_floor: read %lld bytes, wrote %zu files of %lld bytes (%llu)\n", read_total, files.size(),
              written_total, checksum & 1);
  return 0;
}
