#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays sounds through SDL's pulseaudio driver into a PulseAudio daemon of the
# test's own and checks what its null sink played, bit for bit: the whole
# sound in order, nothing dropped or repeated, and no silence inserted (the
# test tones never have a silent frame, so an underrun can't hide).
#
#   pulse_test.sh PLAY_TOOL CAPTURE_CHECK [--runs=N] [--rates="44100 96000"]
#                 [--seconds=S] [--load=N] [--verbose]
#
#   --runs=N     plays per rate and switch state (default 1)
#   --seconds=S  length of the test tone (default 2)
#   --load=N     keep N busy loops running meanwhile, to provoke underruns
#   --verbose    also print the stream's latencies as the server reports them
#
# Never touches a sound server of the machine: the daemon, its sockets and its
# state all live in a temporary directory, and every client is pointed there.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 PLAY_TOOL CAPTURE_CHECK [--runs=N] [--rates=\"R...\"] [--seconds=S] [--load=N] [--verbose]" >&2
  exit 2
fi
play_tool=$1
capture_check=$2
shift 2
runs=1 rates="44100 96000" seconds=2 load=0 verbose=0
for arg in "$@"; do
  case $arg in
    --runs=*) runs=${arg#*=} ;;
    --rates=*) rates=${arg#*=} ;;
    --seconds=*) seconds=${arg#*=} ;;
    --load=*) load=${arg#*=} ;;
    --verbose) verbose=1 ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
for tool in pulseaudio pactl parec sox timeout; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velmora-pulse-XXXXXX)
server_pid="" parec_pid="" load_pids=()
cleanup() {
  for pid in $parec_pid $server_pid "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
# A signal ends the script through its EXIT trap too.
trap 'exit 143' TERM INT HUP

# shellcheck source=private_pulse.sh
source "$(dirname "$0")/../support/private_pulse.sh"
private_pulse_env "$work"

start_server() {
  local rate=$1
  start_private_pulse "$work/server-$rate.log" \
    --load="module-null-sink sink_name=velmora format=s32le rate=$rate channels=2 norewinds=1"
  pactl set-default-sink velmora
}

stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# Two tones on a DC offset, between 0.2 and 0.8 of full scale: no value is
# ever zero, with or without the low 16 bits.
make_sound() {
  local rate=$1
  sox -n -r "$rate" -b 24 -c 2 -e signed "$work/sound.wav" synth "$seconds" sine 440 sine 554 vol 0.3 dcshift 0.5
  sox "$work/sound.wav" -t raw -e signed -b 32 "$work/reference.raw"
}

failures=0
play_once() {
  local rate=$1 switch=$2 run=$3
  local switch_arg=() capture=$work/capture.raw
  [[ $switch == on ]] && switch_arg=(--sixteen)
  rm -f "$capture"
  parec --device=velmora.monitor --format=s32le --rate="$rate" --channels=2 --raw --latency-msec=20 \
    >"$capture" 2>"$work/parec.log" &
  parec_pid=$!
  # The monitor delivers silence as soon as the recording runs.
  for _ in $(seq 100); do
    [[ -s $capture ]] && break
    sleep 0.05
  done
  local report_pid=""
  if [[ $verbose == 1 ]]; then
    (sleep 0.5; pactl list sink-inputs | grep -E "Sample Specification|Buffer Latency|Sink Latency" | sed 's/^[[:space:]]*/    /') &
    report_pid=$!
  fi
  # Half a second of silence after the end lets the sound's last frames
  # leave the server before the device closes.
  local status=0
  SDL_AUDIODRIVER=pulseaudio timeout 60 "$play_tool" "$work/sound.wav" "${switch_arg[@]}" \
    --tail-frames=$((rate / 2)) >"$work/play.log" 2>&1 || status=$?
  [[ -z $report_pid ]] || wait "$report_pid" || true
  sleep 0.3
  kill -INT "$parec_pid"
  wait "$parec_pid" 2>/dev/null || true
  parec_pid=""
  local result verdict=ok
  if [[ $status -ne 0 ]] || ! grep -q "driver=pulseaudio" "$work/play.log"; then
    verdict=FAIL
    result="play_tool exited with $status: $(tr '\n' ' ' <"$work/play.log")"
  elif ! result=$("$capture_check" "$capture" "$work/reference.raw" 2 "${switch_arg[@]}"); then
    verdict=FAIL
  fi
  local buffer
  buffer=$(grep -o 'buffer=[0-9]*' "$work/play.log" || true)
  echo "rate=$rate switch=$switch run=$run $buffer: $verdict $(echo "$result" | tr '\n' ' ')"
  [[ $verdict == ok ]] || failures=$((failures + 1))
}

for _ in $(seq "$load"); do
  (while :; do :; done) &
  load_pids+=($!)
done

for rate in $rates; do
  start_server "$rate"
  pactl list short sinks | grep -q "velmora.*s32le 2ch $rate" || { echo "the sink is not s32le at $rate Hz" >&2; exit 1; }
  make_sound "$rate"
  for switch in off on; do
    for run in $(seq "$runs"); do
      play_once "$rate" "$switch" "$run"
    done
  done
  stop_server
done

if [[ $failures -ne 0 ]]; then
  echo "$failures plays did not come out bit-exact"
  exit 1
fi
echo "all plays bit-exact"
