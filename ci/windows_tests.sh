#!/usr/bin/env bash
# The Windows build's own test suite: the unit and end-to-end tests
# cross-compiled for 32-bit Windows and run under Wine through CTest.
#
#   bash ci/windows_tests.sh          (from the repository's root)
#
# 1. Installs what it needs when missing (Debian: MinGW-w64 i686, Wine with
#    its 32-bit part, the GoogleTest sources).
# 2. Builds libspng and the CHD codecs' libraries for i686 when
#    build-mingw-deps/ lacks them (ci/mingw_libspng.sh, ci/mingw_codecs.sh),
#    configures build-mingw-tests/ with
#    cmake/mingw-i686.cmake and nothing else but the native build's records,
#    and builds everything (GoogleTest included, and the test program's Wine
#    prefix), without a warning.
# 3. Runs the suite with CTest. What the tests learn from Linux programs
#    (Debian's Python with Pillow) comes from the records of the native
#    build's run of the same tests: $BNDPIX_NATIVE_BUILD/test-records
#    (default build/), written by `ctest --test-dir build`. Without them those
#    tests skip themselves, as the tests that need POSIX-only facilities do.
# 4. Packs the .zip with CPack and checks what it holds.
#
# Environment:
#   BNDPIX_NATIVE_BUILD  the native build folder whose tests ran (default: build)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
say() { printf 'windows tests: %s\n' "$*"; }

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
need=()
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix)
command -v wine >/dev/null || need+=(wine)
installed wine32:i386 || need+=(wine32:i386)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
installed libz-mingw-w64-dev || need+=(libz-mingw-w64-dev)
installed locales || need+=(locales)
if ((${#need[@]})); then
  say "installing ${need[*]}"
  if [[ " ${need[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq >/dev/null
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen ja_JP.UTF-8 >/dev/null
fi

native=${BNDPIX_NATIVE_BUILD:-$repo/build}
records="$native/test-records"
[ -d "$records" ] || say "no records in $records: the tests that need Linux programs will skip"

bash "$repo/ci/mingw_libspng.sh" "$repo/build-mingw-deps"
mkdir -p "$repo/build-mingw-deps"
bash "$repo/ci/mingw_codecs.sh" "$repo/build-mingw-deps" >"$repo/build-mingw-deps/mingw_codecs.log" 2>&1 ||
  { tail -20 "$repo/build-mingw-deps/mingw_codecs.log"; say "the codecs' libraries did not all build"; exit 1; }

build="$repo/build-mingw-tests"
say "configuring and building $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
  -DBNDPIX_NATIVE_RECORDS="$records" >/dev/null
cmake --build "$build" -j "$(nproc)" >"$build/ci-build.log" 2>&1 ||
  { tail -40 "$build/ci-build.log"; say "the build failed (log: $build/ci-build.log)"; exit 1; }
if grep -q 'warning:' "$build/ci-build.log"; then
  grep -B2 -A3 'warning:' "$build/ci-build.log" | head -40
  say "the build has warnings"
  exit 1
fi

say "running the suite under Wine"
# More jobs than processors: much of each test's time is Wine starting up.
# A test whose Wine crashed on its way out has run once more
# (cmake/wine_test.sh); those are named after the suite.
crashes="$build/wine-sigsegv.log"
rm -f "$crashes"
set +e
ctest --test-dir "$build" --no-tests=error --output-on-failure -j "$(($(nproc) * 2))"
rc=$?
set -e
if [ -s "$crashes" ]; then
  say "Wine died of SIGSEGV in $(wc -l <"$crashes") run(s), each started once more:"
  sed -E 's/.*--gtest_filter=([^ ]*).*/\t\1/' "$crashes"
fi
if [ "$rc" != 0 ]; then
  say "the suite failed"
  exit "$rc"
fi

# Picture files of entries named by bytes above 0x7F are named as the
# narrow calls named them, in each ANSI code page (Wine takes it from the
# Unix locale).
for pair in C.UTF-8:1252 ja_JP.UTF-8:932; do
  say "entry names under code page ${pair##*:}"
  LANG=${pair%%:*} LC_ALL=${pair%%:*} BNDPIX_EXPECT_ACP=${pair##*:} \
    ctest --test-dir "$build" --no-tests=error --output-on-failure -R '^UnicodePaths\.' >"$build/ci-codepage.log" 2>&1 ||
    { cat "$build/ci-codepage.log"; say "the names differ under code page ${pair##*:}"; exit 1; }
done

say "packing the .zip"
rm -rf "$build/package"
cpack -G ZIP -B "$build/package" --config "$build/CPackConfig.cmake" >"$build/ci-cpack.log" 2>&1 ||
  { cat "$build/ci-cpack.log"; say "cpack failed"; exit 1; }
version=$(sed -n 's/^project(bndpix VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
zip="$build/package/bndpix-$version-win32.zip"
[ -f "$zip" ] || { ls "$build/package"; say "no $zip"; exit 1; }
listing=$(/usr/bin/python3 -m zipfile -l "$zip" | awk 'NR > 1 { print $1 }' | sort)
expected=$(for f in README.md bndpix.exe bndtool.exe docs/ docs/performance.md docs/robustness.md; do
  echo "bndpix-$version-win32/$f"
done | sort)
if [ "$listing" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$listing")
  say "the .zip holds other files than expected"
  exit 1
fi
say "$(basename "$zip"): the programs, the README and the docs"
