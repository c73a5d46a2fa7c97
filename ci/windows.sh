#!/usr/bin/env bash
# The 32-bit Windows build, end to end under Wine.
#
#   bash ci/windows.sh            (from the repository's root)
#
# 1. Installs what it needs when missing (Debian: MinGW-w64 i686, Wine with
#    its 32-bit part, Xvfb, xauth, xdotool).
# 2. Builds libspng for i686 from Debian's source package (ci/mingw_libspng.sh)
#    and liblzma, libFLAC and libzstd (ci/mingw_codecs.sh), into
#    build-mingw-deps/, cross-builds bndpix.exe (and bndtool.exe when
#    present) into build-mingw/, statically linked, and checks that they need
#    no DLL beyond the system's.
# 3. Builds the native bndpix (or takes it from $BNDPIX_NATIVE_BUILD) and lets
#    it extract a test archive: the reference pictures.
# 4. In a fresh 32-bit Wine prefix: the drive-letter form, BMP and PIC output
#    beside the exe, byte-identical to the native build's (and bndtool.exe's
#    PNG and TIM files to the native bndtool's); the console output
#    and exit codes; a missing archive; bndtool.exe from disc images (a
#    Video CD's .cue, an .iso, and the Video CD as CHD images with chdman's
#    default codecs and with FLAC), and its pack of the sample's pictures
#    with one job and with several, byte-identical to the native build's
#    archive; then, under Xvfb, the open-file dialog
#    (a typed path, Escape, a missing file).
#
# Environment:
#   BNDPIX_NATIVE_BUILD  an existing native build folder holding bndpix
#   BNDPIX_TEST_ARCHIVE  an MJ.BND to use instead of the generated one
#   KEEP_TMP=1           keep the temporary folder (prefix, outputs, logs)
#
# Ends with "windows: N passed, M failed"; the exit code is 0 only when
# nothing failed.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
here="$repo/ci/windows"
# shellcheck source-path=SCRIPTDIR source=windows/common.sh
. "$here/common.sh"
# shellcheck source=windows/dialog.sh
. "$here/dialog.sh"

# --- 1. Tools -----------------------------------------------------------------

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

