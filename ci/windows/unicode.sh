# Sourced by ci/windows.sh: paths beyond one code page, long paths, and entry
# names of bytes above 0x7F, under Wine.
#
# Wine hands a program the Unix command line decoded in the Unix locale, so
# these runs take a UTF-8 locale (C.UTF-8: Windows' ANSI code page is then
# 1252; ja_JP.UTF-8: 932). Every bndtool command reads from and writes into
# folders named in Japanese, with accents and an emoji, and must give the
# Linux build's bytes; bndpix kept in such a folder writes its pictures
# beside itself; a path longer than 260 characters works (Wine does not hold
# programs to that old limit as Windows does, so this shows the path
# handling, not the limit); messages name the paths as typed, read back
# through a pipe as UTF-8; and picture files of entries whose names hold
# bytes above 0x7F are named as the system's narrow calls named them, in
# each code page.

uni_name='日本語 ゲーム – Ürün 😀'
out_name='出力 é 🎮'
uni="$tmp/$uni_name"
uni_win="Z:${uni//\//\\}"
mkdir -p "$uni/bin"
cp "$tmp/archive/q/MJ.BND" "$uni/MJ.BND"
cp "$drop/game.iso" "$drop/game.cue" "$uni/"

# wine_utf8 LOCALE OUT ARGS...: x:\bndtool.exe ARGS under LOCALE, standard
# output and error into OUT. Returns its exit code.
wine_utf8() {
  local locale=$1 out=$2
  shift 2
  (cd "$work_dir" && env -u DISPLAY LANG="$locale" LC_ALL="$locale" timeout 300 wine 'x:\bndtool.exe' "$@" \
    </dev/null >"$out" 2>&1)
}

# unicode_case LABEL REFERENCE ARGS...: bndtool ARGS -o "<out folder>" exits
# 0 and writes exactly the files of the folder REFERENCE.
unicode_case() {
  local label=$1 reference=$2 rc=0 why="" d
  shift 2
  rm -rf "${uni:?}/$out_name"
  wine_utf8 C.UTF-8 "$tmp/out/$label.txt" "$@" -o "$uni_win\\$out_name" || rc=$?
  [ "$rc" = 0 ] || why+="exit code $rc ($(head -c 300 "$tmp/out/$label.txt")); "
  if [ -d "$uni/$out_name" ]; then
    # Folders are compared whole; the reference folders of the pictures
    # beside bndpix hold the native bndpix too.
    if [ -f "$reference/bndpix" ]; then d=$(picture_difference "$uni/$out_name" "$reference"); else
      d=$(diff -r -q "$uni/$out_name" "$reference" 2>&1 | head -c 300); fi
    [ -z "$d" ] || why+="differs from the Linux build's: $d; "
  else
    why+="no folder '$out_name' written; "
  fi
  report "$label" "$why"
}

unicode_case "bndtool.exe extract, Unicode folders: BMP" "$tmp/linux/q/bmp" extract "$uni_win\\MJ.BND"
unicode_case "bndtool.exe extract, Unicode folders: PNG" "$tmp/linux/q/png" extract "$uni_win\\MJ.BND" --format png
unicode_case "bndtool.exe extract from a .cue in a Unicode folder: BMP" "$tmp/linux/q/bmp" extract "$uni_win\\game.cue"

# The other commands against the Linux build's run on the same archive.
ref_uni="$tmp/linux/unicode"
mkdir -p "$ref_uni"
"$native_tool" unpack "$uni/MJ.BND" -o "$ref_uni/unpack" -q >/dev/null 2>&1
"$native_tool" gallery "$uni/MJ.BND" -o "$ref_uni/gallery" -q >/dev/null 2>&1
"$native_tool" list "$uni/MJ.BND" >"$ref_uni/list.txt" 2>&1
unicode_case "bndtool.exe unpack, Unicode folders: the Linux build's files" "$ref_uni/unpack" unpack "$uni_win\\MJ.BND" -q
# The page names the archive; the pictures beside it are the Linux build's.
why="" rc=0
rm -rf "${uni:?}/$out_name"
wine_utf8 C.UTF-8 "$tmp/out/uni-gallery.txt" gallery "$uni_win\\MJ.BND" -o "$uni_win\\$out_name" -q || rc=$?
[ "$rc" = 0 ] || why+="exit code $rc; "
[ -f "$uni/$out_name/index.html" ] || why+="no page; "
d=$(diff -r -q -x index.html "$uni/$out_name" "$ref_uni/gallery" 2>&1 | head -c 300)
[ -z "$d" ] || why+="$d; "
report "bndtool.exe gallery, Unicode folders: a page and the Linux build's pictures" "$why"
why="" rc=0
wine_utf8 C.UTF-8 "$tmp/out/uni-list.txt" list "$uni_win\\MJ.BND" || rc=$?
[ "$rc" = 0 ] || why+="exit code $rc; "
tr -d '\r' <"$tmp/out/uni-list.txt" | cmp -s - "$ref_uni/list.txt" || why+="the table differs from the Linux build's; "
report "bndtool.exe list, a Unicode folder: the Linux build's table" "$why"

# pack of what unpack wrote there, then inject into the .iso beside it:
# the archive and the image as they were.
why="" rc=0
rm -rf "${uni:?}/$out_name" && mkdir -p "$uni/$out_name"
wine_utf8 C.UTF-8 "$tmp/out/uni-unpack.txt" unpack "$uni_win\\MJ.BND" -o "$uni_win\\$out_name\\u" -q || rc=$?
wine_utf8 C.UTF-8 "$tmp/out/uni-pack.txt" pack "$uni_win\\$out_name\\u\\manifest.txt" -o "$uni_win\\$out_name\\RE.BND" ||
  rc=$?
