#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Uses the real program as a user would, on a virtual X server of its own, by
# keystrokes only: Ctrl+O, the file's path typed into the file dialog, Enter,
# Space to play, Ctrl+B to turn the 16-bit switch on while the sound plays,
# Ctrl+Q to quit. SDL's disk driver records the sound, which must match the
# file bit for bit. Also: a loop marked with [ and ] while the sound plays and
# switched on with L, which must repeat its range seamlessly; quitting while a
# sound plays; a file whose name isn't UTF-8 given on the command line; and a
# bad file, whose alert is answered with Enter.
#
#   user_test.sh VELMORA USER_CAPTURE_CHECK [--screenshot=PATH] [--loop-screenshot=PATH]
#
# --screenshot=PATH       also keep the picture of the window with a file loaded
# --loop-screenshot=PATH  and the one of the window while the loop plays
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 VELMORA USER_CAPTURE_CHECK [--screenshot=PATH] [--loop-screenshot=PATH]" >&2
  exit 2
fi
if [[ -z ${VELMORA_USER_TEST_DISPLAY:-} ]]; then
  command -v xvfb-run >/dev/null || { echo "missing xvfb-run (scripts/deps.sh test installs it)" >&2; exit 1; }
  VELMORA_USER_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

velmora=$1
capture_check=$2
shift 2
screenshot_copy="" loop_screenshot_copy=""
for arg in "$@"; do
  case $arg in
    --screenshot=*) screenshot_copy=${arg#*=} ;;
    --loop-screenshot=*) loop_screenshot_copy=${arg#*=} ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
for tool in xdotool xwininfo import identify sox timeout; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velmora-user-XXXXXX)
app_pid="" status=0
cleanup() {
  stop
  rm -rf "$work"
}
trap cleanup EXIT

