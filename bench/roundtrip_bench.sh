#!/usr/bin/env bash
# The translator's round trip: `bndtool unpack` of the benchmark archive
# against the PNG extraction of it, and `bndtool pack` of the unpacked
# manifest against a plain copy of the archive.
#
#   bash bench/roundtrip_bench.sh [--build DIR] [--work DIR] [--archive PATH]
#                                 [--rounds N] [--report FILE] [--no-build]
#
# Each round runs every command once, in an order that turns from round to
# round, each into an empty folder after a `sync`: bndtool unpack and
# bndtool extract --format png with -j 1 and with the default job count
# (the processors the process may use, at most 8); bndtool pack of the
# unpacked manifest, unchanged, and cp of the archive; and bndtool pack of
# the manifest after one edit, one pixel of one 16-bit picture's PNG file
# changed and the file saved again by Pillow, which rebuilds that entry. The
# table gives the median wall time, the median CPU time (user and system,
# all threads), unpack's time as a ratio of extraction's at the same job
# count and pack's as a ratio of the copy's, and the largest peak resident
# memory (GNU time); the targets are ratios of at most 1.5. Before the
# rounds, the folders unpack writes with one job and with the default are
# checked to be identical and the unchanged manifest to pack to the
# archive's bytes; every timed unpack and pack is checked the same way. The
# machine's processors and its load average before and after the rounds are
# printed with the figures.
#
# Defaults: a Release build in build-bench/, the archive made by make_archive
# (seed 1, 500 entries) under ${TMPDIR:-/tmp}/bndpix-bench, 5 rounds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=common.sh
. "$root/bench/common.sh"
bench_options roundtrip_bench.sh 27 "$@"

mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ "$do_build" = 1 ]; then bench_build "$build" bndtool make_archive; fi
bin="$build/bin"
for exe in bndtool make_archive; do
  [ -x "$bin/$exe" ] || { echo "roundtrip_bench.sh: $bin/$exe is missing" >&2; exit 1; }
done
need_tools roundtrip_bench.sh cmp diff
# Debian's Pillow (python3-pil), for the system's Python.
python=/usr/bin/python3
"$python" -c 'import PIL' 2>/dev/null ||
  { echo "roundtrip_bench.sh: $python cannot import PIL (python3-pil)" >&2; exit 1; }
if [ -z "$archive" ]; then
  echo "== make_archive (seed 1, 500 entries)" >&2
  archive=$(default_archive "$bin" 500)
fi
jobs=$(default_jobs)

# The reference unpacks, with one job and with the default: the same files.
unpacked="$work/roundtrip-unpack"
echo "== unpack with -j 1 and -j $jobs" >&2
rm -rf "$unpacked" "$unpacked-jobs"
"$bin/bndtool" unpack "$archive" -o "$unpacked" -q --force -j 1
"$bin/bndtool" unpack "$archive" -o "$unpacked-jobs" -q --force -j "$jobs"
diff -r "$unpacked" "$unpacked-jobs" >/dev/null ||
  { echo "roundtrip_bench.sh: unpack with -j 1 and -j $jobs wrote different folders" >&2; exit 1; }
rm -rf "$unpacked-jobs"
"$bin/bndtool" pack "$unpacked/manifest.txt" -o "$work/roundtrip-pack.BND" -q --force
cmp "$work/roundtrip-pack.BND" "$archive" ||
  { echo "roundtrip_bench.sh: the unchanged manifest does not pack to the archive" >&2; exit 1; }
