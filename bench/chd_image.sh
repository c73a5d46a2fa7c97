#!/usr/bin/env bash
# Extraction from a CHD image against the same disc as a BIN/CUE image.
#
#   bash bench/chd_image.sh [--build DIR] [--work DIR] [--archive PATH]
#                           [--entries N] [--rounds N] [--no-build]
#
# The archive (by default make_archive's full-size one, seed 1) is put into
# an ISO 9660 volume by genisoimage behind a 5 MB file, the volume into a raw
# track of 2352-byte Mode 2 Form 1 sectors by iso_to_raw with its cue sheet
# (the shape of a ripped game disc, as bench/disc_image.sh makes it), and the
# .cue into a CHD by chdman createcd with its default codecs (cdlz, cdzl,
# cdfl). Each round runs, in an order that turns from round to round and each
# into an empty folder after a `sync`: bndtool extract of the .cue and of the
# .chd (BMP, the default jobs), and the same with -j 1. The table gives median
# wall times and user CPU, the CHD's time as a ratio of the .cue's, and the
# peak resident memory (GNU time); the target is a ratio of at most 1.5 with
# the default jobs on 8 cores or more. The CHD's pictures are checked to be
# the .cue's, byte for byte.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
work="${TMPDIR:-/tmp}/bndpix-bench"
archive=""
entries=500
rounds=7
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --archive) archive=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "chd_image.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ "$do_build" = 1 ]; then
  echo "== build ($build)" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBNDPIX_BENCH=ON -DBNDPIX_TESTS=OFF >/dev/null
  cmake --build "$build" --target bndtool make_archive iso_to_raw >/dev/null
fi
bin="$build/bin"
for tool in genisoimage chdman; do
  command -v $tool >/dev/null || { echo "chd_image.sh: $tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "chd_image.sh: GNU time (/usr/bin/time) is missing" >&2; exit 1; }

if [ -z "$archive" ]; then
  archive="$work/bench-s1-e$entries.BND"
  [ -s "$archive" ] || "$bin/make_archive" "$archive" --seed 1 --entries "$entries" >/dev/null
fi

# The disc, as a raw Mode 2 track with its cue, then as a CHD.
disc="$work/chd"
rm -rf "$disc" && mkdir -p "$disc/tree/DATA"
head -c 5000000 /dev/zero >"$disc/tree/DATA/AMOVIE.STR"
cp "$archive" "$disc/tree/DATA/MJ.BND"
genisoimage -quiet -o "$disc/game.iso" "$disc/tree"
rm -rf "$disc/tree"
"$bin/iso_to_raw" "$disc/game.iso" "$disc/game.bin" mode2 2352
rm -f "$disc/game.iso"
printf 'FILE "game.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$disc/game.cue"
echo "== chdman createcd" >&2
chdman createcd -i "$disc/game.cue" -o "$disc/game.chd" >"$disc/createcd.log" 2>&1 ||
  { tail -5 "$disc/createcd.log"; echo "chd_image.sh: chdman createcd failed" >&2; exit 1; }
"$bin/bndtool" list "$disc/game.chd" >"$disc/list.txt"  # whole: head would cut a long listing's pipe
where=$(head -n 1 "$disc/list.txt")
echo "== $where" >&2

# The same pictures either way.
rm -rf "$work/out-cue" "$work/out-chd"
"$bin/bndtool" extract "$disc/game.cue" -o "$work/out-cue" >/dev/null
"$bin/bndtool" extract "$disc/game.chd" -o "$work/out-chd" >/dev/null
diff -r "$work/out-cue" "$work/out-chd" >/dev/null || { echo "chd_image.sh: the pictures differ" >&2; exit 1; }
files=$(find "$work/out-cue" -type f | wc -l)

run_one() {  # run_one NAME
  local name=$1 cmd
  case "$name" in
    cue) cmd=("$bin/bndtool" extract "$disc/game.cue" -o "$work/out") ;;
    chd) cmd=("$bin/bndtool" extract "$disc/game.chd" -o "$work/out") ;;
    cue1) cmd=("$bin/bndtool" extract "$disc/game.cue" -o "$work/out" -j 1) ;;
    chd1) cmd=("$bin/bndtool" extract "$disc/game.chd" -o "$work/out" -j 1) ;;
  esac
  rm -rf "$work/out" && mkdir -p "$work/out"
  sync
  local t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M %U' -o "$work/rss.txt" "${cmd[@]}" >/dev/null
  t1=$EPOCHREALTIME
  echo "$t0 $t1 $(tail -n 1 "$work/rss.txt")" | awk '{printf "%.6f %d %s\n", $2 - $1, $3, $4}' >>"$work/chd-times-$name"
}

rm -f "$work"/chd-times-*
echo "== $rounds rounds" >&2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
orders=("cue chd cue1 chd1" "chd cue1 chd1 cue" "cue1 chd1 cue chd" "chd1 cue chd cue1")
for ((r = 0; r < rounds; r++)); do
  for name in ${orders[$((r % 4))]}; do run_one "$name"; done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { cut -d' ' -f"$2" "$1" | sort -g | awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else printf "%.6f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
peak() { awk '$2 > m {m = $2} END {print m + 0}' "$1"; }

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || echo unknown)
echo "Machine: $cpu, nproc $(nproc), Linux $(uname -r), files on $(df -T "$work" | awk 'NR == 2 {print $2}')"
echo "Load average (1, 5, 15 min): $load_before before, $load_after after"
echo "Archive: $(stat -c %s "$archive") bytes; BIN: $(stat -c %s "$disc/game.bin") bytes; CHD: $(stat -c %s "$disc/game.chd") bytes ($where)"
echo "Extraction: $files BMP files; $rounds rounds, alternating; wall time to the page cache, sync before each run"
echo
echo "| command | median s | ratio to the .cue | median user CPU s | peak RSS |"
echo "|---|---|---|---|---|"
for pair in "cue chd" "cue1 chd1"; do
  set -- $pair
  jobs_text=$([ "$1" = cue1 ] && echo " -j 1" || echo "")
  mc=$(median "$work/chd-times-$1" 1)
  mh=$(median "$work/chd-times-$2" 1)
  uc=$(median "$work/chd-times-$1" 3)
  uh=$(median "$work/chd-times-$2" 3)
  awk -v m="$mc" -v u="$uc" -v p="$(peak "$work/chd-times-$1")" -v j="$jobs_text" \
    'BEGIN {printf "| bndtool extract game.cue%s | %.3f | 1.00 | %.2f | %.1f MiB |\n", j, m, u, p / 1024}'
  awk -v m="$mh" -v l="$mc" -v u="$uh" -v p="$(peak "$work/chd-times-$2")" -v j="$jobs_text" \
    'BEGIN {printf "| bndtool extract game.chd%s | %.3f | %.2f | %.2f | %.1f MiB |\n", j, m, m / l, u, p / 1024}'
done
rm -rf "$work/out" "$work/out-cue" "$work/out-chd" "$disc"