need=()
command -v i686-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-i686)
command -v wine >/dev/null || need+=(wine)
command -v dpkg-query >/dev/null && ! installed wine32:i386 && need+=(wine32:i386)
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xauth >/dev/null || need+=(xauth)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xwininfo >/dev/null || need+=(x11-utils)
command -v cmake >/dev/null || need+=(cmake)
# The disc images bndtool.exe reads: an ISO 9660 volume, and a Video CD's
# raw Mode 2 sectors with its cue sheet.
command -v genisoimage >/dev/null || need+=(genisoimage)
command -v vcdxbuild >/dev/null || need+=(vcdimager)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
# chdman makes the CHD images bndtool.exe reads; zlib for MinGW is one of
# their codecs' libraries.
command -v chdman >/dev/null || need+=(mame-tools)
command -v dpkg-query >/dev/null && ! installed libz-mingw-w64-dev && need+=(libz-mingw-w64-dev)
[ -x /usr/bin/python3 ] || need+=(python3)
# Wine takes Windows' ANSI code page from the Unix locale: ja_JP.UTF-8 for 932.
installed locales || need+=(locales)
if ((${#need[@]})); then
  command -v apt-get >/dev/null || die "missing ${need[*]}, and no apt-get to install them"
  say "installing ${need[*]}"
  if [[ " ${need[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386 || die "dpkg --add-architecture i386 failed"
  fi
  as_root apt-get update -qq >/dev/null || die "apt-get update failed"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
    >/dev/null || die "apt-get install ${need[*]} failed"
fi

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen ja_JP.UTF-8 >/dev/null || die "locale-gen ja_JP.UTF-8 failed"
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# --- 2. The cross build -----------------------------------------------------------

# libspng, which Debian ships for Linux only: built for i686 from Debian's
# source package of the Linux build's version, against Debian's MinGW zlib.
say "libspng for the cross build (ci/mingw_libspng.sh)"
bash "$repo/ci/mingw_libspng.sh" "$repo/build-mingw-deps" || die "cannot build libspng for the cross build"
# liblzma, libFLAC and libzstd for the CHD codecs, from Debian's source
# packages (zlib is Debian's libz-mingw-w64-dev).
say "building the CHD codecs' libraries for MinGW (ci/mingw_codecs.sh)"
mkdir -p "$repo/build-mingw-deps"
codecs_log="$repo/build-mingw-deps/mingw_codecs.log"
bash "$repo/ci/mingw_codecs.sh" >"$codecs_log" 2>&1
report "liblzma, libFLAC and libzstd built for MinGW" "$(grep -m1 'missing:' "$codecs_log")"

mingw_build="$repo/build-mingw"
mingw_log="$mingw_build/ci-build.log"
exes=(bndpix.exe)
[ -f "$repo/app/bndtool/CMakeLists.txt" ] && exes+=(bndtool.exe)
# The Windows programs only (no host tools), from scratch, so that every
# run sees every warning.
say "cross-building ${exes[*]} into build-mingw/"
mkdir -p "$mingw_build"
cmake -S "$repo" -B "$mingw_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" -DBNDPIX_TESTS=OFF >"$mingw_log" 2>&1 &&
  cmake --build "$mingw_build" --clean-first --target "${exes[@]%.exe}" >>"$mingw_log" 2>&1 ||
  { tail -30 "$mingw_log"; die "the MinGW build failed (log: build-mingw/ci-build.log)"; }
warnings=$(grep -c 'warning:' "$mingw_log")
[ "$warnings" = 0 ] || grep -B2 -A3 'warning:' "$mingw_log" | head -40
report "cross build without warnings" "$([ "$warnings" = 0 ] || echo "$warnings warnings (above)")"

# Executables land in bin/ of the build folder (or at its top in older trees).
built_exe() { # NAME
  local f
  for f in "$1/bin/$2" "$1/$2"; do
    [ -f "$f" ] && { echo "$f"; return; }
  done
}
for exe in "${exes[@]}"; do
  why=""
  path=$(built_exe "$mingw_build" "$exe")
  if [ -z "$path" ]; then
    why="not built"
  else
    headers=$(i686-w64-mingw32-objdump -p "$path")
    grep -q 'file format pei-i386' <<<"$headers" || why+="not a 32-bit exe; "
    grep -q 'Subsystem.*Windows CUI' <<<"$headers" || why+="not a console program; "
    # Statically linked: only DLLs that every Windows has.
    dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
    for dll in $dlls; do
      case $dll in
        kernel32.dll | msvcrt.dll | comdlg32.dll | user32.dll | advapi32.dll | shell32.dll | ole32.dll) ;;
        *) why+="needs $dll; " ;;
      esac
    done
  fi
  report "$exe: 32-bit, statically linked" "$why"
done
[ -n "$(built_exe "$mingw_build" bndpix.exe)" ] || die "no bndpix.exe to test"

# --- 3. The native reference --------------------------------------------------------

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bndpix-windows.XXXXXX")
xvfb_pid=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ "${KEEP_TMP:-0}" = 1 ]; then say "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

if [ -n "${BNDPIX_NATIVE_BUILD:-}" ]; then
  native_build=$BNDPIX_NATIVE_BUILD
else
  native_build="$repo/build-ci-windows-native"
  native_log="$native_build/ci-build.log"
  say "building the native bndpix into build-ci-windows-native/"
  mkdir -p "$native_build"
  cmake -S "$repo" -B "$native_build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBNDPIX_TESTS=OFF \
    >"$native_log" 2>&1 && cmake --build "$native_build" --target bndpix bndtool >>"$native_log" 2>&1 ||
    { tail -30 "$native_log"; die "the native build failed"; }
fi
native=$(built_exe "$native_build" bndpix)
[ -n "$native" ] || die "no native bndpix in $native_build"
# Each exe's version resource and manifest, read back by wrestool: the
# version is the one the native bndtool --version prints.
resource_exes=()
for exe in "${exes[@]}"; do resource_exes+=("$(built_exe "$mingw_build" "$exe")"); done
why=$(bash "$repo/ci/check_resources.sh" "$(built_exe "$native_build" bndtool)" "${resource_exes[@]}" 2>&1 >/dev/null) &&
  why="" || why=${why:-"ci/check_resources.sh failed"}
report "${exes[*]}: version resource and manifest (ci/check_resources.sh)" "$why"

mkdir -p "$tmp/exe" "$tmp/work" "$tmp/expect" "$tmp/out"
write_walk_output "$tmp/expect/linux.txt" $'\n'
write_walk_output "$tmp/expect/windows.txt" $'\r\n'

# The archives, each behind its own drive letter: the generated one, with a
# few pictures of every form; and the project's sample archive when there is
# one (or $BNDPIX_TEST_ARCHIVE).
mkdir -p "$tmp/archive/q"
/usr/bin/python3 "$here/make_archive.py" "$tmp/archive/q/MJ.BND" || die "cannot make the test archive"
letters=(q)
sample=${BNDPIX_TEST_ARCHIVE:-$native_build/sample/MJ.BND}
if [ -f "$sample" ]; then
  mkdir -p "$tmp/archive/r"
  cp "$sample" "$tmp/archive/r/MJ.BND" || die "cannot copy $sample"
  letters+=(r)
  say "the sample archive $sample is drive r:"
fi

# The native reference. On Linux the drive-letter form opens a file literally
# named 'q:\MJ.BND' in the working folder; the pictures land beside the
# executable, which lies in a folder of its own for each output form.
for letter in "${letters[@]}"; do
  ref="$tmp/linux/$letter"
  mkdir -p "$ref/cd" "$ref/bmp" "$ref/pic"
  cp "$tmp/archive/$letter/MJ.BND" "$ref/cd/$letter:\\MJ.BND"
  for form in bmp pic; do
    cp "$native" "$ref/$form/bndpix"
    args=("$letter")
    [ $form = pic ] && args+=(p)
    (cd "$ref/cd" && "$ref/$form/bndpix" "${args[@]}" >"$ref/$form.txt" 2>"$ref/$form.err")
    rc=$?
    why=""
    [ $rc = 0 ] || why="exit code $rc; "
    d=$(output_difference "$ref/$form.txt" "$tmp/expect/linux.txt")
    [ -z "$d" ] || why+="$d; "
    [ -n "$(pictures_in "$ref/$form")" ] || why+="no pictures written: nothing to compare with; "
    [ "$(ls -A "$ref/cd")" = "$letter:\\MJ.BND" ] || why+="wrote into the working folder; "
    report "native reference $letter $form: $(pictures_in "$ref/$form" | wc -l) pictures" "$why"
  done
  # PNG and TIM files come from bndtool only.
  native_tool=$(built_exe "$native_build" bndtool)
  [ -n "$native_tool" ] || continue
  for form in png png-alpha tim; do
    case $form in
      png) options=(--format png) ;;
      png-alpha) options=(--format png --alpha --full-range) ;;
      tim) options=(--format tim) ;;
    esac
    why=""
    "$native_tool" extract "$ref/cd/$letter:\MJ.BND" -o "$ref/$form" -q "${options[@]}" >"$ref/$form.txt" 2>&1 ||
      why="exit code $?: $(head -c 200 "$ref/$form.txt"); "
    [ -n "$(pictures_in "$ref/$form")" ] || why+="no pictures written: nothing to compare with; "
    report "native reference $letter ${options[*]}: $(pictures_in "$ref/$form" | wc -l) pictures" "$why"
  done