rm -f "$work/roundtrip-pack.BND"
unpack_files=$(find "$unpacked" -type f | wc -l)
unpack_bytes=$(find "$unpacked" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
rm -rf "$work/out" && mkdir -p "$work/out"
"$bin/bndtool" extract "$archive" -o "$work/out" -q --force --format png -j 1
extract_files=$(find "$work/out" -type f | wc -l)
extract_bytes=$(find "$work/out" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')

# The edit: the first 16-bit picture of one file (no colour table), one
# pixel's red moved by one 5-bit step, saved again by Pillow.
edited="$work/roundtrip-edited"
rm -rf "$edited" && cp -r "$unpacked" "$edited"
picture=$(awk '/^[^ #]/ {kind = $2; files = NF - 2; file = $3; next}
  /^  piece-content 0 / && file != "" {
    if ((kind == "pack" || kind == "stream") && files == 1 && $0 !~ /clut=/) {print file; exit}
    file = ""
  }' "$edited/manifest.txt")
[ -n "$picture" ] || { echo "roundtrip_bench.sh: no 16-bit picture to edit" >&2; exit 1; }
picture_shape=$("$python" - "$edited/$picture" <<'EOF'
import sys
from PIL import Image
path = sys.argv[1]
image = Image.open(path)
image.load()
pixel = image.getpixel((0, 0))
image.putpixel((0, 0), ((pixel[0] + 8) % 256,) + tuple(pixel[1:]))
image.save(path)
print(f"{image.width} x {image.height}, {image.mode}")
EOF
)
"$bin/bndtool" pack "$edited/manifest.txt" -o "$work/roundtrip-edited.BND" -q --force
! cmp -s "$work/roundtrip-edited.BND" "$archive" ||
  { echo "roundtrip_bench.sh: the edited manifest packs to the unchanged archive" >&2; exit 1; }

run_one() {  # run_one NAME: one timed run, then its output checked
  local times="$work/roundtrip-times-$1"
  case "$1" in
    unpack1) timed_run "$times" "$bin/bndtool" unpack "$archive" -o "$work/out" -q --force -j 1 ;;
    extract1) timed_run "$times" "$bin/bndtool" extract "$archive" -o "$work/out" -q --force --format png -j 1 ;;
    unpack) timed_run "$times" "$bin/bndtool" unpack "$archive" -o "$work/out" -q --force -j "$jobs" ;;
    extract) timed_run "$times" "$bin/bndtool" extract "$archive" -o "$work/out" -q --force --format png -j "$jobs" ;;
    pack) timed_run "$times" "$bin/bndtool" pack "$unpacked/manifest.txt" -o "$work/out/OUT.BND" -q --force ;;
    copy) timed_run "$times" cp "$archive" "$work/out/COPY.BND" ;;
    edit) timed_run "$times" "$bin/bndtool" pack "$edited/manifest.txt" -o "$work/out/OUT.BND" -q --force ;;
  esac
  case "$1" in
    unpack1 | unpack) diff -r "$work/out" "$unpacked" >/dev/null ||
      { echo "roundtrip_bench.sh: $1 wrote another folder" >&2; exit 1; } ;;
    pack) cmp "$work/out/OUT.BND" "$archive" || { echo "roundtrip_bench.sh: pack made other bytes" >&2; exit 1; } ;;
    copy) cmp "$work/out/COPY.BND" "$archive" ;;
    edit) cmp "$work/out/OUT.BND" "$work/roundtrip-edited.BND" ||
      { echo "roundtrip_bench.sh: the edited pack made other bytes" >&2; exit 1; } ;;
  esac
}

names=(unpack1 extract1 unpack extract pack copy edit)
rm -f "$work"/roundtrip-times-*
echo "== $rounds rounds of: ${names[*]}" >&2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 0; r < rounds; r++)); do
  order=("${names[@]:r % ${#names[@]}}" "${names[@]:0:r % ${#names[@]}}")
  for name in "${order[@]}"; do run_one "$name"; done
  echo "   round $((r + 1)): $(for n in "${names[@]}"; do printf '%s %ss  ' "$n" "$(tail -n1 "$work/roundtrip-times-$n" | cut -d' ' -f1)"; done)" >&2
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
rm -rf "$work/out"

mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1e6}'; }
# row NAME LABEL [AGAINST WHAT [LIMIT]]: the median wall and CPU time, the
# ratio to AGAINST's median ("x WHAT") and whether it is within LIMIT, the
# peak RSS.
row() {
  local against=""
  [ $# -ge 3 ] && against=$(median "$work/roundtrip-times-$3")
  awk -v l="$2" -v m="$(median "$work/roundtrip-times-$1")" -v c="$(median "$work/roundtrip-times-$1" 3)" \
    -v a="$against" -v what="${4:-}" -v lim="${5:-}" -v rss="$(peak "$work/roundtrip-times-$1")" \
    'BEGIN {
      r = a == "" ? "1.00" : sprintf("%.2f x %s", m / a, what)
      t = lim == "" ? "" : sprintf("%s (at most %s x)", m / a <= lim ? "met" : "not met", lim)
      printf "| %s | %.3f | %.2f | %s | %s | %.1f MiB |\n", l, m, c, r, t, rss / 1024
    }'
}

{
  echo "Machine: $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || echo unknown), nproc $(nproc), load average $load_before before, $load_after after"
  echo "Archive: $archive, $(mb "$(stat -c %s "$archive")") MB"
  echo "Unpack writes $unpack_files files, $(mb "$unpack_bytes") MB; the PNG extraction $extract_files files, $(mb "$extract_bytes") MB"
  echo "Edit: one pixel of $picture ($picture_shape), saved by Pillow"
  echo "Rounds: $rounds, alternating, sync before each run; the unpacked folders identical for -j 1 and -j $jobs, the unchanged pack byte-identical to the archive"
  echo
  echo "| command | median s | CPU s | ratio | target | peak RSS |"
  echo "|---|---|---|---|---|---|"
  row extract1 "bndtool extract ARCHIVE -o DIR --format png -j 1"
  row unpack1 "bndtool unpack ARCHIVE -o DIR -j 1" extract1 extract 1.5
  row extract "bndtool extract ARCHIVE -o DIR --format png -j $jobs (default)"
  row unpack "bndtool unpack ARCHIVE -o DIR -j $jobs (default)" extract extract 1.5
  row copy "cp ARCHIVE COPY"
  row pack "bndtool pack DIR/manifest.txt -o OUT (unchanged)" copy copy 1.5
  row edit "bndtool pack DIR/manifest.txt -o OUT (one picture edited)" copy copy
} | tee "$work/roundtrip-results.md"
if [ -n "$report" ]; then cp "$work/roundtrip-results.md" "$report"; fi
