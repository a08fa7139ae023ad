#!/usr/bin/env bash
# Sets everything up and runs the main job on the files given, or on a fresh copy of the
# bundled samples when none are given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/setup.sh"

if [ $# -eq 0 ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/quillbyte-samples.XXXXXX")
  cp -a "$here/samples/." "$work/"
  echo "Working on a fresh copy of the samples in $work"
  set -- "$work"/*
fi

exec "$QB_BUILD/bin/qb-sniff" "$@"
