#!/usr/bin/env bash
# Writes the seed corpora of the CHD targets: small CD images that chdman
# makes from a volume holding a stand-in archive (chd_image), and hunk
# inputs for every codec in both modes, the framing ones holding real
# CD hunks made with Python's zlib and lzma (chd_hunk). Run from the
# repository root (needs genisoimage, chdman, python3):
#   bash fuzz/make_chd_seeds.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

image_dir=$repo/fuzz/corpus/chd_image
hunk_dir=$repo/fuzz/corpus/chd_hunk
rm -rf "$image_dir" "$hunk_dir"
mkdir -p "$image_dir" "$hunk_dir"

# The volume: a stand-in archive ("N2" at its second sector) behind a file
# that takes the track past the 100 sectors chdman wants.
mkdir -p "$tmp/v/DATA"
python3 -c 'import sys; b = bytearray((i * 7) % 251 for i in range(6000)); b[2048:2050] = b"N2"; open(sys.argv[1], "wb").write(b)' \
  "$tmp/v/DATA/MJ.BND"
head -c 200000 /dev/zero >"$tmp/v/DATA/AMOVIE.STR"
genisoimage -quiet -o "$tmp/v.iso" "$tmp/v"

# The same volume as raw Mode 2 sectors (sync, address, subheader; no
# EDC/ECC, which chdman does not need), and behind an audio track.
python3 - "$tmp/v.iso" "$tmp/raw.bin" <<'EOF'
import sys
iso = open(sys.argv[1], "rb").read()
out = bytearray()
for i in range(len(iso) // 2048):
    lba = i + 150
    m, s, f = lba // 4500, lba // 75 % 60, lba % 75
    bcd = lambda v: (v // 10) << 4 | v % 10
    sector = bytes([0] + [255] * 10 + [0, bcd(m), bcd(s), bcd(f), 2, 0, 0, 8, 0, 0, 0, 8, 0])
    out += sector + iso[i * 2048:(i + 1) * 2048] + bytes(280)
open(sys.argv[2], "wb").write(out)
EOF
printf 'FILE "v.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n' >"$tmp/cooked.cue"
printf 'FILE "raw.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' >"$tmp/raw.cue"
n=0
for cue in cooked raw; do
  for codecs in default cdzl cdlz none; do
    # Uncompressed, only the small cooked track (78 KB): the raw one is 350.
    [ $cue/$codecs = raw/none ] && continue
    args=()
    [ $codecs = default ] || args=(-c $codecs)
    chdman createcd -f -i "$tmp/$cue.cue" -o "$tmp/x.chd" "${args[@]}" >/dev/null 2>&1
    cp "$tmp/x.chd" "$image_dir/$(printf 'seed-%03d' $n)"
    n=$((n + 1))
  done
done

# chd_hunk: byte 0 codec and mode, byte 1 frames - 1, byte 2 sector frames.
python3 - "$hunk_dir" <<'EOF'
import lzma, os, sys, zlib
out = sys.argv[1]
n = 0
def seed(b):
    global n
    open(os.path.join(out, "seed-%03d" % n), "wb").write(b)
    n += 1
data = bytes((i * 13) % 256 for i in range(300))
for pick in range(8):
    seed(bytes([pick, 7, 0x0F]) + data)          # round trip, 8 frames, half of them sectors
    seed(bytes([pick | 0x40, 3, 0xFF]) + data)   # Mode 2 sectors, 4 frames
def deflate(b):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(b) + c.flush()
def lzma_raw(b):
    return lzma.compress(b, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "lc": 3, "lp": 0, "pb": 2, "dict_size": 1 << 16}])
frames = 8
sectors = bytes((i * 7) % 256 for i in range(frames * 2352))
subcode = bytes(frames * 96)
for pick, base in ((0, deflate(sectors)), (1, lzma_raw(sectors))):
    hunk = bytes([0]) + len(base).to_bytes(2, "big") + base + deflate(subcode)
    seed(bytes([pick | 0x80, frames - 1, 0]) + hunk)
seed(bytes([4 | 0x80, frames - 1, 0]) + deflate(sectors + subcode))
seed(bytes([5 | 0x80, frames - 1, 0]) + lzma_raw(bytes(frames * 2448)))
EOF
echo "chd_image: $n seeds, chd_hunk: $(ls "$hunk_dir" | wc -l) seeds"
