#!/usr/bin/env bash
# gcode-tessaro-cli.exe as a whole process under wine, against the Linux
# build of the same program: every corpus file with every option set gives
# the same bytes; "-o -" and standard input piped from Linux; --in-place; an
# output replaced only when complete; the read-only attribute; the table of
# faults with their exit codes and messages; what Windows users expect of a
# command line: -o CON, /?, long paths, CR LF in help and messages.
#
# Usage: cli_wine_test.sh WINDOWS_CLI.exe LINUX_CLI HOLD_PROBE.exe CORPUS_DIR
# Exits 77 (skipped) without a Linux build to compare with.
set -euo pipefail

exe=$(realpath "$1") probe=$(realpath "$3") corpus=$4
linux=$(realpath -q "$2" || true)
source "$(dirname "$0")/../support/test_helpers.sh"
if [ ! -x "$linux" ]; then
  [ -z "${TESSARO_REQUIRE_TOOLS:-}" ] || { echo "FAIL: no Linux CLI at '$linux'; TESSARO_REQUIRE_TOOLS is set" >&2; exit 1; }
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

# Every corpus file, every option set: the Windows output file and the Linux
# one are the same bytes. A missing corpus (a checkout without ../shared) skips
# this part only.
# With -l a file whose arcs cannot be computed ends with status 1 on both
# systems and leaves no output file: the status must agree too.
option_sets=("" "-a" "-s" "-a -s" "-a -s -d 0.05" "-s -d 1.5" "-l 0.01" "-l 0.05 -s")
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
        note_failure "exit $windows_status (Linux $linux_status) for $(basename "$input") with '$options'"
      if [ "$linux_status" = 0 ]; then
        cmp -s "$work/linux.gcode" "$work/windows.gcode" ||
          note_failure "output differs for $(basename "$input") with '$options'"
      else
        [ ! -e "$work/windows.gcode" ] ||
          note_failure "a partial output was left for $(basename "$input") with '$options'"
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
cmp -s "$work/expected.gcode" "$work/stdout.gcode" || note_failure "-o - differs"
(cd "$work" && wine "$exe" -a -s -o - - < mixed.gcode > piped.gcode)
cmp -s "$work/expected.gcode" "$work/piped.gcode" || note_failure "standard input piped differs"
(cd "$work" && cat mixed.gcode | wine "$exe" -a -s -o - - | cat > pipes.gcode)
cmp -s "$work/expected.gcode" "$work/pipes.gcode" || note_failure "pipe to pipe differs"
(cd "$work" && wine "$exe" -a -s mixed.gcode)
cmp -s "$work/expected.gcode" "$work/tessarot.gcode" || note_failure "default output in the current folder differs"
cp "$work/mixed.gcode" "$work/inplace.gcode"
(cd "$work" && wine "$exe" -a -s --in-place inplace.gcode) || note_failure "--in-place exit $?"
cmp -s "$work/expected.gcode" "$work/inplace.gcode" || note_failure "--in-place result differs"
leftovers=$(find "$work" -name '.inplace.gcode.tessaro-*' | wc -l)
[ "$leftovers" -eq 0 ] || note_failure "--in-place left $leftovers temporary files"

# An existing output is replaced only by a complete one: a run that -l
# refuses leaves it as it was and leaves no file beside it; a run that
# completes replaces it. Through the same steps --in-place refuses a file with
# the read-only attribute (wine shows a file without write bits as one).
printf 'keep\r\n' > "$work/prev.gcode"
printf 'G0 X0 Y0\r\nG2 X20 Y0 R9.9\r\n' > "$work/refused.gcode"
status=0
(cd "$work" && wine "$exe" -l 0.01 -o prev.gcode refused.gcode 2> err.txt) || status=$?
[ "$status" -eq 1 ] || note_failure "refused -l into an existing output: exit $status, expected 1"
printf 'keep\r\n' | cmp -s - "$work/prev.gcode" || note_failure "a refused -l run changed the existing output"
leftovers=$(find "$work" -name '.prev.gcode.tessaro-*' | wc -l)
[ "$leftovers" -eq 0 ] || note_failure "a refused -l run left $leftovers temporary files"
(cd "$work" && wine "$exe" -a -s -o prev.gcode mixed.gcode) || note_failure "replacing an output: exit $?"
cmp -s "$work/expected.gcode" "$work/prev.gcode" || note_failure "the replaced output differs"
cp "$work/mixed.gcode" "$work/readonly.gcode"
chmod a-w "$work/readonly.gcode"
status=0
(cd "$work" && wine "$exe" -a --in-place readonly.gcode 2> err.txt) || status=$?
[ "$status" -eq 1 ] || note_failure "--in-place on a read-only file: exit $status, expected 1"
message=$(tr -d '\r' < "$work/err.txt")
[ "$message" = "gcode-tessaro-cli: cannot create output 'readonly.gcode': the file is read-only" ] ||
  note_failure "--in-place on a read-only file: message '$message'"
