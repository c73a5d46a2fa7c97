# Steps the whole-run benchmarks share; sourced by them, after they set
# `root` (the repository) and `work` (their folder for archives and output).

# bench_build BUILD TARGET...: a Release build with the benchmarks.
bench_build() {
  local build=$1
  shift
  echo "== build ($build)" >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBNDPIX_BENCH=ON -DBNDPIX_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# need_tools SCRIPT TOOL...: fails with SCRIPT's name when a tool is missing;
# GNU time is always needed.
need_tools() {
  local script=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$script: $tool is missing" >&2; exit 1; }
  done
  [ -x /usr/bin/time ] || { echo "$script: GNU time (/usr/bin/time) is missing" >&2; exit 1; }
}

# default_archive BIN ENTRIES: the benchmark archive of seed 1 with ENTRIES
# entries under $work, made when it is not there; prints its path.
default_archive() {
  local archive="$work/bench-s1-e$2.BND"
  [ -s "$archive" ] || "$1/make_archive" "$archive" --seed 1 --entries "$2" >/dev/null
  echo "$archive"
}

# default_jobs: the job count of extract and unpack when none is asked for,
# as bndtool reckons it: the processors the process may use, at most 8.
default_jobs() {
  local n
  n=$(nproc)
  echo $((n > 8 ? 8 : n))
}

# make_raw_disc BIN ARCHIVE DIR: DIR/game.bin, an ISO 9660 volume holding a
# 5 MB file before ARCHIVE (as DATA/MJ.BND) on a raw track of 2352-byte
# Mode 2 Form 1 sectors, and DIR/game.cue for it.
make_raw_disc() {
  local bin=$1 archive=$2 disc=$3
  rm -rf "$disc" && mkdir -p "$disc/tree/DATA"
  head -c 5000000 /dev/zero >"$disc/tree/DATA/AMOVIE.STR"
  cp "$archive" "$disc/tree/DATA/MJ.BND"
  genisoimage -quiet -o "$disc/game.iso" "$disc/tree"
  rm -rf "$disc/tree"
  "$bin/iso_to_raw" "$disc/game.iso" "$disc/game.bin" mode2 2352
  rm -f "$disc/game.iso"
  printf 'FILE "game.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$disc/game.cue"
}

# timed_run TIMES COMMAND...: runs COMMAND with an empty $work/out after a
# sync and appends "wall-seconds peak-KiB cpu-seconds user-seconds" to the
# file TIMES (cpu: user and system, all threads).
timed_run() {
  local times=$1 t0 t1
  shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  sync
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M %U %S' -o "$work/rss.txt" "$@" >/dev/null
  t1=$EPOCHREALTIME
  echo "$t0 $t1 $(tail -n 1 "$work/rss.txt")" |
    awk '{printf "%.6f %d %.2f %.2f\n", $2 - $1, $3, $4 + $5, $4}' >>"$times"
}

# median FILE [FIELD]: the median of a column (the first by default).
median() {
  cut -d' ' -f"${2:-1}" "$1" | sort -g |
    awk '{a[NR] = $1} END {if (NR % 2) print a[(NR + 1) / 2]; else printf "%.6f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}

# peak FILE: the largest value of the second column (peak KiB).
peak() { awk '$2 > m {m = $2} END {print m + 0}' "$1"; }

# The options of the benchmarks that time commands on one archive:
# --build DIR, --work DIR, --archive FILE, --entries N, --rounds N,
# --report FILE, --no-build; -h prints the script's first HELP_LINES lines.
# Sets build, work, archive, entries, rounds, report and do_build, from the
# defaults of a Release build in build-bench/ and 5 rounds.
bench_options() { # SCRIPT HELP_LINES ARGS...
  local script=$1 help=$2
  shift 2
  build="$root/build-bench"
  work="${TMPDIR:-/tmp}/bndpix-bench"
  archive=""
  entries=500
  rounds=5
  report=""
  do_build=1
  while [ $# -gt 0 ]; do
    case "$1" in
      --build) build=$2; shift 2 ;;
      --work) work=$2; shift 2 ;;
      --archive) archive=$2; shift 2 ;;
      --entries) entries=$2; shift 2 ;;
      --rounds) rounds=$2; shift 2 ;;
      --report) report=$2; shift 2 ;;
      --no-build) do_build=0; shift ;;
      -h|--help) sed -n "2,${help}p" "$0"; exit 0 ;;
      *) echo "$script: unknown option $1" >&2; exit 2 ;;
    esac
  done
}