cmp -s "$uni/$out_name/RE.BND" "$uni/MJ.BND" || why+="the rebuilt archive differs ($(head -c 200 "$tmp/out/uni-pack.txt")); "
wine_utf8 C.UTF-8 "$tmp/out/uni-inject.txt" inject "$uni_win\\$out_name\\RE.BND" --into "$uni_win\\game.cue" \
  -o "$uni_win\\$out_name\\patched.cue" || rc=$?
cmp -s "$uni/$out_name/patched.iso" "$uni/game.iso" ||
  why+="the injected image differs ($(head -c 200 "$tmp/out/uni-inject.txt")); "
[ "$rc" = 0 ] || why+="an exit code $rc; "
report "bndtool.exe unpack, pack, inject in Unicode folders: the archive and the image as they were" "$why"

# A path longer than 260 characters.
long="$out_name"
while [ ${#long} -lt 280 ]; do long+="/$(printf 'd%.0s' {1..40})"; done
why="" rc=0
rm -rf "${uni:?}/$out_name"
wine_utf8 C.UTF-8 "$tmp/out/uni-long.txt" extract "$uni_win\\${long//\//\\}" -o "$uni_win\\${long//\//\\}" ||
  true # an archive path that names nothing: refused, with the path as typed
grep -qF "$uni_win\\${long//\//\\}" "$tmp/out/uni-long.txt" || why+="the refusal does not name the path as typed; "
wine_utf8 C.UTF-8 "$tmp/out/uni-long.txt" extract "$uni_win\\MJ.BND" -o "$uni_win\\${long//\//\\}" || rc=$?
[ "$rc" = 0 ] || why+="exit code $rc ($(head -c 300 "$tmp/out/uni-long.txt")); "
d=$(picture_difference "$uni/$long" "$tmp/linux/q/bmp")
[ -z "$d" ] || why+="$d; "
report "bndtool.exe extract into a path of $(( ${#uni_win} + ${#long} )) characters" "$why"

# Messages name the paths as typed, in UTF-8 through a pipe.
why=""
rm -rf "${uni:?}/$out_name"
wine_utf8 C.UTF-8 "$tmp/out/uni-missing.txt" extract "$uni_win\\NONE.BND" -o "$uni_win\\$out_name" || true
grep -qF "'$uni_win\\NONE.BND'" "$tmp/out/uni-missing.txt" ||
  why+="the message does not name '$uni_win\\NONE.BND': $(head -c 300 "$tmp/out/uni-missing.txt"); "
[ ! -e "$uni/$out_name" ] || why+="the output folder was made for an archive that is not there; "
report "bndtool.exe: a message names a Unicode path as it was typed" "$why"

# bndpix kept in such a folder: the drive-letter form, and a dropped .cue.
cp "$exe_dir/bndpix.exe" "$uni/bin/"
for form in letter drop; do
  why="" rc=0
  clear_pictures "$uni/bin"
  if [ $form = letter ]; then args=(q); else args=("$uni_win\\game.cue"); fi
  (cd "$work_dir" && env -u DISPLAY LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 120 wine "$uni_win\\bin\\bndpix.exe" \
    "${args[@]}" </dev/null >"$tmp/out/uni-bndpix-$form.txt" 2>>"$tmp/wine.log") || rc=$?
  [ "$rc" = 0 ] || why+="exit code $rc; "
  d=$(output_difference "$tmp/out/uni-bndpix-$form.txt" "$walk")
  [ -z "$d" ] || why+="$d; "
  d=$(picture_difference "$uni/bin" "$tmp/linux/q/bmp")
  [ -z "$d" ] || why+="$d; "
  report "bndpix.exe in a Unicode folder ($form): the classic console, BMP beside the exe" "$why"
done

# Entry names of bytes above 0x7F, in code pages 1252 and 932: each picture
# file is named as the system's narrow calls named it (the entry's bytes
# decoded in the code page), which Python's own code page tables tell.
/usr/bin/python3 "$here/make_archive.py" --high-names "$uni/HIGH.BND" || die "cannot make the archive of high names"
"$native_tool" extract "$uni/HIGH.BND" -o "$ref_uni/high" -q >/dev/null 2>&1
for pair in C.UTF-8:cp1252 ja_JP.UTF-8:cp932; do
  locale=${pair%%:*} codepage=${pair##*:}
  why="" rc=0
  rm -rf "${uni:?}/$out_name"
  wine_utf8 "$locale" "$tmp/out/uni-high-$codepage.txt" extract "$uni_win\\HIGH.BND" -o "$uni_win\\$out_name" -q || rc=$?
  [ "$rc" = 0 ] || why+="exit code $rc ($(head -c 200 "$tmp/out/uni-high-$codepage.txt")); "
  d=$(/usr/bin/python3 - "$ref_uni/high" "$uni/$out_name" "$codepage" <<'EOF'
import os, sys
linux, windows, codepage = sys.argv[1:]
want = {}
for raw in os.listdir(os.fsencode(linux)):
    with open(os.path.join(os.fsencode(linux), raw), "rb") as f:
        want[raw.decode(codepage)] = f.read()
got = {}
for name in os.listdir(windows):
    with open(os.path.join(windows, name), "rb") as f:
        got[name] = f.read()
if set(want) != set(got):
    print("names", sorted(set(got) ^ set(want)))
else:
    for name in want:
        if want[name] != got[name]:
            print(name, "differs")
EOF
  )
  [ -z "$d" ] || why+="$d; "
  report "bndtool.exe extract, names above 0x7F in code page ${codepage#cp}: named as the narrow calls named them" "$why"
done
