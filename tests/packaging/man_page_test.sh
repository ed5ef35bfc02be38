#!/usr/bin/env bash
# The manual page of gcode-tessaro-cli renders without a single groff warning,
# names every option that --help lists, the three exit statuses, and the
# version that --version prints.
#
# Usage: man_page_test.sh PATH/TO/gcode-tessaro-cli.1 PATH/TO/gcode-tessaro-cli
# Exits 77 (skipped) where groff is missing (fails instead when
# TESSARO_REQUIRE_TOOLS is set: see need_tool in tests/support/missing_tool.sh).
set -euo pipefail

page=$1
cli=$2
source "$(dirname "$0")/../support/test_helpers.sh"
need_tool groff groff-base

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -ww: every warning; -z: parse only. Then the page as a terminal shows it,
# with lines long enough that nothing is broken or hyphenated.
groff -man -ww -z "$page" 2>"$work/parse.err" || fail "groff failed"
[ ! -s "$work/parse.err" ] || fail "groff warns: $(cat "$work/parse.err")"
GROFF_NO_SGR=1 groff -man -ww -Tutf8 -rLL=200n -P-cbou "$page" >"$work/page.txt" 2>"$work/render.err" ||
  fail "groff -Tutf8 failed"
[ ! -s "$work/render.err" ] || fail "groff -Tutf8 warns: $(cat "$work/render.err")"

# Every short and long option of the help text heads an entry of OPTIONS.
"$cli" --help >"$work/help.txt"
options=$(grep -oE '(^|[ ,])--?[a-zA-Z][a-z-]*' "$work/help.txt" | tr -d ' ,' | sort -u)
[ -n "$options" ] || fail "no options found in --help"
headings=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' "$work/page.txt" | grep -E '^ {7}-')
for option in $options; do
  grep -qE -- "(^| )${option}(,| |$)" <<<"$headings" || fail "OPTIONS has no entry for $option"
done

# The exit statuses, each a tagged paragraph of their own section.
section=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' "$work/page.txt")
for status in 0 1 2; do
  grep -qE "^ +${status} " <<<"$section" || fail "the page does not explain exit status $status"
done

# The footer carries the version of the program it describes.
version=$("$cli" --version | awk '{ print $2 }')
tail -n 1 "$work/page.txt" | grep -qF "GCODE Tessaro $version" ||
  fail "footer '$(tail -n 1 "$work/page.txt")' lacks version $version"
echo "PASS: the manual page renders cleanly and matches --help and --version"
