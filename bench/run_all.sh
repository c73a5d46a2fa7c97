#!/usr/bin/env bash
# The whole-run benchmark: BMP and PIC extraction of the full-size archive,
# with one job and with the default job count, against the I/O floor written
# by one thread and by several, measured side by side in one run.
#
#   bash bench/run_all.sh [--build DIR] [--work DIR] [--archive PATH]
#                         [--entries N] [--seed N] [--rounds N]
#                         [--floor-threads N] [--baseline DIR]
#                         [--sweep "1 2 4 8"] [--no-callgrind]
#                         [--callgrind-pic] [--micro] [--report FILE]
#                         [--no-build]
#
# Each round runs every command once, in an order that turns from round to
# round, each into an empty output directory, after a `sync` so that one
# command's write-back does not land in the next one's time. The commands:
# io_floor with one thread and with --floor-threads (default 4); bndtool
# extract, BMP and PIC, with --jobs 1, with the default job count, and with
# the default pinned to two processors (taskset -c 0,1, where there are
# two); with --baseline DIR, the bndtool of another build (DIR/bin, e.g. of
# an earlier commit) on the same archive, BMP and PIC, as it runs by
# default. The table gives the median wall time of each, its ratio to what
# it is measured against, the median CPU time (user and system, all
# threads), and the largest peak resident memory seen (GNU time's maximum
# resident set size).
#
# With --sweep, every listed job count runs BMP and PIC for as many rounds
# again, for the table of how the time falls with more jobs. Then one BMP
# extraction with one job runs under callgrind for its instruction count, a
# figure that does not depend on the machine's speed or load.
#
# Defaults: a Release build in build-bench/, the archive made by make_archive
# (seed 1, 500 entries) under ${TMPDIR:-/tmp}/bndpix-bench, 7 rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=common.sh
. "$root/bench/common.sh"
build="$root/build-bench"
work="${TMPDIR:-/tmp}/bndpix-bench"
archive=""
entries=500
seed=1
rounds=7
floor_threads=4
baseline=""
sweep=""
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
    --floor-threads) floor_threads=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --sweep) sweep=$2; shift 2 ;;
    --no-callgrind) callgrind=0; shift ;;
    --callgrind-pic) callgrind_pic=1; shift ;;
    --micro) micro=1; shift ;;
    --report) report=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,30p' "$0"; exit 0 ;;
    *) echo "run_all.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ "$do_build" = 1 ]; then bench_build "$build" bndtool make_archive io_floor bndpix_micro; fi
bin="$build/bin"
[ -x "$bin/bndtool" ] || bin="$build"
for exe in bndtool make_archive io_floor; do
  [ -x "$bin/$exe" ] || { echo "run_all.sh: $bin/$exe is missing" >&2; exit 1; }
done
base_bin=""
if [ -n "$baseline" ]; then
  base_bin="$baseline/bin"
  [ -x "$base_bin/bndtool" ] || base_bin="$baseline"
  [ -x "$base_bin/bndtool" ] || { echo "run_all.sh: no bndtool in $baseline" >&2; exit 1; }
fi
# Pinned to two processors where the process may use two.
pin=""
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ] && taskset -c 0,1 true 2>/dev/null; then pin="taskset -c 0,1"; fi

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
out_floor="$work/out-floor"
out_floor_threads="$work/out-floor-threads"
sizes="$work/bmp-sizes.txt"

