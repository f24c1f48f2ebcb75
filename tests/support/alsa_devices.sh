# SPDX-License-Identifier: MIT
# ALSA devices of a test's own for a private PipeWire session (sourced after
# private_pipewire.sh): alsa-lib `file` PCMs over `null` in the private HOME's
# .asoundrc, each the api.alsa.pcm.sink of a PipeWire node with its format
# and rate pinned, as a DAC's would be. Each device writes every frame it
# gets to DIR/NAME-%f-%r-%c.raw (the file plugin's pattern: format, rate,
# channels), and each open starts a new file: what the device received.
# No sound card is opened.

# One device a line: NAME ALSA_FORMAT RATE. SPA's names for the formats
# follow from the ALSA ones (S24_3LE is SPA's S24LE).
alsa_devices=(
  "dev-s16-44 S16_LE 44100"
  "dev-s24-44 S24_3LE 44100"
  "dev-s32-44 S32_LE 44100"
  "dev-s24-48 S24_3LE 48000"
  "dev-s32-48 S32_LE 48000"
  "dev-s24-96 S24_3LE 96000"
)

spa_format() {
  case $1 in
    S16_LE) echo S16LE ;;
    S24_3LE) echo S24LE ;;
    S24_LE) echo S24_32LE ;;
    S32_LE) echo S32LE ;;
    *) return 1 ;;
  esac
}

# alsa_device_files DIR: writes $HOME/.asoundrc (a PCM per device writing
# into DIR) and the PipeWire drop-in making a sink of each; the graph may run
# at every device's rate. Call after private_pipewire_env, before
# start_private_pipewire.
alsa_device_files() {
  local dir=$1 d name format rate
  mkdir -p "$dir" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
  : >"$HOME/.asoundrc"
  {
    echo 'context.properties = { default.clock.allowed-rates = [ 44100 48000 96000 ] }'
    echo 'context.objects = ['
  } >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/90-velmora-devices.conf"
  for d in "${alsa_devices[@]}"; do
    read -r name format rate <<<"$d"
    cat >>"$HOME/.asoundrc" <<PCM
pcm.$name {
  type file
  slave.pcm "null"
  file "$dir/$name-%f-%r-%c.raw"
  format "raw"
  truncate false
}
PCM
    cat >>"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/90-velmora-devices.conf" <<NODE
  { factory = adapter
    args = {
      factory.name = api.alsa.pcm.sink
      node.name = "$name"
      node.description = "$name"
      media.class = "Audio/Sink"
      api.alsa.path = "$name"
      audio.format = "$(spa_format "$format")"
      audio.rate = $rate
      audio.channels = 2
      audio.position = [ FL FR ]
    }
  }
NODE
  done
  echo ']' >>"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/90-velmora-devices.conf"
}

# device_file DIR NAME: the newest file device NAME wrote, empty if none.
device_file() {
  ls -t "$1/$2"-*.raw 2>/dev/null | head -n 1
}
