#!/usr/bin/env bash
# Sets everything up and opens the conversion dialog over the files given, the way a file
# manager does (through build/bin/addon-host), or, with no files, over build/samples/: a fresh
# copy of samples/, made anew on every such run. Needs a screen; without one it says how to
# run it under Xvfb and exits with 2. With QB_SKIP_SETUP=1 it installs, configures and builds
# nothing and runs what the build folder (build/, or $QB_BUILD) already holds; it exits with 1
# when that holds no built program.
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

if [ "${QB_SKIP_SETUP:-}" = 1 ]; then
  QB_BUILD="${QB_BUILD:-$here/build}"
  for program in addon-host Quillbyte; do
    if [ ! -x "$QB_BUILD/bin/$program" ]; then
      echo "QB_SKIP_SETUP=1, but $QB_BUILD/bin/$program is not built; run ./run.sh without it once." >&2
      exit 1
    fi
  done
else
  source "$here/scripts/setup.sh"
fi

if [ $# -eq 0 ]; then
  samples="$QB_BUILD/samples"
  rm -rf "$samples"
  cp -a "$here/samples" "$samples"
  echo "Working on a fresh copy of the samples in $samples"
  set -- "$samples"/*
fi

exec "$QB_BUILD/bin/addon-host" "$QB_BUILD/bin/Quillbyte" "$@"