done

# --- 4. Wine ---------------------------------------------------------------------------

export WINEPREFIX="$tmp/prefix" WINEARCH=win32 WINEDEBUG=-all
# No menu entries, and no offer to install Mono or Gecko into the prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
say "creating a 32-bit Wine prefix"
env -u DISPLAY timeout 300 wineboot -i >"$tmp/wine.log" 2>&1 || die "wineboot -i failed (see $tmp/wine.log)"
env -u DISPLAY timeout 120 wineserver -w || die "the Wine server did not go idle after wineboot"
# Drive letters only now: wineboot sets up dosdevices itself.
for letter in "${letters[@]}"; do
  ln -s "$tmp/archive/$letter" "$WINEPREFIX/dosdevices/$letter:"
done
ln -s "$tmp/exe" "$WINEPREFIX/dosdevices/x:"
for exe in "${exes[@]}"; do
  cp "$(built_exe "$mingw_build" "$exe")" "$tmp/exe/" || die "no $exe to test"
done
exe_dir="$tmp/exe"
work_dir="$tmp/work"

# Console runs, without a display. The exe is started by its drive-letter
# path, so element 0 is x:\bndpix.exe and the pictures go to x:\.
walk="$tmp/expect/windows.txt"
for letter in "${letters[@]}"; do
  upper=${letter^^}
  bmp="$tmp/linux/$letter/bmp" pic="$tmp/linux/$letter/pic"
  console_case "$letter: BMP beside the exe" 0 "$walk" "$bmp" "$letter"
  console_case "$upper: BMP beside the exe" 0 "$walk" "$bmp" "$upper"
  console_case "$letter: p: PIC beside the exe" 0 "$walk" "$pic" "$letter" p
  console_case "$upper: P: PIC beside the exe" 0 "$walk" "$pic" "$upper" P
  console_case "$letter: pic: PIC beside the exe" 0 "$walk" "$pic" "$letter" pic
  console_case "$letter: another second argument: BMP" 0 "$walk" "$bmp" "$letter" x
