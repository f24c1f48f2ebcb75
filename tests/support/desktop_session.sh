# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034  # session_pid and session_status are read by the sourcing script
# Drives the player under X, for the command-line and package tests (sourced).
# Needs an X display (xvfb-run), xdotool, sox and cmp. Every wait is for an
# event (a window, a title, bytes of output) and ends when it comes; its bound
# is generous, for a machine busy with other work.

# Seconds any one wait may take before the test gives up on its event.
session_patience=120

# Runs PROGRAM ARGS... in the background with its sound going to DIR/out.raw
# (SDL's disk driver) and its output to DIR/stdout and DIR/stderr. A program
# that hangs is ended after session_limit seconds.
session_limit=300
session_start() {
  local dir=$1
  shift
  rm -f "$dir/out.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/out.raw" \
    timeout -k 5 "$session_limit" "$@" >"$dir/stdout" 2>"$dir/stderr" &
  session_pid=$!
}

# Waits for the program to end by itself; its exit status goes to session_status.
# (Not in a command substitution: only this shell can wait for its child.)
session_wait() {
  session_status=0
  wait "$session_pid" || session_status=$?
}

# Prints the id of the visible window whose title matches TITLE (a regex).
session_window() {
  timeout "$session_patience" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# Waits until WINDOW's title matches TITLE (a regex).
session_title() {
  local window=$1 title=$2 deadline=$((SECONDS + session_patience))
  until [[ $(xdotool getwindowname "$window" 2>/dev/null) =~ $title ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# Gives WINDOW the keyboard and presses KEYS there.
session_keys() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" && xdotool key --delay 50 "$@"
}

# Waits until FILE has at least BYTES bytes.
session_wait_bytes() {
  local file=$1 bytes=$2 deadline=$((SECONDS + session_patience))
  while (($(stat -c %s "$file" 2>/dev/null || echo 0) < bytes)); do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Waits until the output FILE holds BYTES bytes of sound after byte OFFSET,
# counted from its first non-zero byte there: how much the player has played
# since, whatever the machine's load did to its pace.
session_wait_sound() {
  local file=$1 offset=$2 bytes=$3 deadline=$((SECONDS + session_patience)) where
  while :; do
    where=$(cmp -i "$offset:0" "$file" /dev/zero 2>&1 | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
    [[ -n $where ]] && session_wait_bytes "$file" $((offset + where - 1 + bytes)) && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Whether the last BYTES bytes of the output FILE are silence: the player has
# paused or stopped.
session_silent() {
  (($(stat -c %s "$1" 2>/dev/null || echo 0) >= $2)) && (($(tail -c "$2" "$1" | tr -d '\0' | wc -c) == 0))
}
# Waits until they are.
session_wait_silence() {
  local deadline=$((SECONDS + session_patience))
  until session_silent "$1" "$2"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Offset of the first non-zero byte of FILE, or -1 when all of it is zero.
session_first_sound() {
  local where
  where=$(cmp "$1" /dev/zero 2>&1 | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
  if [[ -n $where ]]; then echo $((where - 1)); else echo -1; fi
}

# The samples of a stereo WAV as the output gets them: left-justified 32-bit
# little-endian integers, interleaved.
session_expected() {
  sox "$1" -t raw -e signed-integer -b 32 -L "$2"
}

# With the program showing its main window: checks that nothing plays before
# Play, presses Space once and quits with Ctrl+Q once more than the whole sound
# has been written. session_played_once checks the output afterwards.
session_play() {
  local dir=$1 wav=$2 window before
  session_expected "$wav" "$dir/expected.raw" || return 1
  # "name.wav — Velmora" once a file is open.
  window=$(session_window 'Velmora$')
  [[ -n $window ]] || { echo "no main window"; return 1; }
  # A few buffers of output show the device runs, and that it runs silent.
  session_wait_bytes "$dir/out.raw" 65536 || { echo "no sound output at all"; return 1; }
  before=$(stat -c %s "$dir/out.raw")
  if ! cmp -s -n "$before" "$dir/out.raw" /dev/zero; then
    echo "sound before Play"
    return 1
  fi
  session_keys "$window" space || return 1
  session_wait_bytes "$dir/out.raw" $((before + $(stat -c %s "$dir/expected.raw") + 131072)) ||
    { echo "the output stalled"; return 1; }
  session_keys "$window" ctrl+q
}

# After session_play: the output holds silence, then every sample of the file
# exactly once, then silence.
session_played_once() {
  local dir=$1 out=$1/out.raw expected=$1/expected.raw start lead size length
  size=$(stat -c %s "$out")
  length=$(stat -c %s "$expected")
  # Where the first non-zero byte sits in the file's own samples tells where
  # the sound starts in the output (one stereo frame is 8 bytes).
  lead=$(session_first_sound "$expected")
  start=$(session_first_sound "$out")
  if ((lead < 0 || start < 0)); then
    echo "nothing but silence (file: $lead, output: $start)"
    return 1
  fi
  start=$((start / 8 * 8 - lead / 8 * 8))
  if ((start < 0 || start + length > size)); then
    echo "the output ($size bytes) does not hold the whole sound ($length bytes from $start)"
    return 1
  fi
  if ! cmp -s -i "$start:0" -n "$length" "$out" "$expected"; then
    echo "the samples played differ from the file's: $(cmp -i "$start:0" -n "$length" "$out" "$expected" 2>&1)"
    return 1
  fi
  local after=$((size - start - length))
  if ((after < 8)) || (($(tail -c "$after" "$out" | tr -d '\0' | wc -c) != 0)); then
    echo "no silence after the sound ($after bytes follow it)"
    return 1
  fi
}

# A folder of the test's own, in `work`, with a home inside it, so that the
# logs, the settings and the dialog's history stay there; removed at exit,
# with the program still running, if any. PREFIX names the folder.
session_private_home() {
  work=$(mktemp -d "/tmp/velmora-$1-XXXXXX")
  session_pid=""
  trap session_cleanup EXIT
  mkdir -m 700 "$work/home" "$work/run"
  export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
  export XDG_RUNTIME_DIR=$work/run LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
  unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME
}
session_cleanup() {
  [[ -n $session_pid ]] && kill "$session_pid" 2>/dev/null
  rm -rf "$work"
}

# Counts a failed check; finish ends the script with the count's verdict.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  if ((failures != 0)); then
    echo "$failures checks failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# Opens FILE from the main window WINDOW as a user does: Ctrl+O, the path
# typed into the dialog, Return; waits (bounded) for the dialog to close and
# the window's title to name the file. Fails when no dialog appears or the
# file never opens.
session_open_by_keys() {
  local window=$1 file=$2 dialog deadline=$((SECONDS + session_patience))
  session_keys "$window" ctrl+o
  dialog=$(session_window '^Open$')
  [[ -n $dialog ]] || return 1
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 10 "$file"
  xdotool key Return
  while xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
  session_title "$window" "^$(basename "$file" | sed 's/[][\.*^$+?(){}|]/\\&/g') — Velmora\$"
}
