#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A blind test as a user runs it, on a virtual X server of its own, by keys
# only: Ctrl+O and the file's path to open a 24-bit file, Ctrl+T for the blind
# test, the trial count 5 and Enter, then in each trial 3 (X), 1 (A), 3 (X),
# long enough that an answer counts, and an answer, Q or W by turns. The
# result is read from the log the test writes.
#
#   blind_user_test.sh VELMORA [SCREENSHOT]
#
# SCREENSHOT  where to keep a picture of the blind test's window with its result
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Always an X server of its own, whatever display the caller has.
[[ -n ${VELMORA_BLIND_TEST_DISPLAY:-} ]] ||
  VELMORA_BLIND_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
velmora=${1:?usage: $0 VELMORA [SCREENSHOT]}
screenshot_copy=${2:-}
for tool in xvfb-run xdotool import sox sha256sum timeout; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done
# shellcheck source=SCRIPTDIR/desktop_session.sh
. "$here/../support/desktop_session.sh"

session_private_home blind

sound=$work/take_24bit.wav
sox -D -n -r 44100 -b 24 -c 2 -e signed "$sound" synth 3 sine 440 sine 661 vol 0.5

session_start "$work" "$velmora"
main=$(session_window '^Velmora$')
[[ -n $main ]] || { fail "no main window"; finish; }

echo "== open the file"
session_open_by_keys "$main" "$sound" || { fail "no file dialog, or the file did not open"; finish; }

echo "== Ctrl+T, five trials"
session_keys "$main" ctrl+t
panel=$(session_window '^Blind test$')
[[ -n $panel ]] || { fail "no blind test window after Ctrl+T"; finish; }
# The trial count has the keyboard when the window opens.
session_keys "$panel" ctrl+a 5 Return
answers=(q w q w q)
# One second of the output: stereo frames of 8 bytes at 44.1 kHz.
second=$((44100 * 8))
for answer in "${answers[@]}"; do
  start=$(stat -c %s "$work/out.raw")
  session_keys "$panel" 3
  sleep 0.3
  session_keys "$panel" 1
  sleep 0.3
  session_keys "$panel" 3
  # A second of sound at least before an answer counts. The player counts it
  # every tenth of a second and not across a restart: 1.7 s in the capture.
  session_wait_sound "$work/out.raw" "$start" $((second * 17 / 10)) || { fail "the trial never played"; break; }
  session_keys "$panel" "$answer"
  # An answer pauses the sound: the next trial starts from silence.
  session_wait_silence "$work/out.raw" $((second / 4)) || { fail "the sound goes on after answering $answer"; break; }
done

# The log appears when the last answer is given.
log=""
deadline=$((SECONDS + session_patience))
while ((SECONDS < deadline)); do
  log=$(find "$XDG_DATA_HOME" -path '*/blind-tests/*.txt' 2>/dev/null | head -n 1)
  [[ -n $log ]] && break
  sleep 0.1
done
if [[ -n $screenshot_copy ]]; then
  sleep 0.5
  import -window "$panel" "$screenshot_copy" && echo "screenshot: $screenshot_copy"
fi
session_keys "$main" ctrl+q
session_wait
session_pid=""
[[ $session_status == 0 ]] || fail "exit status $session_status after Ctrl+Q, expected 0: $(head -c 500 "$work/stderr")"

echo "== the log"
[[ -n $log ]] || { fail "no log under $XDG_DATA_HOME after the fifth answer"; finish; }
cat "$log"
has() { grep -qxF -- "$1" "$log" || fail "the log has no line \"$1\""; }
has "File: $(basename "$sound")"
has "Size: $(stat -c %s "$sound") bytes"
has "SHA-256: $(sha256sum "$sound" | cut -d' ' -f1)"
has "Format: 44100 Hz, 24 bits, 2 channels"
has "Output: driver disk, device default"
has "Trials: 5"
grep -q '^Velmora [0-9][0-9.]* blind ABX test' "$log" || fail "the log doesn't name Velmora's version"

# Every trial as played and answered: A once, X twice, the answers in turn.
k=0
for i in 1 2 3 4 5; do
  line=$(grep "^Trial $i of 5, started " "$log")
  want=$([[ ${answers[i - 1]} == q ]] && echo A || echo B)
  [[ $line == *"answered $want ("*"; played A 1, B 0, X 2; heard "*" s" ]] || fail "trial $i reads \"$line\""
  [[ $line == *"(correct)"* ]] && k=$((k + 1))
done
# The exact tail of Binomial(5, 1/2) from k on, over 32.
count=0
for i in $(seq "$k" 5); do
  c=1
  for j in $(seq 1 "$i"); do c=$((c * (5 - j + 1) / j)); done
  count=$((count + c))
done
has "Result: $k of 5 correct"
grep -q "^p-value: .* = $count / 2^5\$" "$log" || fail "the p-value isn't $count / 2^5"
has "Needed for p <= 0.05: 5 of 5"
finish
