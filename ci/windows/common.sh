# shellcheck shell=bash disable=SC2154  # tmp, exe_dir, work_dir, display: set by ci/windows.sh
# Helpers of the Windows end-to-end run, sourced by ci/windows.sh:
# counting checks, running the exe under Wine, comparing picture sets.

passed=0
failed=0

say() { printf 'windows: %s\n' "$*"; }
die() {
  say "error: $*"
  say "$passed passed, $((failed + 1)) failed"
  exit 1
}

# report NAME REASON: passes when REASON is empty.
report() {
  if [ -z "$2" ]; then
    passed=$((passed + 1))
    say "ok   $1"
  else
    failed=$((failed + 1))
    say "FAIL $1: $2"
  fi
}

# The console output the tool must print for a complete walk of 507 records:
# "%3d%\r" for record k with k x 100 / 506, then the completion line. On
# Windows the text-mode standard output turns every "\n" into "\r\n".
write_walk_output() { # FILE NEWLINE
  local k
  {
    for ((k = 0; k < 507; k++)); do printf '%3d%%\r' $((k * 100 / 506)); done
    printf '%scompleted!%s' "$2" "$2"
  } >"$1"
}

# The files a run wrote into FOLDER: everything but the executables.
pictures_in() {
  find "$1" -maxdepth 1 -type f ! -name '*.exe' ! -name bndpix -printf '%f\n' | LC_ALL=C sort
}

# Removes what an earlier run wrote into FOLDER.
clear_pictures() {
  find "$1" -maxdepth 1 -type f ! -name '*.exe' ! -name bndpix -delete
}

# Prints why the pictures in FOLDER differ from those in REFERENCE (same
# names, byte-identical contents); prints nothing when they are the same.
picture_difference() { # FOLDER REFERENCE
  local got want f
  got=$(pictures_in "$1")
  want=$(pictures_in "$2")
  if [ "$got" != "$want" ]; then
    printf 'wrote [%s], the Linux build wrote [%s]' "$(paste -sd' ' <<<"$got")" "$(paste -sd' ' <<<"$want")"
    return
  fi
  while read -r f; do
    [ -n "$f" ] || continue
    cmp -s "$1/$f" "$2/$f" || { printf '%s differs from the Linux build'"'"'s' "$f"; return; }
  done <<<"$got"
}

# Prints why FILE is not byte-identical to EXPECTED; nothing when it is.
output_difference() { # FILE EXPECTED
  cmp -s "$1" "$2" && return
  printf 'console output differs (%s bytes, expected %s; %s; ends with: %s)' \
    "$(wc -c <"$1")" "$(wc -c <"$2")" "$(cmp "$1" "$2" 2>&1 | head -1)" \
    "$(tail -c 24 "$1" | od -An -c | tr -s ' ' | tr -d '\n')"
}

# Runs bndpix.exe with ARGS in the working folder, without a display,
# standard output into OUT. Returns the exe's exit code. The exe is named by
# $exe_word: its drive-letter path x:\bndpix.exe unless a case says otherwise.
exe_word='x:\bndpix.exe'
run_console() { # OUT ARGS...
  local out=$1
  shift
  (cd "$work_dir" && env -u DISPLAY timeout 120 wine "$exe_word" "$@" </dev/null >"$out" 2>>"$tmp/wine.log")
}

# One console run: exit code, exact console output, and the pictures beside
# the exe (compared with REFERENCE, or none at all for "none"); nothing may
# land in the working folder.
console_case() { # LABEL EXPECTED_RC EXPECTED_OUTPUT REFERENCE ARGS...
  local label=$1 want_rc=$2 want_out=$3 reference=$4
  shift 4
  clear_pictures "$exe_dir"
  find "$work_dir" -mindepth 1 -delete
  local out="$tmp/out/$label.txt" rc=0 why="" d
  mkdir -p "$tmp/out"
  run_console "$out" "$@" || rc=$?
  [ "$rc" = "$want_rc" ] || why+="exit code $rc, expected $want_rc; "
  d=$(output_difference "$out" "$want_out")
  [ -z "$d" ] || why+="$d; "
  if [ "$reference" = none ]; then
    [ -z "$(pictures_in "$exe_dir")" ] || why+="wrote $(pictures_in "$exe_dir" | paste -sd" "); "
  else
    d=$(picture_difference "$exe_dir" "$reference")
    [ -z "$d" ] || why+="$d; "
  fi
  [ -z "$(ls -A "$work_dir")" ] || why+="wrote into the working folder: $(ls -A "$work_dir" | paste -sd" "); "
  report "$label" "$why"
}

# One run of x:\bndtool.exe: exit code 0, and the pictures it wrote into
# x:\tool compared with REFERENCE (or none).
tool_case() { # LABEL REFERENCE ARGS...
  local label=$1 reference=$2 rc=0 why="" d
  shift 2
  rm -rf "$exe_dir/tool"
  find "$work_dir" -mindepth 1 -delete
  (cd "$work_dir" && env -u DISPLAY timeout 120 wine 'x:\bndtool.exe' "$@" </dev/null \
    >"$tmp/out/$label.txt" 2>&1) || rc=$?
  [ "$rc" = 0 ] || why+="exit code $rc ($(head -c 200 "$tmp/out/$label.txt")); "
  if [ "$reference" != none ]; then
    if [ -d "$exe_dir/tool" ]; then
      d=$(picture_difference "$exe_dir/tool" "$reference")
      [ -z "$d" ] || why+="$d; "
    else
      why+="no folder x:\\tool written; "
    fi
  fi
  [ -z "$(ls -A "$work_dir")" ] || why+="wrote into the working folder: $(ls -A "$work_dir" | paste -sd" "); "
  report "$label" "$why"
}

# One pack by x:\bndtool.exe of the manifest on drive s: into x:\pack\OUT.BND,
# with JOBS (words, or nothing for the default): exit code 0, the console's
# one line, and the archive byte-identical to REFERENCE.
pack_case() { # LABEL REFERENCE JOBS...
  local label=$1 reference=$2 rc=0 why="" d
  shift 2
  rm -rf "$exe_dir/pack"
  mkdir -p "$exe_dir/pack"
  find "$work_dir" -mindepth 1 -delete
  (cd "$work_dir" && env -u DISPLAY timeout 300 wine 'x:\bndtool.exe' pack 's:\manifest.txt' -o 'x:\pack\OUT.BND' "$@" \
    </dev/null >"$tmp/out/$label.txt" 2>&1) || rc=$?
  [ "$rc" = 0 ] || why+="exit code $rc ($(head -c 200 "$tmp/out/$label.txt")); "
  printf "archive written to 'x:\\\\pack\\\\OUT.BND'\r\n" >"$tmp/expect/pack.txt"
  d=$(output_difference "$tmp/out/$label.txt" "$tmp/expect/pack.txt")
  [ -z "$d" ] || why+="$d; "
  cmp -s "$exe_dir/pack/OUT.BND" "$reference" || why+="the archive differs from the Linux build's; "
  [ -z "$(ls -A "$work_dir")" ] || why+="wrote into the working folder: $(ls -A "$work_dir" | paste -sd" "); "
  report "$label" "$why"
}
