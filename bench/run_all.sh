#!/usr/bin/env bash
# The whole-run benchmark: BMP, PIC and PNG extraction and the I/O floor of
# the full-size archive, measured side by side in one run.
#
#   bash bench/run_all.sh [--build DIR] [--work DIR] [--archive PATH]
#                         [--entries N] [--seed N] [--rounds N]
#                         [--no-callgrind] [--callgrind-pic] [--micro]
#                         [--report FILE] [--no-build]
#
# Each round runs the four commands once, in an order that turns from round
# to round, each into an empty output directory, after a `sync` so that one
# command's write-back does not land in the next one's time. The table gives
# the median wall time of each, its ratio to the floor or to BMP, and the
# largest peak resident memory seen (GNU time's maximum resident set size).
# Then one BMP extraction runs under callgrind for its instruction count, a
# figure that does not depend on the machine's speed or load.
#
# Defaults: a Release build in build-bench/, the archive made by make_archive
# (seed 1, 500 entries) under ${TMPDIR:-/tmp}/bndpix-bench, 7 rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
work="${TMPDIR:-/tmp}/bndpix-bench"
archive=""
entries=500
seed=1
rounds=7
callgrind=1
callgrind_pic=0
micro=0
report=""
do_build=1

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --archive) archive=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    --callgrind-pic) callgrind_pic=1; shift ;;
    --micro) micro=1; shift ;;
    --report) report=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "run_all.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ "$do_build" = 1 ]; then
  echo "== build ($build)" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBNDPIX_BENCH=ON -DBNDPIX_TESTS=OFF >/dev/null
  cmake --build "$build" --target bndtool make_archive io_floor bndpix_micro >/dev/null
fi
bin="$build/bin"
[ -x "$bin/bndtool" ] || bin="$build"
for exe in bndtool make_archive io_floor; do
  [ -x "$bin/$exe" ] || { echo "run_all.sh: $bin/$exe is missing" >&2; exit 1; }
done

if [ -z "$archive" ]; then
  archive="$work/bench-s$seed-e$entries.BND"
  if [ ! -s "$archive" ]; then
    echo "== make_archive (seed $seed, $entries entries)" >&2
    "$bin/make_archive" "$archive" --seed "$seed" --entries "$entries" --list "$archive.list" >"$archive.summary"
    cat "$archive.summary" >&2
  fi
fi

gnu_time=""
if [ -x /usr/bin/time ]; then gnu_time=/usr/bin/time; fi
if [ -z "$gnu_time" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null 2>&1 || true
  [ -x /usr/bin/time ] && gnu_time=/usr/bin/time
fi

out_bmp="$work/out-bmp"
out_pic="$work/out-pic"
out_png="$work/out-png"
out_floor="$work/out-floor"
sizes="$work/bmp-sizes.txt"

# The reference extraction: the names and sizes the floor writes, in the
# order the extraction wrote them.
echo "== reference extraction" >&2
rm -rf "$out_bmp" && mkdir -p "$out_bmp"
"$bin/bndtool" extract "$archive" -o "$out_bmp" >/dev/null
find "$out_bmp" -type f -printf '%T@ %f %s\n' | sort -n | cut -d' ' -f2- >"$sizes"
bmp_files=$(wc -l <"$sizes")
bmp_bytes=$(awk '{s += $2} END {print s + 0}' "$sizes")
rm -rf "$out_pic" && mkdir -p "$out_pic"
"$bin/bndtool" extract "$archive" -o "$out_pic" --pic >/dev/null
pic_files=$(find "$out_pic" -type f | wc -l)
pic_bytes=$(find "$out_pic" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
rm -rf "$out_png" && mkdir -p "$out_png"
"$bin/bndtool" extract "$archive" -o "$out_png" --format png >/dev/null
png_files=$(find "$out_png" -type f | wc -l)
png_bytes=$(find "$out_png" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
archive_bytes=$(stat -c %s "$archive")

run_one() {  # run_one NAME: one timed run; appends "seconds rss_kb cpu_seconds" to $work/times-NAME
  local name=$1 out cmd
  case "$name" in
    bmp) out=$out_bmp; cmd=("$bin/bndtool" extract "$archive" -o "$out_bmp") ;;
    pic) out=$out_pic; cmd=("$bin/bndtool" extract "$archive" -o "$out_pic" --pic) ;;
    png) out=$out_png; cmd=("$bin/bndtool" extract "$archive" -o "$out_png" --format png) ;;
    floor) out=$out_floor; cmd=("$bin/io_floor" "$archive" "$sizes" "$out_floor") ;;
  esac
  rm -rf "$out" && mkdir -p "$out"
  sync
  local t0 t1 rss=0 cpu=0
  if [ -n "$gnu_time" ]; then
    t0=$EPOCHREALTIME
    "$gnu_time" -f '%M %U %S' -o "$work/rss.txt" "${cmd[@]}" >/dev/null
    t1=$EPOCHREALTIME
    rss=$(tail -n 1 "$work/rss.txt" | cut -d' ' -f1)
    cpu=$(tail -n 1 "$work/rss.txt" | awk '{print $2 + $3}')
  else
    t0=$EPOCHREALTIME
    "${cmd[@]}" >/dev/null
    t1=$EPOCHREALTIME
  fi
  echo "$t0 $t1 $rss $cpu" | awk '{printf "%.6f %d %.2f\n", $2 - $1, $3, $4}' >>"$work/times-$name"
}

