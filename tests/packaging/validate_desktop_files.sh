#!/usr/bin/env bash
# Validates the menu entry with desktop-file-validate, failing on any finding
# (a hint too: it warns of an entry that lands in the wrong menu), or the
# AppStream metainfo with appstreamcli, failing on any error or warning.
#
# Usage: validate_desktop_files.sh desktop|metainfo FILE
# Exits 77 (skipped) where the validator is missing (fails instead when
# TESSARO_REQUIRE_TOOLS is set: see need_tool in tests/support/missing_tool.sh).
set -euo pipefail

kind=$1
file=$2
case "$kind" in
  desktop) tool=desktop-file-validate package=desktop-file-utils ;;
  metainfo) tool=appstreamcli package=appstream ;;
  *) echo "unknown kind: $kind" >&2; exit 2 ;;
esac
source "$(dirname "$0")/../support/test_helpers.sh"
need_tool "$tool" "$package"

if [ "$kind" = desktop ]; then
  # Exits 0 on warnings and hints, and prints nothing for a clean file.
  out=$(desktop-file-validate "$file" 2>&1) || { echo "$out"; exit 1; }
  if [ -n "$out" ]; then echo "$out"; exit 1; fi
else
  # --strict: warnings fail too. --no-net: no look-ups of URLs.
  appstreamcli validate --no-net --strict "$file"
fi
