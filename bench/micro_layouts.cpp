// place_piece: the pieces of one screen put on the canvas, per layout kind.
// Throughput is bytes put on the canvas per second.
#include <benchmark/benchmark.h>

#include "archive_pieces.h"
#include "decode/layouts.h"
#include "tim/tim_build.h"
#include "micro_util.h"

namespace {

struct Case {
  LayoutKind kind;
  const char* label;
  std::vector<std::pair<int, int>> pieces;  // sizes in piece order
};

const Case cases[] = {
    {no_layout, "single 320x240", {{320, 240}}},
    {LayoutKind{1}, "ALC 320x720 of three", {{320, 240}, {320, 240}, {320, 240}}},
    {LayoutKind{6}, "GJ02A 320x480 of two", {{320, 240}, {320, 240}}},
    {LayoutKind{5}, "GJ01D 640x480 of three", {{320, 240}, {320, 240}, {320, 240}}},
    {LayoutKind{44}, "GJ16A 415x480 of three", {{320, 240}, {95, 240}, {320, 240}}},
};

void BM_place_piece(benchmark::State& state) {
  const Case& c = cases[state.range(0)];
  bench::BenchWorkspace bw;
  std::vector<std::vector<std::uint8_t>> tims;
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    const auto [w, h] = c.pieces[i];
    tims.push_back(build_tim16(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                               bench::make_picture16(bench::Style::photo, w, h, 100 + i)));
  }
  // Time the placements only: each piece is staged in its own copy of a
  // piece buffer, so no decompression or refill runs inside the loop.
  std::vector<std::vector<std::uint8_t>> buffers;
  for (const auto& t : tims) {
    buffers.emplace_back(piece_buffer_bytes, 0);
    std::copy(t.begin(), t.end(), buffers.back().begin());
  }
  std::uint8_t* own = bw.ws.piece_buffer;
  std::int64_t placed = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      bw.ws.piece_buffer = buffers[i].data();
      bw.ws.image_width = c.pieces[i].first;
      bw.ws.image_height = c.pieces[i].second;
      benchmark::DoNotOptimize(place_piece(bw.ws, c.kind, static_cast<std::int32_t>(i)));
    }
    benchmark::ClobberMemory();
  }
  bw.ws.piece_buffer = own;
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    const int drawn = (i == 1 && (c.kind == screen_kind(5) || c.kind == screen_kind(44))) ? 2 : 1;
    placed += std::int64_t{c.pieces[i].first} * c.pieces[i].second * 2 * drawn;
  }
  state.SetLabel(c.label);
  state.SetBytesProcessed(state.iterations() * placed);
}
BENCHMARK(BM_place_piece)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The canvas clear that starts every entry (923,648 bytes).
void BM_canvas_clear(benchmark::State& state) {
  bench::BenchWorkspace bw;
  for (auto _ : state) {
    std::memset(bw.ws.canvas, 0, canvas_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(canvas_bytes));
}
BENCHMARK(BM_canvas_clear)->Unit(benchmark::kMicrosecond);

}  // namespace
