#!/usr/bin/env bash
# A real double click on an X server (run under xvfb-run) with the Qt display: Skip clicked twice
# 40 ms apart with the mouse skips one file, not the one shown after it unseen. The file on show
# afterwards is converted through the window, and only it changes.
# Usage: double_click_on_x11_test.sh ADDON_HOST IMAGE SAMPLES_DIR
. "$(dirname "$0")/testlib.sh"
addon_host=$1
image=$2
samples=$3
scratch_folder x11-double-click

for name in first second third; do cp "$samples/windows-utf8.txt" "$scratch/$name.txt"; done
# What the one file converted must become, from outside the code under test: tr.
tr -d '\r' < "$samples/windows-utf8.txt" > "$scratch/expected"

visible_windows() { xdotool search --onlyvisible --class quillbyte 2> /dev/null | wc -l; }
has_windows() { [ "$(visible_windows)" -eq "$1" ]; }

(cd "$scratch" && exec "$addon_host" "$image" first.txt second.txt third.txt) \
  > "$scratch/host.out" 2> "$scratch/host.err" &
background_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quill Byte$' | head -1)
[ -n "$window" ] || die "the dialog did not open"
wait_for "the dialog alone on screen" has_windows 1
# Longer than any desktop's double-click interval since the first file was shown.
sleep 1

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
pick() {
  local x=$1 y=$2 index=$3 count=$4
  click "$x" "$y"
  wait_for "the menu to open" has_windows 2
  local menu
  menu=$(xdotool search --onlyvisible --class quillbyte | grep -vx "$window" | head -1)
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + (2 * index + 1) * HEIGHT / (2 * count))) click 1
  wait_for "the menu to close" has_windows 1
}

# Skip (154, 175 to 267, 195), clicked twice 40 ms apart, as a hand does.
xdotool mousemove --window "$window" 210 185 click --repeat 2 --delay 40 1
sleep 1
# The file on show now gets LF (item 0 of the target lines) and UTF-8 (item 0 of the target
# code pages), and Convert (10, 175 to 124, 195).
pick 360 103 0 3
pick 345 138 0 22
click 67 185
wait_for "a file to be converted" bash -c "cmp -s '$scratch/second.txt' '$scratch/expected' ||
  cmp -s '$scratch/third.txt' '$scratch/expected'"
check "cmp -s '$scratch/second.txt' '$scratch/expected'" \
  "the file after the one skipped was not the one on show: the double click skipped two"
check "cmp -s '$scratch/first.txt' '$samples/windows-utf8.txt'" "the skipped file changed"
check "cmp -s '$scratch/third.txt' '$samples/windows-utf8.txt'" "the third file changed"

# Cancel (297, 175 to 410, 195) ends the dialog with the third file on show.
sleep 1
click 353 185
wait_for "addon-host to end after Cancel" has_ended "$background_pid"
wait "$background_pid"
status=$?
background_pid=
[ "$status" -eq 0 ] || { cat "$scratch/host.err"; die "addon-host exited with $status"; }
finish "double-click"
