#!/usr/bin/env bash
# The compaction benchmark: `bndtool pack --compact` of the unpacked
# benchmark archive (every N2 stream compressed again with the best parse,
# the entries laid out tight) against `bndtool pack` of the same manifest,
# which gives the archive back as the packer's quick parse made it.
#
#   bash bench/compact_bench.sh [--build DIR] [--work DIR] [--archive FILE]
#                               [--entries N] [--rounds N] [--report FILE]
#                               [--no-build]
#
# Each round runs every command once, in an order that turns from round to
# round, after a `sync`. Before the rounds the compacted archive is checked:
# the same bytes with one job and with the default, the same BMP files when
# extracted as the archive gives, and the plain pack byte-identical to the
# archive. The table gives the archive's sectors and bytes before and after,
# the median wall time, CPU time (user and system, all threads) and the
# largest peak resident memory (GNU time).
#
# Defaults: a Release build in build-bench/, the benchmark archive of seed
# 1 with 500 entries (made by make_archive under ${TMPDIR:-/tmp}/bndpix-bench
# when missing), 5 rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=common.sh
. "$root/bench/common.sh"
bench_options compact_bench.sh 20 "$@"

need_tools compact_bench.sh diff cmp
mkdir -p "$work"
work=$(cd "$work" && pwd)
if [ "$do_build" = 1 ]; then bench_build "$build" bndtool make_archive; fi
bin="$build/bin"
[ -n "$archive" ] || archive=$(default_archive "$bin" "$entries")

unpacked="$work/compact-unpack"
echo "== unpack $archive" >&2
rm -rf "$unpacked"
"$bin/bndtool" unpack "$archive" -o "$unpacked" -q --force
manifest="$unpacked/manifest.txt"

echo "== checks" >&2
"$bin/bndtool" pack "$manifest" -o "$work/compact-plain.BND" -q --force
cmp "$work/compact-plain.BND" "$archive" ||
  { echo "compact_bench.sh: the unchanged manifest does not pack to the archive" >&2; exit 1; }
line=$("$bin/bndtool" pack "$manifest" -o "$work/compact.BND" --force --compact | grep -- '^--compact:')
"$bin/bndtool" pack "$manifest" -o "$work/compact-j1.BND" -q --force --compact -j 1
cmp "$work/compact.BND" "$work/compact-j1.BND" ||
  { echo "compact_bench.sh: --compact made other bytes with one job" >&2; exit 1; }
rm -rf "$work/compact-before" "$work/compact-after"
"$bin/bndtool" extract "$archive" -o "$work/compact-before" -q
"$bin/bndtool" extract "$work/compact.BND" -o "$work/compact-after" -q
diff -r "$work/compact-before" "$work/compact-after" >/dev/null ||
  { echo "compact_bench.sh: the compacted archive gives other pictures" >&2; exit 1; }
pictures=$(find "$work/compact-before" -type f | wc -l)
rm -rf "$work/compact-before" "$work/compact-after" "$work/compact-j1.BND"

names=(plain compact compact1)
declare -A label=([plain]="bndtool pack MANIFEST -o OUT (default jobs)"
                  [compact]="bndtool pack MANIFEST -o OUT --compact (default jobs)"
                  [compact1]="bndtool pack MANIFEST -o OUT --compact -j 1")
declare -A args=([plain]="" [compact]="--compact" [compact1]="--compact -j 1")
rm -f "$work"/compact-times-*
echo "== $rounds rounds of: ${names[*]}" >&2
for ((r = 0; r < rounds; r++)); do
  order=("${names[@]:r % ${#names[@]}}" "${names[@]:0:r % ${#names[@]}}")
  for name in "${order[@]}"; do
    # shellcheck disable=SC2086  # the options are words
    timed_run "$work/compact-times-$name" "$bin/bndtool" pack "$manifest" -o "$work/out/OUT.BND" -q ${args[$name]}
  done
done

before=$(stat -c %s "$archive")
after=$(stat -c %s "$work/compact.BND")
{
  echo "Machine: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || echo unknown), nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg) after"
  echo "Archive: $archive, $pictures BMP files extracted alike before and after; $line"
  echo
  echo "| archive | bytes | sectors |"
  echo "|---|---|---|"
  awk -v b="$before" -v a="$after" 'BEGIN {
    printf "| as the quick parse packs it | %d | %d |\n", b, (b + 2047) / 2048
    printf "| --compact | %d | %d (%.2f%% fewer) |\n", a, (a + 2047) / 2048, 100 * (1 - a / b)
  }'
  echo
  echo "| command | median | CPU | peak RSS |"
  echo "|---|---|---|---|"
  for name in "${names[@]}"; do
    awk -v l="${label[$name]}" -v m="$(median "$work/compact-times-$name" 1)" \
      -v c="$(median "$work/compact-times-$name" 3)" -v rss="$(peak "$work/compact-times-$name")" \
      'BEGIN {printf "| %s | %.2f s | %.2f s | %.1f MiB |\n", l, m, c, rss / 1024}'
  done
} | tee "$work/compact-results.md"
if [ -n "$report" ]; then cp "$work/compact-results.md" "$report"; fi
