// PIC files: whole files from the canvas through the file sink with one job, on photographic, mixed and flat
// screens, and on two pictures made to load the colour cache's lookup:
//
//   cache_hits    every pixel a change point, 127 colours in a scrambled
//                 order: after the first 127, every lookup finds its colour,
//                 at slots all over the 128
//   cache_misses  every pixel a change point with a colour no slot holds:
//                 every lookup fails and takes the least recently used slot
//
// Throughput is pixels per second (bytes_per_second counts 2 per pixel, the
// canvas bytes encoded).
#include <benchmark/benchmark.h>

#include "archive_pieces.h"
#include "micro_util.h"
#include "pic/pic.h"

namespace {

enum Kind { photo, mixed, flat, cache_hits, cache_misses };
const char* const picture_names[] = {"photo", "mixed", "flat", "cache_hits", "cache_misses"};

std::vector<std::uint16_t> picture(int which, int w, int h) {
  switch (which) {
    case photo: return bench::make_picture16(bench::Style::photo, w, h, 11);
    case mixed: return bench::make_picture16(bench::Style::mixed, w, h, 12);
    case flat: return bench::make_picture16(bench::Style::flat, w, h, 13);
    case cache_hits: {
      bench::Rng rng(14);
      std::uint16_t colours[128];
      for (int i = 1; i < 128; ++i) colours[i] = static_cast<std::uint16_t>(i * 257 + 3);  // distinct, not 0
      std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h);
      std::uint16_t last = 0;
      for (auto& p : px) {
        do p = colours[rng.range(1, 127)];
        while (p == last);
        last = p;
      }
      return px;
    }
    default: {
      std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h);
      for (std::size_t k = 0; k < px.size(); ++k) px[k] = static_cast<std::uint16_t>((k * 7919) % 32767 + 1);
      return px;
    }
  }
}

void BM_write_pic15(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  constexpr int w = 640, h = 480;
  bench::BenchWorkspace bw;
  const auto px = bench::canvas_bytes_of(picture(which, w, h));
  std::memcpy(bw.ws.canvas, px.data(), px.size());
  bw.ws.image_width = w;
  bw.ws.image_height = h;
  const PicFormat pic;
  const Picture p = canvas_picture(bw.ws, "BENCH15", 0, PixelKind::color15);
  for (auto _ : state)
    if (bench::write_file(pic, p) != Status::ok) state.SkipWithError("the PIC file could not be written");
  state.SetLabel(picture_names[which]);
  state.SetBytesProcessed(state.iterations() * w * h * 2);
  state.counters["Mpixel/s"] = benchmark::Counter(double(w) * h * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_write_pic15)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_write_pic8(benchmark::State& state) {
  const bench::Style style = state.range(0) == 0 ? bench::Style::photo : bench::Style::flat;
  constexpr int w = 640, h = 400;
  bench::BenchWorkspace bw;
  const bench::Picture8 p8 = bench::make_picture8(style, w, h, 15);
  for (int i = 0; i < 256; ++i) bw.ws.palette[i] = p8.palette[static_cast<std::size_t>(i)];
  std::memcpy(bw.ws.canvas, p8.indices.data(), p8.indices.size());
  bw.ws.image_width = w;
  bw.ws.image_height = h;
  const PicFormat pic;
  const Picture p = canvas_picture(bw.ws, "BENCH8", 0, PixelKind::indexed8);
  for (auto _ : state)
    if (bench::write_file(pic, p) != Status::ok) state.SkipWithError("the PIC file could not be written");
  state.SetLabel(bench::style_name(style));
  state.SetBytesProcessed(state.iterations() * w * h);
  state.counters["Mpixel/s"] = benchmark::Counter(double(w) * h * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_write_pic8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
