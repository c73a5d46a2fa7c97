#!/usr/bin/env bash
# liblzma, libFLAC and libzstd for the 32-bit Windows build, from Debian's
# own source packages (xz-utils, flac, libzstd).
#
#   bash ci/mingw_codecs.sh [PREFIX]      (default: build-mingw-deps/ of the repository)
#
# Debian ships these three libraries for Linux only (liblzma-dev, libflac-dev,
# libzstd-dev); of the CHD codecs' libraries only zlib has a MinGW package
# (libz-mingw-w64-dev). This script fetches the source package of the very
# version the Linux build links against (`apt-get source PACKAGE=VERSION`;
# when the mirror no longer holds that version's source, as happens to
# security updates, the version of the release's own suite, and it says so),
# builds the static library alone with i686-w64-mingw32-gcc through the
# package's CMake build, and installs
#
#   PREFIX/include/   lzma.h lzma/  FLAC/  zstd.h zstd_errors.h
#   PREFIX/lib/       liblzma.a libFLAC.a libzstd.a, and NAME.version stamps
#   PREFIX/share/doc/ their licences and Debian's copyright files
#
# where cmake/codecs.cmake looks for them in a cross build: the folder that
# CMake's BNDPIX_MINGW_DEPS names, the same as ci/mingw_libspng.sh's, so a
# PREFIX other than the default goes to both scripts and to CMake as
# -DBNDPIX_MINGW_DEPS=PREFIX. A deb-src entry
# for the mirror that each version comes from is added when apt has none.
#
# A library that does not build is left out, with a message; the Windows
# build then goes on without it and refuses CHD images whose hunks need its
# codec. The exit code is 0 when all three are there.
#
# Nothing is rebuilt when PREFIX already holds a library built from the same
# version (its stamp says so).
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:-$repo/build-mingw-deps}
triple=i686-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 4)

say() { echo "mingw_codecs: $*"; }
die() {
  echo "mingw_codecs: $*" >&2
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
command -v "$triple-g++" >/dev/null || need+=(g++-mingw-w64-i686)
for p in liblzma-dev libflac-dev libzstd-dev dpkg-dev cmake ninja-build; do
  installed "$p" || need+=("$p")
done
if ((${#need[@]})); then
  say "installing ${need[*]}"
  as_root apt-get update -qq >/dev/null || die "apt-get update failed"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
    >/dev/null || die "apt-get install ${need[*]} failed"
fi

# The mirror, suite and component that the installed version of a binary
# package comes from: "URI SUITE COMPONENT".
origin_of() { # BINARY-PACKAGE
  local version
  version=$(dpkg-query -W -f='${Version}' "$1")
  apt-cache policy "$1" | awk -v v="$version" '
    $1 == "***" { current = ($2 == v); next }
    NF == 2     { current = ($1 == v); next }
    current && $2 ~ /:\/\// { split($3, sc, "/"); print $2, sc[1], sc[2]; exit }'
}

# The source package and version of the Linux build's library.
declare -A source_name source_version
for lib in lzma flac zstd; do
  case $lib in
    lzma) dev=liblzma-dev ;;
    flac) dev=libflac-dev ;;
    zstd) dev=libzstd-dev ;;
  esac
  source_name[$lib]=$(dpkg-query -W -f='${source:Package}' "$dev")
  source_version[$lib]=$(dpkg-query -W -f='${source:Version}' "$dev")
  [ -n "${source_version[$lib]}" ] || die "no version of $dev"
done

up_to_date() { # LIB ARCHIVE
  [ -f "$prefix/lib/$2" ] && [ "$(cat "$prefix/lib/$2.version" 2>/dev/null)" = "${source_version[$1]}" ]
}
todo=()
up_to_date lzma liblzma.a || todo+=(lzma)
up_to_date flac libFLAC.a || todo+=(flac)
up_to_date zstd libzstd.a || todo+=(zstd)
if ((${#todo[@]} == 0)); then
  say "liblzma, libFLAC and libzstd already in $prefix"
  exit 0
fi

# --- The source packages ------------------------------------------------------------

# A deb-src entry for each mirror and suite that the versions come from,
# when apt knows no source of that version.
list=/etc/apt/sources.list.d/bndpix-deb-src-codecs.list
added=0
source_known() { # SOURCE-PACKAGE VERSION
  local listed
  listed=$(apt-cache showsrc "$1" 2>/dev/null)
  grep -qxF "Version: $2" <<<"$listed"
}
add_source() { # "deb-src URI SUITE COMPONENT"
  grep -qsxF "$1" /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return
  say "adding '$1' ($list)"
  echo "$1" | as_root tee -a "$list" >/dev/null
  added=1
}
for lib in "${todo[@]}"; do
  source_known "${source_name[$lib]}" "${source_version[$lib]}" && continue
  case $lib in lzma) dev=liblzma-dev ;; flac) dev=libflac-dev ;; zstd) dev=libzstd-dev ;; esac
  origin=$(origin_of "$dev")
  if [ -n "$origin" ]; then add_source "deb-src $origin"; else say "cannot tell which mirror $dev comes from"; fi
done
# The release's own suite too: the fallback when a version's source is gone.
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
if [ -n "$codename" ]; then
  main_origin=$(apt-cache policy | awk -v s="$codename/main" '$2 ~ /:\/\// && $3 == s { print $2; exit }')
  [ -z "$main_origin" ] || add_source "deb-src $main_origin $codename main"
fi
if ((added)); then
  as_root apt-get update -qq >/dev/null || die "apt-get update failed"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mingw-codecs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The cross toolchain for the packages' CMake builds.
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER $triple-gcc)
set(CMAKE_CXX_COMPILER $triple-g++)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

