#!/usr/bin/env bash
# End to end, as a person, on Windows' side: starts gcode-tessaro.exe under
# wine on Xvfb with openbox in a folder of its own, types an input path, ticks
# the options (the output beside the input), types a threshold with a decimal
# comma, presses ConvertButton, compares the output byte for byte, converts
# again with another threshold, runs a conversion that starts from where the
# last left the position, gets the "Information" box for a missing input, and
# closes the window with Alt+F4 (exit code 0).
# The window's own checks (the fifteen controls, Tab order) run in between:
# win_window_test.exe on the same display.
#
# Usage: e2e_window_wine.sh gcode-tessaro.exe win_window_test.exe SCREENSHOT.png
# Exits 77 (skipped) where Xvfb, openbox, xdotool or wine are missing.
set -euo pipefail

binary=$(realpath "$1")
window_test=$(realpath "$2")
shot=$3
source "$(dirname "$0")/../../support/test_helpers.sh"
need_tool Xvfb xvfb
need_tool openbox openbox
need_tool xdotool xdotool
need_tool xwininfo x11-utils
need_tool wine wine
need_tool import imagemagick
export WINEDEBUG=-all
WAIT_FOR_SECONDS=20  # wine is slower to start than a Linux program

work=$(mktemp -d)
pids=()
# Wine's desktop process belongs to the wineserver and draws on the display of
# whoever started it; a wineserver started without one (by the console tests)
# creates no window. So this test runs alone (RUN_SERIAL), with a wineserver of
# its own on its display, and leaves a display-less one as it found it. The
# helpers are started with their output going nowhere, so that they never hold
# ctest's output pipe.
restart_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1  # kept up between tests, see scripts/build-windows
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  (unset DISPLAY && restart_wine)
  rm -rf "$work"
}
trap cleanup EXIT

screenshot() {
  [ -n "${DISPLAY:-}" ] && import -window root "$shot" && echo "screenshot: $shot"
}
on_fail() { screenshot; }

start_display "$work"
restart_wine

# The window's controls, their states and the Tab order, from inside.
wine "$window_test" || fail "win_window_test failed"

mkdir "$work/run" "$work/data" "$work/expected"
input="$work/data/in.gcode"
printf 'G1 X10 Y10\nG1 X10.2 Y10\nG1 X10.6 Y10\nG1 X12 Y10\nG1 X13 Y10\nG3 X16 Y10 I1.5 J0\nG1 X20 Y20\n' >"$input"
# Each threshold removes its own moves; "0,3" read as 0, as it was, removes none.
printf 'G1 X10 Y10\r\n(G1 X10.2 Y10)\r\nG1 X10.6 Y10\r\nG1 X12 Y10\r\nG1 X13 Y10\r\nG1 X16 Y10\r\nG1 X20 Y20\r\n' \
  >"$work/expected/0,3.gcode"
printf 'G1 X10 Y10\r\n(G1 X10.2 Y10)\r\n(G1 X10.6 Y10)\r\nG1 X12 Y10\r\n(G1 X13 Y10)\r\nG1 X16 Y10\r\nG1 X20 Y20\r\n' \
  >"$work/expected/1,5.gcode"
# The next run measures from X20 Y20, the last point the run before kept (a
# fresh start would keep this move): its first move is short.
second="$work/data/second.gcode"
printf 'G1 X20.05 Y20\nG1 X30 Y20\n' >"$second"
expected_second="$work/expected/second.gcode"
printf '(G1 X20.05 Y20)\r\nG1 X30 Y20\r\n' >"$expected_second"
to_windows() { echo "Z:${1//\//\\}"; }

# Started in a folder other than the input's, as from the Start menu (there
# the installation folder): "im gleichen Verzeichnis speichern" puts the
# output beside the input, never into the folder the program was started in.
start=$(date +%s%N)
(cd "$work/run" && exec wine "$binary") &
app=$!
pids+=("$app")
find_window() {
  window=$(xdotool search --onlyvisible --name '^GCODE Tessaro$' | head -n 1)
  [ -n "$window" ]
}
wait_for find_window || fail "the window did not appear"
echo "start to window: $(( ($(date +%s%N) - start) / 1000000 )) ms"
find_window
geometry() { xwininfo -id "$window" | awk -v key="$1" -F: '$1 ~ key { gsub(/ /, "", $2); print $2 }'; }
width=$(geometry 'Width')
height=$(geometry 'Height')
[ "$width" -eq 570 ] && [ "$height" -eq 250 ] || fail "client area is ${width}x${height}"
origin_x=$(geometry 'Absolute upper-left X')
origin_y=$(geometry 'Absolute upper-left Y')

