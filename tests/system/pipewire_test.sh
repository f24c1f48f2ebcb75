#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The output verdict under PipeWire against what really reaches the sink: a
# PipeWire session of the test's own with pipe sinks of each format, whose
# FIFOs hold the bytes a card would get. For each case the real output layer
# plays a file and prints its verdicts, and the FIFO is compared with the
# file frame by frame. Each case names the verdict and the FIFO it must give,
# and no case may say "bit-exact" unless the FIFO holds the file's values.
# Then the "Match PipeWire's rate to this file" action (through the output
# layer, and in the real window on a virtual X server), WirePlumber's Dummy
# Output, which keeps its own rate, PipeWire ending our connection and going
# away, and the lasting fix (the drop-in file the verdict offers) with
# PipeWire restarted.
#
#   pipewire_test.sh PATH_TOOL FIFO_CHECK VELMORA
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 PATH_TOOL FIFO_CHECK VELMORA" >&2
  exit 2
fi
if [[ -z ${VELMORA_PIPEWIRE_TEST_DISPLAY:-} ]]; then
  command -v xvfb-run >/dev/null || { echo "missing xvfb-run (scripts/deps.sh test installs it)" >&2; exit 1; }
  VELMORA_PIPEWIRE_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
path_tool=$1 fifo_check=$2 velmora=$3
for tool in pipewire wireplumber pipewire-pulse dbus-daemon pw-cli pw-metadata pactl pacat sox timeout xdotool pgrep; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velmora-pipewire-XXXXXX)
bg_pids=()
cleanup() {
  for pid in "${bg_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  stop_private_pipewire
  [[ -n ${VELMORA_KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# shellcheck source=../support/private_pipewire.sh
source "$(dirname "$0")/../support/private_pipewire.sh"
private_pipewire_env "$work"
export SDL_AUDIODRIVER=pulseaudio LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The sinks: NAME FORMAT RATE, each with its FIFO in $work/NAME.fifo.
sinks=(
  "s16-44 s16le 44100" "s32-44 s32le 44100" "f32-44 float32le 44100"
  "s16-48 s16le 48000" "s32-48 s32le 48000" "f32-48 float32le 48000"
)
make_sinks() {
  local s name format rate
  for s in "${sinks[@]}"; do
    read -r name format rate <<<"$s"
    rm -f "$work/$name.fifo"
    pipe_sink "$name" "$format" "$rate" "$work/$name.fifo"
  done
}
start_session() {
  start_private_pipewire "$work"
  make_sinks
}
format_of() {
  local s name format rate
  for s in "${sinks[@]}"; do
    read -r name format rate <<<"$s"
    [[ $name == "$1" ]] && echo "$format"
  done
}

# Low bits on every value and no silent frame, so a dropout shows as silence.
for rate in 44100 48000; do
  sox -n -r $rate -b 24 -c 2 -e signed "$work/s24-$rate.wav" synth 2 sine 440 sine 554 vol 0.3 dcshift 0.5
  sox "$work/s24-$rate.wav" -t raw -e signed -b 32 "$work/s24-$rate.raw"
done
sox -n -r 48000 -b 32 -c 2 -e signed "$work/s32-48000.wav" synth 2 sine 440 sine 554 vol 0.3 dcshift 0.5
sox "$work/s32-48000.wav" -t raw -e signed -b 32 "$work/s32-48000.raw"
sox -n -r 48000 -b 16 -c 2 -e signed -t raw "$work/noise.raw" synth 30 whitenoise vol 0.1

# play CASE FILE SINK [PATH_TOOL OPTIONS...]: plays FILE to SINK while its FIFO
# is read; leaves the tool's output in $work/CASE.log, the FIFO's bytes in
# $work/CASE.fifo.raw.
play() {
  local name=$1 file=$2 sink=$3
  shift 3
  cat "$work/$sink.fifo" >"$work/$name.fifo.raw" &
  local reader=$!
  # 2 s of sound after up to 2 s of finding out; generous for a loaded machine.
  timeout 120 "${tool_env[@]}" "$path_tool" "$file" --device="$sink" --play --hold-ms=6000 "$@" >"$work/$name.log" 2>&1 || true
  sleep 0.3
  kill "$reader" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
}

# One case a line, fields split by "|":
#   name | file | sink | setup | tool options | verdict finding | headline pattern | FIFO class | FIFO options
# setup: none, silent (a silent second stream on the sink), noise (a noisy
# one), volume50 (the sink at 50 %), nopipewire (libpipewire can't connect).
cases=(
  "44.1 kHz on s32le 44.1 (default clock)|s24-44100|s32-44|none||resampled|^Output: PipeWire resamples 44100 → 48000 Hz \(its clock\); the low bits are altered, though the 16-bit difference may still be heard$|altered|"
  "44.1 kHz on float32le 44.1|s24-44100|f32-44|none||resampled|^Output: PipeWire resamples 44100 → 48000 Hz \(its clock\)|altered|"
  "44.1 kHz on s16le 44.1|s24-44100|s16-44|none||16-bit|^Output: s16-44 cuts every sample to 16 bits \(rounded\), so the switch changes at most the lowest bit: A and B are both 16-bit; the sound is also resampled 44100 → 48000 → 44100 Hz|altered|"
  "48 kHz on s16le 48, switch off|s24-48000|s16-48|none||16-bit|^Output: s16-48 cuts every sample to 16 bits \(rounded\), so the switch changes at most the lowest bit: A and B are both 16-bit\. Fix:|16-bit|--sixteen"
  "48 kHz on s16le 48, switch on|s24-48000|s16-48|none|--sixteen|16-bit|^Output: s16-48 cuts every sample to 16 bits \(rounded\)|exact|--sixteen"
  "48 kHz on s32le 48, a silent stream mixed in|s24-48000|s32-48|silent||mixed|^Output: other sounds \(1\) are mixed in on s32-48, which may change the samples$|exact|"
  "48 kHz on s32le 48, a noisy stream mixed in|s24-48000|s32-48|noise||mixed|^Output: other sounds \(1\) are mixed in on s32-48, which may change the samples$|altered|"
  "48 kHz on s32le 48|s24-48000|s32-48|none||bit-exact|^Output: bit-exact to s32-48 \(s32le, 48000 Hz\)$|exact|"
  "48 kHz on float32le 48|s24-48000|f32-48|none||bit-exact|^Output: bit-exact to f32-48 \(float32le, 48000 Hz\)$|exact|"
  "32-bit 48 kHz on s32le 48|s32-48000|s32-48|none||24-bit|^Output: PipeWire keeps 24 bits of this 32-bit file \(float32|24-bit|"
  "48 kHz on s32le 48 at 50 %|s24-48000|s32-48|volume50||volume|^Output: the volume of s32-48 is 50 %|altered|"
  "48 kHz on s32le 44.1|s24-48000|s32-44|none||resampled|^Output: PipeWire resamples 48000 → 44100 Hz for s32-44;|altered|"
  "44.1 kHz, PipeWire out of reach|s24-44100|s32-44|nopipewire||unknown|^Output: path unknown \(PipeWire's clock can't be read\)$|altered|"
)
# After the lasting fix, with PipeWire restarted.
fixed_cases=(
  "44.1 kHz on s32le 44.1 (allowed-rates fixed)|s24-44100|s32-44|none||bit-exact|^Output: bit-exact to s32-44 \(s32le, 44100 Hz\)$|exact|"
  "48 kHz on s32le 48 (allowed-rates fixed)|s24-48000|s32-48|none||bit-exact|^Output: bit-exact to s32-48 \(s32le, 48000 Hz\)$|exact|"
)

table=()
tool_env=(env)
run_case() {
  local name file sink setup options finding pattern class fifo_options
  IFS='|' read -r name file sink setup options finding pattern class fifo_options <<<"$1"
  local key=${name//[^A-Za-z0-9]/_} other=""
  case $setup in
    silent) pacat --device="$sink" --format=s16le --rate=48000 --channels=2 --raw </dev/zero & other=$! ;;
    noise) pacat --device="$sink" --format=s16le --rate=48000 --channels=2 --raw "$work/noise.raw" & other=$! ;;
    volume50) pactl set-sink-volume "$sink" 50% ;;
    nopipewire) tool_env=(env PIPEWIRE_REMOTE=velmora-no-such-pipewire) ;;
  esac
  # The other stream is on the sink before ours starts.
  if [[ -n $other ]]; then
    bg_pids+=("$other")
    for _ in $(seq 1200); do [[ -n $(pactl list short sink-inputs 2>/dev/null) ]] && break; sleep 0.1; done
  fi
  # shellcheck disable=SC2086
  play "$key" "$work/$file.wav" "$sink" $options
  tool_env=(env)
  # ...and is gone from it before the next case plays.
  if [[ -n $other ]]; then
    kill "$other"
    wait "$other" 2>/dev/null || true
    for _ in $(seq 1200); do [[ -z $(pactl list short sink-inputs 2>/dev/null) ]] && break; sleep 0.1; done
  fi
  [[ $setup == volume50 ]] && pactl set-sink-volume "$sink" 100%

  local verdict got_finding got_text fifo got_class
  # The last verdict is the one the window shows once everything is known.
  verdict=$(grep '^verdict ' "$work/$key.log" | tail -n 1 || true)
  got_finding=$(sed -E 's/^verdict finding=([^ ]*) .*/\1/' <<<"$verdict")
  got_text=$(sed -E 's/^verdict finding=[^ ]* warning=[01] text=//' <<<"$verdict")
  # shellcheck disable=SC2086
  fifo=$("$fifo_check" "$work/$key.fifo.raw" "$(format_of "$sink")" "$work/$file.raw" $fifo_options)
  got_class=$(sed -E 's/^class=([^ ]*) .*/\1/' <<<"$fifo")
  local ok=1
  if [[ $got_finding != "$finding" ]] || ! grep -qE "$pattern" <<<"$got_text"; then
    fail "$name: verdict '$got_text' ($got_finding), expected $finding matching '$pattern'"
    cat "$work/$key.log"
    ok=0
  fi
  if [[ $got_class != "$class" ]]; then
    fail "$name: FIFO $fifo, expected class=$class"
    ok=0
  fi
  # The promise itself, whatever the case expects.
  if [[ $got_finding == bit-exact && $got_class != exact ]]; then
    fail "$name: the verdict says bit-exact but the FIFO is $got_class"
    ok=0
  fi
  ((ok)) && echo "ok: $name: $got_finding, FIFO $fifo"
  table+=("| $name | $got_text | $fifo |")
}

echo "== each case, verdict against FIFO"
start_session
for c in "${cases[@]}"; do run_case "$c"; done

echo "== the force-rate action: Match PipeWire's rate to this file"
force_rate() { pw-metadata -n settings 0 clock.force-rate 2>/dev/null | sed -nE "s/.*key:'clock.force-rate' value:'([^']*)'.*/\1/p"; }
before=$(force_rate)
[[ $before == 0 ]] || fail "clock.force-rate is '$before' before the action, expected 0"
# Taken twice, as a second click does: what goes back at the end is still
# the rate from before the first.
play match "$work/s24-44100.wav" s32-44 --match-rate --again
fifo=$("$fifo_check" "$work/match.fifo.raw" s32le "$work/s24-44100.raw")
grep -q '^matched rate=44100$' "$work/match.log" || fail "the action was not taken: $(cat "$work/match.log")"
grep -q '^matched again=1$' "$work/match.log" || fail "the action was not taken twice: $(cat "$work/match.log")"
grep -q '^stage PipeWire.s clock: 44100 Hz.*clock.force-rate 44100 (set by Velmora' "$work/match.log" ||
  fail "no stage shows the forced clock: $(grep '^stage PipeWire' "$work/match.log")"
verdict=$(grep '^verdict ' "$work/match.log" | tail -n 1)
[[ $verdict == "verdict finding=bit-exact warning=0 text=Output: bit-exact to s32-44 (s32le, 44100 Hz)" ]] ||
  fail "after the action: $verdict"
[[ $fifo == class=exact* ]] || fail "after the action the FIFO is $fifo"
after=$(force_rate)
[[ $after == "$before" ]] || fail "clock.force-rate is '$after' after quitting, expected '$before'"
echo "ok: force-rate: $verdict; FIFO $fifo; clock.force-rate $before → 44100 → $after"
table+=("| 44.1 kHz on s32le 44.1 after \"Match PipeWire's rate to this file\" | ${verdict#*text=} | $fifo |")

echo "== another device, and another file: the forced rate goes back"
# As choosing another device does: the same player's output watched again.
# The tool lives until a line on its input: its quit would set the rate back too.
mkfifo "$work/rewatch.in"
timeout 240 "$path_tool" "$work/s24-44100.wav" --device=s32-44 --match-rate --rewatch --hold-ms=230000 --quit-on-input \
  <"$work/rewatch.in" >"$work/rewatch.log" 2>&1 &
tool=$!
bg_pids+=("$tool")
exec {rewatch_in}>"$work/rewatch.in"
for _ in $(seq 1200); do grep -q '^rewatched' "$work/rewatch.log" && break; sleep 0.1; done
grep -q '^rewatched' "$work/rewatch.log" || fail "the output was not watched again: $(cat "$work/rewatch.log")"
for _ in $(seq 600); do [[ $(force_rate) == "$before" ]] && break; sleep 0.1; done
[[ $(force_rate) == "$before" ]] && kill -0 "$tool" 2>/dev/null &&
  echo "ok: watching the output again sets clock.force-rate back to $before" ||
  fail "clock.force-rate is '$(force_rate)' after watching the output again, expected '$before'"
grep -q 'clock.force-rate 44100 (set by Velmora' "$work/rewatch.log" || fail "the rate was never forced: $(cat "$work/rewatch.log")"
echo >&"$rewatch_in"
exec {rewatch_in}>&-
wait "$tool" 2>/dev/null || true
# As opening another file does: the player goes first, and only a line on
# the tool's input opens the next one, so the rate must go back with the
# player, not with the next output.
mkfifo "$work/reopen.in"
timeout 240 "$path_tool" "$work/s24-44100.wav" --device=s32-44 --match-rate --reopen --hold-ms=230000 \
  <"$work/reopen.in" >"$work/reopen.log" 2>&1 &
tool=$!
bg_pids+=("$tool")
exec {reopen_in}>"$work/reopen.in"
for _ in $(seq 1200); do grep -q '^closed' "$work/reopen.log" && break; sleep 0.1; done
grep -q '^closed' "$work/reopen.log" || fail "the player was not closed: $(cat "$work/reopen.log")"
grep -q 'clock.force-rate 44100 (set by Velmora' "$work/reopen.log" || fail "the rate was never forced: $(cat "$work/reopen.log")"
for _ in $(seq 600); do [[ $(force_rate) == "$before" ]] && break; sleep 0.1; done
[[ $(force_rate) == "$before" ]] && kill -0 "$tool" 2>/dev/null &&
  echo "ok: closing the file sets clock.force-rate back to $before" ||
  fail "clock.force-rate is '$(force_rate)' with the file closed, expected '$before'"
echo >&"$reopen_in"
for _ in $(seq 1200); do sed -n '/^reopened/,$p' "$work/reopen.log" | grep -q '^stage PipeWire.s clock' && break; sleep 0.1; done
clock=$(sed -n '/^reopened/,$p' "$work/reopen.log" | grep '^stage PipeWire.s clock' | tail -n 1)
[[ -n $clock && $clock != *"set by Velmora"* && $(force_rate) == "$before" ]] &&
  echo "ok: the next file's verdict: ${clock#stage }" ||
  fail "after the next file opened: clock.force-rate '$(force_rate)', its clock '$clock'"
exec {reopen_in}>&-
kill "$tool" 2>/dev/null || true
wait "$tool" 2>/dev/null || true

echo "== the action in the window: Playback → Output details…, then Alt+M; Ctrl+Q, and SIGTERM"
pactl set-default-sink s32-44
cat "$work/s32-44.fifo" >/dev/null &
drain=$!
bg_pids+=("$drain")
window_match() {
  local how=$1
  rm -rf "$XDG_CONFIG_HOME/velmora"
  QT_QPA_PLATFORM=xcb "$velmora" "$work/s24-44100.wav" >"$work/velmora-$how.log" 2>&1 &
  local app=$!
  bg_pids+=("$app")
  local id dialog=""
  # The title names the file.
  id=$(timeout 120 xdotool search --sync --onlyvisible --name 's24-44100\.wav — Velmora$' 2>/dev/null | head -n 1) || true
  if [[ -z $id ]]; then
    fail "$how: the program's window did not appear"
    kill "$app" 2>/dev/null || true
    return
  fi
  # The dialog: the last entry of the Playback menu. A menu still opening
  # takes no keys: then Escape, and again.
  for _ in $(seq 12); do
    xdotool windowfocus --sync "$id"
    xdotool key --clearmodifiers alt+p
    sleep 0.5
    xdotool key Up Return
    dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Output details$' 2>/dev/null | head -n 1) || true
    [[ -n $dialog ]] && break
    xdotool key Escape
  done
  if [[ -z $dialog ]]; then
    fail "$how: Output details did not open"
    kill "$app" 2>/dev/null || true
    return
  fi
  # The button works only while the verdict offers it: the graph may still
  # run at the rate the step before forced, until PipeWire sets it back.
  for _ in $(seq 240); do
    xdotool windowfocus --sync "$dialog"
    xdotool key --clearmodifiers alt+m
    sleep 0.5
    [[ $(force_rate) == 44100 ]] && break
  done
  [[ $(force_rate) == 44100 ]] || fail "$how: the button left clock.force-rate at '$(force_rate)'"
  import -window "$dialog" "$work/details-$how.png" 2>/dev/null || true
  if [[ $how == quit ]]; then
    xdotool windowfocus --sync "$id"
    xdotool key --clearmodifiers ctrl+q
  else
    kill -TERM "$app"
  fi
  local status=0
  timeout 120 tail --pid="$app" -f /dev/null || status=$?
  [[ $status -eq 0 ]] || fail "$how: the program did not end"
  [[ $(force_rate) == "$before" ]] && echo "ok: window, $how: clock.force-rate 44100 while it plays, $before after" ||
    fail "$how: clock.force-rate is '$(force_rate)' after the program ended, expected '$before'"
}
window_match quit
# As at logout: SIGTERM ends the program through its event loop.
window_match sigterm
kill "$drain"
wait "$drain" 2>/dev/null || true

echo "== WirePlumber's Dummy Output keeps its own rate: the verdict says so and what to do"
# Without a sink WirePlumber makes its stand-in, "Dummy Output" at 48 kHz.
pactl unload-module module-pipe-sink
for _ in $(seq 1200); do pactl list short sinks | grep -q auto_null && break; sleep 0.1; done
pactl list short sinks | grep -q auto_null || fail "no Dummy Output once the sinks are gone: $(pactl list short sinks)"
# dummy_case KEY LABEL [PATH_TOOL OPTIONS...]: the 44.1 kHz file on the Dummy
# Output until the sentence comes (log: $work/dummy-KEY.log); the tool then
# quits as the window does.
own_rate="Dummy Output keeps 48000 Hz while PipeWire's clock runs at 44100 Hz: it has a rate of its own, which \
neither a forced rate nor default.clock.allowed-rates changes. Fix: choose a sound card, or a sink at 44100 Hz, in \
Playback → Output device"
dummy_case() {
  local key=$1 name=$2
  shift 2
  local log=$work/dummy-$key.log
  mkfifo "$work/dummy-$key.in"
  timeout 240 "$path_tool" "$work/s24-44100.wav" --hold-ms=230000 --quit-on-input "$@" <"$work/dummy-$key.in" \
    >"$log" 2>&1 &
  local tool=$! input
  bg_pids+=("$tool")
  exec {input}>"$work/dummy-$key.in"
  for _ in $(seq 1200); do grep -qF "$own_rate" "$log" && break; sleep 0.1; done
  echo >&"$input"
  exec {input}>&-
  wait "$tool" 2>/dev/null || true
  local last
  last=$(grep '^verdict ' "$log" | tail -n 1)
  if [[ $last == "verdict finding=resampled warning=1 text=Output: PipeWire resamples 44100 → 48000 Hz for Dummy Output; "*"$own_rate" ]] &&
    grep -q "^stage PipeWire's clock: 44100 Hz (driver auto_null)" "$log"; then
    echo "ok: $name: ${last#*text=}"
  else
    fail "$name: the last verdict is '$last'"
    cat "$log"
  fi
  table+=("| 44.1 kHz on the Dummy Output, $name | ${last#*text=} | (no FIFO) |")
}
dummy_case match "\"Match PipeWire's rate to this file\" taken" --match-rate
grep -q '^matched rate=44100$' "$work/dummy-match.log" || fail "the Dummy Output was offered no Match"
[[ $(force_rate) == "$before" ]] || fail "clock.force-rate is '$(force_rate)' after the Dummy Output's case, expected '$before'"
make_sinks

# playing_until_bit_exact NAME: the 48 kHz file to s32-48, its FIFO drained,
# until the verdict is bit-exact (log: $work/NAME.log; pids: $tool, $drain).
playing_until_bit_exact() {
  timeout 120 "$path_tool" "$work/s24-48000.wav" --device=s32-48 --play --hold-ms=60000 >"$work/$1.log" 2>&1 &
  tool=$!
  bg_pids+=("$tool")
  cat "$work/s32-48.fifo" >/dev/null &
  drain=$!
  bg_pids+=("$drain")
  for _ in $(seq 1200); do grep -q '^verdict finding=bit-exact' "$work/$1.log" && break; sleep 0.1; done
  grep -q '^verdict finding=bit-exact' "$work/$1.log" || fail "$1: no bit-exact verdict to begin with: $(cat "$work/$1.log")"
}
# last_verdict_once_unknown NAME: the last verdict, once it is unknown or two minutes have passed.
last_verdict_once_unknown() {
  for _ in $(seq 1200); do
    [[ $(grep '^verdict ' "$work/$1.log" | tail -n 1) == "verdict finding=unknown"* ]] && break
    sleep 0.1
  done
  grep '^verdict ' "$work/$1.log" | tail -n 1
}

echo "== PipeWire ends our connection while the PulseAudio side plays on: no verdict without its clock"
playing_until_bit_exact dropped
# The client our clock's watch is, by the process that connected it (the
# PulseAudio side's clients are pipewire-pulse's).
pid=$(pgrep -P "$tool" -x path_tool || true)
client=$(pw-cli ls Client | awk -v pid="$pid" '
  /^[[:space:]]*id [0-9]+, type PipeWire:Interface:Client/ { id = $2; sub(",", "", id); sec = "" }
  /pipewire.sec.pid = / { sec = $3; gsub("\"", "", sec) }
  /application.name = "Velmora output check"/ && sec == pid { print id }')
[[ -n $pid && -n $client ]] || fail "no PipeWire client of path_tool ($pid) to end: $(pw-cli ls Client)"
[[ -n $client ]] && pw-cli destroy "$client" >/dev/null
last=$(last_verdict_once_unknown dropped)
[[ $last == "verdict finding=unknown warning=0 text=Output: path unknown (PipeWire's clock can't be read)" ]] &&
  echo "ok: our PipeWire connection ended: $last" || fail "after our PipeWire connection ended the verdict is: $last"
kill "$tool" "$drain" 2>/dev/null || true
wait "$tool" "$drain" 2>/dev/null || true

echo "== PipeWire goes away while we play: the verdict it gave goes with it"
playing_until_bit_exact gone
# pipewire itself, the second process the session started (after the bus).
kill "${pipewire_pids[1]}"
last=$(last_verdict_once_unknown gone)
[[ $last == "verdict finding=unknown warning=0 text=Output: path unknown"* ]] &&
  echo "ok: PipeWire gone: $last" || fail "after PipeWire went the verdict is still: $last"
kill "$tool" "$drain" 2>/dev/null || true
wait "$tool" "$drain" 2>/dev/null || true

echo "== the lasting fix: the drop-in file the verdict offers, PipeWire restarted"
dropin=$(sed -n 's/^dropin //p' "$work/44_1_kHz_on_s32le_44_1__default_clock_.log" | awk '!seen[$0]++')
[[ $(wc -l <<<"$dropin") -eq 2 ]] || fail "the drop-in is not two lines: $dropin"
stop_private_pipewire
mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
printf '%s\n' "$dropin" >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/velmora-rates.conf"
start_session
allowed=$(pw-metadata -n settings 0 clock.allowed-rates 2>/dev/null | sed -nE "s/.*value:'([^']*)'.*/\1/p")
[[ $allowed == *44100*48000* ]] || fail "the drop-in did not take: clock.allowed-rates '$allowed'"
for c in "${fixed_cases[@]}"; do run_case "$c"; done
pactl unload-module module-pipe-sink
for _ in $(seq 1200); do pactl list short sinks | grep -q auto_null && break; sleep 0.1; done
pactl list short sinks | grep -q auto_null || fail "no Dummy Output once the sinks are gone: $(pactl list short sinks)"
dummy_case dropin "allowed-rates fixed"

echo
echo "| Case | Verdict | FIFO |"
echo "|---|---|---|"
printf '%s\n' "${table[@]}"
if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all PipeWire checks passed"