# Fetches the source package into $work/LIB; prints the version fetched.
fetch() { # LIB
  local lib=$1 src=${source_name[$1]} ver=${source_version[$1]} dir
  mkdir -p "$work/$lib"
  if ! (cd "$work/$lib" && apt-get source -qq "$src=$ver" >"$work/$lib.fetch.log" 2>&1); then
    [ -n "$codename" ] || return 1
    rm -rf "${work:?}/$lib" && mkdir -p "$work/$lib"
    (cd "$work/$lib" && apt-get source -qq "$src/$codename" >>"$work/$lib.fetch.log" 2>&1) || return 1
  fi
  dir=$(find "$work/$lib" -mindepth 1 -maxdepth 1 -type d | head -1)
  [ -n "$dir" ] || return 1
  ver=$(cd "$dir" && dpkg-parsechangelog -S Version 2>/dev/null) || ver=""
  echo "$dir $ver"
}

# Configures and builds one target of a CMake project; prints the build folder.
cmake_build() { # LIB SOURCE-DIR TARGET ARGS...
  local lib=$1 source=$2 target=$3
  shift 3
  local build="$work/build-$lib"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$lib.build.log" 2>&1 &&
    cmake --build "$build" -j "$jobs" --target "$target" >>"$work/$lib.build.log" 2>&1 || return 1
  echo "$build"
}

install_doc() { # LIB SOURCE-DIR FILES...
  local lib=$1 source=$2 f
  shift 2
  mkdir -p "$prefix/share/doc/$lib"
  for f in "$@" debian/copyright; do
    [ -f "$source/$f" ] && cp "$source/$f" "$prefix/share/doc/$lib/"
  done
}

built=()
missing=()
mkdir -p "$prefix/include" "$prefix/lib"
for lib in "${todo[@]}"; do
  say "fetching ${source_name[$lib]} ${source_version[$lib]}"
  if ! fetched=$(fetch "$lib"); then
    tail -5 "$work/$lib.fetch.log"
    say "cannot fetch the source of ${source_name[$lib]}; left out"
    missing+=("$lib")
    continue
  fi
  read -r source got <<<"$fetched"
  [ "$got" = "${source_version[$lib]}" ] ||
    say "the mirror has no source of ${source_name[$lib]} ${source_version[$lib]}; building $got, the release's own"
  say "building $lib with $triple-gcc"
  case $lib in
    lzma)
      build=$(cmake_build lzma "$source" liblzma) && {
        cp "$build/liblzma.a" "$prefix/lib/" &&
          cp "$source/src/liblzma/api/lzma.h" "$prefix/include/" &&
          rm -rf "$prefix/include/lzma" && cp -r "$source/src/liblzma/api/lzma" "$prefix/include/" &&
          install_doc liblzma "$source" COPYING
      } && stamp=liblzma.a
      ;;
    flac)
      build=$(cmake_build flac "$source" FLAC -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF) && {
        cp "$build/src/libFLAC/libFLAC.a" "$prefix/lib/" &&
          rm -rf "$prefix/include/FLAC" && cp -r "$source/include/FLAC" "$prefix/include/" &&
          install_doc libflac "$source" COPYING.Xiph
      } && stamp=libFLAC.a
      ;;
    zstd)
      # Decoding is all the reader does; one thread, no legacy formats.
      build=$(cmake_build zstd "$source/build/cmake" libzstd_static -DZSTD_BUILD_PROGRAMS=OFF \
        -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF \
        -DZSTD_LEGACY_SUPPORT=OFF) && {
        cp "$build/lib/libzstd.a" "$prefix/lib/" &&
          cp "$source/lib/zstd.h" "$source/lib/zstd_errors.h" "$prefix/include/" &&
          install_doc libzstd "$source" LICENSE
      } && stamp=libzstd.a
      ;;
  esac
  if [ -n "${build:-}" ] && [ -f "$prefix/lib/${stamp:-none}" ]; then
    echo "${source_version[$lib]}" >"$prefix/lib/$stamp.version"
    built+=("$lib")
  else
    tail -15 "$work/$lib.build.log" 2>/dev/null
    say "$lib did not build; left out"
    missing+=("$lib")
  fi
  build="" stamp=""
done

((${#built[@]})) && say "installed in $prefix: ${built[*]}"
if ((${#missing[@]})); then
  say "missing: ${missing[*]} (CHD images that need their codecs will be refused on Windows)"
  exit 1
fi
exit 0
