// The micro-benchmarks' entry: takes --archive=PATH (or BNDPIX_ARCHIVE) for
// the pieces of a real benchmark archive, then runs Google Benchmark.
#include <benchmark/benchmark.h>

#include "archive_pieces.h"

int main(int argc, char** argv) {
  bench::take_archive_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