done
console_case "q: from a whole word as argument 1" 0 "$walk" "$tmp/linux/q/bmp" quick
# Typed as a bare name at the command prompt, found through the PATH from
# another folder: argv[0] is then just "bndpix", but element 0 is still the
# exe's full path, so the pictures still go beside it.
export WINEPATH='x:\'
exe_word=cmd console_case "started by cmd through PATH: BMP beside the exe" 0 "$walk" "$tmp/linux/q/bmp" /c bndpix q
unset WINEPATH
# bndpix beside its drive letter: a file's own path as the one argument (as
# Explorer hands over a file dropped onto bndpix.exe), --help and --version,
# and the console window that Windows opens for bndpix alone. Drive Z: is
# the whole file system and no archive lies at its root, so a path read by
# its first character would fail to open.
drop="$tmp/drop"
mkdir -p "$drop/tree"
cp "$tmp/archive/q/MJ.BND" "$drop/tree/MJ.BND"
genisoimage -quiet -o "$drop/game.iso" "$drop/tree" || die "cannot make the dropped disc image"
printf 'FILE "game.iso" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n' >"$drop/game.cue"
drop_win="Z:${drop//\//\\}"
console_case "bndpix.exe: a dropped .cue path: BMP beside the exe" 0 "$walk" "$tmp/linux/q/bmp" "$drop_win\\game.cue"
console_case "bndpix.exe: a dropped .cue path with forward slashes: BMP beside the exe" 0 "$walk" "$tmp/linux/q/bmp" \
  "${drop_win//\\//}/game.cue"
