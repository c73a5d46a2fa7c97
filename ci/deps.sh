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
# the Windows executables' resources with icoutils' wrestool; patches with
# xdelta3 and with a JavaScript VCDIFF decoder under Node.js (npm installs
# it below).
packages=(cmake ninja-build g++ pkg-config libgtest-dev libspng-dev python3 python3-pil pngcheck imagemagick
  zlib1g-dev liblzma-dev libflac-dev libzstd-dev mandoc dpkg-dev
  genisoimage xorriso libcdio-utils vcdimager ffmpeg mame-tools chromium tidy icoutils
  xdelta3 nodejs "$@")
# npm comes with Node.js from some sources, and Debian's conflicts with those.
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The JavaScript VCDIFF decoder, at a pinned version, where the tests look
# for it (BNDPIX_NODE_MODULES in tests/CMakeLists.txt).
node_prefix=/opt/bndpix-node
decoder_version=1.0.6
if ! grep -qs "\"version\": \"$decoder_version\"" "$node_prefix/node_modules/@ably/vcdiff-decoder/package.json"; then
  echo "installing: @ably/vcdiff-decoder@$decoder_version (npm) into $node_prefix"
  $sudo mkdir -p "$node_prefix"
  $sudo npm install --prefix "$node_prefix" --no-save --no-audit --no-fund --silent "@ably/vcdiff-decoder@$decoder_version"
fi
