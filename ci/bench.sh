#!/usr/bin/env bash
# CI smoke run of the benchmarks, so that they cannot rot. It asserts no
# timing: it builds every benchmark, runs each once on a small archive and
# checks only what does not depend on the machine:
#
#   - make_archive makes the same bytes directly and through the packer's
#     manifest front door (BMP files + manifest + pack_archive, several jobs);
#   - the full-size archive keeps its shape (500 entries, 60 to 120 MB);
#   - check_core holds the optimised decoder and conversion to their plain
#     versions on random data;
#   - every micro-benchmark runs one iteration without an error;
#   - bench/run_all.sh runs one round of the whole-run benchmark (one job
#     and the default, pinned where it can be, callgrind included) on the
#     small archive, and io_floor, with one thread and with several, writes
#     exactly the sizes the BMP extraction wrote.
#   - png_settings measures the chosen PNG settings on that round's BMP
#     files;
#   - bench/disc_image.sh runs one round on the small archive as a disc
#     image, whose pictures it checks against the loose archive's.
#   - bench/pack_bench.sh runs one round of the packing benchmark on a
#     small manifest, its archives byte-identical for every job count;
#   - bench/chd_image.sh runs one round on the small archive as a CHD image
#     made by chdman, whose pictures it checks against the BIN/CUE's.
#   - bench/roundtrip_bench.sh runs one round of the round-trip benchmark on
#     the small archive: unpack's folders the same for one job and the
#     default, the unchanged manifest packed to the archive's bytes, one
#     picture edited and packed.
#   - bench/compact_bench.sh runs one round of the compaction benchmark on
#     the small archive: the compacted archive the same for one job and the
#     default, and extracted to the same pictures.
#
#   bash ci/bench.sh          from the repository's root (about a minute)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BNDPIX_BENCH_BUILD:-build-bench-ci}
work=$(mktemp -d "${TMPDIR:-/tmp}/bndpix-ci-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

echo "== bench: build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBNDPIX_BENCH=ON -DBNDPIX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target bndtool make_archive io_floor bndpix_micro check_core iso_to_raw png_settings
bin="$build/bin"

echo "== bench: the small archive, directly and through the manifest"
"$bin/make_archive" "$work/small.BND" --entries 40 --list "$work/small.list"
"$bin/make_archive" "$work/small-manifest.BND" --entries 40 --via-manifest "$work/manifest" >/dev/null
cmp "$work/small.BND" "$work/small-manifest.BND"
rm -rf "$work/manifest" "$work/small-manifest.BND"
echo "same bytes both ways"

echo "== bench: the full-size archive keeps its shape"
"$bin/make_archive" "$work/full.BND" --list "$work/full.list" | tail -n 1
full_bytes=$(stat -c %s "$work/full.BND")
full_entries=$(wc -l <"$work/full.list")
echo "full-size archive: $full_entries admitted entries, $full_bytes bytes"
[ "$full_entries" -eq 500 ] || { echo "bench: expected 500 entries" >&2; exit 1; }
[ "$full_bytes" -ge 60000000 ] && [ "$full_bytes" -le 120000000 ] ||
  { echo "bench: the full-size archive is not 60 to 120 MB" >&2; exit 1; }
rm -f "$work/full.BND"

echo "== bench: optimised loops against their plain versions"
"$bin/check_core" 2000

echo "== bench: every micro-benchmark once"
micro_out="$work/micro.json"
BNDPIX_BENCH_OUT="$work/micro-files" "$bin/bndpix_micro" --archive="$work/small.BND" --benchmark_min_time=0 \
  --benchmark_format=console --benchmark_out="$micro_out" --benchmark_out_format=json | grep -E '^BM_' | cut -c1-60
if grep -q '"error_occurred": true' "$micro_out"; then
  echo "bench: a micro-benchmark reported an error" >&2
  exit 1
fi
ran=$(grep -c '"run_type": "iteration"' "$micro_out")
echo "$ran micro-benchmarks ran"
[ "$ran" -ge 30 ] || { echo "bench: too few micro-benchmarks ran" >&2; exit 1; }

echo "== bench: one round of the whole-run benchmark"
bash bench/run_all.sh --no-build --build "$build" --archive "$work/small.BND" --rounds 1 --work "$work/run"
test -s "$work/run/results.md"
grep -q 'Instructions (callgrind' "$work/run/results.md" || ! command -v valgrind >/dev/null ||
  { echo "bench: no instruction count" >&2; exit 1; }
# The floors wrote what the extraction wrote: the same names, the same sizes.
sort "$work/run/bmp-sizes.txt" >"$work/bmp-files"
for floor in out-floor out-floor-threads; do
  (cd "$work/run/$floor" && find . -type f -printf '%f %s\n' | sort) >"$work/floor-files"
  cmp "$work/floor-files" "$work/bmp-files"
done
echo "== bench: the PNG settings on the small archive's pictures"
"$bin/png_settings" "$work/run/out-bmp" --chosen | tail -n 5
echo "== bench: one round of the disc image benchmark"
bash bench/disc_image.sh --no-build --build "$build" --archive "$work/small.BND" --rounds 1 --work "$work/disc" |
  tee "$work/disc.md" | tail -n 4
grep -q '^| bndtool extract game.cue -j 1 |' "$work/disc.md" || { echo "bench: no disc image row" >&2; exit 1; }

echo "== bench: one round of the packing benchmark"
bash bench/pack_bench.sh --no-build --build "$build" --entries 40 --rounds 1 --work "$work/pack"
grep -q '(default jobs)' "$work/pack/pack-results.md"
echo "== bench: one round of the CHD image benchmark"
bash bench/chd_image.sh --no-build --build "$build" --archive "$work/small.BND" --rounds 1 --work "$work/chd" |
  tee "$work/chd.md" | tail -n 4
grep -q '^| bndtool extract game.chd -j 1 |' "$work/chd.md" || { echo "bench: no CHD image row" >&2; exit 1; }
echo "== bench: one round of the round-trip benchmark"
bash bench/roundtrip_bench.sh --no-build --build "$build" --archive "$work/small.BND" --rounds 1 --work "$work/trip"
grep -q '^| bndtool pack DIR/manifest.txt -o OUT (one picture edited) |' "$work/trip/roundtrip-results.md" ||
  { echo "bench: no round-trip row" >&2; exit 1; }
echo "== bench: one round of the compaction benchmark"
bash bench/compact_bench.sh --no-build --build "$build" --archive "$work/small.BND" --rounds 1 --work "$work/compact"
grep -q '^| --compact |' "$work/compact/compact-results.md" || { echo "bench: no compaction row" >&2; exit 1; }
echo "bench: all benchmarks ran"
