#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop's media controls with a real client: a private session bus
# (dbus-run-session), the program on it with a file (offscreen), driven by
# playerctl; busctl lists its interfaces; SDL's disk driver records the sound,
# which must be the file's frames from the start up to the pause, silence, then
# from 3 s (where `playerctl position 3` put it) to the end. Seeks made over
# D-Bus land on the asked microsecond's frame and are told by Seeked; one for
# another track, one past the end and a Pause while paused change nothing.
#   mpris_test.sh VELMORA TRANSPORT_CHECK
set -uo pipefail
if [[ -z ${VELMORA_MPRIS_BUS:-} ]]; then
  for tool in dbus-run-session playerctl busctl; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
  done
  VELMORA_MPRIS_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
velmora=$1
check=$2

work=$(mktemp -d)
app_pid="" follow_pid=""
cleanup() {
  [[ -n $follow_pid ]] && kill "$follow_pid" 2>/dev/null
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/home" "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
unset DISPLAY WAYLAND_DISPLAY

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect() {
  if [[ $2 == "$3" ]]; then echo "ok: $1: $2"; else fail "$1: '$2', expected '$3'"; fi
}
# Every wait is for its event, with room for a busy machine.
patience=120
# Runs "$@" until it succeeds, for up to $patience seconds.
eventually() {
  local deadline=$((SECONDS + patience))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
status() { playerctl -p velmora status 2>&1; }
is_status() { [[ $(status) == "$1" ]]; }
# Waits for the status $1.
status_becomes() { eventually is_status "$1"; }

rate=8000
frames=40500  # 5.0625 s: a length of whole seconds would show
"$check" --make "$work/take.wav" $frames $rate || { echo "could not write the sound"; exit 1; }
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/out.raw \
  timeout -k 5 600 "$velmora" "$work/take.wav" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!
on_bus() { playerctl -l 2>/dev/null | grep -qx velmora; }
eventually on_bus
if ! playerctl -l 2>/dev/null | grep -qx velmora; then
  fail "velmora is not on the session bus: $(playerctl -l 2>&1) $(head -c 500 "$work/stderr")"
  exit 1
fi

echo "== busctl introspect"
service=org.mpris.MediaPlayer2.velmora
path=/org/mpris/MediaPlayer2
interfaces=$(busctl --user introspect "$service" "$path" 2>&1)
for name in org.mpris.MediaPlayer2 org.mpris.MediaPlayer2.Player org.freedesktop.DBus.Properties; do
  grep -q "^$name  *interface" <<<"$interfaces" && echo "ok: $name" || fail "no interface $name in: $interfaces"
done
for member in .Raise .Quit .Identity .DesktopEntry .Play .Pause .PlayPause .Stop .Seek .SetPosition \
  .PlaybackStatus .Position .Metadata .CanPlay .CanPause .CanSeek .CanControl .CanGoNext .CanGoPrevious .Seeked; do
  grep -q "^\\$member " <<<"$interfaces" || fail "no member $member"
done
property() { busctl --user get-property "$service" "$path" "$1" "$2" 2>&1; }
expect Identity "$(property org.mpris.MediaPlayer2 Identity)" 's "Velmora"'
expect DesktopEntry "$(property org.mpris.MediaPlayer2 DesktopEntry)" 's "velmora"'
expect CanGoNext "$(property org.mpris.MediaPlayer2.Player CanGoNext)" 'b false'
expect CanGoPrevious "$(property org.mpris.MediaPlayer2.Player CanGoPrevious)" 'b false'
expect CanSeek "$(property org.mpris.MediaPlayer2.Player CanSeek)" 'b true'

echo "== playerctl"
# Every change of status, as a desktop's applet hears it (PropertiesChanged);
# an empty line when the player leaves the bus.
playerctl -p velmora --follow status >"$work/follow.txt" 2>&1 &
follow_pid=$!
# It has found the player once it tells the status it starts from.
eventually test -s "$work/follow.txt" || fail "playerctl --follow tells nothing"
expect status "$(status)" Stopped
expect metadata "$(playerctl -p velmora metadata --format '{{xesam:title}}|{{xesam:url}}|{{mpris:length}}|{{mpris:trackid}}' 2>&1)" \
  "take.wav|file://$work/take.wav|5062500|'/org/velmora/track/1'"
playerctl -p velmora play
expect "status after play" "$(status)" Playing
# Some of the sound has reached the output.
sounding() { [[ -s $work/out.raw ]] && ! cmp -s "$work/out.raw" /dev/zero -n "$(stat -c %s "$work/out.raw")"; }
eventually sounding || fail "no sound after play"
playerctl -p velmora pause
expect "status after pause" "$(status)" Paused
held=$(playerctl -p velmora position)
sleep 0.4
expect "position while paused" "$(playerctl -p velmora position)" "$held"
playerctl -p velmora position 3
expect "position after 'position 3'" "$(playerctl -p velmora position)" 3.000000
expect "status after the seek" "$(status)" Paused

echo "== seeks over D-Bus, as a desktop's applet makes them"
track=/org/velmora/track/1
microseconds() { property org.mpris.MediaPlayer2.Player Position | sed 's/^x //'; }
call() { busctl --user call "$service" "$path" org.mpris.MediaPlayer2.Player "$@" 2>&1; }
dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" \
  >"$work/seeked.txt" 2>&1 &
monitor_pid=$!
# The monitor listens once the bus has taken its name back.
eventually grep -q 'member=NameLost' "$work/seeked.txt" || fail "dbus-monitor never started"
# 1.2345678 s at 8000 Hz is frame 9876, which starts at 1234500 µs.
call SetPosition ox "$track" 1234567 >/dev/null
expect "position after SetPosition 1234567 µs" "$(microseconds)" 1234500
call Seek x 250000 >/dev/null
expect "position after Seek +250000 µs" "$(microseconds)" 1484500
call SetPosition ox /org/velmora/track/99 4000000 >/dev/null
expect "position after SetPosition for another track" "$(microseconds)" 1484500
call Seek x 10000000 >/dev/null
expect "position after a Seek past the end" "$(microseconds)" 1484500
call Pause >/dev/null
sleep 0.3
expect "status after Pause while paused" "$(status)" Paused
two_seeked() { (($(grep -c '^ *int64 ' "$work/seeked.txt") >= 2)); }
eventually two_seeked
kill "$monitor_pid" 2>/dev/null
wait "$monitor_pid" 2>/dev/null
expect "Seeked signals heard" "$(sed -n 's/^ *int64 //p' "$work/seeked.txt" | tr '\n' ' ')" "1234500 1484500 "
call SetPosition ox "$track" 3000000 >/dev/null
expect "position back at 3 s" "$(microseconds)" 3000000
playerctl -p velmora play
status_becomes Playing || fail "not playing after the second play: $(status)"
# 2 s are left to play.
status_becomes Stopped || fail "the sound did not end: $(status)"
# The applet has heard the end before the player leaves.
stopped_heard() { [[ $(grep -v '^$' "$work/follow.txt" | tail -n 1) == Stopped ]]; }
eventually stopped_heard || fail "playerctl --follow never heard the end"
busctl --user call "$service" "$path" org.mpris.MediaPlayer2 Quit || fail "Quit failed"
status=0
wait "$app_pid" || status=$?
app_pid=""
expect "exit status after Quit" "$status" 0
kill "$follow_pid" 2>/dev/null
wait "$follow_pid" 2>/dev/null
follow_pid=""
expect "statuses the applet heard" "$(grep -v '^$' "$work/follow.txt" | uniq | tr '\n' ' ')" "Stopped Playing Paused Playing Stopped "

echo "== the sound"
pieces=$("$check" --pieces "$work/out.raw")
sound=$(tr ' ' '\n' <<<"$pieces" | grep -v '^_' | tr '\n' ' ')
read -r first second rest <<<"$sound"
if [[ $first =~ ^0\+([0-9]+)$ && ${BASH_REMATCH[1]} -gt 0 && $second == "$((3 * rate))+$((frames - 3 * rate))" &&
  -z $rest && $pieces =~ 0\+[0-9]+\ _[0-9]+\ $((3 * rate))\+ ]]; then
  echo "ok: from the start to the pause, silence, from 3 s to the end: $pieces"
else
  fail "the capture is not the start, a pause and the rest from 3 s: $pieces"
fi

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
