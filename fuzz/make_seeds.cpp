// Writes the seed corpora of the fuzz targets: small, well-formed inputs
// that reach every entry form, layout method and writer, built with the
// tests' fixture builders. Run from the repository root:
//   build-fuzz/fuzz/fuzz_seeds fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/fixtures.h"

using fixture::Bytes;
namespace fs = std::filesystem;

namespace {

fs::path root;
void seed(const std::string& target, const Bytes& bytes) {
  fs::create_directories(root / target);
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / target)) ++n;
  char name[32];
  std::snprintf(name, sizeof name, "seed-%03zu", n);
  fixture::write_file(root / target / name, bytes);
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint16_t> gradient(int n) {
  std::vector<std::uint16_t> p;
  for (int i = 0; i < n; ++i) p.push_back(static_cast<std::uint16_t>(i * 0x0421 + (i % 3) * 0x1F));
  return p;
}

Bytes indices(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i % 5));
  return b;
}

// A stream with references: a literal, a run of it, and a copy from further back.
Bytes referencing_stream(const Bytes& tim) {
  std::vector<fixture::Token> t;
  for (std::size_t i = 0; i < tim.size(); i += 2)
    t.push_back({true, static_cast<std::uint16_t>(tim[i] | ((i + 1 < tim.size() ? tim[i + 1] : 0) << 8))});
  t.push_back({false, (1 << 5) | 3});    // distance 1, 4 units
  t.push_back({false, (6 << 5) | 31});   // distance 6, 32 units
  return fixture::n2_tokens(t);
}

// The entries every archive and entry seed draws on.
struct Sample {
  std::string name;
  Bytes data;
};

std::vector<Sample> samples() {
  const Bytes t16 = fixture::tim16(4, 3, gradient(12));
  const Bytes t16b = fixture::tim16(3, 2, gradient(6));
  const Bytes t8 = fixture::tim8(4, 2, {0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x1234}, indices(8));
  return {
      {"BARE", fixture::n2_literals(t16)},
      {"BARE8", referencing_stream(t8)},
      {"PACK", fixture::pack({fixture::n2_literals(t16), fixture::n2_literals(fixture::tim_other(3)),
                              fixture::n2_literals(t8), referencing_stream(t16b)})},
      {"GJ01D", fixture::pack({fixture::n2_literals(t16), fixture::n2_literals(t16b), fixture::n2_literals(t16)})},
      {"ALC", fixture::pack({fixture::n2_literals(t16), fixture::n2_literals(t16), fixture::n2_literals(t16)})},
      {"ALC20", fixture::pack({fixture::n2_literals(t16b), fixture::n2_literals(t8)})},
      {"GJ02A", fixture::pack({fixture::n2_literals(t16), fixture::n2_literals(t16)})},
  };
}

// A compact archive: the header; sector 0 a head that is not admitted (the
// directory's zero records point there); the entries from sector 1 on; the
// directory last, only its first records written. The archive target appends
// the zero sectors that complete the directory (input byte 1).
Bytes compact_archive(const std::vector<Sample>& entries, int pic_mode, std::vector<std::int64_t> sizes = {}) {
  constexpr std::size_t sector = 2048;
  Bytes a(2 * sector + 32, 0);
  std::memcpy(&a[sector], "NOPE", 4);
  a.resize(2 * sector, 0);
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // sector, size
  for (const Sample& e : entries) {
    placed.push_back({a.size() / sector - 1, e.data.size()});
    a = cat(a, e.data);
    a.resize((a.size() + sector - 1) / sector * sector, 0);
  }
  const std::size_t dir_sector = a.size() / sector - 1;
  fixture::put_le16(a, 20, static_cast<std::uint16_t>(dir_sector));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    Bytes r(24, 0);
    for (std::size_t i = 0; i < 8; ++i) r[i] = i < entries[k].name.size() ? entries[k].name[i] : ' ';
    const std::uint32_t size =
        k < sizes.size() && sizes[k] >= 0 ? static_cast<std::uint32_t>(sizes[k]) : static_cast<std::uint32_t>(placed[k].second);
    r[12] = static_cast<std::uint8_t>(size), r[13] = static_cast<std::uint8_t>(size >> 8), r[14] = static_cast<std::uint8_t>(size >> 16);
    fixture::put_le16(r, 20, static_cast<std::uint16_t>(placed[k].first));
    a = cat(a, r);
  }
  Bytes input = {static_cast<std::uint8_t>(pic_mode), 6};
  return cat(input, a);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  root = argv[1];
  const std::vector<Sample> all = samples();

  // Two entries each: every entry takes a sector of its own.
  seed("archive_walk", compact_archive({all[0], all[2]}, 0));
  seed("archive_walk", compact_archive({all[3], all[1]}, 1));
  seed("archive_walk", compact_archive({all[4], all[5]}, 0));
  seed("archive_walk", compact_archive({all[6], all[2]}, 1, {-1, 745473}));  // an entry above entry_buffer
  seed("archive_walk", compact_archive({all[3], all[1]}, 0, {40, 9000}));     // short and over-long sizes
  {
    Bytes cut = compact_archive({all[2]}, 0);
    cut.resize(2 + 2 * 2048 + 100);  // the file ends inside the entry; byte 1 gives no directory
    cut[1] = 0;
    seed("archive_walk", cut);
  }

  for (int mode = 0; mode < 2; ++mode)
    for (const Sample& s : all) {
      Bytes in = {static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(s.name.size())};
      in.insert(in.end(), s.name.begin(), s.name.end());
      seed("entry_decode", cat(in, s.data));
    }

  for (const Sample& s : all) {
    if (s.data[0] == 'N') {
      seed("n2_decompress", cat({0, 0, 0, 0, 1, 0}, s.data));
    } else {  // the pack's first stream, at offset 16
      seed("n2_decompress", cat({16, 0, 0, 0, 2, 0}, s.data));
    }
  }

  const Bytes palette = [] {
    Bytes p;
    for (int i = 0; i < 256; ++i) p.push_back(static_cast<std::uint8_t>(i * 7)), p.push_back(static_cast<std::uint8_t>(i));
    return p;
  }();
  Bytes pixels;
  for (int i = 0; i < 64; ++i) pixels.push_back(static_cast<std::uint8_t>((i / 3) * 11));
  // Every format and kind of picture (BMP, PIC, PNG, TIM of 16-bit and of
  // 8-bit pictures), with PNG's alpha and full range and three jobs among them.
  for (std::uint8_t choice = 0; choice < 8; ++choice) {
    const auto with = [choice](int bits) { return static_cast<std::uint8_t>(choice | bits); };
    seed("writers", cat(cat({with(0), 7, 0, 5, 0, 0}, palette), pixels));
    seed("writers", cat(cat({with(0x20), 1, 0, 1, 0, 0xFF}, palette), {0xFF, 0x7F}));
    seed("writers", cat(cat({with(0x40 | 0x80), 34, 0, 3, 0, 17}, palette), {1, 0, 1, 0, 2, 0, 9, 9}));
    seed("writers", cat(cat({with(8 | 0x60), 0x40, 1, 16, 0, 0x80}, palette), pixels));      // 320 x 16
    seed("writers", cat(cat({with(8 | 0x10), 0x80, 2, 0xE0, 1, 3}, palette), pixels));      // 640 x 480
  }

  for (const Sample& s : all) seed("n2_roundtrip", cat({0}, s.data));
  seed("n2_roundtrip", cat({3}, Bytes(600, 0x55)));
  return 0;
}
