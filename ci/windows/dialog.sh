# shellcheck shell=bash disable=SC2154  # tmp, exe_dir, work_dir, display: set by ci/windows.sh
# The open-file dialog of the Windows build, driven under Xvfb with xdotool.
# Sourced by ci/windows.sh after common.sh; needs $display, $exe_dir,
# $work_dir, $tmp and the Wine environment.
#
# The dialog's windows are found by their X class, which Wine sets to the
# exe's file name. A run whose dialog window never appears fails loudly: a
# dialog that could not open ends the program as a cancel would, and must not
# pass for one.

window_class='^bndpix\.exe$'

# Visible windows of the exe, one id a line.
visible_windows() {
  DISPLAY=$display xdotool search --onlyvisible --class "$window_class" 2>/dev/null || true
}

viewable() { # WINDOW
  DISPLAY=$display xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'
}

# Starts x:\bndpix.exe without an argument under the display; the run's
# output, standard error and exit code go to $run_dir/{out,err,rc}.
start_dialog_run() { # NAME
  run_dir="$tmp/dialog/$1"
  mkdir -p "$run_dir"
  find "$work_dir" -mindepth 1 -delete
  (
    cd "$work_dir" || exit
    DISPLAY=$display timeout 180 wine 'x:\bndpix.exe' </dev/null >"$run_dir/out" 2>"$run_dir/err"
    echo $? >"$run_dir/rc"
  ) &
  run_pid=$!
}

run_ended() { [ -s "$run_dir/rc" ]; }

# Waits up to SECONDS for the run to end; true when it did.
wait_for_end() { # SECONDS
  local deadline=$((SECONDS + $1))
  while ((SECONDS < deadline)); do
    run_ended && return 0
    sleep 0.25
  done
  run_ended
}

# Sets $dialog_window to the dialog's window. Fails (with a reason in $why)
# when the program ends first or no window shows within the time.
find_dialog_window() {
  local deadline=$((SECONDS + 60)) w
  dialog_window=""
  while ((SECONDS < deadline)); do
    if run_ended; then
      why="the program ended (exit code $(cat "$run_dir/rc")) before its dialog window appeared"
      return 1
    fi
    w=$(visible_windows | head -1)
    if [ -n "$w" ]; then
      # Let the dialog finish its start (focus in the file name box), then
      # make sure the window is still there.
      sleep 1
      if viewable "$w"; then
        dialog_window=$w
        return 0
      fi
    fi
    sleep 0.25
  done
  why="no dialog window of class bndpix.exe appeared within 60 seconds"
  return 1
}

# Keys to a window: X focus on it first (there is no window manager).
focus() { DISPLAY=$display xdotool windowfocus --sync "$1" 2>/dev/null; }
keys() { DISPLAY=$display xdotool key --delay 60 "$@"; }

# Replaces the text of the dialog's file name box with TEXT: Alt+N moves the
# focus to the box and selects its text, which the typing then replaces.
type_file_name() { # TEXT
  focus "$dialog_window" || return 1
  keys alt+n
  DISPLAY=$display xdotool type --delay 40 -- "$1"
}

# Sets $message_box to a second visible window of the exe (the message box
# that refuses a missing file), waiting up to 20 seconds.
find_message_box() {
  local deadline=$((SECONDS + 20)) w
  message_box=""
  while ((SECONDS < deadline)); do
    for w in $(visible_windows); do
      if [ "$w" != "$dialog_window" ]; then
        message_box=$w
        return 0
      fi
    done
    run_ended && return 1
    sleep 0.25
  done
  return 1
}

# Closes the message box with its default button; true once it is gone.
dismiss_message_box() {
  local _ deadline
  for _ in 1 2 3; do
    viewable "$message_box" || return 0
    focus "$message_box" && keys Return
    deadline=$((SECONDS + 8))
    while ((SECONDS < deadline)); do
      viewable "$message_box" || return 0
      sleep 0.25
    done
  done
  return 1
}

# Ends a run that is still going (a failed check): the prefix's Wine server
# and with it every process of this prefix, all of them started here.
stop_run() {
  if ! run_ended; then
    wineserver -k 2>/dev/null
    wait_for_end 10 || echo "killed" >"$run_dir/rc"
  fi
  wait "$run_pid" 2>/dev/null
}

# The outcome of a finished run against the expected exit code, output and
# pictures (REFERENCE folder, or none); adds reasons to $why.
judge_run() { # EXPECTED_RC EXPECTED_OUTPUT REFERENCE
  local rc d
  rc=$(cat "$run_dir/rc")
  [ "$rc" = "$1" ] || why+="exit code $rc, expected $1; "
  d=$(output_difference "$run_dir/out" "$2")
  [ -z "$d" ] || why+="$d; "
  if [ "$3" = none ]; then
    [ -z "$(pictures_in "$exe_dir")" ] || why+="wrote $(pictures_in "$exe_dir" | paste -sd" "); "
  else
    d=$(picture_difference "$exe_dir" "$3")
    [ -z "$d" ] || why+="$d; "
  fi
  [ -z "$(ls -A "$work_dir")" ] || why+="wrote into the working folder: $(ls -A "$work_dir" | paste -sd" "); "
}

# A typed absolute path and Enter: the archive is extracted.
dialog_extracts() { # LABEL PATH EXPECTED_OUTPUT REFERENCE
  why=""
  clear_pictures "$exe_dir"
  start_dialog_run "$1"
  if find_dialog_window; then
    type_file_name "$2" && keys Return
    wait_for_end 60 || why="the dialog was still open 60 seconds after Enter"
  fi
  stop_run
  run_ended && [ -z "$why" ] && judge_run 0 "$3" "$4"
  report "$1" "$why"
}

# Escape: the dialog is cancelled; exit code 1, nothing printed, no pictures.
dialog_cancels() { # LABEL
  why=""
  clear_pictures "$exe_dir"
  start_dialog_run "$1"
  if find_dialog_window; then
    focus "$dialog_window" && keys Escape
    wait_for_end 30 || why="the dialog was still open 30 seconds after Escape"
  fi
  stop_run
  run_ended && [ -z "$why" ] && judge_run 1 /dev/null none
  report "$1" "$why"
}

# A missing file: the dialog shows its message box and stays open; the
# right path typed next is then extracted.
dialog_refuses_missing() { # LABEL MISSING_PATH PATH EXPECTED_OUTPUT REFERENCE
  why=""
  clear_pictures "$exe_dir"
  start_dialog_run "$1"
  if find_dialog_window; then
    type_file_name "$2" && keys Return
    if ! find_message_box; then
      why="no message box appeared for $2"
    elif ! dismiss_message_box; then
      why="the message box did not close"
    elif run_ended; then
      why="the program ended (exit code $(cat "$run_dir/rc")) instead of keeping the dialog open"
    elif ! viewable "$dialog_window"; then
      why="the dialog window is gone after the message box"
    else
      type_file_name "$3" && keys Return
      wait_for_end 60 || why="the dialog was still open 60 seconds after Enter"
    fi
  fi
  stop_run
  run_ended && [ -z "$why" ] && judge_run 0 "$4" "$5"
  report "$1" "$why"
}
