# shellcheck shell=bash
# Sourced by the tests' shell scripts: ending a test as failed, waiting for
# something to happen, a display of its own for a window, and (from
# missing_tool.sh) skipping where a tool is missing. Each script keeps
# `set -euo pipefail` itself.

# shellcheck source=tests/support/missing_tool.sh
source "$(dirname "${BASH_SOURCE[0]}")/missing_tool.sh"

# fail MESSAGE...: ends the script as failed (1), saying why. A script that
# defines on_fail has it called first (a screenshot, say); its own failure
# does not hide the message.
fail() {
  echo "FAIL: $*" >&2
  if declare -F on_fail >/dev/null; then on_fail || true; fi
  exit 1
}

# note_failure MESSAGE...: for a script that checks on after a failure: says
# why and counts it in `failures`; end_checks then ends the script.
failures=0
note_failure() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# end_checks: fails the script (1) when note_failure counted any failure.
end_checks() {
  [ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
}

# wait_for COMMAND...: runs COMMAND every 0.1 s, its output going nowhere,
# until it succeeds (true) or WAIT_FOR_SECONDS (10 unless set) have passed
# (false).
wait_for() {
  local tries=$((${WAIT_FOR_SECONDS:-10} * 10))
  for _ in $(seq "$tries"); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# start_display FOLDER: a display of its own, 1024x768, with openbox managing
# its windows; DISPLAY is exported. Xvfb picks a free number and writes it
# into FOLDER/display when it is ready. Openbox runs its --startup command once
# it handles requests: a window mapped before that (even after it has claimed
# the screen) stays unmapped for good, so this returns only then. The pids of
# both are added to the caller's array `pids`, for it to end them.
start_display() {
  local folder=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>/dev/null &
  pids+=($!)
  wait_for test -s "$folder/display" || fail "Xvfb did not start"
  DISPLAY=":$(cat "$folder/display")"
  export DISPLAY
  openbox --startup "touch $folder/wm-ready" >/dev/null 2>&1 &
  pids+=($!)
  wait_for test -e "$folder/wm-ready" || fail "openbox did not start"
}
