// The BMP format: the 24-bit conversion alone, and whole files (name,
// create, header, conversion, rows, close) of both kinds through the file
// sink with one job.
#include <benchmark/benchmark.h>

#include <vector>

#include "archive_pieces.h"
#include "micro_util.h"
#include "reference_decoders.h"
#include "bmp/bmp_write.h"

namespace {

// 640 x 480 photo pixels: the largest screen, converted to 921,600 bytes.
void BM_convert_to_bgr24(benchmark::State& state) {
  // The picture is generated and the output allocated before the loop, so only the conversion is
  // timed. Input is 2 bytes per pixel, 614,400 in all.
  const auto px = bench::canvas_bytes_of(bench::make_picture16(bench::Style::photo, 640, 480, 5));
  std::vector<std::uint8_t> out(640 * 480 * 3);
  for (auto _ : state) {
    convert_to_bgr24(out.data(), px.data(), 640 * 480);
    // Makes the compiler treat the bytes in out as observed; without it the unread results could
    // be optimised away.
    benchmark::ClobberMemory();
  }
  // iterations() is 64-bit and comes first, so the whole product is too; in int it would overflow
  // after 2,330 passes.
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 3);
  state.SetLabel("output bytes");
}
BENCHMARK(BM_convert_to_bgr24)->Unit(benchmark::kMicrosecond);

// The plain byte-at-a-time loop the core's conversion is held to.
void BM_convert_to_bgr24_plain(benchmark::State& state) {
  // Same style, size and seed as BM_convert_to_bgr24, so the two timings compare on identical
  // pixels.
  const auto px = bench::canvas_bytes_of(bench::make_picture16(bench::Style::photo, 640, 480, 5));
  std::vector<std::uint8_t> out(640 * 480 * 3);
  for (auto _ : state) {
    bench::reference_convert_to_bgr24(out.data(), px.data(), 640 * 480);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 3);
  state.SetLabel("output bytes");
}
BENCHMARK(BM_convert_to_bgr24_plain)->Unit(benchmark::kMicrosecond);

void BM_write_bmp24(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  bench::BenchWorkspace bw;
  const auto px = bench::canvas_bytes_of(bench::make_picture16(bench::Style::photo, w, h, 6));
  // The canvas is filled once, ahead of the loop, and every pass writes the same picture.
  std::memcpy(bw.ws.canvas, px.data(), px.size());
  bw.ws.image_width = w;
  bw.ws.image_height = h;
  const BmpFormat bmp;
  const Picture p = canvas_picture(bw.ws, "BENCH24", 0, PixelKind::color15);
  for (auto _ : state)
    if (bench::write_file(bmp, p) != Status::ok) state.SkipWithError("the 24-bit BMP could not be written");
  // Rows are padded to a multiple of 4 bytes, and w % 4 is exactly that padding: width 5 gives 15
  // + 1 = 16.
  const std::int64_t row = 3 * w + (w % 4);
  state.SetBytesProcessed(state.iterations() * (54 + row * h));
}
BENCHMARK(BM_write_bmp24)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_write_bmp8(benchmark::State& state) {
  bench::BenchWorkspace bw;
  const bench::Picture8 p8 = bench::make_picture8(bench::Style::photo, 640, 400, 7);
  // Indexed pixels take one byte each on the canvas, so the indices are copied without
  // canvas_bytes_of.
  std::memcpy(bw.ws.canvas, p8.indices.data(), p8.indices.size());
  for (int i = 0; i < 256; ++i) bw.ws.palette[i] = p8.palette[static_cast<std::size_t>(i)];
  bw.ws.image_width = 640;
  bw.ws.image_height = 400;
  const BmpFormat bmp;
  const Picture p = canvas_picture(bw.ws, "BENCH8", 0, PixelKind::indexed8);
  for (auto _ : state)
    if (bench::write_file(bmp, p) != Status::ok) state.SkipWithError("the 8-bit BMP could not be written");
  // 1078 is 54 header bytes plus 256 palette entries of 4 bytes; 640 divides by 4, so rows need no
  // padding.
  state.SetBytesProcessed(state.iterations() * (1078 + 640 * 400));
}
BENCHMARK(BM_write_bmp8)->Unit(benchmark::kMicrosecond);

}  // namespace