rm -f "$work"/times-*
load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
echo "== $rounds rounds of bmp, pic, png, floor" >&2
orders=("bmp pic png floor" "pic png floor bmp" "png floor bmp pic" "floor bmp pic png")
for ((r = 0; r < rounds; r++)); do
  for name in ${orders[$((r % 4))]}; do run_one "$name"; done
  echo "   round $((r + 1)): $(for n in bmp pic png floor; do printf '%s %ss  ' $n "$(tail -n1 "$work/times-$n" | cut -d' ' -f1)"; done)" >&2
done

median() { sort -g "$1" | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else printf "%.6f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
minimum() { sort -g "$1" | head -n1 | cut -d' ' -f1; }
maximum() { sort -g "$1" | tail -n1 | cut -d' ' -f1; }
peak_rss() { awk '$2 > m {m = $2} END {print m + 0}' "$1"; }
# The median of the third field: CPU seconds, user and system, of all threads.
median_cpu() { cut -d' ' -f3 "$1" | sort -g | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else printf "%.2f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Peak memory on an archive a tenth the size: the same four buffers.
rss_small_bmp="" rss_small_pic=""
if [ -n "$gnu_time" ]; then
  small="$work/bench-s$seed-e40.BND"
  [ -s "$small" ] || "$bin/make_archive" "$small" --seed "$seed" --entries 40 >/dev/null
  rm -rf "$work/out-small" && mkdir -p "$work/out-small"
  "$gnu_time" -f '%M' -o "$work/rss.txt" "$bin/bndtool" extract "$small" -o "$work/out-small" >/dev/null
  rss_small_bmp=$(tail -n 1 "$work/rss.txt")
  "$gnu_time" -f '%M' -o "$work/rss.txt" "$bin/bndtool" extract "$small" -o "$work/out-small" --pic >/dev/null
  rss_small_pic=$(tail -n 1 "$work/rss.txt")
  small_bytes=$(stat -c %s "$small")
fi

m_bmp=$(median "$work/times-bmp")
m_pic=$(median "$work/times-pic")
m_png=$(median "$work/times-png")
m_floor=$(median "$work/times-floor")

ir_bmp="" ir_pic=""
if [ "$callgrind" = 1 ] && command -v valgrind >/dev/null; then
  echo "== callgrind: one BMP extraction" >&2
  rm -rf "$out_bmp" && mkdir -p "$out_bmp"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.bmp.out" \
    "$bin/bndtool" extract "$archive" -o "$out_bmp" >/dev/null 2>"$work/callgrind.bmp.log"
  ir_bmp=$(awk '/^summary:/ {print $2}' "$work/callgrind.bmp.out")
  callgrind_annotate "$work/callgrind.bmp.out" 2>/dev/null | head -n 40 >"$work/callgrind.bmp.top" || true
  if [ "$callgrind_pic" = 1 ]; then
    echo "== callgrind: one PIC extraction" >&2
    rm -rf "$out_pic" && mkdir -p "$out_pic"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.pic.out" \
      "$bin/bndtool" extract "$archive" -o "$out_pic" --pic >/dev/null 2>"$work/callgrind.pic.log"
    ir_pic=$(awk '/^summary:/ {print $2}' "$work/callgrind.pic.out")
    callgrind_annotate "$work/callgrind.pic.out" 2>/dev/null | head -n 40 >"$work/callgrind.pic.top" || true
  fi
fi

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || echo unknown)
fs=$(df -T "$work" | awk 'NR == 2 {print $2}')
compiler=$(awk -F= '/^CMAKE_CXX_COMPILER:/ {print $2}' "$build/CMakeCache.txt" 2>/dev/null || true)
compiler_version=$("${compiler:-c++}" --version 2>/dev/null | head -n1 || true)
build_type=$(awk -F= '/^CMAKE_BUILD_TYPE:/ {print $2}' "$build/CMakeCache.txt" 2>/dev/null || true)
# The functions that take the most instructions, from callgrind_annotate.
top_functions() {
  awk '/file:function/ {on = 1; getline; next} on && NF == 0 {exit} on {print}' "$1" | head -n 8 |
    sed -E 's/^ *([0-9,]+) \( *([0-9.]+%)\) +[^:]*:([^ (]+).*/  \2  \1  \3/'
}
mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1e6}'; }

