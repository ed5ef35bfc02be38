#!/usr/bin/env bash
# The manifests built into the two .exe files, read back from the files with
# windres: each program has exactly one, its own; both are longPathAware (so
# Windows 10 and later, with long paths enabled, let them open paths beyond
# 260 characters) and run as the user who starts them; only the window asks
# for common controls 6, which a console program has no use for.
#
# Usage: manifest_test.sh WINDRES gcode-tessaro.exe gcode-tessaro-cli.exe
set -euo pipefail

windres=$1 window=$2 cli=$3
source "$(dirname "$0")/../support/test_helpers.sh"

# The RT_MANIFEST resources of an .exe as windres writes them: one
# "NAME 24 /* RT_MANIFEST */" header each, then the XML as quoted lines.
manifests() {
  "$windres" -i "$1" -O rc | sed -n '/^[^ ]* 24 \/\* RT_MANIFEST \*\//,/^END$/p'
}

check() {
  local exe=$1 identity=$2 common_controls=$3
  local text
  text=$(manifests "$exe")
  local name
  name=$(basename "$exe")
  [ "$(grep -c 'RT_MANIFEST' <<< "$text")" -eq 1 ] ||
    note_failure "$name: $(grep -c 'RT_MANIFEST' <<< "$text") manifests, expected 1"
  grep -q '^1 24 ' <<< "$text" || note_failure "$name: the manifest is not resource 1"
  grep -qF "name=\"\"$identity\"\"" <<< "$text" || note_failure "$name: not the manifest $identity"
  grep -qF '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' <<< "$text" ||
    note_failure "$name: not longPathAware"
  grep -qF 'level=""asInvoker""' <<< "$text" || note_failure "$name: no asInvoker execution level"
  local has_controls=no
  grep -qF 'Microsoft.Windows.Common-Controls' <<< "$text" && has_controls=yes
  [ "$has_controls" = "$common_controls" ] ||
    note_failure "$name: common controls 6 dependency '$has_controls', expected '$common_controls'"
}

check "$window" GcodeTessaro.Window yes
check "$cli" GcodeTessaro.CommandLine no

end_checks
echo "PASS"
