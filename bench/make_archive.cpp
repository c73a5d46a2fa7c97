// make_archive: writes the benchmark archive.
//
//   make_archive OUT.BND [--seed N] [--entries N] [--threads N] [--list FILE]
//                        [--via-manifest DIR]
//
// The full-size archive (the defaults: seed 1, 500 admitted entries) is about
// 500 entries and 60 to 120 MB; `--entries 40` makes a small one for CI. The
// same seed and count give the same bytes on every machine, whatever the
// thread count: entries are generated and compressed independently, each
// from its own derived seed, and written in record order through the
// project's TIM builders, N2 compressor, pack builder and archive writer.
//
// --via-manifest DIR takes the packer's front door instead: every picture is
// written to DIR as a BMP file (24-bit for 16-bit pieces, 8-bit with its
// 256-colour table for paletted ones), with a manifest listing them, and
// pack_archive builds OUT.BND from that with --threads jobs. Both ways give
// the same bytes.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive_gen.h"
#include "pack/pack.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make_archive OUT.BND [--seed N] [--entries N] [--threads N] [--list FILE] [--via-manifest DIR]\n");
  return 2;
}

void le16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

// A BMP file of the piece's picture: bottom row first, rows padded to 4.
std::vector<std::uint8_t> piece_bmp(const bench::EntryPlan& e, const bench::PiecePlan& p) {
  const std::uint32_t w = static_cast<std::uint32_t>(p.width), h = static_cast<std::uint32_t>(p.height);
  const std::uint32_t row = p.paletted ? (w + 3) / 4 * 4 : (3 * w + 3) / 4 * 4;
  const std::uint32_t offset = p.paletted ? 54 + 1024 : 54;
  std::vector<std::uint8_t> b{'B', 'M'};
  le32(b, offset + row * h);
  le32(b, 0);
  le32(b, offset);
  le32(b, 40);
  le32(b, w);
  le32(b, h);
  le16(b, 1);
  le16(b, p.paletted ? 8 : 24);
  for (int i = 0; i < 4; ++i) le32(b, 0);
  le32(b, p.paletted ? 256 : 0);
  le32(b, 0);
  auto expand = [](std::uint16_t c, int shift) { return static_cast<std::uint8_t>(((c >> shift) & 31) << 3); };
  if (p.paletted) {
    const bench::Picture8 pic = bench::make_picture8(e.style, p.width, p.height, p.seed);
    for (std::uint16_t c : pic.palette) b.insert(b.end(), {expand(c, 10), expand(c, 5), expand(c, 0), 0});
    for (std::uint32_t y = h; y-- > 0;) {
      b.insert(b.end(), pic.indices.begin() + y * w, pic.indices.begin() + (y + 1) * w);
      b.resize(b.size() + (row - w), 0);
    }
  } else {
    const auto px = bench::make_picture16(e.style, p.width, p.height, p.seed);
    for (std::uint32_t y = h; y-- > 0;) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint16_t c = px[y * w + x];
        b.insert(b.end(), {expand(c, 10), expand(c, 5), expand(c, 0)});
      }
      b.resize(b.size() + (row - 3 * w), 0);
    }
  }
  return b;
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// The pictures as BMP files and the manifest that lists them; then the packer.
bool pack_via_manifest(const std::vector<bench::EntryPlan>& plan, const std::string& dir, const std::string& out,
                       unsigned threads, std::string& error) {
  std::filesystem::create_directories(dir);
  std::ofstream manifest(dir + "/manifest.txt");
  manifest << "# benchmark archive: one line per entry, pictures in piece order\n";
  for (const auto& e : plan) {
    manifest << e.name << (e.bare_stream ? " stream" : " pack");
    for (std::size_t i = 0; i < e.pieces.size(); ++i) {
      const std::string file = e.name + "_" + std::to_string(i) + ".bmp";
      if (!write_bytes(dir + "/" + file, piece_bmp(e, e.pieces[i]))) {
        error = "cannot write " + file;
        return false;
      }
      manifest << ' ' << file;
    }
    manifest << '\n';
  }
  if (!write_bytes(dir + "/other.bin", bench::other_entry())) {
    error = "cannot write other.bin";
    return false;
  }
  for (std::size_t k = plan.size(); k < 507; ++k) manifest << bench::other_name(static_cast<int>(k)) << " raw other.bin\n";
  manifest.close();
  if (!manifest) {
    error = "cannot write the manifest";
    return false;
  }
  PackOptions options;
  options.jobs = static_cast<int>(threads);
  Outcome packed = pack_archive(dir + "/manifest.txt", out, options);
  error = std::move(packed.message);
  return packed.ok();
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_path, list_path, manifest_dir;
  std::uint64_t seed = 1;
  int entries = 500;
  unsigned threads = std::thread::hardware_concurrency();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--seed") {
      const char* v = value();
      if (!v) return usage();
      seed = std::strtoull(v, nullptr, 10);
    } else if (a == "--entries") {
      const char* v = value();
      if (!v) return usage();
      entries = std::atoi(v);
    } else if (a == "--threads") {
      const char* v = value();
      if (!v) return usage();
      threads = static_cast<unsigned>(std::atoi(v));
    } else if (a == "--via-manifest") {
      const char* v = value();
      if (!v) return usage();
      manifest_dir = v;
    } else if (a == "--list") {
      const char* v = value();
      if (!v) return usage();
      list_path = v;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else if (out_path.empty()) {
      out_path = a;
    } else {
      return usage();
    }
  }
  if (out_path.empty() || entries < 0 || entries > 507) return usage();
  if (threads == 0) threads = 1;

  const std::vector<bench::EntryPlan> plan = bench::plan_archive(seed, entries);
  std::vector<std::vector<std::uint8_t>> built(plan.size());
  std::vector<std::uint64_t> raw(plan.size(), 0);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t k; (k = next++) < plan.size();) built[k] = bench::build_entry(plan[k], &raw[k]);
    });
  for (auto& t : pool) t.join();

  std::string error;
  const bool ok = manifest_dir.empty() ? bench::write_archive(out_path, plan, built, error)
                                       : pack_via_manifest(plan, manifest_dir, out_path, threads, error);
  if (!ok) {
    std::fprintf(stderr, "make_archive: %s: %s\n", out_path.c_str(), error.c_str());
    return 1;
  }
  const auto archive_bytes = std::filesystem::file_size(out_path);

  // Summary: by category and by style.
  struct Sum {
    int entries = 0, pieces = 0;
    std::uint64_t raw = 0, packed = 0;
  };
  std::map<std::string, Sum> by;
  Sum total;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    for (const std::string& key : {std::string(plan[k].category), std::string("style ") + bench::style_name(plan[k].style)}) {
      Sum& s = by[key];
      ++s.entries;
      s.pieces += static_cast<int>(plan[k].pieces.size());
      s.raw += raw[k];
      s.packed += built[k].size();
    }
    ++total.entries;
    total.pieces += static_cast<int>(plan[k].pieces.size());
    total.raw += raw[k];
    total.packed += built[k].size();
  }
  std::printf("%s: %llu bytes (%.1f MB), seed %llu\n", out_path.c_str(), static_cast<unsigned long long>(archive_bytes),
              double(archive_bytes) / 1e6,
              static_cast<unsigned long long>(seed));
  std::printf("%-18s %7s %7s %12s %12s %6s\n", "", "entries", "pieces", "decompressed", "compressed", "ratio");
  for (const auto& [key, s] : by)
    std::printf("%-18s %7d %7d %12llu %12llu %6.3f\n", key.c_str(), s.entries, s.pieces,
                static_cast<unsigned long long>(s.raw), static_cast<unsigned long long>(s.packed),
                s.raw ? double(s.packed) / double(s.raw) : 0.0);
  std::printf("%-18s %7d %7d %12llu %12llu %6.3f\n", "all", total.entries, total.pieces,
              static_cast<unsigned long long>(total.raw), static_cast<unsigned long long>(total.packed),
              total.raw ? double(total.packed) / double(total.raw) : 0.0);

  if (!list_path.empty()) {
    std::ofstream l(list_path);
    for (std::size_t k = 0; k < plan.size(); ++k) {
      l << plan[k].name << ' ' << plan[k].category << ' ' << bench::style_name(plan[k].style) << ' '
        << (plan[k].bare_stream ? "stream" : "pack") << ' ' << built[k].size();
      for (const auto& p : plan[k].pieces) l << ' ' << p.width << 'x' << p.height << (p.paletted ? "/8" : "/16");
      l << '\n';
    }
  }
  return 0;
}