# The reference extraction, with one job: the names and sizes the floor
# writes, in the order the extraction wrote them.
echo "== reference extraction" >&2
rm -rf "$out_bmp" && mkdir -p "$out_bmp"
"$bin/bndtool" extract "$archive" -o "$out_bmp" --jobs 1 >/dev/null
find "$out_bmp" -type f -printf '%T@ %f %s\n' | sort -n | cut -d' ' -f2- >"$sizes"
bmp_files=$(wc -l <"$sizes")
bmp_bytes=$(awk '{s += $2} END {print s + 0}' "$sizes")
rm -rf "$out_pic" && mkdir -p "$out_pic"
"$bin/bndtool" extract "$archive" -o "$out_pic" --pic --jobs 1 >/dev/null
pic_files=$(find "$out_pic" -type f | wc -l)
pic_bytes=$(find "$out_pic" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
archive_bytes=$(stat -c %s "$archive")
# bndtool's default: the processors the process may use, at most 8.
default_jobs=$(nproc)
[ "$default_jobs" -gt 8 ] && default_jobs=8

# The command of each name, into its output directory.
command_of() {
  local name=$1 jobs=""
  case "$name" in
    floor) echo "$out_floor|$bin/io_floor $archive $sizes $out_floor --threads 1" ;;
    floorN) echo "$out_floor_threads|$bin/io_floor $archive $sizes $out_floor_threads --threads $floor_threads" ;;
    bmp1) echo "$out_bmp|$bin/bndtool extract $archive -o $out_bmp --jobs 1" ;;
    bmp) echo "$out_bmp|$bin/bndtool extract $archive -o $out_bmp" ;;
    bmp2cpu) echo "$out_bmp|$pin $bin/bndtool extract $archive -o $out_bmp" ;;
    pic1) echo "$out_pic|$bin/bndtool extract $archive -o $out_pic --pic --jobs 1" ;;
    pic) echo "$out_pic|$bin/bndtool extract $archive -o $out_pic --pic" ;;
    pic2cpu) echo "$out_pic|$pin $bin/bndtool extract $archive -o $out_pic --pic" ;;
    base_bmp) echo "$out_bmp|$base_bin/bndtool extract $archive -o $out_bmp" ;;
    base_pic) echo "$out_pic|$base_bin/bndtool extract $archive -o $out_pic --pic" ;;
    bmp_j*) jobs=${name#bmp_j}; echo "$out_bmp|$bin/bndtool extract $archive -o $out_bmp --jobs $jobs" ;;
    pic_j*) jobs=${name#pic_j}; echo "$out_pic|$bin/bndtool extract $archive -o $out_pic --pic --jobs $jobs" ;;
  esac
}

run_one() {  # run_one NAME: one timed run; appends "seconds rss_kb cpu_seconds" to $work/times-NAME
  local name=$1 planned out cmd
  planned=$(command_of "$name")
  out=${planned%%|*}
  read -r -a cmd <<<"${planned#*|}"
  rm -rf "$out" && mkdir -p "$out"
  sync
  local t0 t1 rss=0 cpu=0
  if [ -n "$gnu_time" ]; then
    t0=$EPOCHREALTIME
    "$gnu_time" -f '%M %U %S' -o "$work/rss.txt" "${cmd[@]}" >/dev/null
    t1=$EPOCHREALTIME
    read -r rss cpu_user cpu_system < <(tail -n 1 "$work/rss.txt")
    cpu=$(awk -v u="$cpu_user" -v s="$cpu_system" 'BEGIN {print u + s}')
  else
    t0=$EPOCHREALTIME
    "${cmd[@]}" >/dev/null
    t1=$EPOCHREALTIME
  fi
  echo "$t0 $t1 $rss $cpu" | awk '{printf "%.6f %d %.2f\n", $2 - $1, $3, $4}' >>"$work/times-$name"
}

# Runs the named commands for $rounds rounds, the order turning each round.
run_rounds() {
  local names=("$@") n=$# r i
  for ((r = 0; r < rounds; r++)); do
    local line=""
    for ((i = 0; i < n; i++)); do
      local name=${names[$(((i + r) % n))]}
      run_one "$name"
    done
    for name in "${names[@]}"; do line+="$name $(tail -n1 "$work/times-$name" | cut -d' ' -f1)s  "; done
    echo "   round $((r + 1)): $line" >&2
  done
}

rm -f "$work"/times-*
names=(floor floorN bmp1 bmp pic1 pic)
[ -n "$pin" ] && names+=(bmp2cpu pic2cpu)
[ -n "$base_bin" ] && names+=(base_bmp base_pic)
echo "== $rounds rounds of ${names[*]}" >&2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run_rounds "${names[@]}"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

sweep_names=()
if [ -n "$sweep" ]; then
  for j in $sweep; do sweep_names+=("bmp_j$j" "pic_j$j"); done
  echo "== $rounds rounds of the job counts $sweep" >&2
  run_rounds "${sweep_names[@]}"
fi

