#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The output path against a PulseAudio daemon of the test's own with four
# null sinks (s16le 44100, s32le 44100, s32le 48000, s32le 96000): the verdict
# for a 24-bit 44.1 kHz file on the first three through the real output layer,
# and for a 192 kHz file, played at 96 kHz, on the last; a sink turned down to
# 50 %; a second stream on the sink, playing, and corked then playing; the
# server going away. The s16le sink's
# monitor, recorded as s32le, proves its warning: no low bit survives. Then
# the real window on a virtual X server against the same daemon.
#
#   output_path_test.sh PATH_TOOL OUTPUT_WINDOW_TEST VELMORA PULSE_STREAM [--screenshot=PNG] [--blind-screenshot=PNG]
#
# --screenshot=PNG        keep a picture of the program's window showing the 16-bit warning
# --blind-screenshot=PNG  keep a picture of the blind test refused on the 16-bit sink
set -euo pipefail

if [[ $# -lt 4 ]]; then
  echo "usage: $0 PATH_TOOL OUTPUT_WINDOW_TEST VELMORA PULSE_STREAM [--screenshot=PNG] [--blind-screenshot=PNG]" >&2
  exit 2
fi
if [[ -z ${VELMORA_OUTPUT_TEST_DISPLAY:-} ]]; then
  command -v xvfb-run >/dev/null || { echo "missing xvfb-run (scripts/deps.sh test installs it)" >&2; exit 1; }
  VELMORA_OUTPUT_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
path_tool=$1 window_test=$2 velmora=$3 pulse_stream=$4
shift 4
screenshot="" blind_screenshot=""
for arg in "$@"; do
  case $arg in
    --screenshot=*) screenshot=${arg#*=} ;;
    --blind-screenshot=*) blind_screenshot=${arg#*=} ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
for tool in pulseaudio pactl parec pacat sox timeout xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velmora-path-XXXXXX)
server_pid="" bg_pids=()
cleanup() {
  for pid in "${bg_pids[@]}" $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# shellcheck source=private_pulse.sh
source "$(dirname "$0")/../support/private_pulse.sh"
private_pulse_env "$work"
export SDL_AUDIODRIVER=pulseaudio LC_ALL=C.UTF-8
unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME

s16=Velmora-s16le-44100 s32=Velmora-s32le-44100 s48=Velmora-s32le-48000 s96=Velmora-s32le-96000
null_sink() {
  echo "--load=module-null-sink sink_name=$1 format=$2 rate=$3 channels=2 norewinds=1 sink_properties=device.description=$4"
}
start_server() {
  start_private_pulse "$work/server.log" \
    "$(null_sink v16 s16le 44100 $s16)" "$(null_sink v32 s32le 44100 $s32)" "$(null_sink v48 s32le 48000 $s48)" \
    "$(null_sink v96 s32le 96000 $s96)"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect WHAT OUTPUT PATTERN: the output holds a line matching the pattern.
expect() {
  if grep -qE "$3" <<<"$2"; then
    echo "ok: $1"
  else
    fail "$1: no line matching '$3' in: $2"
  fi
}

start_server
# Low bits on every value, and no silent frame.
sox -n -r 44100 -b 24 -c 2 -e signed "$work/s24.wav" synth 3 sine 440 sine 554 vol 0.3 dcshift 0.5
sox -n -r 192000 -b 24 -c 2 -e signed "$work/s192.wav" synth 1 sine 440 sine 554 vol 0.3 dcshift 0.5

echo "== the verdict on each sink"
out=$(timeout 20 "$path_tool" "$work/s24.wav" --device=$s16 2>&1) || true
expect "s16le sink: the 16-bit warning" "$out" "^verdict finding=16-bit warning=1 text=Output: $s16 cuts every sample to 16 bits \(s16le\)"
out=$(timeout 20 "$path_tool" "$work/s24.wav" --device=$s32 2>&1) || true
expect "s32le sink: bit-exact" "$out" "^verdict finding=bit-exact warning=0 text=Output: bit-exact to $s32 \(s32le, 44100 Hz\)$"
out=$(timeout 20 "$path_tool" "$work/s24.wav" --device=$s48 2>&1) || true
expect "48 kHz sink: resampled" "$out" "^verdict finding=resampled warning=1 text=.*44100 → 48000 Hz"
expect "the stages name the server" "$out" "^stage Server: PulseAudio [0-9]"
# Played at 96 kHz by dropping every other frame: the server gets 96 kHz.
out=$(timeout 20 "$path_tool" "$work/s192.wav" --device=$s96 2>&1) || true
expect "192 kHz file on the 96 kHz sink: bit-exact" "$out" "^verdict finding=bit-exact warning=0 text=Output: bit-exact to $s96 \(s32le, 96000 Hz\)$"

echo "== 12 bits truncated on the s16le sink: the switch still changes what reaches it"
# The monitor is read as s32le, the 16-bit values in its top half: a bit below
# the top 12 is one of the low 4 bits the 12-bit version clears.
for switch in on off; do
  parec --device=v16.monitor --format=s32le --rate=44100 --channels=2 --raw --latency-msec=20 \
    >"$work/s16-$switch.raw" 2>"$work/parec.log" &
  parec=$!
  bg_pids+=($parec)
  sleep 0.3
  flag=""
  [[ $switch == on ]] && flag=--sixteen
  out=$(timeout 20 "$path_tool" "$work/s24.wav" --device=$s16 --reduce=12/truncate $flag --play --hold-ms=2500 2>&1) || true
  kill -INT $parec
  wait $parec 2>/dev/null || true
  counts=$("$path_tool" --low-bits "$work/s16-$switch.raw" --below=12)
  echo "switch $switch: $counts"
  nonzero=$(sed -n 's/.* nonzero=\([0-9]*\) .*/\1/p' <<<"$counts")
  low=$(sed -n 's/.* below12=\([0-9]*\)$/\1/p' <<<"$counts")
  ((nonzero > 44100)) || fail "switch $switch: the monitor caught too little sound: $counts"
  if [[ $switch == on ]]; then
    ((low == 0)) || fail "switch on: the monitor has values with their low 4 bits set: $counts"
  else
    ((low * 2 > nonzero)) || fail "switch off: most values should have low bits set: $counts"
  fi
done
expect "12 bits on s16le: the switch still changes what you hear" "$out" \
  "^verdict finding=16-bit warning=1 text=Output: $s16 cuts every sample to 16 bits \(s16le\), so A reaches you at 16 bits, not at full resolution; the 12-bit switch still changes what you hear"
if grep -q "can't change what you hear" <<<"$out"; then fail "12 bits on s16le: the verdict says the switch can't change anything"; fi

echo "== the sink turned down while the stream is open"
timeout 20 "$path_tool" "$work/s24.wav" --device=$s32 --hold-ms=3000 >"$work/volume.log" 2>&1 &
bg_pids+=($!)
for _ in $(seq 50); do grep -q '^verdict' "$work/volume.log" && break; sleep 0.1; done
pactl set-sink-volume v32 50%
wait "${bg_pids[-1]}" || true
out=$(cat "$work/volume.log")
expect "first bit-exact" "$out" "^verdict finding=bit-exact"
expect "then the volume warning" "$out" "^verdict finding=volume warning=1 text=Output: the volume of $s32 is 50 %"
pactl set-sink-volume v32 100%

echo "== a second stream on the sink"
pacat --device=v32 </dev/zero &
bg_pids+=($!)
sleep 0.5
out=$(timeout 20 "$path_tool" "$work/s24.wav" --device=$s32 2>&1) || true
expect "mixed" "$out" "^verdict finding=mixed warning=1 text=Output: other sounds \(1\) are mixed in on $s32"
kill "${bg_pids[-1]}"

echo "== a second stream on the sink, corked, then playing"
"$pulse_stream" v32 >"$work/second.log" 2>&1 &
second=$!
bg_pids+=($second)
for _ in $(seq 50); do grep -q '^corked$' "$work/second.log" && break; sleep 0.1; done
timeout 20 "$path_tool" "$work/s24.wav" --device=$s32 --hold-ms=3000 >"$work/corked.log" 2>&1 &
tool=$!
for _ in $(seq 50); do grep -q '^verdict' "$work/corked.log" && break; sleep 0.1; done
kill -USR1 $second
wait $tool || true
verdicts=$(grep '^verdict' "$work/corked.log") || true
expect "corked: still bit-exact" "$(head -n 1 <<<"$verdicts")" "^verdict finding=bit-exact warning=0 text=Output: bit-exact to $s32 "
expect "the server uncorked it" "$(cat "$work/second.log")" "^playing$"
expect "playing: mixed" "$(tail -n 1 <<<"$verdicts")" "^verdict finding=mixed warning=1 text=Output: other sounds \(1\) are mixed in on $s32"
kill $second

echo "== the s16le sink's monitor: no low bit survives"
record_while_playing() {
  local sink=$1 device=$2 capture=$3
  parec --device=$sink.monitor --format=s32le --rate=44100 --channels=2 --raw >"$capture" 2>/dev/null &
  local rec=$!
  timeout 20 "$path_tool" "$work/s24.wav" --device=$device --play --hold-ms=1500 >/dev/null 2>&1 || true
  kill -INT $rec
  wait $rec 2>/dev/null || true
  "$path_tool" --low-bits "$capture"
}
counts=$(record_while_playing v16 $s16 "$work/v16.raw")
read -r nonzero low < <(sed -E 's/.*nonzero=([0-9]+) low16=([0-9]+)/\1 \2/' <<<"$counts")
[[ $nonzero -gt 44100 && $low -eq 0 ]] && echo "ok: s16le monitor $counts" || fail "s16le monitor: $counts"
# The same on the s32le sink keeps them: the zeros above are the sink's doing.
counts=$(record_while_playing v32 $s32 "$work/v32.raw")
read -r nonzero low < <(sed -E 's/.*nonzero=([0-9]+) low16=([0-9]+)/\1 \2/' <<<"$counts")
[[ $nonzero -gt 44100 && $low -gt $((nonzero / 2)) ]] && echo "ok: s32le monitor $counts" || fail "s32le monitor: $counts"

echo "== the window against the same server"
pactl set-default-sink v16
if ! QT_QPA_PLATFORM=xcb VELMORA_PATH_WAV=$work/s24.wav VELMORA_PATH_WAV192=$work/s192.wav timeout 120 "$window_test" >"$work/window.log" 2>&1; then
  fail "output window test:"
  cat "$work/window.log"
fi

echo "== the program's window with the 16-bit warning"
rm -rf "$XDG_CONFIG_HOME/velmora"
QT_QPA_PLATFORM=xcb "$velmora" "$work/s24.wav" >/dev/null 2>&1 &
bg_pids+=($!)
if id=$(timeout 15 xdotool search --sync --onlyvisible --name 's24\.wav — Velmora$' 2>/dev/null | head -n 1) && [[ -n $id ]]; then
  sleep 2
  import -window "$id" "$work/window.png"
  [[ -z $screenshot ]] || { cp "$work/window.png" "$screenshot"; echo "screenshot: $screenshot"; }
else
  fail "the program's window did not appear"
fi
kill "${bg_pids[-1]}"

echo "== the blind test on the 16-bit sink, by keys: Ctrl+T, Enter"
rm -rf "$XDG_CONFIG_HOME/velmora" "$HOME/.local/share/velmora"
QT_QPA_PLATFORM=xcb "$velmora" "$work/s24.wav" >/dev/null 2>&1 &
bg_pids+=($!)
if id=$(timeout 15 xdotool search --sync --onlyvisible --name 's24\.wav — Velmora$' 2>/dev/null | head -n 1) && [[ -n $id ]]; then
  sleep 2
  xdotool windowfocus --sync "$id" && xdotool key --delay 50 ctrl+t
  if blind=$(timeout 15 xdotool search --sync --onlyvisible --name '^Blind test$' 2>/dev/null | head -n 1) && [[ -n $blind ]]; then
    xdotool windowfocus --sync "$blind" && xdotool key --delay 50 Return
    sleep 1
    import -window "$blind" "$work/blind.png"
    [[ -z $blind_screenshot ]] || { cp "$work/blind.png" "$blind_screenshot"; echo "screenshot: $blind_screenshot"; }
    xdotool key --delay 50 1 3 q Escape
    sleep 0.5
    logs=$({ find "$HOME/.local/share/velmora" -name "*.txt" 2>/dev/null || true; } | wc -l)
    [[ $logs -eq 0 ]] && echo "ok: no test started, no log" || fail "a refused test left $logs logs"
  else
    fail "no blind test window after Ctrl+T"
  fi
else
  fail "the program's window did not appear"
fi
kill "${bg_pids[-1]}"

echo "== the server goes away while the stream is open"
timeout 20 "$path_tool" "$work/s24.wav" --device=$s32 --hold-ms=2500 >"$work/vanish.log" 2>&1 &
tool=$!
for _ in $(seq 50); do grep -q '^verdict' "$work/vanish.log" && break; sleep 0.1; done
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
status=0
wait $tool || status=$?
out=$(cat "$work/vanish.log")
expect "bit-exact before" "$out" "^verdict finding=bit-exact"
expect "path unknown after" "$out" "^verdict finding=unknown warning=0 text=Output: path unknown \(driver pulseaudio\)$"
[[ $status -eq 0 ]] || fail "the player exited with $status when the server went away"

if [[ $failures -ne 0 ]]; then
  echo "$failures checks failed"
  exit 1
fi
echo "all output path checks passed"
