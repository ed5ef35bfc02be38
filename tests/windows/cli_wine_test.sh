#!/usr/bin/env bash
# gcode-tessaro-cli.exe as a whole process under wine, against the Linux
# build of the same program: every corpus file with every option set gives
# the same bytes; "-o -" and standard input piped from Linux; --in-place; and
# the table of faults with their exit codes and messages.
#
# Usage: cli_wine_test.sh WINDOWS_CLI.exe LINUX_CLI HOLD_PROBE.exe CORPUS_DIR
# Exits 77 (skipped) without a Linux build to compare with.
set -euo pipefail

exe=$(realpath "$1") probe=$(realpath "$3") corpus=$4
linux=$(realpath -q "$2" || true)
if [ ! -x "$linux" ]; then
  echo "SKIP: no Linux gcode-tessaro-cli at '$linux' (configure with -DTESSARO_LINUX_CLI=...)"
  exit 77
fi
export WINEDEBUG=-all
work=$(mktemp -d)
holders=()
cleanup() {
  for holder in "${holders[@]}"; do kill "$holder" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every corpus file, every option set: the Windows output file and the Linux
# one are the same bytes. A missing corpus (a checkout without ../shared) skips
# this part only.
# With -l a file whose arcs cannot be computed ends with status 1 on both
# systems and leaves no output file: the status must agree too.
option_sets=("" "-a" "-s" "-a -s" "-a -s -d 0.05" "-s -d 1,5" "-l 0.01" "-l 0.05 -s")
files=0
if [ -d "$corpus" ]; then
  for input in "$corpus"/*; do
    [ "$(basename "$input")" = SOURCES.md ] && continue
    files=$((files + 1))
    cp "$input" "$work/in.gcode"
    for options in "${option_sets[@]}"; do
      rm -f "$work/linux.gcode" "$work/windows.gcode"
      linux_status=0
      # shellcheck disable=SC2086  # the options are words
      "$linux" $options -o "$work/linux.gcode" "$work/in.gcode" 2>/dev/null || linux_status=$?
      # A failing run always says why; one that ends silently is wine ending
      # the program before it ran (see cmake/wine-run), and is tried again.
      for attempt in 1 2 3; do
        windows_status=0
        # shellcheck disable=SC2086
        (cd "$work" && wine "$exe" $options -o windows.gcode in.gcode 2>"$work/err") ||
          windows_status=$?
        [ "$windows_status" = 0 ] || [ -s "$work/err" ] && break
        echo "wine ended '$options' on $(basename "$input") silently (attempt $attempt)" >&2
      done
      [ "$windows_status" = "$linux_status" ] ||
        fail "exit $windows_status (Linux $linux_status) for $(basename "$input") with '$options'"
      if [ "$linux_status" = 0 ]; then
        cmp -s "$work/linux.gcode" "$work/windows.gcode" ||
          fail "output differs for $(basename "$input") with '$options'"
      else
        [ ! -e "$work/windows.gcode" ] ||
          fail "a partial output was left for $(basename "$input") with '$options'"
      fi
    done
  done
  echo "corpus: $files files x ${#option_sets[@]} option sets compared"
else
  echo "corpus: $corpus is missing, comparison skipped"
fi

# A mixed input of our own, through every way in and out.
printf 'G2 X1 Y2 I3 J4\r\nG1 X0.01 Y0\n(\xe4 comment)\rG1 X5 Y5' > "$work/mixed.gcode"
"$linux" -a -s -o "$work/expected.gcode" "$work/mixed.gcode"
(cd "$work" && wine "$exe" -a -s -o - mixed.gcode > stdout.gcode)
cmp -s "$work/expected.gcode" "$work/stdout.gcode" || fail "-o - differs"
(cd "$work" && wine "$exe" -a -s -o - - < mixed.gcode > piped.gcode)
cmp -s "$work/expected.gcode" "$work/piped.gcode" || fail "standard input piped differs"
(cd "$work" && cat mixed.gcode | wine "$exe" -a -s -o - - | cat > pipes.gcode)
cmp -s "$work/expected.gcode" "$work/pipes.gcode" || fail "pipe to pipe differs"
(cd "$work" && wine "$exe" -a -s mixed.gcode)
cmp -s "$work/expected.gcode" "$work/tessarot.gcode" || fail "default output in the current folder differs"
cp "$work/mixed.gcode" "$work/inplace.gcode"
(cd "$work" && wine "$exe" -a -s --in-place inplace.gcode) || fail "--in-place exit $?"
cmp -s "$work/expected.gcode" "$work/inplace.gcode" || fail "--in-place result differs"
leftovers=$(find "$work" -name '.inplace.gcode.tessaro-*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "--in-place left $leftovers temporary files"

# The fault table: exit status 1, one line on standard error saying what,
# where and why; the input unchanged.
mkdir "$work/folder"
# held.gcode is read by another run (the probe holds it as a reader),
# busy.gcode written by one (held as a writer); each probe holds its file
# until its standard input closes: a FIFO this script keeps open on FD.
start_holder() {  # MODE FILE FD
  mkfifo "$work/$2-stdin"
  (cd "$work" && wine "$probe" "$1" "$2" < "$2-stdin" > "$2-out") &
  holders+=($!)
  eval "exec $3> \"\$work/$2-stdin\""
  for _ in $(seq 100); do grep -q held "$work/$2-out" 2>/dev/null && break; sleep 0.1; done
  grep -q held "$work/$2-out" || fail "the $1 probe did not start"
}
cp "$work/mixed.gcode" "$work/held.gcode"
start_holder hold held.gcode 7
start_holder hold-writer busy.gcode 8
# Two runs may read one file at once.
status=0
(cd "$work" && wine "$exe" -a -s -o shared.gcode held.gcode 2> err.txt) || status=$?
[ "$status" -eq 0 ] || fail "reading a file another run reads: exit $status, $(cat "$work/err.txt")"
cmp -s "$work/expected.gcode" "$work/shared.gcode" || fail "reading a file another run reads differs"
check_fault() {
  local expected=$1
  shift
  local status=0
  (cd "$work" && wine "$exe" "$@" 2> err.txt > /dev/null) || status=$?
  local message
  message=$(tr -d '\r' < "$work/err.txt")
  [ "$status" -eq 1 ] || fail "'$*': exit $status, expected 1"
  [ "$message" = "$expected" ] || fail "'$*': message '$message', expected '$expected'"
}
check_fault "gcode-tessaro-cli: cannot open input 'missing.gcode': No such file or directory" \
  missing.gcode
check_fault "gcode-tessaro-cli: cannot open input 'folder': not a regular file" folder
check_fault "gcode-tessaro-cli: cannot open input 'busy.gcode': the file is in use by another program" \
  busy.gcode
check_fault "gcode-tessaro-cli: cannot create output 'held.gcode': the file is in use by another program" \
  -o held.gcode mixed.gcode
check_fault "gcode-tessaro-cli: cannot create output 'mixed.gcode': it is the input file" \
  -o mixed.gcode mixed.gcode
check_fault "gcode-tessaro-cli: cannot create output 'MIXED.GCODE': it is the input file" \
  -o MIXED.GCODE mixed.gcode
check_fault "gcode-tessaro-cli: cannot create output 'no\\such\\tessarot.gcode': No such file or directory" \
  -o 'no\such\tessarot.gcode' mixed.gcode
exec 7>&- 8>&-
for holder in "${holders[@]}"; do wait "$holder" || true; done
holders=()
cmp -s "$work/mixed.gcode" "$work/held.gcode" || fail "the file another run read changed"
printf 'M5\r\n' | cmp -s - "$work/busy.gcode" || fail "the file another run wrote changed"
printf 'G2 X1 Y2 I3 J4\r\nG1 X0.01 Y0\n(\xe4 comment)\rG1 X5 Y5' | cmp -s - "$work/mixed.gcode" ||
  fail "the input changed"

# Usage errors: exit 2; help and version: exit 0, as on Linux.
status=0
wine "$exe" -a > /dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "no INPUT: exit $status, expected 2"
[ "$(wine "$exe" --version | tr -d '\r')" = "$("$linux" --version)" ] || fail "--version differs"
wine "$exe" --help | cmp -s - <("$linux" --help) || fail "--help differs"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "PASS"
