#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A whole threshold test as a user runs it, on a virtual X server of its own,
# by keys only: Ctrl+O and a 24-bit file, Ctrl+T, Alt+H for "Find my
# threshold", Alt+M and Down for TPDF dither, Enter; then in every trial 2
# (B), 3 (X) and an answer, until the test ends by itself.
#
# The listener is scripted, and its ears are the capture of SDL's disk
# driver: the lowest bit in use of what B played says N, and comparing X's
# with it says which X is. It answers right whenever N is at most HEARD bits
# and guesses (Q and W by turns) above, so its threshold lies between HEARD
# and HEARD + 1. The log is read back against what it heard and answered, and
# the track's PNG is checked to show right and wrong marks and the band of
# the threshold's interval. After the last answer nothing plays until Play,
# which gives A bit-exact, and the 16-bit switch is the listener's again.
#
#   threshold_user_test.sh VELMORA CAPTURE_BITS USER_CAPTURE_CHECK [SCREENSHOT]
#
# SCREENSHOT  where to keep a picture of the window with the result
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ -n ${VELMORA_THRESHOLD_TEST_DISPLAY:-} ]] ||
  VELMORA_THRESHOLD_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
usage="usage: $0 VELMORA CAPTURE_BITS USER_CAPTURE_CHECK [SCREENSHOT]"
velmora=${1:?$usage}
capture_bits=${2:?$usage}
user_capture_check=${3:?$usage}
screenshot_copy=${4:-}
for tool in xvfb-run xdotool import convert sox sha256sum timeout; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done
# shellcheck source=SCRIPTDIR/desktop_session.sh
. "$here/../support/desktop_session.sh"

session_private_home threshold

# The listener hears B up to this depth.
heard=13
# Long enough that no trial reaches its end: each one starts it afresh.
sound=$work/take_24bit.wav
sox -D -n -r 44100 -b 24 -c 2 -e signed "$sound" synth 30 sine 440 sine 661 vol 0.5

# A whole test takes up to 60 trials of about two seconds each, and stops
# itself once the threshold's interval is 2 bits wide.
rm -f "$work/out.raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" \
  timeout -k 5 600 "$velmora" >"$work/stdout" 2>"$work/stderr" &
session_pid=$!
main=$(session_window '^Velmora$')
[[ -n $main ]] || { fail "no main window"; finish; }

echo "== open the file"
session_open_by_keys "$main" "$sound" || { fail "no file dialog, or the file did not open"; finish; }

echo "== Ctrl+T, Find my threshold, TPDF dither, Enter"
session_keys "$main" ctrl+t
panel=$(session_window '^Blind test$')
[[ -n $panel ]] || { fail "no blind test window after Ctrl+T"; finish; }
session_keys "$panel" alt+h
sleep 0.3
session_keys "$panel" alt+m Down
sleep 0.3
session_keys "$panel" Return
# The test starts from silence.
session_wait_silence "$work/out.raw" $((44100 * 8 / 4)) || fail "the sound plays before the first trial"

# What the output played since byte OFFSET: its bits in use, once BYTES
# more have been written after it.
bits_since() {
  session_wait_bytes "$work/out.raw" $(($1 + $2)) || { echo 0; return; }
  "$capture_bits" "$work/out.raw" "$1" | cut -d' ' -f1
}
# Two buffers (2048 frames of 8 bytes) for a selection to reach the capture.
latency=32768
# One second of the output, and a little more than half of one.
second=$((44100 * 8))
listen=$((second * 6 / 10))

