#!/usr/bin/env bash
# ./run.sh as a user meets it, on the programs already built (QB_SKIP_SETUP=1: the set-up that
# it shares with test.sh is test.sh's to run, before the tests). Without a screen it says how to
# run it under Xvfb and exits with 2, before building anything. With QB_SKIP_SETUP=1 and a build
# folder that holds no built program it says so and exits with 1. On a screen (run this under
# xvfb-run) with no files it opens the dialog over a fresh copy of the samples in the build
# folder, replacing whatever an earlier run left there, prints only its own line, and ends with
# 0 when the dialog is cancelled.
# Usage: run_sh_test.sh SOURCE_DIR BUILD_DIR
. "$(dirname "$0")/testlib.sh"
root=$1
build=$2
scratch_folder run-test

env -u DISPLAY -u WAYLAND_DISPLAY QB_BUILD="$build" "$root/run.sh" \
  > "$scratch/out" 2> "$scratch/err"
status=$?
[ "$status" -eq 2 ] || die "without a screen run.sh exited with $status"
grep -q "xvfb-run -a ./run.sh" "$scratch/err" || die "without a screen run.sh did not say how to use Xvfb"
[ ! -s "$scratch/out" ] || die "without a screen run.sh printed: $(cat "$scratch/out")"

[ -n "${DISPLAY:-}" ] || die "no X server for the rest (run this under xvfb-run)"
mkdir "$scratch/unbuilt"
QB_SKIP_SETUP=1 QB_BUILD="$scratch/unbuilt" "$root/run.sh" > "$scratch/out" 2> "$scratch/err"
status=$?
[ "$status" -eq 1 ] || die "with QB_SKIP_SETUP=1 and nothing built run.sh exited with $status"
grep -q "$scratch/unbuilt/bin/addon-host is not built" "$scratch/err" ||
  die "with nothing built run.sh did not say what is missing: $(cat "$scratch/err")"
[ -z "$(ls -A "$scratch/unbuilt")" ] || die "with QB_SKIP_SETUP=1 run.sh wrote into the build folder"

samples="$build/samples"
mkdir -p "$samples"
printf 'left over\n' > "$samples/stale.txt"
printf 'changed\n' > "$samples/windows-utf8.txt"

QB_SKIP_SETUP=1 QB_BUILD="$build" "$root/run.sh" > "$scratch/out" 2> "$scratch/err" &
background_pid=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Quill Byte$' | head -1)
[ -n "$window" ] || { cat "$scratch/out" "$scratch/err"; die "run.sh did not open the dialog"; }
diff -r "$root/samples" "$samples" > /dev/null || die "$samples is not a fresh copy of the samples"

# Cancel (297, 175 to 410, 195 in the window).
xdotool mousemove --window "$window" 353 185 click 1
wait_for "run.sh to end after Cancel" has_ended "$background_pid"
wait "$background_pid"
status=$?
background_pid=
[ "$status" -eq 0 ] || die "run.sh exited with $status after Cancel: $(cat "$scratch/err")"
[ "$(cat "$scratch/out")" = "Working on a fresh copy of the samples in $samples" ] ||
  die "run.sh printed more than its own line: $(head -c 400 "$scratch/out")"
echo "run.sh checks passed"