# The file dialog keeps its history under HOME; nothing of this user's may leak in or out.
mkdir -m 700 "$work/home" "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
export LC_ALL=C.UTF-8
unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME SDL_DISKAUDIODELAY

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Starts the program in $work with the arguments after $1, recording its
# sound into $1, its stdout into $work/stdout.
start() {
  local capture=$1
  shift
  : >"$capture"
  (cd "$work" && exec env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$capture" "$velmora" "$@") \
    >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
}

# Prints the id of the visible window whose title is exactly $1, waiting up
# to 120 s (the program may start slowly on a busy machine).
window() {
  local id
  id=$(timeout 120 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
  [[ -n $id ]] || { echo "no window \"$1\" appeared" >&2; return 1; }
  echo "$id"
}

# Without a window manager nothing gives focus: the test does, before each key.
press() {
  xdotool windowfocus --sync "$1"
  xdotool key --clearmodifiers "$2"
}

# Waits up to $1 seconds for the program to end; its exit status goes to $status.
ended() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "the program did not end within $1 s" >&2
    return 1
  fi
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
}

# Ends the program if a failed step left it running.
stop() {
  [[ -z $app_pid ]] && return
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# Waits up to $3 seconds for the capture $2 to pass the check $1 (--cut: the
# sound has begun; --switch, --whole: it has ended), so that no step depends on how
# fast this machine happens to be.
captured() {
  for _ in $(seq $(($3 * 10))); do
    "$capture_check" "$1" "$2" "$work/reference.raw" >/dev/null && return 0
    sleep 0.1
  done
  echo "the capture never passed $1: $("$capture_check" "$1" "$2" "$work/reference.raw")" >&2
  return 1
}

# Presses Space in the window $1 and waits for the sound to begin in the
# capture $2. On a loaded machine the first key can reach the window before
# it has its focus back from the dialog; a second Space is then the user's retry.
play() {
  press "$1" space
  captured --cut "$2" 15 2>/dev/null && return 0
  press "$1" space
  captured --cut "$2" 120
}

# Opens $2 in the program's window $1 the way a user does: Ctrl+O, the path, Enter.
open_file() {
  local dialog
  press "$1" ctrl+o
  dialog=$(window Open) || return 1
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 10 "$2"
  xdotool key Return
  for _ in $(seq 1200); do
    xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "the file dialog stayed open" >&2
  return 1
}

# 3.5 s of a 24-bit stereo tone at 44.1 kHz; the left channel is a cosine whose
# samples never reach zero, so no frame is silent and a lost or repeated frame
# can't hide as a pause. Its name reaches below the baseline, for the screenshot.
sound=$work/sample_stereo.wav
sox -D -n -r 44100 -b 24 -c 2 -e signed "$sound" synth 3.5 sine 440 0 25 sine 661 vol 0.5
sox "$sound" -t raw -e signed -b 32 "$work/reference.raw"

# Starts the program recording into $1 and opens $2 through the dialog; the
# window's id goes to $main.
launch_with() {
  start "$1"
  main=$(window Velmora) && open_file "$main" "$2"
}

# Quits with Ctrl+Q ($1 says when), which must end the program with status 0,
# and checks the capture $3 with the check $2 (and its further arguments).
quit_and_check() {
  press "$main" ctrl+q
  if ended 120; then
    [[ $status == 0 ]] || fail "exit status $status after Ctrl+Q $1, expected 0: $(head -c 500 "$work/stderr")"
  else
    fail "Ctrl+Q $1 did not end the program"
  fi
  if result=$("$capture_check" "$2" "$3" "$work/reference.raw" "${@:4}"); then
    echo "bit-exact: $result"
  else
    fail "the sound is not bit-exact: $result"
  fi
}

# --- Play, switch to 16 bits halfway, quit after the end.
echo "== play with the switch turned on halfway"
if launch_with "$work/capture.raw" "$sound"; then
  play "$main" "$work/capture.raw" || true
  sleep 1.5
  press "$main" ctrl+b
  captured --switch "$work/capture.raw" 120 || true
  import -window "$main" "$work/screenshot.png"
  quit_and_check "after the sound" --switch "$work/capture.raw"
  read -r width height < <(identify -format '%w %h\n' "$work/screenshot.png")
  colours=$(identify -format '%k' "$work/screenshot.png")
  # The content view is 640 wide; the menu bar sits above it.
  if [[ $width -ne 640 || $height -le 350 || $colours -lt 16 ]]; then
    fail "screenshot ${width}x${height} with $colours colours is not the window"
  elif [[ -n $screenshot_copy ]]; then
    cp "$work/screenshot.png" "$screenshot_copy"
    echo "screenshot: $screenshot_copy"
  fi
else
  fail "could not open the file through the dialog"
fi
stop

# --- A loop: [ about 0.7 s into the sound, ] about 0.7 s later, then L; the
# sound goes back to the loop's start and repeats it until Ctrl+Q.
echo "== loop marked with [ and ]"
if launch_with "$work/loop.raw" "$sound"; then
  play "$main" "$work/loop.raw" || true
  sleep 0.7
  press "$main" bracketleft
  sleep 0.7
  press "$main" bracketright
  press "$main" l
  # Three passes of about 0.7 s, and some spare: 3 s more of the capture.
  grown=$(($(stat -c %s "$work/loop.raw") + 3 * 44100 * 8))
  for _ in $(seq 1200); do (($(stat -c %s "$work/loop.raw") >= grown)) && break; sleep 0.1; done
  import -window "$main" "$work/loop.png"
  # 2048 frames: the output's buffer at 44.1 kHz, where the marks fall.
  quit_and_check "while looping" --loop "$work/loop.raw" 2048
  if [[ -n $loop_screenshot_copy ]]; then
    cp "$work/loop.png" "$loop_screenshot_copy"
    echo "loop screenshot: $loop_screenshot_copy"
  fi
else
  fail "could not open the file through the dialog"
fi
stop

# --- Quit while the sound plays: a clean exit, the sound exact up to then.
echo "== quit while playing"
if launch_with "$work/cut.raw" "$sound"; then
  play "$main" "$work/cut.raw" || true
  sleep 0.5
  quit_and_check "while playing" --cut "$work/cut.raw"
else
  fail "could not open the file through the dialog"
fi
stop

# --- "café" in Latin-1, named on the command line from its folder as a file
# manager passes it: the file opens, and Space plays it whole, bit for bit.
echo "== a file name that isn't UTF-8, on the command line"
cp "$sound" "$work/"$'caf\xe9.wav'
start "$work/latin1.raw" $'caf\xe9.wav'
if main=$(window 'caf.*\.wav — Velmora'); then
  play "$main" "$work/latin1.raw" || true
  captured --whole "$work/latin1.raw" 120 || true
  quit_and_check "after the sound" --whole "$work/latin1.raw"
  if [[ -s $work/stdout ]]; then fail "the program printed \"$(head -c 200 "$work/stdout")\""; fi
else
  fail "no window for the file named on the command line"
fi
stop

# --- A bad file: its alert waits for the user, Enter ends the program with status 1.
echo "== a bad file"
bad=$work/bad.wav
cp "$sound" "$bad"
printf 'RIFX' | dd of="$bad" conv=notrunc status=none
if launch_with "$work/bad.raw" "$bad"; then
  if alert=$(window エラー); then
    sleep 0.5
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before the alert was answered"
    press "$alert" Return
    # From the Open dialog a file that can't be read is as if Open had been
    # cancelled: the program goes on, and Ctrl+Q ends it as usual.
    sleep 1
    if kill -0 "$app_pid" 2>/dev/null; then
      press "$main" ctrl+q
      if ended 120; then
        [[ $status == 0 ]] || fail "exit status $status after Ctrl+Q, expected 0"
      else
        fail "Ctrl+Q after the bad file's alert did not end the program"
      fi
    else
      fail "the program ended after the bad file's alert from the Open dialog"
    fi
    printf 'RIFF tag Error.\n' | cmp -s - "$work/stdout" ||
      fail "stdout is \"$(cat -A "$work/stdout")\", expected the one line \"RIFF tag Error.\""
  else
    fail "no alert titled エラー for the bad file"
  fi
else
  fail "could not open the bad file through the dialog"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
