#!/usr/bin/env bash
# The fuzz smoke run: builds every fuzz target with clang (libFuzzer,
# ASan+UBSan) and runs each briefly from its seed corpus, about a minute in
# all. Exits non-zero when a target does not build or crashes.
#
#   bash ci/fuzz.sh              (from the repository root)
#   FUZZ_SECONDS=30 bash ci/fuzz.sh
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-10}
own_build=0
if [ -z "${BUILD_DIR:-}" ]; then
  BUILD_DIR=$(mktemp -d "${TMPDIR:-/tmp}/bndpix-fuzz-ci.XXXXXX")
  own_build=1
fi
export BUILD_DIR
targets=(archive_walk entry_decode n2_decompress writers cue_sheet disc_image chd_image chd_hunk manifest pack_picture)
[ -f "$repo/src/n2/n2_encode.h" ] && targets+=(n2_roundtrip)

status=0
for t in "${targets[@]}"; do
  echo "== fuzz $t, ${seconds}s"
  log=$BUILD_DIR/$t.log
  if bash "$repo/fuzz/run.sh" "$t" "$seconds" > "$log" 2>&1; then
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -3 "$log"
  else
    status=1
    echo "!! fuzz $t FAILED; the last lines of its log:"
    tail -60 "$log"
    ls -l "$BUILD_DIR/artifacts/$t" 2> /dev/null || true
  fi
done
if [ $status -eq 0 ]; then
  echo "fuzz smoke run: ${#targets[@]} targets, no crash"
  [ $own_build -eq 1 ] && rm -rf "$BUILD_DIR"
else
  echo "fuzz smoke run: a target crashed or did not build (build dir $BUILD_DIR kept)"
fi
exit $status
