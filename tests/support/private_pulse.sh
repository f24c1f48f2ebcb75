# SPDX-License-Identifier: MIT
# A PulseAudio daemon of a test's own, sourced by the tests that play through one.
# Nothing of this user's sound server or settings is touched.

# private_pulse_env DIR: the client and the daemon both live under DIR.
private_pulse_env() {
  local dir=$1
  mkdir -m 700 "$dir/home" "$dir/run"
  echo "autospawn = no" >"$dir/client.conf"
  export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_RUNTIME_DIR=$dir/run
  export PULSE_RUNTIME_PATH=$dir/run/pulse PULSE_SERVER=unix:$dir/run/pulse/native PULSE_CLIENTCONFIG=$dir/client.conf
  unset DBUS_SESSION_BUS_ADDRESS PULSE_SINK PULSE_SOURCE PULSE_COOKIE
}

# start_private_pulse LOG [--load=MODULE ...]: starts the daemon with those
# modules, sets server_pid, and waits up to 10 s for it to answer. Shared
# memory makes this daemon abort on a memblock assertion, and rewinds make a
# monitor lose frames; as root it only warns. On failure it prints the log and
# exits.
start_private_pulse() {
  local log=$1
  shift
  pulseaudio --daemonize=no --exit-idle-time=-1 --disable-shm=yes -n --log-target=stderr \
    "$@" --load=module-native-protocol-unix >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "PulseAudio did not start:" >&2
  cat "$log" >&2
  exit 1
}
