#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A blind test ended by a signal, as at logout or by kill: on a virtual X
# server of its own, the real program with a 24-bit file, Ctrl+T and Enter,
# two trials answered, then SIGTERM (then SIGINT, then SIGHUP) to the program.
# It must end as Ctrl+Q ends it, with status 0 and the test's log written.
#
#   blind_signal_test.sh VELMORA
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ -n ${VELMORA_SIGNAL_TEST_DISPLAY:-} ]] ||
  VELMORA_SIGNAL_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
velmora=${1:?usage: $0 VELMORA}
for tool in xvfb-run xdotool sox pgrep timeout; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done
# shellcheck source=SCRIPTDIR/desktop_session.sh
. "$here/../support/desktop_session.sh"

session_private_home signal

sound=$work/take_24bit.wav
sox -D -n -r 44100 -b 24 -c 2 -e signed "$sound" synth 5 sine 440 sine 661 vol 0.5
logs=$XDG_DATA_HOME/velmora/blind-tests

for signal in TERM INT HUP; do
  echo "== SIG$signal after 2 of 16 trials"
  rm -rf "$logs"
  session_start "$work" "$velmora" "$sound"
  main=$(session_window 'take_24bit\.wav — Velmora$')
  [[ -n $main ]] || { fail "no main window"; continue; }
  session_keys "$main" ctrl+t
  panel=$(session_window '^Blind test$')
  [[ -n $panel ]] || { fail "no blind test window after Ctrl+T"; continue; }
  session_keys "$panel" Return
  for answer in q w; do
    session_keys "$panel" 3
    sleep 1.3
    session_keys "$panel" "$answer"
    sleep 0.6
  done
  # The program itself, not the time limit around it.
  program=$(pgrep -P "$session_pid" | head -n 1)
  [[ -n $program ]] || { fail "the program is not running"; continue; }
  kill -s "$signal" "$program"
  session_wait
  session_pid=""
  [[ $session_status == 0 ]] || fail "exit status $session_status after SIG$signal, expected 0: $(head -c 300 "$work/stderr")"
  log=$(find "$logs" -name '*.txt' 2>/dev/null | head -n 1)
  if [[ -z $log ]]; then
    fail "no log after SIG$signal"
    continue
  fi
  grep -q '^Closed early after 2 of 16 trials' "$log" || fail "the log after SIG$signal: $(cat "$log")"
  echo "ok: $(grep '^Closed early' "$log")"
done

if ((failures != 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