click() {
  xdotool mousemove --sync $((origin_x + $1)) $((origin_y + $2)) click 1
  sleep 0.3
}
type_into_input() {
  click $((200 + 175)) $((20 + 10))                    # InputPathField
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 15 "$1"
}

type_into_input "$(to_windows "$input")"
click $((200 + 30)) $((50 + 10))    # RemoveArcsCheckBox
click $((200 + 30)) $((70 + 10))    # RemoveShortMovesCheckBox
click $((200 + 30)) $((90 + 10))    # SameFolderCheckBox
# Each threshold as a German types it, into the field after "Bewegungen
# kleiner"; the second run rewrites the output beside the input.
output="$work/data/tessarot.gcode"
for threshold in 0,3 1,5; do
  click $((360 + 25)) $((70 + 10))  # MinDistanceField
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 15 "$threshold"
  click $((20 + 80)) $((50 + 60))   # ConvertButton
  wait_for cmp -s "$output" "$work/expected/$threshold.gcode" || {
    [ -e "$output" ] && od -c "$output" >&2
    fail "with threshold $threshold, tessarot.gcode beside the input is missing or differs"
  }
  [ ! -e "$work/run/tessarot.gcode" ] || fail "tessarot.gcode was written into the start folder"
done
screenshot

# Two runs carry the state: the same window converts a second file.
type_into_input "$(to_windows "$second")"
click $((20 + 80)) $((50 + 60))
wait_for cmp -s "$output" "$expected_second" || {
  od -c "$output" >&2
  fail "the second run did not start where the first ended"
}

# A missing input: the "Information" box, closed with Enter; nothing written.
type_into_input "$(to_windows "$work/data/missing.gcode")"
click $((20 + 80)) $((50 + 60))
find_box() { xdotool search --onlyvisible --name '^Information$'; }
wait_for find_box || fail "no Information box for a missing input"
xdotool key --clearmodifiers Return
wait_for sh -c "! xdotool search --onlyvisible --name '^Information\$'" || fail "the box stayed open"
cmp -s "$output" "$expected_second" || fail "a failed run changed the output"

# Datei Laden...: Windows' file dialog with the table's title; a typed name
# and Enter put the path into the field, which the next run reads. The
# position is where the second run left it, so nothing is short this time.
click $((20 + 80)) $((20 + 10))     # LoadFileButton
find_file_dialog() { xdotool search --onlyvisible --name '^Datei laden\.\.\.$'; }
wait_for find_file_dialog || fail "no file dialog titled 'Datei laden...'"
sleep 0.5
xdotool type --delay 15 "$(to_windows "$second")"
xdotool key --clearmodifiers Return
wait_for sh -c "! xdotool search --onlyvisible --name '^Datei laden\.\.\.\$'" ||
  fail "the file dialog stayed open"
click $((20 + 80)) $((50 + 60))     # ConvertButton
printf 'G1 X20.05 Y20\r\nG1 X30 Y20\r\n' >"$work/expected/third.gcode"
wait_for cmp -s "$output" "$work/expected/third.gcode" || fail "the picked file was not converted"

# Verzeichnis wählen...: the folder dialog with the table's title, cancelled.
click $((200 + 30)) $((90 + 10))    # SameFolderCheckBox off: the button is enabled again
click $((20 + 80)) $((210 + 10))    # ChooseFolderButton
find_folder_dialog() { xdotool search --onlyvisible --name '^Verzeichnis w.*hlen\.\.\.$'; }
wait_for find_folder_dialog || fail "no folder dialog titled 'Verzeichnis wählen...'"
xdotool key --clearmodifiers Escape
wait_for sh -c "! xdotool search --onlyvisible --name '^Verzeichnis w.*hlen'" ||
  fail "the folder dialog stayed open"

xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
timeout 20 tail --pid="$app" -f /dev/null || fail "the program did not end after Alt+F4"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status after Alt+F4"
echo "PASS: converted through the window with thresholds 0,3 and 1,5 beside the input, then from where it left off; told of a missing input, closed with exit code 0"