cmp -s "$work/mixed.gcode" "$work/readonly.gcode" || note_failure "the read-only file changed"
chmod u+w "$work/readonly.gcode"
# Several files in place: each converted, the one that fails left as it was.
cp "$work/mixed.gcode" "$work/one.gcode"
cp "$work/mixed.gcode" "$work/two.gcode"
status=0
(cd "$work" && wine "$exe" -a -s --in-place one.gcode missing.gcode two.gcode 2> err.txt) || status=$?
[ "$status" -eq 1 ] || note_failure "--in-place with a missing file among others: exit $status, expected 1"
cmp -s "$work/expected.gcode" "$work/one.gcode" || note_failure "--in-place: the first file differs"
cmp -s "$work/expected.gcode" "$work/two.gcode" || note_failure "--in-place: the file after the failed one differs"
# Standard input that is the output is refused, the file untouched.
status=0
(cd "$work" && wine "$exe" -a -o one.gcode - < one.gcode 2> err.txt) || status=$?
message=$(tr -d '\r' < "$work/err.txt")
[ "$status" -eq 1 ] && [ "$message" = "gcode-tessaro-cli: cannot create output 'one.gcode': it is the input file" ] ||
  note_failure "standard input that is the output: exit $status, message '$message'"
cmp -s "$work/expected.gcode" "$work/one.gcode" || note_failure "standard input that is the output was changed"
rm -f "$work/prev.gcode" "$work/refused.gcode" "$work/readonly.gcode" "$work/one.gcode" "$work/two.gcode"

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
  grep -q held "$work/$2-out" || note_failure "the $1 probe did not start"
}
cp "$work/mixed.gcode" "$work/held.gcode"
start_holder hold held.gcode 7
start_holder hold-writer busy.gcode 8
# Two runs may read one file at once.
status=0
(cd "$work" && wine "$exe" -a -s -o shared.gcode held.gcode 2> err.txt) || status=$?
[ "$status" -eq 0 ] || note_failure "reading a file another run reads: exit $status, $(cat "$work/err.txt")"
cmp -s "$work/expected.gcode" "$work/shared.gcode" || note_failure "reading a file another run reads differs"
check_fault() {
  local expected=$1
  shift
  local status=0
  (cd "$work" && wine "$exe" "$@" 2> err.txt > /dev/null) || status=$?
  local message
  message=$(tr -d '\r' < "$work/err.txt")
  [ "$status" -eq 1 ] || note_failure "'$*': exit $status, expected 1"
  [ "$message" = "$expected" ] || note_failure "'$*': message '$message', expected '$expected'"
}
check_fault "gcode-tessaro-cli: cannot open input 'missing.gcode': No such file or directory" \
  missing.gcode
check_fault "gcode-tessaro-cli: cannot open input 'folder': not a regular file" folder
check_fault "gcode-tessaro-cli: cannot open input 'busy.gcode': the file is in use by another program" \
  busy.gcode
check_fault "gcode-tessaro-cli: cannot create output 'held.gcode': the file is in use by another program" \
  -o held.gcode mixed.gcode
check_fault "gcode-tessaro-cli: cannot open input 'held.gcode': the file is in use by another program" \
  --in-place held.gcode
check_fault "gcode-tessaro-cli: cannot create output 'mixed.gcode': it is the input file" \
  -o mixed.gcode mixed.gcode
check_fault "gcode-tessaro-cli: cannot create output 'MIXED.GCODE': it is the input file" \
  -o MIXED.GCODE mixed.gcode
check_fault "gcode-tessaro-cli: cannot create output 'no\\such\\tessarot.gcode': No such file or directory" \
  -o 'no\such\tessarot.gcode' mixed.gcode
exec 7>&- 8>&-
for holder in "${holders[@]}"; do wait "$holder" || true; done
holders=()
cmp -s "$work/mixed.gcode" "$work/held.gcode" || note_failure "the file another run read changed"
printf 'M5\r\n' | cmp -s - "$work/busy.gcode" || note_failure "the file another run wrote changed"
printf 'G2 X1 Y2 I3 J4\r\nG1 X0.01 Y0\n(\xe4 comment)\rG1 X5 Y5' | cmp -s - "$work/mixed.gcode" ||
  note_failure "the input changed"

