#!/usr/bin/env bash
# Sets everything up and opens the conversion dialog over the files given, the way a file
# manager does (through build/bin/addon-host), or, with no files, over build/samples/: a fresh
# copy of samples/, made anew on every such run. Needs a screen; without one it says how to
# run it under Xvfb and exits with 2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
There is no screen to show the dialog on (neither DISPLAY nor WAYLAND_DISPLAY is set).
Run it from a terminal in your desktop session, or on a virtual X server:
  xvfb-run -a ./run.sh [FILE...]
TEXT
  exit 2
fi

source "$here/scripts/setup.sh"

if [ $# -eq 0 ]; then
  samples="$QB_BUILD/samples"
  rm -rf "$samples"
  cp -a "$here/samples" "$samples"
  echo "Working on a fresh copy of the samples in $samples"
  set -- "$samples"/*
fi

exec "$QB_BUILD/bin/addon-host" "$QB_BUILD/bin/Quillbyte" "$@"
