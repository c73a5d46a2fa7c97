#!/usr/bin/env bash
# Extraction from a disc image against the same archive as a loose file.
#
#   bash bench/disc_image.sh [--build DIR] [--work DIR] [--archive PATH]
#                            [--entries N] [--rounds N] [--no-build] [--callgrind]
#
# The archive (by default make_archive's full-size one, seed 1) is put into
# an ISO 9660 volume by genisoimage behind a 5 MB file, and the volume into a
# raw track of 2352-byte Mode 2 Form 1 sectors by iso_to_raw, with its cue
# sheet: the shape of a ripped game disc. Each round runs, in an order that
# turns from round to round and each into an empty folder after a `sync`:
# bndtool extract of the loose archive and of the .cue (BMP, the default
# jobs), and the same with -j 1. The table gives median wall times, the
# image's time as a ratio of the loose archive's, and the peak resident
# memory (GNU time); the targets are a ratio of at most 1.05 and a peak of at
# most 8 MiB plus one largest entry's raw sectors (745,472 bytes of user
# data in 364 sectors of 2352 bytes: 0.82 MiB). CPU time is given beside
# the wall time, and with --callgrind the instructions of one -j 1 run of
# each, which a loaded machine does not change. The image's pictures are
# checked to be the loose archive's, byte for byte.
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
callgrind=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --archive) archive=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --callgrind) callgrind=1; shift ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "disc_image.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ "$do_build" = 1 ]; then bench_build "$build" bndtool make_archive iso_to_raw; fi
bin="$build/bin"
need_tools disc_image.sh genisoimage
[ -n "$archive" ] || archive=$(default_archive "$bin" "$entries")

# The disc: a volume with a file before the archive, as a raw Mode 2 track.
disc="$work/disc"
make_raw_disc "$bin" "$archive" "$disc"
# (sed reads the whole listing: with head, bndtool could meet a closed pipe, and pipefail fail the run)
where=$("$bin/bndtool" list "$disc/game.cue" | sed -n 1p)
echo "== $where" >&2

# The same pictures either way.
rm -rf "$work/out-loose" "$work/out-disc"
"$bin/bndtool" extract "$archive" -o "$work/out-loose" >/dev/null
"$bin/bndtool" extract "$disc/game.cue" -o "$work/out-disc" >/dev/null
diff -r "$work/out-loose" "$work/out-disc" >/dev/null || { echo "disc_image.sh: the pictures differ" >&2; exit 1; }
files=$(find "$work/out-loose" -type f | wc -l)

run_one() {  # run_one NAME
  case "$1" in
    loose) timed_run "$work/disc-times-$1" "$bin/bndtool" extract "$archive" -o "$work/out" ;;
    disc) timed_run "$work/disc-times-$1" "$bin/bndtool" extract "$disc/game.cue" -o "$work/out" ;;
    loose1) timed_run "$work/disc-times-$1" "$bin/bndtool" extract "$archive" -o "$work/out" -j 1 ;;
    disc1) timed_run "$work/disc-times-$1" "$bin/bndtool" extract "$disc/game.cue" -o "$work/out" -j 1 ;;
  esac
}

rm -f "$work"/disc-times-*
echo "== $rounds rounds" >&2
orders=("loose disc loose1 disc1" "disc loose1 disc1 loose" "loose1 disc1 loose disc" "disc1 loose disc loose1")
for ((r = 0; r < rounds; r++)); do
  for name in ${orders[$((r % 4))]}; do run_one "$name"; done
done

limit_kib=$((8 * 1024 + 364 * 2352 / 1024))

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || echo unknown)
echo "Machine: $cpu, $(nproc) cores, Linux $(uname -r), files on $(df -T "$work" | awk 'NR == 2 {print $2}')"
echo "Archive: $(stat -c %s "$archive") bytes; image: $(stat -c %s "$disc/game.bin") bytes ($where)"
echo "Extraction: $files BMP files; $rounds rounds, alternating; wall time to the page cache, sync before each run"
echo
echo "| command | median wall s | ratio to loose | median CPU s (user + system) | ratio to loose | peak RSS | within 8 MiB + one entry's sectors |"
echo "|---|---|---|---|---|---|---|"
for pair in "loose disc" "loose1 disc1"; do
  set -- $pair
  jobs_text=$([ "$1" = loose1 ] && echo " -j 1" || echo "")
  ml=$(median "$work/disc-times-$1")
  md=$(median "$work/disc-times-$2")
  cl=$(median "$work/disc-times-$1" 3)
  cd=$(median "$work/disc-times-$2" 3)
  pl=$(peak "$work/disc-times-$1")
  pd=$(peak "$work/disc-times-$2")
  awk -v m="$ml" -v c="$cl" -v p="$pl" -v j="$jobs_text" -v lim="$limit_kib" \
    'BEGIN {printf "| bndtool extract MJ.BND%s | %.3f | 1.00 | %.2f | 1.00 | %.1f MiB | %s |\n", j, m, c, p / 1024, p <= lim ? "yes" : "no"}'
  awk -v m="$md" -v l="$ml" -v c="$cd" -v cl="$cl" -v p="$pd" -v j="$jobs_text" -v lim="$limit_kib" \
    'BEGIN {printf "| bndtool extract game.cue%s | %.3f | %.3f | %.2f | %.3f | %.1f MiB | %s |\n", j, m, m / l, c, (cl > 0 ? c / cl : 0), p / 1024, p <= lim ? "yes" : "no"}'
done

# Instructions (callgrind), the figure the machine's load does not change.
if [ "$callgrind" = 1 ] && command -v valgrind >/dev/null; then
  for name in loose disc; do
    input=$archive
    [ $name = disc ] && input=$disc/game.cue
    rm -rf "$work/out" && mkdir -p "$work/out"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$name.out" \
      "$bin/bndtool" extract "$input" -o "$work/out" -j 1 >/dev/null 2>"$work/callgrind.$name.log"
  done
  il=$(awk '/^summary:/ {print $2}' "$work/callgrind.loose.out")
  id=$(awk '/^summary:/ {print $2}' "$work/callgrind.disc.out")
  echo
  awk -v l="$il" -v d="$id" 'BEGIN {printf "Instructions, -j 1 (callgrind): MJ.BND %d, game.cue %d: %.4f x\n", l, d, d / l}'
fi
rm -rf "$work/out" "$work/out-loose" "$work/out-disc" "$disc"