console_case "bndpix.exe: an archive's path: BMP beside the exe" 0 "$walk" "$tmp/linux/q/bmp" "$drop_win\\tree\\MJ.BND"
printf 'file open error![Z:\\MJ.BND]\r\n' >"$tmp/expect/open-error-Z.txt"
console_case "bndpix.exe: a path that names no file: drive Z:" 1 "$tmp/expect/open-error-Z.txt" none "$drop_win\\none.cue"
console_case "bndpix.exe: a folder's path: drive Z:" 1 "$tmp/expect/open-error-Z.txt" none "$drop_win\\tree"
console_case "bndpix.exe: the path and p: drive Z:" 1 "$tmp/expect/open-error-Z.txt" none "$drop_win\\game.cue" p
console_case "q:: still the drive letter" 0 "$walk" "$tmp/linux/q/bmp" 'q:'
console_case "q:\\: still the drive letter" 0 "$walk" "$tmp/linux/q/bmp" 'q:\'
# --help: the native build's text; --version: bndtool's version.
"$native" --help | sed 's/$/\r/' >"$tmp/expect/help.txt"
console_case "bndpix.exe --help: the usage, exit code 0" 0 "$tmp/expect/help.txt" none --help
native_version=$("$(built_exe "$native_build" bndtool)" --version)
printf 'bndpix %s\r\n' "${native_version#bndtool }" >"$tmp/expect/version.txt"
console_case "bndpix.exe --version: bndtool's version, exit code 0" 0 "$tmp/expect/version.txt" none --version
printf 'file open error![-:\\MJ.BND]\r\n' >"$tmp/expect/open-error-dash.txt"
console_case "bndpix.exe --help p: drive -" 1 "$tmp/expect/open-error-dash.txt" none --help p
# The console window. Wine started on a terminal gives the program a console
# of its own, as Explorer does (GetConsoleProcessList names it alone): the
# terminal here is a pseudo-terminal that a Python script holds. It reports
# whether the prompt reached standard error (the file ERR), whether the
# program still ran 2 seconds after it, and the exit code; with "enter" it
# then presses Enter.
cat >"$tmp/own_console.py" <<'EOF'
import os, pty, select, signal, sys, time
key, err, command = sys.argv[1], sys.argv[2], sys.argv[3]
pid, fd = pty.fork()
if pid == 0:
    os.execvp("sh", ["sh", "-c", command])
prompt_at = None
waited = 0
status = None
deadline = time.time() + 120
while status is None and time.time() < deadline:
    if select.select([fd], [], [], 0.1)[0]:
        try:
            os.read(fd, 65536)
        except OSError:
            pass
    done, st = os.waitpid(pid, os.WNOHANG)
    if done:
        status = st
        break
    if prompt_at is None and os.path.exists(err) and b"press Enter" in open(err, "rb").read():
        prompt_at = time.time()
    if prompt_at is not None and not waited and time.time() - prompt_at >= 2:
        waited = 1
        if key == "enter":
            os.write(fd, b"\r")
# A prompt written just before the end.
if prompt_at is None and os.path.exists(err) and b"press Enter" in open(err, "rb").read():
    prompt_at = time.time()
if status is None:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    print("timed out")
else:
    print(f"prompt={int(prompt_at is not None)} waited={waited} rc={os.waitstatus_to_exitcode(status)}")
EOF
# own_console_case LABEL EXPECTED KEY SHELL_COMMAND: the script's report for
# SHELL_COMMAND, run in the working folder, must be EXPECTED.
own_console_case() {
  local label=$1 want=$2 key=$3 command=$4 got
  clear_pictures "$exe_dir"
  rm -f "$tmp/out/console.err" "$tmp/out/console.out"
  got=$(cd "$work_dir" && env -u DISPLAY /usr/bin/python3 "$tmp/own_console.py" "$key" "$tmp/out/console.err" "$command")
  local why=""
  [ "$got" = "$want" ] || why="$got, expected $want; "
  [ -n "$(pictures_in "$exe_dir")" ] || why+="no pictures written; "
  report "$label" "$why"
}
own_console_case "bndpix.exe in a console of its own waits for Enter" "prompt=1 waited=1 rc=0" enter \
  "wine 'x:\\bndpix.exe' q 2>'$tmp/out/console.err'"
own_console_case "bndpix.exe in a console of its own ends at the end of input" "prompt=1 waited=0 rc=0" none \
  "wine 'x:\\bndpix.exe' q </dev/null 2>'$tmp/out/console.err'"
own_console_case "bndpix.exe in the console of cmd: no wait" "prompt=0 waited=0 rc=0" none \
  "wine cmd /c 'x:\\bndpix.exe' q 2>'$tmp/out/console.err'"
own_console_case "bndpix.exe with standard output redirected: no wait" "prompt=0 waited=0 rc=0" none \
  "wine 'x:\\bndpix.exe' q >'$tmp/out/console.out' 2>'$tmp/out/console.err'"