# CON, the console, as the output is standard output, as "-" is; no file
# of that name is made.
for name in CON con con.gcode CON:; do
  (cd "$work" && wine "$exe" -a -s -o "$name" mixed.gcode > con-out.gcode) ||
    note_failure "-o $name: exit $?"
  cmp -s "$work/expected.gcode" "$work/con-out.gcode" || note_failure "-o $name differs from -o -"
done
[ -z "$(find "$work" -maxdepth 1 -iname 'con*' ! -name con-out.gcode)" ] ||
  note_failure "-o CON made a file: $(find "$work" -maxdepth 1 -iname 'con*')"

# Paths longer than the 260 characters of MAX_PATH, absolute (the programs
# declare themselves longPathAware; our own code must hold no such limit).
deep=$(printf 'folder-with-a-long-name-%02d/' $(seq 12))
long="$work/$deep"
mkdir -p "$long"
cp "$work/mixed.gcode" "$long/in.gcode"
cp "$work/mixed.gcode" "$long/inplace.gcode"
long_windows="$(winepath -w "$work")\\${deep//\//\\}"
[ "${#long_windows}" -gt 300 ] || note_failure "the long path has ${#long_windows} characters only"
wine "$exe" -a -s -o "${long_windows}out.gcode" "${long_windows}in.gcode" ||
  note_failure "-o with a long path: exit $?"
cmp -s "$work/expected.gcode" "$long/out.gcode" || note_failure "-o with a long path differs"
wine "$exe" -a -s --in-place "${long_windows}inplace.gcode" || note_failure "--in-place with a long path: exit $?"
cmp -s "$work/expected.gcode" "$long/inplace.gcode" || note_failure "--in-place with a long path differs"

# Control bytes in names reach the console escaped, as on Linux.
status=0
(cd "$work" && wine "$exe" $'esc\e[2J\a.gcode' 2> err.txt) || status=$?
[ "$status" -eq 1 ] || note_failure "a name with ESC: exit $status, expected 1"
grep -qF "'esc\\033[2J\\a.gcode'" "$work/err.txt" || note_failure "a name with ESC: $(cat -v "$work/err.txt")"
! grep -q $'[\e\a]' "$work/err.txt" || note_failure "ESC or BEL reached the console: $(cat -v "$work/err.txt")"

# Usage errors: exit 2 with Linux's message; help and version: exit 0, the
# same text as on Linux, its lines ending in CR LF like the messages'.
# (mingw-w64's getopt_long reports some of these faults otherwise than glibc's.)
for args in "-a" "--help=x" "--in-place=1 mixed.gcode" "--remove mixed.gcode" \
  "--bogus mixed.gcode" "-az mixed.gcode" "mixed.gcode --output" "mixed.gcode -o"; do
  status=0
  # shellcheck disable=SC2086  # the arguments are words
  (cd "$work" && wine "$exe" $args > /dev/null 2> err.txt) || status=$?
  [ "$status" -eq 2 ] || note_failure "'$args': exit $status, expected 2"
  # shellcheck disable=SC2086
  [ "$(tr -d '\r' < "$work/err.txt")" = "$(cd "$work" && "$linux" $args 2>&1)" ] ||
    note_failure "'$args': message '$(cat "$work/err.txt")' differs from Linux"
  [ "$(tr -cd '\r' < "$work/err.txt" | wc -c)" -eq "$(wc -l < "$work/err.txt")" ] ||
    note_failure "'$args': the message does not end its lines in CR LF"
done
[ "$(wine "$exe" --version | tr -d '\r')" = "$("$linux" --version)" ] || note_failure "--version differs"
wine "$exe" --help > "$work/help.txt" || note_failure "--help: exit $?"
tr -d '\r' < "$work/help.txt" | cmp -s - <("$linux" --help) || note_failure "--help differs"
if [ "$(grep -c $'\r$' "$work/help.txt")" -ne "$(wc -l < "$work/help.txt")" ] ||
  [ "$(tr -cd '\r' < "$work/help.txt" | wc -c)" -ne "$(wc -l < "$work/help.txt")" ]; then
  note_failure "--help does not end every line in CR LF"
fi
# "/?" alone is how Windows programs are asked for help.
wine "$exe" '/?' > "$work/slash-help.txt" || note_failure "/?: exit $?"
cmp -s "$work/help.txt" "$work/slash-help.txt" || note_failure "/? is not the help"

end_checks
echo "PASS"
