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
# shellcheck source=common.sh
. "$root/bench/common.sh"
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

if [ "$do_build" = 1 ]; then bench_build "$build" bndtool make_archive iso_to_raw; fi
bin="$build/bin"
need_tools chd_image.sh genisoimage chdman
[ -n "$archive" ] || archive=$(default_archive "$bin" "$entries")

# The disc, as a raw Mode 2 track with its cue, then as a CHD.
disc="$work/chd"
make_raw_disc "$bin" "$archive" "$disc"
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
  case "$1" in
    cue) timed_run "$work/chd-times-$1" "$bin/bndtool" extract "$disc/game.cue" -o "$work/out" ;;
    chd) timed_run "$work/chd-times-$1" "$bin/bndtool" extract "$disc/game.chd" -o "$work/out" ;;
    cue1) timed_run "$work/chd-times-$1" "$bin/bndtool" extract "$disc/game.cue" -o "$work/out" -j 1 ;;
    chd1) timed_run "$work/chd-times-$1" "$bin/bndtool" extract "$disc/game.chd" -o "$work/out" -j 1 ;;
  esac
}

rm -f "$work"/chd-times-*
echo "== $rounds rounds" >&2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
orders=("cue chd cue1 chd1" "chd cue1 chd1 cue" "cue1 chd1 cue chd" "chd1 cue chd cue1")
for ((r = 0; r < rounds; r++)); do
  for name in ${orders[$((r % 4))]}; do run_one "$name"; done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)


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
  uc=$(median "$work/chd-times-$1" 4)
  uh=$(median "$work/chd-times-$2" 4)
  awk -v m="$mc" -v u="$uc" -v p="$(peak "$work/chd-times-$1")" -v j="$jobs_text" \
    'BEGIN {printf "| bndtool extract game.cue%s | %.3f | 1.00 | %.2f | %.1f MiB |\n", j, m, u, p / 1024}'
  awk -v m="$mh" -v l="$mc" -v u="$uh" -v p="$(peak "$work/chd-times-$2")" -v j="$jobs_text" \
    'BEGIN {printf "| bndtool extract game.chd%s | %.3f | %.2f | %.2f | %.1f MiB |\n", j, m, m / l, u, p / 1024}'
done
rm -rf "$work/out" "$work/out-cue" "$work/out-chd" "$disc"
