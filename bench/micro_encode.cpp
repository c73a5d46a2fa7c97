// The N2 compressor on one 320 x 240 piece of each style. Throughput is
// bytes of input (the TIM image) per second.
#include <benchmark/benchmark.h>

#include "encode/n2_encode.h"
#include "encode/tim_build.h"
#include "picture_gen.h"

namespace {

void BM_n2_compress(benchmark::State& state) {
  const auto style = static_cast<bench::Style>(state.range(0));
  const auto tim = build_tim16(320, 240, bench::make_picture16(style, 320, 240, 21));
  std::size_t out = 0;
  for (auto _ : state) {
    const auto s = n2_compress(tim.data(), tim.size());
    out = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetLabel(bench::style_name(style));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tim.size()));
  state.counters["ratio"] = double(out) / double(tim.size());
}
BENCHMARK(BM_n2_compress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
