# Sourced by the tests' shell scripts. A test that needs a program from a
# Debian package skips (exit 77) where it is missing, so that a machine
# without it still runs everything else. scripts/test installs every such
# package and sets TESSARO_REQUIRE_TOOLS: then the same test fails instead,
# naming the program, so that a lost tool never passes as a skip.

# fail_if_tools_required PROGRAM PACKAGE: with TESSARO_REQUIRE_TOOLS set,
# ends the script as failed (1), saying that PROGRAM is missing; else returns.
fail_if_tools_required() {
  [ -n "${TESSARO_REQUIRE_TOOLS:-}" ] || return 0
  echo "FAIL: $1 is not installed (package $2), and TESSARO_REQUIRE_TOOLS is set" >&2
  exit 1
}

# need_tool PROGRAM PACKAGE: returns when PROGRAM is on the PATH; otherwise
# ends the script, skipped (77), or failed with TESSARO_REQUIRE_TOOLS set.
need_tool() {
  command -v "$1" >/dev/null && return 0
  fail_if_tools_required "$1" "$2"
  echo "SKIP: $1 is not installed (scripts/install-deps installs $2)"
  exit 77
}

# have_tool PROGRAM PACKAGE: for a check the script may leave out. True when
# PROGRAM is on the PATH; otherwise says the check is left out and is false,
# or fails the script with TESSARO_REQUIRE_TOOLS set.
have_tool() {
  command -v "$1" >/dev/null && return 0
  fail_if_tools_required "$1" "$2"
  echo "NOTE: $1 is not installed (package $2): its check is left out"
  return 1
}
