# SPDX-License-Identifier: MIT
# A PipeWire session of a test's own (its session bus, pipewire, wireplumber
# and pipewire-pulse), sourced by the tests that play through one. Nothing of
# this user's sound server, bus or settings is touched, and no sound card is
# opened: the test makes its own sinks.

# private_pipewire_env DIR: every client and server of the session lives under DIR.
private_pipewire_env() {
  local dir=$1
  mkdir -m 700 -p "$dir/home" "$dir/run"
  echo "autospawn = no" >"$dir/client.conf"
  export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run
  export PULSE_RUNTIME_PATH=$dir/run/pulse PULSE_SERVER=unix:$dir/run/pulse/native PULSE_CLIENTCONFIG=$dir/client.conf
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus
  unset PIPEWIRE_REMOTE PULSE_SINK PULSE_SOURCE PULSE_COOKIE
  # WirePlumber only links streams here: no cards, cameras or Bluetooth.
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
  printf '%s\n' 'alsa_monitor.enabled = false' 'v4l2_monitor.enabled = false' 'libcamera_monitor.enabled = false' \
    >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/90-velmora-test.lua"
  echo 'bluez_monitor.enabled = false' >"$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/90-velmora-test.lua"
}

# start_private_pipewire LOGDIR: starts the bus and the three servers, adds
# their pids to pipewire_pids, and waits up to 20 s until `pactl info` names
# PipeWire and WirePlumber has published its "default" metadata (then it
# links new streams). On failure it prints the logs and exits.
pipewire_pids=()
start_private_pipewire() {
  local logs=$1
  rm -f "$XDG_RUNTIME_DIR/bus"
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$logs/dbus.log" 2>&1 &
  pipewire_pids+=($!)
  for _ in $(seq 100); do [[ -S $XDG_RUNTIME_DIR/bus ]] && break; sleep 0.1; done
  pipewire >"$logs/pipewire.log" 2>&1 &
  pipewire_pids+=($!)
  for _ in $(seq 100); do [[ -S $XDG_RUNTIME_DIR/pipewire-0 ]] && break; sleep 0.1; done
  wireplumber >"$logs/wireplumber.log" 2>&1 &
  pipewire_pids+=($!)
  pipewire-pulse >"$logs/pipewire-pulse.log" 2>&1 &
  pipewire_pids+=($!)
  local ready=""
  for _ in $(seq 200); do
    if pactl info 2>/dev/null | grep -q '^Server Name: .*PipeWire' &&
      timeout 5 pw-cli ls Metadata 2>/dev/null | grep -q 'metadata.name = "default"'; then
      ready=1
      break
    fi
    sleep 0.1
  done
  if [[ -z $ready ]]; then
    echo "PipeWire did not start:" >&2
    tail -n 20 "$logs"/dbus.log "$logs"/pipewire*.log "$logs"/wireplumber.log >&2
    exit 1
  fi
}

# stop_private_pipewire: ends every process start_private_pipewire started,
# by its pid, the last started first.
stop_private_pipewire() {
  local i
  for ((i = ${#pipewire_pids[@]} - 1; i >= 0; i--)); do
    kill "${pipewire_pids[i]}" 2>/dev/null || true
    wait "${pipewire_pids[i]}" 2>/dev/null || true
  done
  pipewire_pids=()
}

# pipe_sink NAME FORMAT RATE FIFO: a sink whose FIFO holds the exact bytes a
# card would get. (Null sinks under PipeWire ignore format=: always float32;
# and a monitor is tapped before the conversion to the sink's format.)
pipe_sink() {
  pactl load-module module-pipe-sink sink_name="$1" format="$2" rate="$3" channels=2 file="$4" >/dev/null
}