d=$(output_difference "$tmp/out/console.out" "$walk")
report "bndpix.exe with standard output redirected: the classic console" "$d"
# bndtool's extract writes the same files as the classic bndpix.
if [ -f "$tmp/exe/bndtool.exe" ]; then
  tool_case "bndtool.exe --version" none --version
  tool_case "bndtool.exe extract: BMP" "$tmp/linux/q/bmp" extract 'q:\MJ.BND' -o 'x:\tool'
  tool_case "bndtool.exe extract --pic: PIC" "$tmp/linux/q/pic" extract 'q:\MJ.BND' -o 'x:\tool' --pic
  # The default above writes with several workers; one job writes the same.
  tool_case "bndtool.exe extract --jobs 1: BMP" "$tmp/linux/q/bmp" extract 'q:\MJ.BND' -o 'x:\tool' --jobs 1
  tool_case "bndtool.exe extract --jobs 1 --pic: PIC" "$tmp/linux/q/pic" extract 'q:\MJ.BND' -o 'x:\tool' --jobs 1 --pic
  tool_case "bndtool.exe extract --jobs 3: BMP" "$tmp/linux/q/bmp" extract 'q:\MJ.BND' -o 'x:\tool' --jobs 3
  # PNG through the same libspng and zlib as on Linux: the same bytes; TIM files alike.
  for letter in "${letters[@]}"; do
    ref="$tmp/linux/$letter"
    [ -d "$ref/png" ] || continue
    tool_case "bndtool.exe extract $letter: --format png: PNG" "$ref/png" extract "$letter:\MJ.BND" -o 'x:\tool' --format png
    tool_case "bndtool.exe extract $letter: --format png --alpha --full-range --jobs 1: PNG" "$ref/png-alpha" \
      extract "$letter:\MJ.BND" -o 'x:\tool' --format png --alpha --full-range --jobs 1
    tool_case "bndtool.exe extract $letter: --format tim: TIM" "$ref/tim" extract "$letter:\MJ.BND" -o 'x:\tool' --format tim
  done
  # The sample's pictures packed again, with one job and with the default:
  # the very archive the native build made of them.
  native_sample="$native_build/sample/MJ.BND"
  if [ -f "$native_build/sample/pictures/manifest.txt" ] && [ -f "$native_sample" ]; then
    cp -r "$native_build/sample/pictures" "$tmp/pictures"
    ln -s "$tmp/pictures" "$WINEPREFIX/dosdevices/s:"
    pack_case "bndtool.exe pack -j 1: the sample archive" "$native_sample" -j 1
    pack_case "bndtool.exe pack, default jobs: the sample archive" "$native_sample"
    pack_case "bndtool.exe pack -j 5: the sample archive" "$native_sample" -j 5
  else
    say "no sample pictures in $native_build/sample: pack not tried"
  fi
  # The gallery: the same page and PNG files as the Linux build's, the
  # archive named the same way on both ('q:\MJ.BND', a file of that name on Linux).
  native_tool=$(built_exe "$native_build" bndtool)
  # page_case LABEL NAME ARGS...: bndtool ARGS -o DIR by both builds, the
  # native one into $ref/NAME; the Windows build's folder must be the same.
  page_case() {
    local label=$1 name=$2 rc=0 why=""
    shift 2
    (cd "$ref/cd" && "$native_tool" "$@" -o "$ref/$name") >"$tmp/out/$name-linux.txt" 2>&1
    rm -rf "$exe_dir/tool"
    find "$work_dir" -mindepth 1 -delete
    (cd "$work_dir" && env -u DISPLAY timeout 120 wine 'x:\bndtool.exe' "$@" -o 'x:\tool' \
      </dev/null >"$tmp/out/$name.txt" 2>&1) || rc=$?
    [ "$rc" = 0 ] || why+="exit code $rc ($(head -c 200 "$tmp/out/$name.txt")); "
    [ -f "$ref/$name/index.html" ] || why+="no Linux reference page; "
    diff -r -q "$exe_dir/tool" "$ref/$name" >"$tmp/out/$name-diff.txt" 2>&1 ||
      why+="differs from the Linux build's: $(head -c 300 "$tmp/out/$name-diff.txt"); "
    report "$label" "$why"
  }
  if [ -n "$native_tool" ]; then
    ref="$tmp/linux/q"
    page_case "bndtool.exe gallery: the Linux build's page and PNG files" gallery gallery 'q:\MJ.BND' -q --alpha
    # unpack --gallery: the Linux build's files and the page beside them.
    page_case "bndtool.exe unpack --gallery: the Linux build's files and page" unpack-gallery \
      unpack 'q:\MJ.BND' -q --gallery
  fi
  # The round trip: unpack writes the Linux build's files, pack rebuilds
  # the sample from them byte for byte, inject puts it into an ISO image
  # that comes out as it was.
  if [ -f "$native_sample" ] && command -v genisoimage >/dev/null; then
    rt="$exe_dir/rt" why=""
    rm -rf "$rt" && mkdir -p "$rt/tree" && cp "$native_sample" "$rt/MJ.BND" && cp "$native_sample" "$rt/tree/MJ.BND"
    genisoimage -quiet -o "$rt/game.iso" "$rt/tree"
    "$native_build/bin/bndtool" unpack "$rt/MJ.BND" -o "$rt/linux" -q
    (cd "$work_dir" && env -u DISPLAY timeout 300 wine 'x:\bndtool.exe' unpack 'x:\rt\MJ.BND' -o 'x:\rt\win' -q \
      </dev/null >"$tmp/out/unpack.txt" 2>&1) || why+="unpack failed ($(head -c 200 "$tmp/out/unpack.txt")); "
    diff -r "$rt/linux" "$rt/win" >/dev/null || why+="unpack's files differ from the Linux build's; "
    (cd "$work_dir" && env -u DISPLAY timeout 300 wine 'x:\bndtool.exe' pack 'x:\rt\win\manifest.txt' -o 'x:\rt\RE.BND' \
      </dev/null >"$tmp/out/repack.txt" 2>&1) || why+="pack failed ($(head -c 200 "$tmp/out/repack.txt")); "
    cmp -s "$rt/RE.BND" "$native_sample" || why+="the rebuilt archive differs from the sample; "
    (cd "$work_dir" && env -u DISPLAY timeout 300 wine 'x:\bndtool.exe' inject 'x:\rt\RE.BND' --into 'x:\rt\game.iso' \
      -o 'x:\rt\patched.iso' </dev/null >"$tmp/out/inject.txt" 2>&1) || why+="inject failed ($(head -c 200 "$tmp/out/inject.txt")); "
    cmp -s "$rt/patched.iso" "$rt/game.iso" || why+="the injected image differs from the old one; "
    report "bndtool.exe unpack, pack, inject: the sample round trip" "$why"
  fi
