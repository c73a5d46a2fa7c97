// n2_decompress on the archive's own pieces and on the worst cases the
// format allows, and zlib's inflate on the same pictures, side by side.
// Throughput is bytes of output per second.
//
//   set 0  every piece of the archive
//   set 1  the hard pieces: streams at least 80% of their output (photographs)
//   set 2  the middle: streams of 10% to 80% (mixed screens)
//   set 3  the easy pieces: streams under 10% of their output (flat artwork)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "archive_pieces.h"
#include "n2/n2.h"
#include "picture_gen.h"

namespace {

using bench::BenchWorkspace;
using bench::LoadedArchive;

struct Piece {
  std::size_t entry;
  std::int32_t stream;
  std::int32_t out_bytes;
  int kind;  // 1 hard, 2 middle, 3 easy
};

// Index 0 holds every piece and 1 to 3 hold them by kind. sets[i] and deflated[i] are filled
// together, so the same position in both means the same piece.
struct PieceSets {
  std::vector<Piece> sets[4];
  // zlib: the same pieces' decompressed bytes, deflated at the default level.
  std::vector<std::vector<std::uint8_t>> deflated[4];
  std::uint64_t out_bytes[4] = {};
};

const PieceSets& piece_sets() {
  static const PieceSets sets = [] {
    PieceSets s;
    const LoadedArchive& a = bench::benchmark_archive();
    BenchWorkspace bw;
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
      bw.use_entry(a, a.entries[k]);
      for (std::int32_t stream : a.entries[k].streams) {
        std::int32_t off = stream;
        const std::int32_t produced = n2_decompress(bw.entry(), bw.piece(), off);
        if (produced < 0) throw std::runtime_error("a damaged piece in the benchmark archive");
        const double ratio = double(off - stream) / double(produced > 0 ? produced : 1);
        const int kind = ratio >= 0.8 ? 1 : ratio >= 0.1 ? 2 : 3;
        const Piece p{k, stream, produced, kind};
        uLongf bound = compressBound(static_cast<uLong>(produced));
        std::vector<std::uint8_t> z(bound);
        if (compress2(z.data(), &bound, bw.ws.piece_buffer, static_cast<uLong>(produced), Z_DEFAULT_COMPRESSION) != Z_OK)
          throw std::runtime_error("deflate failed");
        z.resize(bound);
        for (int set : {0, kind}) {
          s.sets[set].push_back(p);
          s.deflated[set].push_back(z);
          s.out_bytes[set] += static_cast<std::uint64_t>(produced);
        }
      }
    }
    return s;
  }();
  return sets;
}

void BM_n2_decompress_archive(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  const PieceSets& sets = piece_sets();
  const LoadedArchive& a = bench::benchmark_archive();
  BenchWorkspace bw;
  for (auto _ : state) {
    for (const Piece& p : sets.sets[set]) {
      bw.use_entry(a, a.entries[p.entry]);
      std::int32_t off = p.stream;
      benchmark::DoNotOptimize(n2_decompress(bw.entry(), bw.piece(), off));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sets.out_bytes[set]));
  state.counters["pieces"] = static_cast<double>(sets.sets[set].size());
}
BENCHMARK(BM_n2_decompress_archive)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_zlib_inflate_archive(benchmark::State& state) {
  const int set = static_cast<int>(state.range(0));
  const PieceSets& sets = piece_sets();
  BenchWorkspace bw;  // inflate into a piece_buffer too
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  for (auto _ : state) {
    for (const auto& d : sets.deflated[set]) {
      // Resetting reuses the state allocated by inflateInit, which keeps that allocation out of
      // the loop.
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(d.data());
      z.avail_in = static_cast<uInt>(d.size());
      z.next_out = bw.ws.piece_buffer;
      z.avail_out = static_cast<uInt>(piece_buffer_bytes);
      // Z_FINISH with the whole input and a full piece buffer inflates in one call; anything but
      // Z_STREAM_END means the data was cut short, damaged or too large.
      if (inflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("inflate");
    }
    benchmark::ClobberMemory();
  }
  inflateEnd(&z);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sets.out_bytes[set]));
  std::uint64_t zbytes = 0;
  for (const auto& d : sets.deflated[set]) zbytes += d.size();
  state.counters["deflated/out"] = double(zbytes) / double(sets.out_bytes[set]);
}
BENCHMARK(BM_zlib_inflate_archive)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Worst cases, each one stream expanding to 307,200 bytes (153,600 units).
constexpr std::size_t worst_units = 153600;