{
  echo "Machine: $cpu, $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), Linux $(uname -r), output on $fs ($work)"
  echo "Build: $compiler_version, ${build_type:-default} build"
  echo "Archive: $archive, $(mb "$archive_bytes") MB"
  echo "BMP extraction writes $bmp_files files, $(mb "$bmp_bytes") MB; PIC extraction $pic_files files, $(mb "$pic_bytes") MB;" \
    "PNG extraction $png_files files, $(mb "$png_bytes") MB ($(awk -v p="$png_bytes" -v b="$bmp_bytes" 'BEGIN {printf "%.1f", 100 * p / b}') % of the BMP bytes)"
  echo "Jobs: the default ($(nproc) processors here; at most 8 jobs); load average before the rounds: $load_before"
  echo "Rounds: $rounds, alternating; wall time to the page cache (no fsync), sync before each run"
  echo
  echo "| command | median s | min s | max s | ratio | peak RSS | written MB/s |"
  echo "|---|---|---|---|---|---|---|"
  awk -v m="$m_floor" -v mn="$(minimum "$work/times-floor")" -v mx="$(maximum "$work/times-floor")" \
    -v rss="$(peak_rss "$work/times-floor")" -v b="$bmp_bytes" \
    'BEGIN {printf "| io_floor ARCHIVE SIZES DIR | %.3f | %.3f | %.3f | 1.00 (floor) | %.1f MiB | %.0f |\n", m, mn, mx, rss / 1024, b / 1e6 / m}'
  awk -v m="$m_bmp" -v f="$m_floor" -v mn="$(minimum "$work/times-bmp")" -v mx="$(maximum "$work/times-bmp")" \
    -v rss="$(peak_rss "$work/times-bmp")" -v b="$bmp_bytes" \
    'BEGIN {printf "| bndtool extract ARCHIVE -o DIR | %.3f | %.3f | %.3f | %.2f x floor | %.1f MiB | %.0f |\n", m, mn, mx, m / f, rss / 1024, b / 1e6 / m}'
  awk -v m="$m_pic" -v bm="$m_bmp" -v mn="$(minimum "$work/times-pic")" -v mx="$(maximum "$work/times-pic")" \
    -v rss="$(peak_rss "$work/times-pic")" -v b="$pic_bytes" \
    'BEGIN {printf "| bndtool extract ARCHIVE -o DIR --pic | %.3f | %.3f | %.3f | %.2f x BMP | %.1f MiB | %.0f |\n", m, mn, mx, m / bm, rss / 1024, b / 1e6 / m}'
  awk -v m="$m_png" -v bm="$m_bmp" -v mn="$(minimum "$work/times-png")" -v mx="$(maximum "$work/times-png")" \
    -v rss="$(peak_rss "$work/times-png")" -v b="$png_bytes" \
    'BEGIN {printf "| bndtool extract ARCHIVE -o DIR --format png | %.3f | %.3f | %.3f | %.2f x BMP | %.1f MiB | %.0f |\n", m, mn, mx, m / bm, rss / 1024, b / 1e6 / m}'
  if [ -n "$gnu_time" ]; then
    echo
    echo "CPU time (user + system, all threads), medians: BMP $(median_cpu "$work/times-bmp") s, PIC $(median_cpu "$work/times-pic") s," \
      "PNG $(median_cpu "$work/times-png") s, floor $(median_cpu "$work/times-floor") s"
  fi
  if [ -n "$rss_small_bmp" ]; then
    echo
    awk -v b="$rss_small_bmp" -v p="$rss_small_pic" -v s="$small_bytes" \
      'BEGIN {printf "Peak RSS on a 40-entry archive (%.1f MB): BMP %.1f MiB, PIC %.1f MiB\n", s / 1e6, b / 1024, p / 1024}'
  fi
  if [ -n "$ir_bmp" ]; then
    echo
    echo "Instructions (callgrind, Ir) of one BMP extraction: $ir_bmp"
    top_functions "$work/callgrind.bmp.top"
    if [ -n "$ir_pic" ]; then
      echo
      echo "Instructions (callgrind, Ir) of one PIC extraction: $ir_pic"
      top_functions "$work/callgrind.pic.top"
    fi
  fi
} | tee "$work/results.md"
[ -n "$report" ] && cp "$work/results.md" "$report"

if [ "$micro" = 1 ]; then
  echo
  echo "== micro-benchmarks on $archive" >&2
  BNDPIX_BENCH_OUT="$work/out-micro" "$bin/bndpix_micro" --archive="$archive" --benchmark_counters_tabular=false | tee "$work/micro.txt"
fi