log=""
trial=0
depths=()
answers=()
guess=q
while ((trial < 61)); do
  log=$(find "$XDG_DATA_HOME" -path '*/blind-tests/threshold-test-*.txt' 2>/dev/null | head -n 1)
  [[ -n $log ]] && break
  trial=$((trial + 1))
  start=$(stat -c %s "$work/out.raw")
  session_keys "$panel" 2
  # B plays from silence: what it played once it is sounding.
  session_wait_sound "$work/out.raw" "$start" $((latency + listen)) || { fail "trial $trial never played"; break; }
  n=$(bits_since $((start + latency)) 0)
  x_start=$(stat -c %s "$work/out.raw")
  session_keys "$panel" 3
  x_bits=$(bits_since $((x_start + latency)) "$listen")
  x=$([[ $x_bits == "$n" ]] && echo B || echo A)
  if ((n <= heard)); then
    answer=$([[ $x == A ]] && echo q || echo w)
  else
    answer=$guess
    guess=$([[ $guess == q ]] && echo w || echo q)
  fi
  depths+=("$n")
  answers+=("$answer:$x")
  # A second of sound at least before an answer counts. The player counts it
  # every tenth of a second and not across X's restart: 1.6 s in the capture.
  session_wait_sound "$work/out.raw" "$start" $((second * 16 / 10)) || { fail "trial $trial stopped playing"; break; }
  session_keys "$panel" "$answer"
  # The answer pauses the sound, and the next trial starts from that silence
  # (its answer, 1.6 s of sound later, is past the half second's guard); after
  # the last answer, the log appears.
  deadline=$((SECONDS + session_patience))
  until session_silent "$work/out.raw" $((second / 4)) ||
    [[ -n $(find "$XDG_DATA_HOME" -path '*/blind-tests/threshold-test-*.txt' 2>/dev/null) ]]; do
    ((SECONDS < deadline)) || { fail "the sound goes on after the answer to trial $trial"; break 2; }
    sleep 0.05
  done
done
echo "heard: ${depths[*]}"

# The capture's length now, in whole frames.
frames_end() { echo $(($(stat -c %s "$work/out.raw") / 8 * 8)); }
# Bits in use in the second of output from OFFSET on, once it is written.
bits_in_second() {
  session_wait_bytes "$work/out.raw" $(($1 + second)) || { echo "no output"; return; }
  head -c $(($1 + second)) "$work/out.raw" >"$work/second.raw"
  "$capture_bits" "$work/second.raw" "$1" | cut -d' ' -f1
}
if [[ -n $log ]]; then
  echo "== after the last answer"
  # The last answer stopped the sound, and it stays stopped.
  bits=$(bits_in_second $(($(frames_end) + latency)))
  [[ $bits == 0 ]] || fail "after the last answer the output played $bits bits before Play"
  # Play from position gives A where it stopped, every frame as the file has it.
  session_expected "$sound" "$work/expected.raw"
  start=$(frames_end)
  session_keys "$main" shift+space
  session_wait_bytes "$work/out.raw" $((start + 2 * second)) || fail "no output after Play"
  tail -c +$((start + 1)) "$work/out.raw" | head -c $((2 * second)) >"$work/after.raw"
  "$user_capture_check" --resumed "$work/after.raw" "$work/expected.raw" ||
    fail "Play after the test gave no bit-exact A: $("$capture_bits" "$work/after.raw" 0) (bits, frames)"
  # The switch is free again, with its own version: Ctrl+B plays 16 bits.
  session_keys "$main" ctrl+b
  bits=$(bits_in_second $(($(frames_end) + 2 * latency)))
  [[ $bits == 16 ]] || fail "Ctrl+B after the test played $bits bits, expected the switch's 16"
fi

if [[ -n $screenshot_copy ]]; then
  sleep 0.5
  import -window "$panel" "$screenshot_copy" && echo "screenshot: $screenshot_copy"
fi
session_keys "$main" ctrl+q
session_wait
session_pid=""
[[ $session_status == 0 ]] || fail "exit status $session_status after Ctrl+Q, expected 0: $(head -c 500 "$work/stderr")"