fi
# bndtool.exe reads the archive from disc images, with the Linux build's
# pictures: a Video CD that vcdimager wrote (.cue and raw .bin, 2352-byte
# Mode 2 sectors) and an ISO image by genisoimage, both holding archive q.
if [ -f "$tmp/exe/bndtool.exe" ]; then
  images="$tmp/archive/q"
  mkdir -p "$tmp/iso/DATA" && cp "$images/MJ.BND" "$tmp/iso/DATA/MJ.BND"
  (cd "$images" &&
    ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x240:rate=30 -t 1 -target ntsc-vcd -an movie.mpg &&
    vcdxgen -q --add-file="$images/MJ.BND,MJ.BND" -o video.xml movie.mpg &&
    vcdxbuild -q -c video.cue -b video.bin video.xml && rm -f movie.mpg video.xml &&
    genisoimage -quiet -o game.iso "$tmp/iso") >"$tmp/images.log" 2>&1 ||
    die "cannot make the disc images (see $tmp/images.log)"
  tool_case "bndtool.exe extract q:\\video.cue: BMP" "$tmp/linux/q/bmp" extract 'q:\video.cue' -o 'x:\tool'
  tool_case "bndtool.exe extract q:\\video.cue --pic: PIC" "$tmp/linux/q/pic" extract 'q:\video.cue' -o 'x:\tool' --pic
  tool_case "bndtool.exe extract q:\\game.iso: BMP" "$tmp/linux/q/bmp" extract 'q:\game.iso' -o 'x:\tool'
  # list names where the image holds the archive, then the loose archive's table.
  (cd "$work_dir" && env -u DISPLAY timeout 120 wine 'x:\bndtool.exe' list 'q:\game.iso' </dev/null 2>&1) |
    tr -d '\r' >"$tmp/out/list-iso.txt"
  (cd "$work_dir" && env -u DISPLAY timeout 120 wine 'x:\bndtool.exe' list 'q:\MJ.BND' </dev/null 2>&1) |
    tr -d '\r' >"$tmp/out/list-loose.txt"
  why=""
  first=$(head -n 1 "$tmp/out/list-iso.txt")
  [[ $first == "DATA/MJ.BND in q:\game.iso: sector "*" bytes" ]] || why+="first line [$first]; "
  tail -n +2 "$tmp/out/list-iso.txt" | cmp -s - "$tmp/out/list-loose.txt" || why+="the table differs from the loose archive's; "
  report "bndtool.exe list q:\\game.iso: where, then the table" "$why"
  # The Video CD as CHD images that chdman made: its default codecs (LZMA and
  # deflate hunks) and FLAC alone.
  (cd "$images" && chdman createcd -i video.cue -o video.chd && chdman createcd -i video.cue -o flac.chd -c cdfl) \
    >"$tmp/chd.log" 2>&1 || die "chdman createcd failed (see $tmp/chd.log)"
  tool_case "bndtool.exe extract q:\\video.chd: BMP" "$tmp/linux/q/bmp" extract 'q:\video.chd' -o 'x:\tool'
  tool_case "bndtool.exe extract q:\\video.chd --pic: PIC" "$tmp/linux/q/pic" extract 'q:\video.chd' -o 'x:\tool' --pic
  tool_case "bndtool.exe extract q:\\flac.chd: BMP" "$tmp/linux/q/bmp" extract 'q:\flac.chd' -o 'x:\tool'
