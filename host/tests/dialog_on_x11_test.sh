#!/usr/bin/env bash
# End to end on an X server (run under xvfb-run) with the Qt display: addon-host opens the
# dialog over two sample files; the target menus are chosen and Convert clicked with the mouse
# through the real window; the files' bytes are checked against iconv's, and
# addon-host must exit 0 once the window has closed by itself. The window shows the image's
# icon.
# Usage: dialog_on_x11_test.sh ADDON_HOST IMAGE SAMPLES_DIR
. "$(dirname "$0")/testlib.sh"
addon_host=$1
image=$2
samples=$3
scratch_folder x11-test

cp "$samples/windows-utf8.txt" "$samples/mac-latin1.txt" "$scratch/"
# What each file must become, from outside the code under test: tr, sed and iconv.
tr -d '\r' < "$samples/windows-utf8.txt" | iconv -f UTF-8 -t ISO-8859-1 > "$scratch/expected-1"
iconv -f ISO-8859-1 -t UTF-8 < "$samples/mac-latin1.txt" | sed 's/\r/\r\n/g' > "$scratch/expected-2"

visible_windows() { xdotool search --onlyvisible --class quillbyte 2> /dev/null | wc -l; }
has_windows() { [ "$(visible_windows)" -eq "$1" ]; }

(cd "$scratch" && exec "$addon_host" "$image" windows-utf8.txt mac-latin1.txt) \
  > "$scratch/host.out" 2> "$scratch/host.err" &
background_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quill Byte$' | head -1)
[ -n "$window" ] || die "the dialog did not open"
wait_for "the dialog alone on screen" has_windows 1

# The window icon is the image's large icon: 32 by 32, its page border black at (4, 3) and its
# paper light parchment (255, 250, 232) at (5, 4).
icon=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | tr -d ' ' | cut -d= -f2)
IFS=, read -r -a numbers <<< "$icon"
[ "${numbers[0]:-0}" = 32 ] && [ "${numbers[1]:-0}" = 32 ] || die "no 32x32 window icon: ${icon:0:60}"
[ "${numbers[$((2 + 3 * 32 + 4))]}" = $((0xFF000000)) ] || die "the icon's border is not black"
[ "${numbers[$((2 + 4 * 32 + 5))]}" = $((0xFFFFFAE8)) ] || die "the icon's paper is not parchment"

# Clicks at a point of the window (its own coordinates, as the dialog lays it out).
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
}
# Opens a menu field's pop-up at (x, y) and clicks item index of its count items, which share
# the menu's height.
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
# The pop-up buttons of the target menus (panel at 215, 73; menus at 5, 20 and 5, 55 with
# dividers 100 and 70; 185 wide, 20 high) and the Convert button (10, 175 to 124, 195).
target_lines() { pick 360 103 "$1" 3; }
# The code-page menus: the 30 pages and the separator below the first 22, a thinner row that
# only the items after it are moved by.
target_codepage() { pick 345 138 "$1" 31; }
# The source code page's pop-up button (panel at 10, 73).
source_codepage() { pick 140 138 "$1" 31; }
convert() { click 67 185; }

# First file: CR LF and UTF-8 found; to LF (item 0) and ISO-8859-1 (item 1).
target_lines 0
target_codepage 1
convert
wait_for "the first file to be converted" cmp -s "$scratch/windows-utf8.txt" "$scratch/expected-1"

# Second file: CR and not UTF-8, three accented letters that several pages read as letters, so
# no source page is preset: from ISO-8859-1 (item 1) to CR LF (item 1) and UTF-8 (item 0).
source_codepage 1
target_lines 1
target_codepage 0
convert
wait_for "the second file to be converted" cmp -s "$scratch/mac-latin1.txt" "$scratch/expected-2"

# After the last file the window closes by itself and addon-host ends.
wait_for "addon-host to end after the last file" has_ended "$background_pid"
wait "$background_pid"
status=$?
background_pid=
[ "$status" -eq 0 ] || { cat "$scratch/host.err"; die "addon-host exited with $status"; }
echo "end-to-end checks passed"
