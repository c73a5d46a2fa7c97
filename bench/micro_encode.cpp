// The N2 compressor on one 320 x 240 piece of each style, beside its first,
// plain form (the same streams), and its best parse (pack --compact).
// Throughput is bytes of input (the TIM image) per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "n2/n2_encode.h"
#include "tim/tim_build.h"
#include "picture_gen.h"
#include "reference_decoders.h"

namespace {

template <std::vector<std::uint8_t> (*compress)(const std::uint8_t*, std::size_t)>
void BM_compress(benchmark::State& state) {
  const auto style = static_cast<bench::Style>(state.range(0));
  const auto tim = build_tim16(320, 240, bench::make_picture16(style, 320, 240, 21));
  std::size_t out = 0;
  for (auto _ : state) {
    const auto s = compress(tim.data(), tim.size());
    out = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetLabel(bench::style_name(style));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tim.size()));
  state.counters["ratio"] = double(out) / double(tim.size());
}
std::vector<std::uint8_t> quick(const std::uint8_t* data, std::size_t bytes) {
  return n2_compress(data, bytes, N2Parse::quick);
}
std::vector<std::uint8_t> best(const std::uint8_t* data, std::size_t bytes) {
  return n2_compress(data, bytes, N2Parse::best);
}
void BM_n2_compress(benchmark::State& state) { BM_compress<quick>(state); }
void BM_n2_compress_best(benchmark::State& state) { BM_compress<best>(state); }
void BM_reference_n2_compress(benchmark::State& state) { BM_compress<bench::reference_n2_compress>(state); }
BENCHMARK(BM_n2_compress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_n2_compress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_n2_compress_best)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The best parse's hardest input: the largest piece of units drawn from two
// values, where every position's chain holds about a quarter of the window
// and few matches reach 32 units; range 0 the quick parse, 1 the best.
void BM_n2_compress_two_valued(benchmark::State& state) {
  std::vector<std::uint8_t> data(piece_buffer_bytes, 0);
  std::uint32_t seed = 5;
  for (std::size_t i = 0; i < data.size(); i += 2) data[i] = static_cast<std::uint8_t>((seed = seed * 69069u + 1u) >> 31);
  const N2Parse parse = state.range(0) ? N2Parse::best : N2Parse::quick;
  std::size_t out = 0;
  for (auto _ : state) {
    const auto s = n2_compress(data.data(), data.size(), parse);
    out = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetLabel(parse == N2Parse::best ? "best" : "quick");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
  state.counters["ratio"] = double(out) / double(data.size());
}
BENCHMARK(BM_n2_compress_two_valued)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
