#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The direct path to an ALSA device, with no sound server anywhere: test
# DACs (an alsa-lib plugin of the tests' own, each taking exactly one format
# at one rate, writing what it gets) under a private HOME's .asoundrc. For
# each case the output layer plays a file of independent random frames to
# one of them "directly"; the device's file must hold every frame exactly
# where the verdict says bit-exact, and nothing at all where the direct path
# refuses, with the reason in the verdict's words.
#
# Then the README's check on one's own hardware: the device's file as a
# capture, compared with the signal by `velmora --compare`.
#
#   direct_test.sh PATH_TOOL FIFO_CHECK SIGNAL_TOOL DAC_PLUGIN VELMORA
set -euo pipefail

if [[ $# -ne 5 ]]; then
  echo "usage: $0 PATH_TOOL FIFO_CHECK SIGNAL_TOOL DAC_PLUGIN VELMORA" >&2
  exit 2
fi
path_tool=$1 fifo_check=$2 signal_tool=$3 plugin=$4 velmora=$5
command -v sox >/dev/null || { echo "missing sox (scripts/deps.sh test installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/velmora-direct-XXXXXX)
holder=""
cleanup() {
  [[ -n $holder ]] && { kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; }
  [[ -n ${VELMORA_KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# No server can be reached: no runtime directory of one, no socket named.
mkdir -m 700 -p "$work/home" "$work/run"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
export PULSE_SERVER=unix:$work/run/no-pulse PIPEWIRE_REMOTE=velmora-no-pipewire SDL_AUDIODRIVER=dummy
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS
{
  echo "pcm_type.velmora_dac { lib \"$plugin\" }"
  for d in "dac-s16 S16_LE" "dac-s24 S24_3LE" "dac-s32 S32_LE"; do
    read -r name format <<<"$d"
    echo "pcm.$name { type velmora_dac format $format rate 44100 file \"$work/$name.raw\" }"
  done
} >"$HOME/.asoundrc"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for f in "24 44100" "32 44100" "24 48000"; do
  read -r bits rate <<<"$f"
  "$signal_tool" "$work/r$bits-$rate.wav" "$bits" "$rate" 2
  sox "$work/r$bits-$rate.wav" -t raw -e signed -b 32 "$work/r$bits-$rate.raw"
done

echo "== the devices Velmora lists for the direct path"
"$path_tool" --direct-devices >"$work/devices.txt"
for d in dac-s16 dac-s24 dac-s32; do
  grep -q "^alsa-direct:$d " "$work/devices.txt" || fail "$d is not listed: $(cat "$work/devices.txt")"
done

# One case a line, fields split by "|":
#   name | file | device | tool options | finding | headline pattern | device file class | checker options
# Class "none": the device got nothing at all.
cases=(
  "24-bit on the S24_3LE DAC|r24-44100|dac-s24||bit-exact|^Output: bit-exact to the device: S24_3LE, 44100 Hz|exact|"
  "24-bit on the S24_3LE DAC, switch on|r24-44100|dac-s24|--sixteen|bit-exact|^Output: bit-exact to the device: S24_3LE, 44100 Hz|exact|--sixteen"
  "32-bit on the S32_LE DAC|r32-44100|dac-s32||bit-exact|^Output: bit-exact to the device: S32_LE, 44100 Hz|exact|"
  "24-bit on the S32_LE DAC|r24-44100|dac-s32||bit-exact|^Output: bit-exact to the device: S32_LE, 44100 Hz|exact|"
  "24-bit on the S16_LE DAC|r24-44100|dac-s16||refused|^dac-s16 takes S16_LE only: nothing is played, to keep the file's bits$|none|"
  "32-bit on the S24_3LE DAC|r32-44100|dac-s24||refused|^dac-s24 takes S24_3LE only: nothing is played, to keep the file's bits$|none|"
  "48 kHz on the 44.1 kHz DAC|r24-48000|dac-s24||refused|^dac-s24 takes 44100 Hz only: nothing is played, to keep the file's 48000 Hz$|none|"
)

run_case() {
  local name file device options finding pattern class checker
  IFS='|' read -r name file device options finding pattern class checker <<<"$1"
  local key=${name//[^A-Za-z0-9]/_}
  rm -f "$work/$device.raw"
  # shellcheck disable=SC2086
  timeout 30 "$path_tool" "$work/$file.wav" --device="alsa-direct:$device" --play --hold-ms=3500 $options \
    >"$work/$key.log" 2>&1 || true
  local verdict got_finding got_text got="" got_class=none
  verdict=$(grep '^verdict ' "$work/$key.log" | tail -n 1 || true)
  got_finding=$(sed -E 's/^verdict finding=([^ ]*) .*/\1/' <<<"$verdict")
  got_text=$(sed -E 's/^verdict finding=[^ ]* warning=[01] text=//' <<<"$verdict")
  if [[ -s $work/$device.raw ]]; then
    local format
    format=$(grep -o 'S[0-9_]*LE' <<<"$(grep "pcm.$device " "$HOME/.asoundrc")")
    # shellcheck disable=SC2086
    got=$("$fifo_check" "$work/$device.raw" "$format" "$work/$file.raw" $checker)
    got_class=$(sed -E 's/^class=([^ ]*) .*/\1/' <<<"$got")
  fi
  local ok=1
  if [[ $got_finding != "$finding" ]] || ! grep -qE "$pattern" <<<"$got_text"; then
    fail "$name: verdict '$got_text' ($got_finding), expected $finding matching '$pattern'"
    cat "$work/$key.log"
    ok=0
  fi
  if [[ $got_class != "$class" ]]; then
    fail "$name: the device got ${got:-nothing}, expected $class"
    ok=0
  fi
  if ((ok)); then echo "ok: $name: $got_finding; the device got ${got:-nothing}"; fi
}

echo "== each case, verdict against the device's file"
for c in "${cases[@]}"; do run_case "$c"; done

echo "== a device another program holds"
"$path_tool" "$work/r24-44100.wav" --device=alsa-direct:dac-s24 --play --hold-ms=8000 >"$work/holder.log" 2>&1 &
holder=$!
for _ in $(seq 50); do grep -q '^verdict ' "$work/holder.log" && break; sleep 0.1; done
timeout 30 "$path_tool" "$work/r24-44100.wav" --device=alsa-direct:dac-s24 --play --hold-ms=500 >"$work/busy.log" 2>&1 || true
busy=$(grep '^verdict ' "$work/busy.log" | tail -n 1 || true)
# Another test's sound server may run on the machine meanwhile: then it is named as likely.
[[ $busy =~ ^"verdict finding=refused warning=1 text=dac-s24 is busy: another program holds it"( \([A-Za-z]+ runs now, and may be the one\))?", so nothing is played." ]] &&
  echo "ok: busy: ${busy#*text=}" || fail "busy: '$busy'"

echo "== velmora --compare on what the device got"
timeout 30 "$path_tool" "$work/r24-44100.wav" --device=alsa-direct:dac-s24 --play --hold-ms=3500 >"$work/compare.log" 2>&1 || true
sox -t raw -e signed -b 24 -c 2 -r 44100 "$work/dac-s24.raw" "$work/capture.wav"
status=0
report=$("$velmora" --compare "$work/r24-44100.wav" "$work/capture.wav") || status=$?
[[ $status -eq 0 && $report == "bit-exact: 88200 of 88200 frames" ]] && echo "ok: compare: $report" ||
  fail "compare: '$report', status $status"
# A capture with its low byte cleared, as an S16 stage would leave it.
sox "$work/capture.wav" -D -b 16 "$work/capture16.wav"
status=0
report=$("$velmora" --compare "$work/r24-44100.wav" "$work/capture16.wav") || status=$?
[[ $status -eq 1 && $report == "cut to 16 bits"* ]] && echo "ok: compare, 16-bit capture: $report" ||
  fail "compare of a 16-bit capture: '$report', status $status"

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all direct-path checks passed"
