// The BMP writers: write_bmp24's in-place conversion alone, and whole files
// (conversion, name, create, header, rows, close) of both writers.
#include <benchmark/benchmark.h>

#include "archive_pieces.h"
#include "micro_util.h"
#include "reference_decoders.h"
#include "writers/bmp.h"

namespace {

// 640 x 480 photo pixels: the largest screen, converted to 921,600 bytes.
void BM_convert_to_bgr24(benchmark::State& state) {
  bench::BenchWorkspace bw;
  const auto px = bench::canvas_bytes_of(bench::make_picture16(bench::Style::photo, 640, 480, 5));
  std::memcpy(bw.ws.canvas, px.data(), px.size());
  // The conversion's work does not depend on the values, so it runs on what
  // the previous round left: no refill inside the loop.
  for (auto _ : state) {
    convert_to_bgr24(bw.ws.canvas, 640 * 480);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 3);
  state.SetLabel("output bytes");
}
BENCHMARK(BM_convert_to_bgr24)->Unit(benchmark::kMicrosecond);

// The plain byte-at-a-time loop the core's conversion is held to.
void BM_convert_to_bgr24_plain(benchmark::State& state) {
  bench::BenchWorkspace bw;
  const auto px = bench::canvas_bytes_of(bench::make_picture16(bench::Style::photo, 640, 480, 5));
  std::memcpy(bw.ws.canvas, px.data(), px.size());
  for (auto _ : state) {
    bench::reference_convert_to_bgr24(bw.ws.canvas, 640 * 480);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 3);
  state.SetLabel("output bytes");
}
BENCHMARK(BM_convert_to_bgr24_plain)->Unit(benchmark::kMicrosecond);

void BM_write_bmp24(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  bench::BenchWorkspace bw;
  bw.ws.output_prefix = bench::bench_output_prefix();
  const auto px = bench::canvas_bytes_of(bench::make_picture16(bench::Style::photo, w, h, 6));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(bw.ws.canvas, px.data(), px.size());
    bw.ws.image_width = w;
    bw.ws.image_height = h;
    state.ResumeTiming();
    if (write_bmp24(bw.ws, "BENCH24", -1) != Status::ok) state.SkipWithError("write_bmp24 failed");
  }
  const std::int64_t row = 3 * w + (w % 4);
  state.SetBytesProcessed(state.iterations() * (54 + row * h));
}
BENCHMARK(BM_write_bmp24)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_write_bmp8(benchmark::State& state) {
  bench::BenchWorkspace bw;
  bw.ws.output_prefix = bench::bench_output_prefix();
  const bench::Picture8 p = bench::make_picture8(bench::Style::photo, 640, 400, 7);
  std::memcpy(bw.ws.canvas, p.indices.data(), p.indices.size());
  for (int i = 0; i < 256; ++i) bw.ws.palette[i] = p.palette[static_cast<std::size_t>(i)];
  bw.ws.image_width = 640;
  bw.ws.image_height = 400;
  for (auto _ : state)
    if (write_bmp8(bw.ws, "BENCH8", -1, 256) != Status::ok) state.SkipWithError("write_bmp8 failed");
  state.SetBytesProcessed(state.iterations() * (1078 + 640 * 400));
}
BENCHMARK(BM_write_bmp8)->Unit(benchmark::kMicrosecond);

}  // namespace