echo "== the log"
[[ -n $log ]] || { fail "no threshold log after $trial trials"; finish; }
cat "$log"
has() { grep -qxF -- "$1" "$log" || fail "the log has no line \"$1\""; }
has "File: $(basename "$sound")"
has "SHA-256: $(sha256sum "$sound" | cut -d' ' -f1)"
has "Format: 44100 Hz, 24 bits, 2 channels"
has "Bits in use: 24"
has "Method: TPDF dither"
has "Volume: 1.00"
has "Loop: off (the whole sound)"
grep -q '^Velmora [0-9][0-9.]* threshold test' "$log" || fail "the log doesn't name Velmora's version"

# Every trial as the listener heard and answered it.
logged=$(grep -c '^Trial [0-9]*, started ' "$log")
((logged == trial)) || fail "the log has $logged trials, the listener answered $trial"
for ((i = 1; i <= trial; i++)); do
  line=$(grep "^Trial $i, started " "$log")
  want_n=${depths[i - 1]}
  want_x=${answers[i - 1]#*:}
  key=${answers[i - 1]%%:*}
  want_answer=$([[ $key == q ]] && echo A || echo B)
  [[ $line == *": N $want_n bits, X was $want_x, answered $want_answer ("*"; played A 0, B 1, X 1"* ]] ||
    fail "trial $i reads \"$line\", the listener heard N $want_n, X $want_x and answered $want_answer"
done
((trial >= 12)) || fail "the test ended after only $trial trials"
# Each trial's line ends with the posterior after it.
after=$(grep -c '^Trial [0-9]*, started .*; threshold now [0-9.]* bits (95 % interval [0-9.]*–[0-9.]*)$' "$log")
((after == trial)) || fail "$after of $trial trials give the posterior after them"
grep -q '^Model: P(right at N bits) = 0.5 + (0.5 - lapse) / (1 + e^((N - threshold) / slope))' "$log" || fail "no model line"
grep -q '^Grid: threshold 6.0 to 23.0 bits in 0.1 bit steps' "$log" || fail "no grid line"
grep -q '^Priors: ' "$log" || fail "no priors line"
# Right up to 13, guessing from 14: a threshold between 13 and 14. Its 95 %
# interval may miss that in one run of twenty, by a little: the check allows
# half a bit either side, which it misses far more rarely.
sentence='^You could tell B from full resolution down to \([0-9.]*\) bits (95 % interval \([0-9.]*\)–\([0-9.]*\)), on this passage, at this volume, with TPDF dither\.$'
read -r estimate low high < <(sed -n "s/$sentence/\1 \2 \3/p" "$log")
if [[ -n $estimate ]]; then
  awk -v e="$estimate" -v l="$low" -v h="$high" 'BEGIN { exit !(e >= 12 && e <= 15.5 && l <= 14.5 && h >= 12.5 && l <= e && e <= h) }' ||
    fail "threshold $estimate ($low–$high), expected one near 13 to 14 whose interval comes near it"
else
  fail "no threshold: $(tail -n 2 "$log" | head -n 1)"
fi

echo "== the track's picture"
picture=${log%.txt}.png
has "Track picture: $(basename "$picture")"
[[ -s $picture ]] || { fail "no picture $picture"; finish; }
[[ $(identify -format '%m %w %h' "$picture") == "PNG 640 300" ]] || fail "the picture isn't a 640x300 PNG"
colours=$(convert "$picture" -format %c histogram:info:-)
# Right answers in green, wrong ones in red, the band in pale blue, the threshold's line in blue.
count_of() { grep -i "$1" <<<"$colours" | sed -n 's/^ *\([0-9]*\):.*/\1/p' | head -n 1; }
right=$(count_of '#1B9E3A')
wrong=$(count_of '#D61F1F')
[[ ${right:-0} -gt 20 ]] || fail "the picture shows no right answers"
[[ ${wrong:-0} -gt 10 ]] || fail "the picture shows no wrong answers"
band=$(count_of '#C9D9F5')
[[ ${band:-0} -gt 2000 ]] || fail "the picture shows no band"
if [[ -n $estimate ]]; then
  line=$(count_of '#1F5FD6')
  [[ ${line:-0} -gt 300 ]] || fail "the picture shows no estimate line"
fi
finish
