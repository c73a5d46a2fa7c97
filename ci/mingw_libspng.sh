#!/usr/bin/env bash
# libspng for the 32-bit Windows build, from Debian's own source package.
#
#   bash ci/mingw_libspng.sh [PREFIX]     (default: build-mingw-deps/ of the repository)
#
# Debian has libspng for Linux only (libspng-dev), but it ships libspng's
# source package and a MinGW zlib (libz-mingw-w64-dev). This script fetches
# the source package of the very version the Linux build links against
# (`apt-get source libspng=VERSION`, with a deb-src entry for the mirror that
# version comes from added when none is configured), compiles its one file,
# spng.c, with i686-w64-mingw32-gcc against that zlib, and installs
#
#   PREFIX/include/spng.h
#   PREFIX/lib/libspng.a
#   PREFIX/share/doc/libspng/   (its licence and Debian's copyright file)
#
# where cmake/png.cmake looks for it in a cross build: the folder that
# CMake's BNDPIX_MINGW_DEPS names, the same as ci/mingw_codecs.sh's, so a
# PREFIX other than the default goes to both scripts and to CMake as
# -DBNDPIX_MINGW_DEPS=PREFIX. Both platforms then run
# the same encoder over the same zlib version and write the same PNG bytes.
#
# SPNG_DISABLE_OPT turns off the SIMD paths, as Debian's own build of the
# package does (enable_opt=false); they serve decoding only (undoing the
# filters on reading) and do not build for i686 MinGW. SPNG_STATIC makes
# spng.h declare plain functions instead of DLL imports.
#
# Nothing is done when PREFIX already holds the library built from the same
# version (a stamp file records it).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:-$repo/build-mingw-deps}
triple=i686-w64-mingw32

say() { echo "mingw_libspng: $*"; }
die() {
  echo "mingw_libspng: $*" >&2
  exit 1
}
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    die "need root (or sudo) to run: $*"
  fi
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# --- What it needs ------------------------------------------------------------------

need=()
command -v "$triple-gcc" >/dev/null || need+=(gcc-mingw-w64-i686)
for p in libz-mingw-w64-dev libspng-dev dpkg-dev; do
  installed "$p" || need+=("$p")
done
if ((${#need[@]})); then
  say "installing ${need[*]}"
  as_root apt-get update -qq >/dev/null || die "apt-get update failed"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
    >/dev/null || die "apt-get install ${need[*]} failed"
fi

# The Linux build's libspng: the version to build for Windows as well.
version=$(dpkg-query -W -f='${source:Version}' libspng-dev)
[ -n "$version" ] || die "no version of libspng-dev"
stamp="$prefix/lib/libspng.version"
if [ -f "$prefix/lib/libspng.a" ] && [ -f "$prefix/include/spng.h" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$version" ]; then
  say "libspng $version already in $prefix"
  exit 0
fi

# --- The source package -----------------------------------------------------------------

# A deb-src entry for the mirror and suite that libspng-dev comes from, when
# the machine has no source entries at all.
if ! apt-cache showsrc libspng 2>/dev/null | grep -q '^Package:'; then
  origin=$(apt-cache policy libspng-dev | awk '$1 ~ /^[0-9]+$/ && $2 ~ /^(https?|ftp):/ { print $2, $3; exit }')
  [ -n "$origin" ] || die "cannot tell which mirror libspng-dev comes from"
  read -r uri suite_component <<<"$origin"
  suite=${suite_component%%/*} component=${suite_component#*/}
  list=/etc/apt/sources.list.d/bndpix-deb-src.list
  say "adding 'deb-src $uri $suite $component' ($list)"
  echo "deb-src $uri $suite $component" | as_root tee "$list" >/dev/null
  as_root apt-get update -qq >/dev/null || die "apt-get update failed"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mingw-libspng.XXXXXX")
trap 'rm -rf "$work"' EXIT
say "fetching the source package libspng $version"
(cd "$work" && apt-get source -qq "libspng=$version" >"$work/source.log" 2>&1) ||
  { tail -20 "$work/source.log"; die "apt-get source libspng=$version failed"; }
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libspng-*' | head -1)
[ -n "$src" ] && [ -f "$src/spng/spng.c" ] || die "no spng/spng.c in the source package"

# --- Compile and install ---------------------------------------------------------------

say "compiling spng.c with $triple-gcc"
"$triple-gcc" -O2 -DSPNG_STATIC -DSPNG_DISABLE_OPT -I"/usr/$triple/include" \
  -c "$src/spng/spng.c" -o "$work/spng.o" || die "spng.c did not compile"
rm -f "$work/libspng.a"
"$triple-ar" rcs "$work/libspng.a" "$work/spng.o"

mkdir -p "$prefix/include" "$prefix/lib" "$prefix/share/doc/libspng"
cp "$src/spng/spng.h" "$prefix/include/spng.h"
cp "$work/libspng.a" "$prefix/lib/libspng.a"
cp "$src/LICENSE" "$prefix/share/doc/libspng/" 2>/dev/null || true
cp "$src/debian/copyright" "$prefix/share/doc/libspng/" 2>/dev/null || true
echo "$version" >"$stamp"
say "libspng $version installed in $prefix"