minimum() { sort -g "$1" | head -n1 | cut -d' ' -f1; }
maximum() { sort -g "$1" | tail -n1 | cut -d' ' -f1; }
peak_rss() { awk '$2 > m {m = $2} END {print m + 0}' "$1"; }
median_cpu() { awk '{print $3}' "$1" | sort -g | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else printf "%.2f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
m() { median "$work/times-$1"; }
mc() { median_cpu "$work/times-$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Peak memory on an archive a tenth the size: memory that does not grow with the archive.
rss_small=()
if [ -n "$gnu_time" ]; then
  small="$work/bench-s$seed-e40.BND"
  [ -s "$small" ] || "$bin/make_archive" "$small" --seed "$seed" --entries 40 >/dev/null
  small_bytes=$(stat -c %s "$small")
  for args in "--jobs 1" "" "--pic --jobs 1" "--pic"; do
    rm -rf "$work/out-small" && mkdir -p "$work/out-small"
    # shellcheck disable=SC2086
    "$gnu_time" -f '%M' -o "$work/rss.txt" "$bin/bndtool" extract "$small" -o "$work/out-small" $args >/dev/null
    rss_small+=("$(tail -n 1 "$work/rss.txt")")
  done
fi

ir_bmp="" ir_pic=""
if [ "$callgrind" = 1 ] && command -v valgrind >/dev/null; then
  echo "== callgrind: one BMP extraction, one job" >&2
  rm -rf "$out_bmp" && mkdir -p "$out_bmp"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.bmp.out" \
    "$bin/bndtool" extract "$archive" -o "$out_bmp" --jobs 1 >/dev/null 2>"$work/callgrind.bmp.log"
  ir_bmp=$(awk '/^summary:/ {print $2}' "$work/callgrind.bmp.out")
  callgrind_annotate "$work/callgrind.bmp.out" 2>/dev/null | head -n 40 >"$work/callgrind.bmp.top" || true
  if [ "$callgrind_pic" = 1 ]; then
    echo "== callgrind: one PIC extraction, one job" >&2
    rm -rf "$out_pic" && mkdir -p "$out_pic"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.pic.out" \
      "$bin/bndtool" extract "$archive" -o "$out_pic" --pic --jobs 1 >/dev/null 2>"$work/callgrind.pic.log"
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

# row NAME LABEL RATIO_TEXT BYTES
row() {
  awk -v m="$(m "$1")" -v mn="$(minimum "$work/times-$1")" -v mx="$(maximum "$work/times-$1")" \
    -v rss="$(peak_rss "$work/times-$1")" -v b="$4" -v label="$2" -v r="$3" -v cpu="$(median_cpu "$work/times-$1")" \
    'BEGIN {printf "| %s | %.3f | %.3f | %.3f | %s | %.2f | %.1f MiB | %.0f |\n", label, m, mn, mx, r, cpu, rss / 1024, b / 1e6 / m}'
}

{
  echo "Machine: $cpu, $(nproc) processors for this process, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), Linux $(uname -r), output on $fs ($work)"
  echo "Load average (1, 5, 15 minutes) before the rounds: $load_before; after them: $load_after"
  echo "Build: $compiler_version, ${build_type:-default} build${base_bin:+; baseline: $base_bin/bndtool}"
  echo "Archive: $archive, $(mb "$archive_bytes") MB"
  echo "BMP extraction writes $bmp_files files, $(mb "$bmp_bytes") MB; PIC extraction $pic_files files, $(mb "$pic_bytes") MB"
  echo "Rounds: $rounds, alternating; wall time to the page cache (no fsync), sync before each run"
  echo
  echo "| command | median s | min s | max s | ratio | CPU s | peak RSS | written MB/s |"
  echo "|---|---|---|---|---|---|---|---|"
  row floor "io_floor ARCHIVE SIZES DIR" "1.00 (floor)" "$bmp_bytes"
  row floorN "io_floor ... --threads $floor_threads" "$(ratio "$(m floorN)" "$(m floor)") x floor" "$bmp_bytes"
  row bmp1 "bndtool extract ARCHIVE -o DIR --jobs 1" "$(ratio "$(m bmp1)" "$(m floor)") x floor" "$bmp_bytes"
  row bmp "bndtool extract ARCHIVE -o DIR" \
    "$(ratio "$(m bmp)" "$(m floor)") x floor, $(ratio "$(m bmp)" "$(m floorN)") x $floor_threads-thread floor" "$bmp_bytes"
  [ -n "$pin" ] && row bmp2cpu "$pin bndtool extract ARCHIVE -o DIR" "$(ratio "$(m bmp2cpu)" "$(m floor)") x floor" "$bmp_bytes"
  row pic1 "bndtool extract ARCHIVE -o DIR --pic --jobs 1" "$(ratio "$(m pic1)" "$(m bmp1)") x BMP --jobs 1" "$pic_bytes"
  row pic "bndtool extract ARCHIVE -o DIR --pic" "$(ratio "$(m pic)" "$(m bmp)") x BMP" "$pic_bytes"
  [ -n "$pin" ] && row pic2cpu "$pin bndtool extract ARCHIVE -o DIR --pic" "$(ratio "$(m pic2cpu)" "$(m pic)") x PIC" "$pic_bytes"
  if [ -n "$base_bin" ]; then
    row base_bmp "baseline bndtool extract ARCHIVE -o DIR" "$(ratio "$(m base_bmp)" "$(m floor)") x floor" "$bmp_bytes"
    row base_pic "baseline bndtool extract ARCHIVE -o DIR --pic" "$(ratio "$(m base_pic)" "$(m base_bmp)") x baseline BMP" "$pic_bytes"
  fi
  echo
  echo "Default job count here: $default_jobs; the $floor_threads-thread floor uses $floor_threads threads"
  echo "- BMP, default jobs: $(ratio "$(m bmp)" "$(m floor)") x the single-thread floor, $(ratio "$(m bmp)" "$(m floorN)") x the $floor_threads-thread floor"
  echo "- PIC, default jobs: $(ratio "$(m pic)" "$(m bmp)") x BMP (with one job: $(ratio "$(m pic1)" "$(m bmp1)") x)"
  if [ -n "$base_bin" ]; then
    echo "- one job against the baseline: BMP $(ratio "$(m bmp1)" "$(m base_bmp)") x, PIC $(ratio "$(m pic1)" "$(m base_pic)") x (CPU time: BMP $(ratio "$(mc bmp1)" "$(mc base_bmp)") x, PIC $(ratio "$(mc pic1)" "$(mc base_pic)") x)"
    [ -n "$pin" ] && echo "- pinned to two processors against the baseline: BMP $(ratio "$(m bmp2cpu)" "$(m base_bmp)") x, PIC $(ratio "$(m pic2cpu)" "$(m base_pic)") x"
  fi
  echo "- peak RSS, one job: BMP $(awk -v k="$(peak_rss "$work/times-bmp1")" 'BEGIN {printf "%.1f", k / 1024}') MiB, PIC $(awk -v k="$(peak_rss "$work/times-pic1")" 'BEGIN {printf "%.1f", k / 1024}') MiB; default jobs: BMP $(awk -v k="$(peak_rss "$work/times-bmp")" 'BEGIN {printf "%.1f", k / 1024}') MiB, PIC $(awk -v k="$(peak_rss "$work/times-pic")" 'BEGIN {printf "%.1f", k / 1024}') MiB"
  if [ ${#rss_small[@]} -eq 4 ]; then
    awk -v a="${rss_small[0]}" -v b="${rss_small[1]}" -v c="${rss_small[2]}" -v d="${rss_small[3]}" -v s="$small_bytes" \
      'BEGIN {printf "- peak RSS on a 40-entry archive (%.1f MB): BMP %.1f / %.1f MiB, PIC %.1f / %.1f MiB (one job / default)\n", s / 1e6, a / 1024, b / 1024, c / 1024, d / 1024}'
  fi
  if [ -n "$sweep" ]; then
    echo
    echo "| jobs | BMP median s | speed-up | PIC median s | speed-up |"
    echo "|---|---|---|---|---|"
    first=""
    for j in $sweep; do
      [ -z "$first" ] && first=$j
      printf '| %s | %.3f | %s | %.3f | %s |\n' "$j" "$(m "bmp_j$j")" "$(ratio "$(m "bmp_j$first")" "$(m "bmp_j$j")")" \
        "$(m "pic_j$j")" "$(ratio "$(m "pic_j$first")" "$(m "pic_j$j")")"
    done
  fi
  if [ -n "$ir_bmp" ]; then
    echo
    echo "Instructions (callgrind, Ir) of one BMP extraction with one job: $ir_bmp"
    top_functions "$work/callgrind.bmp.top"
    if [ -n "$ir_pic" ]; then
      echo
      echo "Instructions (callgrind, Ir) of one PIC extraction with one job: $ir_pic"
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
