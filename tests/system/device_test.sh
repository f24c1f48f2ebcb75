#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The verdict's last stage against what an ALSA device really receives: a
# PipeWire session of the test's own whose sinks are PipeWire's own ALSA
# sinks on alsa-lib `file` PCMs (S16_LE, S24_3LE and S32_LE, at 44.1, 48
# and 96 kHz, each format pinned as a DAC's would be). Each device writes
# every frame it gets to a file: the truth. For each case the output layer
# (through the output path's model, as the window) plays a file of
# independent random frames and prints its verdicts; the device's file is
# compared with the file frame by frame, and the verdict must say what the
# device got:
#   bit-exact      every frame exact
#   keeps 24 bits  the low 8 bits lost, the rest exact
#   cuts to 16     every value rounded to 16 bits, as the verdict says
#   resampled      the frames are not on the file's
#   volume         every frame scaled
#
#   device_test.sh PATH_TOOL FIFO_CHECK SIGNAL_TOOL
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 PATH_TOOL FIFO_CHECK SIGNAL_TOOL" >&2
  exit 2
fi
path_tool=$1 fifo_check=$2 signal_tool=$3
for tool in pipewire wireplumber pipewire-pulse dbus-daemon pw-cli pactl sox timeout; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velmora-device-XXXXXX)
cleanup() {
  stop_private_pipewire
  [[ -n ${VELMORA_KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

here=$(dirname "$0")
# shellcheck source=../support/private_pipewire.sh
source "$here/../support/private_pipewire.sh"
# shellcheck source=../support/alsa_devices.sh
source "$here/../support/alsa_devices.sh"
private_pipewire_env "$work"
alsa_device_files "$work/devices"
export SDL_AUDIODRIVER=pulseaudio LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Files of independent random frames (Velmora's own test signal), and their
# values as int32 for the comparison.
for f in "24 44100" "32 44100" "24 48000" "32 48000" "24 96000"; do
  read -r bits rate <<<"$f"
  "$signal_tool" "$work/r$bits-$rate.wav" "$bits" "$rate" 2
  sox "$work/r$bits-$rate.wav" -t raw -e signed -b 32 "$work/r$bits-$rate.raw"
done

# One case a line, fields split by "|":
#   name | file | device | setup | tool options | finding | headline pattern | device file class | checker options
# setup: none, or volume99 (the sink at 99 %).
cases=(
  "24-bit 44.1 kHz on S24_3LE 44.1|r24-44100|dev-s24-44|none||bit-exact|^Output: bit-exact to the device: S24_3LE, 44100 Hz|exact -|"
  "24-bit 44.1 kHz on S24_3LE 44.1, switch on|r24-44100|dev-s24-44|none|--sixteen|bit-exact|^Output: bit-exact to the device: S24_3LE, 44100 Hz|exact -|--sixteen"
  "24-bit 44.1 kHz on S32_LE 44.1|r24-44100|dev-s32-44|none||bit-exact|^Output: bit-exact to the device: S32_LE, 44100 Hz|exact -|"
  "24-bit 44.1 kHz on S24_3LE 44.1 at 99 %|r24-44100|dev-s24-44|volume99||volume|^Output: the volume of dev-s24-44 is 99 %, which scales every sample|altered -|"
  "24-bit 44.1 kHz on S24_3LE 48 (another rate)|r24-44100|dev-s24-48|none||resampled|^Output: the ALSA stage resamples 44100 → 48000 Hz for dev-s24-48 \(PipeWire's graph runs at 44100 Hz\)|altered -|"
  "24-bit 44.1 kHz on S16_LE 44.1|r24-44100|dev-s16-44|none||16-bit|^Output: dev-s16-44 cuts every sample to 16 bits \(rounded\)|16-bit rounded|"
  "24-bit 44.1 kHz on S16_LE 44.1, switch on|r24-44100|dev-s16-44|none|--sixteen|16-bit|^Output: dev-s16-44 cuts every sample to 16 bits \(rounded\)|exact -|--sixteen"
  "32-bit 44.1 kHz on S32_LE 44.1|r32-44100|dev-s32-44|none||24-bit|^Output: PipeWire keeps 24 bits of this 32-bit file|24-bit truncated|"
  "32-bit 44.1 kHz on S32_LE 44.1, switch on|r32-44100|dev-s32-44|none|--sixteen|24-bit|^Output: PipeWire keeps 24 bits of this 32-bit file|exact -|--sixteen"
  "32-bit 44.1 kHz on S32_LE 44.1 at 99 %|r32-44100|dev-s32-44|volume99||volume|^Output: the volume of dev-s32-44 is 99 %|altered -|"
  "32-bit 44.1 kHz on S24_3LE 44.1|r32-44100|dev-s24-44|none||24-bit|keeps 24 bits|24-bit truncated|"
  "24-bit 48 kHz on S32_LE 48|r24-48000|dev-s32-48|none||bit-exact|^Output: bit-exact to the device: S32_LE, 48000 Hz|exact -|"
  "32-bit 48 kHz on S24_3LE 96 (another rate)|r32-48000|dev-s24-96|none||resampled|^Output: the ALSA stage resamples 48000 → 96000 Hz for dev-s24-96|altered -|"
  "24-bit 96 kHz on S24_3LE 96|r24-96000|dev-s24-96|none||bit-exact|^Output: bit-exact to the device: S24_3LE, 96000 Hz|exact -|"
)

table=()
start_private_pipewire "$work"
for c in "${cases[@]}"; do
  IFS='|' read -r name file device setup options finding pattern class checker <<<"$c"
  key=${name//[^A-Za-z0-9]/_}
  rm -f "$work/devices/$device"-*
  [[ $setup == volume99 ]] && pactl set-sink-volume "$device" 99%
  # shellcheck disable=SC2086
  timeout 30 "$path_tool" "$work/$file.wav" --device="$device" --play --hold-ms=5000 $options >"$work/$key.log" 2>&1 || true
  [[ $setup == volume99 ]] && pactl set-sink-volume "$device" 100%
  verdict=$(grep '^verdict ' "$work/$key.log" | tail -n 1 || true)
  got_finding=$(sed -E 's/^verdict finding=([^ ]*) .*/\1/' <<<"$verdict")
  got_text=$(sed -E 's/^verdict finding=[^ ]* warning=[01] text=//' <<<"$verdict")
  out=$(device_file "$work/devices" "$device")
  if [[ -z $out ]]; then
    fail "$name: $device wrote no file"
    continue
  fi
  # The file's name carries what the device was opened with.
  format=$(basename "$out" | sed -E "s/^$device-([^-]*)-.*/\1/")
  # shellcheck disable=SC2086
  got=$("$fifo_check" "$out" "$format" "$work/$file.raw" $checker)
  got_class="$(sed -E 's/^class=([^ ]*) .*/\1/' <<<"$got") $(sed -E 's/.* cut=([^ ]*)$/\1/' <<<"$got")"
  ok=1
  if [[ $got_finding != "$finding" ]] || ! grep -qE "$pattern" <<<"$got_text"; then
    fail "$name: verdict '$got_text' ($got_finding), expected $finding matching '$pattern'"
    cat "$work/$key.log"
    ok=0
  fi
  if [[ $got_class != "$class" ]]; then
    fail "$name: $(basename "$out") $got, expected $class"
    ok=0
  fi
  # The promise itself, whatever the case expects.
  if [[ $got_finding == bit-exact && $got_class != "exact -" ]]; then
    fail "$name: the verdict says bit-exact but the device got $got_class"
    ok=0
  fi
  ((ok)) && echo "ok: $name: $got_finding; $(basename "$out"): $got"
  table+=("| $name | $got_text | $(basename "$out"): $got |")
done

echo
echo "| Case | Verdict | Device's file |"
echo "|---|---|---|"
printf '%s\n' "${table[@]}"
if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all device checks passed"
