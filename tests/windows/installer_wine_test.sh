#!/usr/bin/env bash
# The installer under wine, silently, as a deployment tool would run it:
# installs both programs (the very bytes built), the README, the uninstaller,
# the Start menu entry and the uninstall entry in the registry; the installed
# CLI runs; the silent uninstall removes all of it. Wine's exit code says
# little (a stub that cannot run still "exits 0"), so the files are checked.
#
# Usage: installer_wine_test.sh SETUP.exe gcode-tessaro.exe gcode-tessaro-cli.exe
set -euo pipefail

setup=$(realpath "$1") window=$(realpath "$2") cli=$(realpath "$3")
source "$(dirname "$0")/../support/test_helpers.sh"
export WINEDEBUG=-all
WAIT_FOR_SECONDS=20
: "${WINEPREFIX:?the wine prefix of the build}"
drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/GCODE Tessaro"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/GCODE Tessaro"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\GCODE Tessaro'

[ ! -e "$folder" ] || fail "already installed: $folder"
wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer exited $?"
wait_for test -e "$folder/uninstall.exe" || fail "nothing installed in $folder"
cmp -s "$window" "$folder/gcode-tessaro.exe" || fail "gcode-tessaro.exe differs from the build"
cmp -s "$cli" "$folder/gcode-tessaro-cli.exe" || fail "gcode-tessaro-cli.exe differs from the build"
[ -s "$folder/README.md" ] || fail "README.md missing"
[ -s "$menu/GCODE Tessaro.lnk" ] || fail "no Start menu entry"
wine reg query "$key" /v DisplayVersion </dev/null 2>/dev/null | grep -q "$(wine "$cli" --version | tr -d '\r' | awk '{print $2}')" ||
  fail "no uninstall entry with the version in the registry"
printf 'G2 X1 Y1 I1 J0\n' | wine "$folder/gcode-tessaro-cli.exe" -a -o - - | cmp -s - <(printf 'G1 X1 Y1\r\n') ||
  fail "the installed CLI does not convert"

# The uninstaller copies itself away and returns at once: wait for its work.
wine "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller exited $?"
wait_for test ! -e "$folder" || fail "$folder is still there: $(ls "$folder")"
[ ! -e "$menu" ] || fail "the Start menu entry is still there"
if wine reg query "$key" </dev/null >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
echo "PASS: installed, ran and uninstalled silently"
