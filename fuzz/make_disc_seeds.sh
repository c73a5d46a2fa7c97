#!/usr/bin/env bash
# Writes the seed corpora of the disc targets: cue sheets of the shapes
# rippers write (cue_sheet), and small ISO 9660 volumes that genisoimage and
# xorriso make, each stored in every sector format the disc_image target
# takes (disc_image). Run from the repository root:
#   bash fuzz/make_disc_seeds.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cue_dir=$repo/fuzz/corpus/cue_sheet
disc_dir=$repo/fuzz/corpus/disc_image
rm -rf "$cue_dir" "$disc_dir"
mkdir -p "$cue_dir" "$disc_dir"

n=0
cue() { printf '%b' "$1" > "$cue_dir/$(printf 'seed-%03d' $n)"; n=$((n + 1)); }
cue 'FILE "game.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n'
cue 'REM GENRE Game\r\nFILE "Game (Track 1).bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\nFILE "Game (Track 2).bin" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n'
cue 'FILE game.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 12:34:56\n    INDEX 02 12:40:00\n    POSTGAP 00:00:10\n  TRACK 03 CDG\n    INDEX 00 20:00:00\n    INDEX 01 20:02:00\n'
cue 'CATALOG 0000000000000\nPERFORMER "X"\nTITLE "Y"\nFILE a.wav WAVE\n  TRACK 01 AUDIO\n    ISRC ABCDE1234567\n    FLAGS DCP\n    INDEX 01 00:00:00\nFILE b.bin motorola\n  track 02 mode2/2336\n    index 01 00:00:00\n'
cue 'FILE x.iso BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\nFILE y.bin BINARY\n TRACK 02 MODE2/2448\n  INDEX 01 00:00:00\n TRACK 03 CDI/2352\n  INDEX 01 01:00:00\n'

# disc_image input: format byte, flags byte, zero sectors appended, then
# the user data from sector 16 on, trailing zeros dropped.
m=0
volume() {  # $1: the .iso, $2: flags byte, $3...: formats
  local iso=$1 flags=$2
  shift 2
  for format in "$@"; do
    {
      printf "\\x$(printf %02x "$format")\\x$(printf %02x "$flags")\\x00"
      tail -c +$((16 * 2048 + 1)) "$iso" | python3 -c 'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().rstrip(b"\0"))'
    } > "$disc_dir/$(printf 'seed-%03d' $m)"
    m=$((m + 1))
  done
}
# A stand-in archive of $1 bytes: a fixed pattern, "N2" at its second sector.
archive() { python3 -c 'import sys; n = int(sys.argv[1]); b = bytearray((i * 7) % 251 for i in range(n)); b[2048:2050] = b"N2"; open(sys.argv[2], "wb").write(b)' "$1" "$2"; }

mkdir -p "$tmp/a"
archive 2500 "$tmp/a/MJ.BND"
printf 'hello' > "$tmp/a/README.TXT"
genisoimage -quiet -o "$tmp/a.iso" "$tmp/a"
volume "$tmp/a.iso" 0 0 1 2 3 4

mkdir -p "$tmp/b/DATA/SUB" "$tmp/b/OTHER"
archive 2200 "$tmp/b/DATA/MJ.BND"
printf 'x' > "$tmp/b/DATA/SUB/X.DAT"
printf 'y' > "$tmp/b/OTHER/Y.DAT"
genisoimage -quiet -o "$tmp/b.iso" "$tmp/b"
volume "$tmp/b.iso" 1 0 2

mkdir -p "$tmp/c/data"
archive 2100 "$tmp/c/data/mj.bnd"
archive 2050 "$tmp/c/mj.bnd"
xorriso -as mkisofs -quiet -allow-lowercase -o "$tmp/c.iso" "$tmp/c" 2> /dev/null
volume "$tmp/c.iso" 0 0 4
volume "$tmp/c.iso" 1 0 3

echo "cue_sheet: $n seeds, disc_image: $m seeds"
