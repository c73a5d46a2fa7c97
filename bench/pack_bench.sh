#!/usr/bin/env bash
# The packing benchmark: `bndtool pack` of a 507-entry manifest (the
# benchmark archive's pictures as BMP files, written by make_archive
# --via-manifest) with one job, with the default job count, and with the
# default pinned to two processors.
#
#   bash bench/pack_bench.sh [--build DIR] [--work DIR] [--seed N]
#                            [--entries N] [--rounds N] [--jobs "2 4 ..."]
#                            [--baseline BNDTOOL] [--report FILE] [--no-build]
#
# Each round runs every command once, in an order that turns from round to
# round, after a `sync`; the archives must come out byte-identical. The
# table gives the median wall time, user time, the speed-up over one job and
# the largest peak resident memory (GNU time). --jobs adds a row for each
# listed job count, --baseline a row for another build's bndtool (an earlier
# version, say), whose archive must be the same too. The machine's
# processors and its load average before and after the runs are printed
# with the figures, since the speed-up can be no better than the idle
# processors allow.
#
# Defaults: a Release build in build-bench/, the manifest of seed 1 (500
# entries of pictures and 7 raw ones; --entries N: N of pictures, the rest of
# the 507 raw) under ${TMPDIR:-/tmp}/bndpix-bench/pack-s1-e500, 5 rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=common.sh
. "$root/bench/common.sh"
build="$root/build-bench"
work="${TMPDIR:-/tmp}/bndpix-bench"
seed=1
entries=500
rounds=5
extra_jobs=""
baseline=""
report=""
do_build=1

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --jobs) extra_jobs=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --baseline) baseline=$2; shift 2 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "pack_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ "$do_build" = 1 ]; then bench_build "$build" bndtool make_archive; fi
bin="$build/bin"
for exe in bndtool make_archive; do
  [ -x "$bin/$exe" ] || { echo "pack_bench.sh: $bin/$exe is missing" >&2; exit 1; }
done

pictures="$work/pack-s$seed-e$entries"
manifest="$pictures/manifest.txt"
if [ ! -s "$manifest" ]; then
  echo "== make_archive --via-manifest (seed $seed, $entries entries)" >&2
  rm -rf "$pictures"
  "$bin/make_archive" "$pictures.BND" --seed "$seed" --entries "$entries" --via-manifest "$pictures" >/dev/null
fi
entries=$(grep -cvE '^[[:space:]]*(#|$)' "$manifest")
pictures_count=$(find "$pictures" -name '*.bmp' | wc -l)
pictures_bytes=$(find "$pictures" -name '*.bmp' -printf '%s\n' | awk '{s += $1} END {print s + 0}')

gnu_time=""
[ -x /usr/bin/time ] && gnu_time=/usr/bin/time
if [ -z "$gnu_time" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null 2>&1 || true
  [ -x /usr/bin/time ] && gnu_time=/usr/bin/time
fi
pin=""
command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ] && pin="taskset -c 0,1"

# The runs: a name and the command line after bndtool.
names=(one default)
declare -A args=([one]="-j 1" [default]="")
[ -n "$pin" ] && names+=(pinned2) && args[pinned2]=""
for j in $extra_jobs; do names+=("j$j"); args["j$j"]="-j $j"; done
[ -n "$baseline" ] && names+=(baseline) && args[baseline]=""

run_one() {  # run_one NAME: one timed run; appends "seconds user_seconds rss_kb" to $work/pack-times-NAME
  local name=$1 prefix=() tool="$bin/bndtool" t0 t1 user=0 rss=0
  [ "$name" = pinned2 ] && read -r -a prefix <<<"$pin"
  [ "$name" = baseline ] && tool=$baseline
  rm -f "$work/pack-$name.BND"
  sync
  # shellcheck disable=SC2086  # the job options are words
  if [ -n "$gnu_time" ]; then
    t0=$EPOCHREALTIME
    "${prefix[@]}" "$gnu_time" -f '%U %M' -o "$work/pack-rss.txt" "$tool" pack "$manifest" \
      -o "$work/pack-$name.BND" ${args[$name]} >/dev/null
    t1=$EPOCHREALTIME
    read -r user rss < <(tail -n 1 "$work/pack-rss.txt")
  else
    t0=$EPOCHREALTIME
    "${prefix[@]}" "$tool" pack "$manifest" -o "$work/pack-$name.BND" ${args[$name]} >/dev/null
    t1=$EPOCHREALTIME
  fi
  echo "$t0 $t1 $user $rss" | awk '{printf "%.6f %.2f %d\n", $2 - $1, $3, $4}' >>"$work/pack-times-$name"
  cmp "$work/pack-$name.BND" "$work/pack-one.BND" 2>/dev/null ||
    [ "$name" = one ] || { echo "pack_bench.sh: $name made other bytes than one job" >&2; exit 1; }
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rm -f "$work"/pack-times-*
run_one one  # the reference archive, not counted
rm -f "$work/pack-times-one"
echo "== $rounds rounds of: ${names[*]}" >&2
for ((r = 0; r < rounds; r++)); do
  order=("${names[@]:r % ${#names[@]}}" "${names[@]:0:r % ${#names[@]}}")
  for name in "${order[@]}"; do run_one "$name"; done
  echo "   round $((r + 1)): $(for n in "${names[@]}"; do printf '%s %ss  ' "$n" "$(tail -n1 "$work/pack-times-$n" | cut -d' ' -f1)"; done)" >&2
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

peak_rss() { awk '$3 > m {m = $3} END {print m + 0}' "$1"; }
one=$(median "$work/pack-times-one" 1)

{
  echo "Machine: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || echo unknown), nproc $(nproc), load average $load_before before, $load_after after"
  echo "Manifest: $manifest, $entries entries, $pictures_count BMP files, $(awk -v b="$pictures_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB"
  echo "Rounds: $rounds, alternating, sync before each run; every archive byte-identical to the one-job archive"
  echo
  echo "| command | median s | user s | speed-up | peak RSS |"
  echo "|---|---|---|---|---|"
  for name in "${names[@]}"; do
    case "$name" in
      one) label="bndtool pack MANIFEST -o OUT -j 1" ;;
      default) label="bndtool pack MANIFEST -o OUT (default jobs)" ;;
      pinned2) label="$pin bndtool pack MANIFEST -o OUT (default jobs)" ;;
      baseline) label="baseline: $baseline pack MANIFEST -o OUT" ;;
      *) label="bndtool pack MANIFEST -o OUT ${args[$name]}" ;;
    esac
    awk -v l="$label" -v m="$(median "$work/pack-times-$name" 1)" -v u="$(median "$work/pack-times-$name" 2)" \
      -v one="$one" -v rss="$(peak_rss "$work/pack-times-$name")" \
      'BEGIN {printf "| %s | %.2f | %.2f | %.2f x | %.1f MiB |\n", l, m, u, one / m, rss / 1024}'
  done
} | tee "$work/pack-results.md"
if [ -n "$report" ]; then cp "$work/pack-results.md" "$report"; fi
