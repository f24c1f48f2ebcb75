#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line, one row per way of starting the program: what it is given,
# what the test does with its windows, and how it must end.
#   cli_test.sh VELMORA VERSION
# Runs itself under xvfb-run when there is no X display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
velmora=$1
version=$2
# shellcheck source=SCRIPTDIR/desktop_session.sh
. "$here/../support/desktop_session.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Full-resolution stereo whose first frame is not silent, so the start of the
# sound can be found in the output.
good=$work/good.wav
sox -D -n -r 48000 -b 24 -c 2 "$good" synth 0.25 sine 440 0 25 sine 660 0 75 gain -3
# Nothing the program prints may name the folders it was built in: not its
# usage (Qt's own names the program by the path it was started from), not an
# error, not a source file's name in an assertion's or a debug message's text.
source_dir=$(cd "$here/../.." && pwd)
build_dir=$(cd "$(dirname "$velmora")" && pwd)

# Names as a file manager or a shell in the folder passes them: "café" in
# Latin-1 (not UTF-8), one that looks like an option, and the two that look
# like the separator and like standard input: "-" and "--".
cd "$work"
latin1=$'caf\xe9.wav'
dash=-dash.wav
cp -- "$good" "$latin1"
cp -- "$good" "$dash"
cp -- "$good" -
cp -- "$good" --
bad=$work/bad.wav
printf 'RIFX\004\000\000\000WAVE' >"$bad"
missing=$work/missing.wav

# name | arguments | display | what the test does | exit status | stdout | stderr
#   display: x (the Xvfb server) or none (no DISPLAY, no QT_QPA_PLATFORM: no window can open)
#   does:    quit:TITLE (Ctrl+Q in the window so titled), play (see session_play),
#            dismiss (Return in the alert), nothing (it must end by itself)
#   stdout:  =TEXT exactly that one line, ~TEXT some line contains it, empty: nothing
#   stderr:  ~TEXT some line contains it, !TEXT no line does, empty: not checked
cases=$(cat <<EOF
no argument opens an empty window              |                             | x    | quit:^Velmora$ | 0 |                           |
a good file is opened but not played           | @GOOD@                      | x    | play           | 0 |                           |
a bad file gives the alert then its line       | @BAD@                       | x    | dismiss        | 1 | =RIFF tag Error.          |
a missing file gives the read error            | @MISSING@                   | x    | dismiss        | 1 | =File Read Error.         |
a name that is not UTF-8 opens by its bytes    | @LATIN1@                    | x    | play           | 0 |                           |
a name like an option is a file after --       | -- @DASH@                   | x    | play           | 0 |                           |
a lone - is a file name                        | -                           | x    | play           | 0 |                           |
a second -- is a file name                     | -- --                       | x    | play           | 0 |                           |
help needs no display                          | --help                      | none | nothing        | 0 | ~[options] [FILE]         |
help names the keys of the window              | --help                      | none | nothing        | 0 | ~(Help → Keys)            |
help names every option                        | -h                          | none | nothing        | 0 | ~--compare SIGNAL CAPTURE |
help-all names the toolkit's options too       | --help-all                  | none | nothing        | 0 | ~-qwindowtitle TITLE      |
version needs no display                       | --version                   | none | nothing        | 0 | =velmora $version         |
help after a Qt option reaches the toolkit     | -platform offscreen --help  | none | nothing        | 0 | ~[options] [FILE]         | !Unknown option
a Qt option goes to the toolkit                | -qwindowtitle Probe         | x    | quit:^Probe$   | 0 |                           | !Unknown option
a Qt option's value is not a FILE              | -qwindowtitle Probe @GOOD@  | x    | quit:^good\.wav — Velmora$ | 0 |              | !Unknown option
an unknown option is refused                   | --bogus                     | x    | nothing        | 1 |                           | ~Unknown option 'bogus'
an unknown option is refused with no display   | --bogus                     | none | nothing        | 1 |                           | ~Unknown option 'bogus'
a second file is refused with its reason       | @GOOD@ @LATIN1@             | x    | nothing        | 1 |                           | ~only one FILE can be opened, 2 were given
a second file is refused with no display       | @GOOD@ @LATIN1@ @BAD@       | none | nothing        | 1 |                           | ~only one FILE can be opened, 3 were given
a second file after a Qt option is refused     | -qwindowtitle Probe @GOOD@ @BAD@ | x | nothing      | 1 |                           | ~only one FILE can be opened, 2 were given
the window is titled by the file it opened     | @GOOD@                      | x    | quit:^good\.wav — Velmora$ | 0 |                |
analyse needs no display                       | --analyse @GOOD@            | none | nothing        | 0 | ~  resolution: 24-bit file; |
analyse goes on after a file that fails        | --analyse --json @BAD@ @GOOD@ | none | nothing      | 1 | ~"error":"RIFF tag Error." |
analyse prints a line for the file after one that fails | --analyse --json @MISSING@ @GOOD@ | none | nothing | 1 | ~"bitsPerSample":24 |
json without analyse is refused                | --json @GOOD@               | none | nothing        | 1 |                           | ~--json goes with --analyse
EOF
)

trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }

failures=0
while IFS='|' read -r name arguments display does status stdout stderr; do
  name=$(trim "$name") arguments=$(trim "$arguments") display=$(trim "$display") does=$(trim "$does")
  status=$(trim "$status") stdout=$(trim "$stdout") stderr=$(trim "$stderr")
  dir=$work/case
  rm -rf "$dir" && mkdir "$dir"
  arguments=${arguments//@GOOD@/$good}
  arguments=${arguments//@BAD@/$bad}
  arguments=${arguments//@MISSING@/$missing}
  arguments=${arguments//@LATIN1@/$latin1}
  arguments=${arguments//@DASH@/$dash}
  # shellcheck disable=SC2206  # the placeholders hold no spaces
  args=($arguments)

  environment=(env)
  [[ $display == none ]] && environment=(env -u DISPLAY -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY)
  session_start "$dir" "${environment[@]}" "$velmora" "${args[@]}"

  problem=
  case $does in
    quit:*)
      window=$(session_window "${does#quit:}")
      if [[ -n $window ]]; then session_keys "$window" ctrl+q; else problem="no window titled ${does#quit:}"; fi
      ;;
    play) problem=$(session_play "$dir" "$good") ;;
    dismiss)
      window=$(session_window '^エラー$')
      if [[ -n $window ]]; then session_keys "$window" Return; else problem="no alert"; fi
      ;;
  esac
  [[ -n $problem ]] && kill "$session_pid" 2>/dev/null
  session_wait
  got=$session_status

  [[ -z $problem && $got != "$status" ]] && problem="exit status $got, expected $status"
  if [[ -z $problem && $does == play ]]; then problem=$(session_played_once "$dir"); fi
  if [[ -z $problem ]]; then
    case $stdout in
      "") [[ -s $dir/stdout ]] && problem="unexpected output: $(head -c 200 "$dir/stdout")" ;;
      =*) printf '%s\n' "${stdout#=}" | cmp -s - "$dir/stdout" || problem="stdout is not exactly '${stdout#=}'" ;;
      ~*) grep -qF -- "${stdout#\~}" "$dir/stdout" || problem="stdout lacks '${stdout#\~}'" ;;
    esac
  fi
  if [[ -z $problem ]]; then
    for folder in "$source_dir" "$build_dir"; do
      grep -qF -- "$folder" "$dir/stdout" "$dir/stderr" && problem="the output names the build's folder $folder"
    done
  fi
  if [[ -z $problem ]]; then
    case $stderr in
      ~*) grep -qF -- "${stderr#\~}" "$dir/stderr" || problem="stderr lacks '${stderr#\~}'" ;;
      !*) grep -qF -- "${stderr#!}" "$dir/stderr" && problem="stderr has '${stderr#!}'" ;;
    esac
  fi

  if [[ -n $problem ]]; then
    failures=$((failures + 1))
    echo "FAIL: $name: $problem"
    sed 's/^/  stdout: /' "$dir/stdout"
    sed 's/^/  stderr: /' "$dir/stderr"
  else
    echo "ok: $name"
  fi
done <<<"$cases"

# What the program could ever print lies outside its debugging information.
objcopy --strip-debug "$velmora" "$work/stripped"
strings "$work/stripped" >"$work/texts"
for folder in "$source_dir" "$build_dir"; do
  if grep -qF -- "$folder" "$work/texts"; then
    failures=$((failures + 1))
    echo "FAIL: the program's texts name the build's folder $folder:"
    grep -F -- "$folder" "$work/texts" | head -n 5 | sed 's/^/  /'
  else
    echo "ok: the program's texts don't name $folder"
  fi
done

((failures == 0))
