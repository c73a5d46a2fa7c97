#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and the
# machine lacks. Takes further package names as arguments.
set -euo pipefail
# libspng: PNG files; zlib, liblzma, libFLAC and libzstd: the codecs of CHD
# disc images; mandoc checks the man pages; dpkg-dev's dpkg-shlibdeps gives
# the Debian package its dependencies.
# The tests check outside formats with tools nobody here wrote: disc images
# with genisoimage, xorriso, libcdio's iso-read, vcdimager (its Video CD
# needs ffmpeg's MPEG) and chdman; the gallery page with chromium and tidy;
# the Windows executables' resources with icoutils' wrestool.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libspng-dev python3 python3-pil pngcheck imagemagick
  zlib1g-dev liblzma-dev libflac-dev libzstd-dev mandoc dpkg-dev
  genisoimage xorriso libcdio-utils vcdimager ffmpeg mame-tools chromium tidy icoutils "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