// Writes an N2 stream: a 16-byte header, then groups of one little-endian flag word followed by up
// to 16 two-byte tokens. Flag bits are used from the top down, and a set bit marks a literal.
struct StreamBuilder {
  std::vector<std::uint8_t> s = std::vector<std::uint8_t>(16, 0);
  std::size_t flag_at = 0;
  unsigned mask = 0;
  StreamBuilder() {
    s[0] = 'N';
    s[1] = '2';
  }
  void token(bool literal, std::uint16_t v) {
    // A mask of 0 means the group is full or none has begun. The flag word is reserved as zeros
    // and patched later through its index, which stays valid when the vector grows.
    if (mask == 0) {
      flag_at = s.size();
      s.push_back(0);
      s.push_back(0);
      mask = 0x8000;
    }
    if (literal) {
      // The cast keeps the mask's low byte and the next line its high byte: the first token's
      // 0x8000 sets 0x80 in the second byte, the ninth's 0x0080 sets it in the first.
      s[flag_at] = static_cast<std::uint8_t>(s[flag_at] | mask);
      s[flag_at + 1] = static_cast<std::uint8_t>(s[flag_at + 1] | (mask >> 8));
    }
    s.push_back(static_cast<std::uint8_t>(v));
    s.push_back(static_cast<std::uint8_t>(v >> 8));
    mask >>= 1;
  }
  // A reference token of 0 ends the stream. It cannot be mistaken for data, because the references
  // built below have a distance of at least 1.
  std::vector<std::uint8_t> finish() {
    token(false, 0);
    return s;
  }
};

std::vector<std::uint8_t> worst_stream(int which) {
  bench::Rng rng(7);
  StreamBuilder b;
  std::size_t units = 0;
  auto literal = [&] {
    b.token(true, static_cast<std::uint16_t>(rng.next()));
    ++units;
  };
  switch (which) {
    case 0:  // all literals
      while (units < worst_units) literal();
      break;
    case 1:  // all length-1 references, random distances in the window
      while (units < 2047) literal();
      while (units < worst_units) {
        // The distance sits above the low five bits, which hold length - 1 and are 0 here. The
        // 2047 literals written first give even the longest distance something to copy.
        b.token(false, static_cast<std::uint16_t>(rng.range(1, 2047) << 5));
        ++units;
      }
      break;
    case 2:  // long run fills: distance 1, length 32
      // One literal seeds the run. 4,799 fills bring it to 153,569 units, and the last 31 are
      // literals, so the total is exact.
      literal();
      while (units + 32 <= worst_units) {
        b.token(false, (1 << 5) | 31);
        units += 32;
      }
      while (units < worst_units) literal();
      break;
    case 3:  // short periods: distance 3, length 32 (overlapping copies)
      for (int i = 0; i < 3; ++i) literal();
      while (units + 32 <= worst_units) {
        b.token(false, (3 << 5) | 31);
        units += 32;
      }
      while (units < worst_units) literal();
      break;
    case 4:  // random mixture: one token in two a literal, references of 1..32 units
      while (units < 2047) literal();
      while (units + 32 <= worst_units) {
        if (rng.chance(50)) {
          literal();
        } else {
          const int len = rng.range(1, 32);
          // Distance 100 with length 5 packs as 3200 | 4 = 3204. The loop condition leaves room
          // for 32 units, so no length overshoots the total.
          b.token(false, static_cast<std::uint16_t>((rng.range(1, 2047) << 5) | (len - 1)));
          units += static_cast<std::size_t>(len);
        }
      }
      while (units < worst_units) literal();
      break;
  }
  return b.finish();
}

void BM_n2_decompress_worst(benchmark::State& state) {
  static const char* const names[] = {"all_literals", "length1_refs", "run_fill", "period3", "random_mix"};
  const int which = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t> stream = worst_stream(which);
  BenchWorkspace bw;
  // The stream where the decoder finds its entries.
  std::memcpy(bw.ws.entry_buffer, stream.data(), stream.size());
  bw.ws.entry_size = stream.size();
  std::int32_t produced = 0;
  for (auto _ : state) {
    std::int32_t off = 0;
    produced = n2_decompress(bw.entry(), bw.piece(), off);
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
  }
  if (produced != static_cast<std::int32_t>(2 * worst_units)) state.SkipWithError("worst-case stream decoded wrongly");
  state.SetLabel(names[which]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * produced);
}
BENCHMARK(BM_n2_decompress_worst)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
