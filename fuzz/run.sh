#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) and runs one of them.
#
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
#   fuzz/run.sh archive_walk 600 -jobs=4 -workers=4
#
# TARGET is one of: archive_walk entry_decode n2_decompress writers n2_roundtrip
# cue_sheet disc_image chd_image chd_hunk manifest pack_picture.
# The working corpus grows in $BUILD_DIR/corpus/TARGET (seeded from
# fuzz/corpus/TARGET, which is never written); crash inputs go to
# $BUILD_DIR/artifacts/TARGET/. Exits non-zero when the target crashed.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build-fuzz}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}
if [ -z "$cxx" ]; then
  echo "fuzz/run.sh: clang++ not found" >&2
  exit 2
fi

# Several runs may share one build folder: one builds at a time.
mkdir -p "$build"
exec 9> "$build/.fuzz-build.lock"
flock 9
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  generator=()
  command -v ninja > /dev/null && generator=(-G Ninja)
  cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBNDPIX_FUZZ=ON -DBNDPIX_TESTS=OFF > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 2; }
fi
cmake --build "$build" --target "${target}_fuzz" > "$build/build-$target.log" 2>&1 || { cat "$build/build-$target.log"; exit 2; }
flock -u 9
exec 9>&-

# Inputs as large as a target usefully takes.
case $target in
  archive_walk) max_len=65536 ;;
  disc_image) max_len=32768 ;;
  chd_image) max_len=98304 ;;
  chd_hunk) max_len=32768 ;;
  entry_decode) max_len=32768 ;;
  n2_decompress | n2_roundtrip) max_len=16384 ;;
  writers) max_len=8192 ;;
  *) max_len=4096 ;;
esac

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$corpus" "$artifacts"
seeds=$repo/fuzz/corpus/$target
[ -d "$seeds" ] || seeds=

exe=$build/bin/${target}_fuzz
[ -x "$exe" ] || exe=$build/fuzz/${target}_fuzz
"$exe" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$corpus" ${seeds:+"$seeds"}