fi

printf 'file open error![z:\\MJ.BND]\r\n' >"$tmp/expect/open-error-z.txt"
if [ -e /MJ.BND ]; then
  report "missing archive z:\\MJ.BND" "/MJ.BND exists on this machine, so z:\\MJ.BND is not missing"
else
  console_case "missing archive z:\\MJ.BND" 1 "$tmp/expect/open-error-z.txt" none z
fi

# Unicode and long paths, and entry names above 0x7F in two code pages.
if [ -f "$tmp/exe/bndtool.exe" ] && [ -n "${native_tool:-}" ]; then
  # shellcheck source=windows/unicode.sh
  . "$here/unicode.sh"
fi

# Dialog runs, under Xvfb. The server started by the console runs has no
# display; a dialog started while it lives fails at once, which would look
# like a cancel. So wait until it has gone.
env -u DISPLAY timeout 120 wineserver -w || die "the Wine server did not go idle after the console runs"
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || die "Xvfb did not start (see $tmp/xvfb.log)"
# shellcheck disable=SC2034  # read by dialog.sh
display=":$(head -1 "$tmp/display")"

# The archive's folder as Wine sees it through drive Z: (the whole file system).
unix_archive="Z:${tmp//\//\\}\\archive\\q\\MJ.BND"
dialog_extracts "dialog: typed absolute path and Enter extracts" "$unix_archive" "$walk" "$tmp/linux/q/bmp"
dialog_cancels "dialog: Escape cancels, exit code 1, nothing printed"
dialog_refuses_missing "dialog: a missing file is refused and the dialog stays" \
  'q:\NONE.BND' 'q:\MJ.BND' "$walk" "$tmp/linux/q/bmp"

wineserver -k 2>/dev/null
say "$passed passed, $failed failed"
((failed == 0))
