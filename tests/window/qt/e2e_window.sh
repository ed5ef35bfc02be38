#!/usr/bin/env bash
# End to end, as a person: starts the real window under Xvfb with openbox in
# a folder of its own, types an input path, ticks the options (the output
# beside the input), types a threshold with a decimal comma, presses
# ConvertButton, compares the output with the expected bytes, converts again
# with another threshold, and closes the window with Alt+F4.
#
# Usage: e2e_window.sh PATH/TO/gcode-tessaro
# TESSARO_SCREENSHOT=shot.png also saves a picture of the screen after the run
# (or at the failure).
# Exits 77 (skipped) where Xvfb, openbox or xdotool are missing.
set -euo pipefail

binary=$(realpath "$1")
source "$(dirname "$0")/../../support/test_helpers.sh"
need_tool Xvfb xvfb
need_tool openbox openbox
need_tool xdotool xdotool

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

screenshot() {
  if [ -n "${TESSARO_SCREENSHOT:-}" ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$TESSARO_SCREENSHOT" && echo "screenshot: $TESSARO_SCREENSHOT"
  fi
}

on_fail() { screenshot; }

start_display "$work"

mkdir "$work/run" "$work/data" "$work/expected"
input="$work/data/in.gcode"
printf 'G1 X10 Y10\nG1 X10.2 Y10\nG1 X10.6 Y10\nG1 X12 Y10\nG1 X13 Y10\nG3 X16 Y10 I1.5 J0\nG1 X20 Y20\n' >"$input"
# Each threshold removes its own moves; "0,3" read as 0, as it was, removes none.
printf 'G1 X10 Y10\r\n(G1 X10.2 Y10)\r\nG1 X10.6 Y10\r\nG1 X12 Y10\r\nG1 X13 Y10\r\nG1 X16 Y10\r\nG1 X20 Y20\r\n' \
  >"$work/expected/0,3.gcode"
printf 'G1 X10 Y10\r\n(G1 X10.2 Y10)\r\n(G1 X10.6 Y10)\r\nG1 X12 Y10\r\n(G1 X13 Y10)\r\nG1 X16 Y10\r\nG1 X20 Y20\r\n' \
  >"$work/expected/1,5.gcode"

# Started in a folder other than the input's, as from a desktop menu (there
# the home folder): "im gleichen Verzeichnis speichern" puts the output
# beside the input, never into the folder the program was started in.
(cd "$work/run" && exec "$binary") &
app=$!
pids+=("$app")

find_window() {
  window=$(timeout 5 xdotool search --onlyvisible --name '^GCODE Tessaro$' | head -n 1)
  [ -n "$window" ]
}
wait_for find_window || fail "the window did not appear"
find_window
# The client area's top-left corner on the screen, and where the frame around
# it starts. xwininfo, not xdotool getwindowgeometry: under a reparenting
# window manager the latter adds the title bar's height twice.
geometry() { xwininfo -id "$window" | awk -v key="$1" -F: '$1 ~ key { gsub(/ /, "", $2); print $2 }'; }
origin_x=$(geometry 'Absolute upper-left X')
origin_y=$(geometry 'Absolute upper-left Y')
frame_x=$((origin_x - $(geometry 'Relative upper-left X')))
frame_y=$((origin_y - $(geometry 'Relative upper-left Y')))
width=$(geometry 'Width')
height=$(geometry 'Height')
[ "$width" -eq 570 ] && [ "$height" -eq 250 ] || fail "client area is ${width}x${height}"
[ "$frame_x" -eq 30 ] && [ "$frame_y" -eq 50 ] || fail "frame at $frame_x,$frame_y"

# Clicks at client coordinates (x, y) of the window.
click() {
  xdotool mousemove --sync $((origin_x + $1)) $((origin_y + $2)) click 1
  sleep 0.2
}

xdotool mousemove --sync $((origin_x + 285)) $((origin_y + 125))
click $((200 + 175)) $((20 + 10))   # InputPathField
xdotool type --delay 15 "$input"
click $((200 + 30)) $((50 + 10))    # RemoveArcsCheckBox
click $((200 + 30)) $((70 + 10))    # RemoveShortMovesCheckBox
click $((200 + 30)) $((90 + 10))    # SameFolderCheckBox

# Each threshold as a German types it, into the field after "Bewegungen
# kleiner"; the second run rewrites the output beside the input.
output="$work/data/tessarot.gcode"
for threshold in 0,3 1,5; do
  click $((360 + 25)) $((70 + 10))  # MinDistanceField
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$threshold"
  click $((20 + 80)) $((50 + 60))   # ConvertButton
  wait_for cmp -s "$output" "$work/expected/$threshold.gcode" || {
    [ -e "$output" ] && od -c "$output" >&2
    fail "with threshold $threshold, tessarot.gcode beside the input is missing or differs"
  }
  [ ! -e "$work/run/tessarot.gcode" ] || fail "tessarot.gcode was written into the start folder"
done

screenshot

xdotool key --clearmodifiers alt+F4
status=0
timeout 10 tail --pid="$app" -f /dev/null || fail "the program did not end after Alt+F4"
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status after Alt+F4"
echo "PASS: converted through the window with thresholds 0,3 and 1,5 beside the input, closed with exit code 0"
