#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A sound server that is missing at launch, then goes away while a file
# plays, then comes back: the window against a PulseAudio daemon of the
# test's own, which the test itself starts and kills through this script.
#
#   output_lost_test.sh OUTPUT_LOST_WINDOW_TEST
#   output_lost_test.sh --start DIR | --stop DIR   (the window test's server control)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/private_pulse.sh
source "$here/../support/private_pulse.sh"

case ${1:-} in
  --start)
    # The environment is the test's, set up below; the daemon outlives this
    # shell. One that still answers would be the server the test thinks gone.
    if pactl info >/dev/null 2>&1; then
      echo "a server already answers" >&2
      exit 1
    fi
    start_private_pulse "$2/server.log" \
      "--load=module-null-sink sink_name=v32 format=s32le rate=44100 channels=2 norewinds=1"
    echo "$server_pid" >"$2/server.pid"
    exit 0
    ;;
  --stop)
    pid=$(cat "$2/server.pid")
    kill "$pid"
    # Gone once its socket no longer answers.
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 || exit 0; sleep 0.1; done
    exit 1
    ;;
esac

window_test=$1
for tool in pulseaudio pactl parec sox; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/velmora-lost-XXXXXX)
cleanup() {
  if [[ -f $work/server.pid ]]; then
    kill "$(cat "$work/server.pid")" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

private_pulse_env "$work"
export SDL_AUDIODRIVER=pulseaudio QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
# Ten seconds with low bits in every value and no silent frame.
sox -n -r 44100 -b 24 -c 2 -e signed "$work/tone.wav" synth 10 sine 440 sine 554 vol 0.3 dcshift 0.5
VELMORA_LOST_WAV=$work/tone.wav VELMORA_LOST_DIR=$work VELMORA_LOST_CONTROL="$here/output_lost_test.sh" \
  timeout 150 "$window_test"
