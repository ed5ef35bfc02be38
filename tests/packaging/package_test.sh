#!/usr/bin/env bash
# Builds the Debian package from the build folder with cpack, checks its
# fields and its exact content, has lintian check it against Debian policy,
# unpacks it into a scratch root with dpkg -x and runs both programs from
# there: the converter on a small file, the window on Qt's offscreen platform
# for three seconds.
#
# Usage: package_test.sh BUILD_DIR VERSION APP_ID LICENSE
# Exits 77 (skipped) where cpack, dpkg-deb, dpkg-shlibdeps, file or lintian
# are missing (cpack finds the dependencies with file and dpkg-shlibdeps);
# fails instead when TESSARO_REQUIRE_TOOLS is set (need_tool in tests/support/missing_tool.sh).
set -euo pipefail

build=$(realpath "$1")
version=$2
app_id=$3
license=$4
source "$(dirname "$0")/../support/test_helpers.sh"
need_tool cpack cmake
need_tool dpkg-deb dpkg
need_tool dpkg-shlibdeps dpkg-dev
need_tool file file
need_tool lintian lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -B keeps the package and cpack's staging folder out of the build folder.
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/out/gcode-tessaro_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

# Fields: the project version, and Debian's Qt 6 packages among the
# dependencies (the platform plugins included, which no linker sees).
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = gcode-tessaro ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
depends=$(field Depends)
for dependency in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libc6; do
  grep -qE "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "Maintainer or Description empty"

# Content: exactly these files, all below /usr and owned by root.
sizes=(256 128 96 72 64 48 32 24 16)
{
  echo ./usr/bin/gcode-tessaro
  echo ./usr/bin/gcode-tessaro-cli
  echo "./usr/share/applications/$app_id.desktop"
  for size in "${sizes[@]}"; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"; done
  echo ./usr/share/doc/gcode-tessaro/changelog.gz
  echo ./usr/share/doc/gcode-tessaro/copyright
  echo ./usr/share/man/man1/gcode-tessaro-cli.1.gz
  echo ./usr/share/man/man1/gcode-tessaro.1.gz
  echo "./usr/share/metainfo/$app_id.metainfo.xml"
} | sort >"$work/expected.list"
dpkg-deb -c "$deb" >"$work/content.list"
grep -v '^d' "$work/content.list" | awk '{ print $6 }' | sort >"$work/files.list"
diff -u "$work/expected.list" "$work/files.list" || fail "the package content differs (- expected, + found)"
if awk '$2 != "root/root" || $6 !~ /^\.\/usr\// { bad = 1; print } END { exit !bad }' \
  "$work/content.list"; then
  fail "entries above are not below /usr or not owned by root"
fi

# Debian policy as lintian knows it: no error. Every finding down to the
# pedantic and informational ones shows in the log; only errors fail.
status=0
lintian --fail-on error --pedantic -I "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian exits with $status (its errors are above)"

root="$work/root"
dpkg -x "$deb" "$root"
bin="$root/usr/bin"
[ -x "$bin/gcode-tessaro" ] && [ -x "$bin/gcode-tessaro-cli" ] || fail "programs not executable"
for page in gcode-tessaro-cli gcode-tessaro; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "the manual page $page.1.gz is no gzip file"
done
# The licence: the copyright file carries LICENSE's terms word for word, and
# the changelog's newest entry is this version.
doc="$root/usr/share/doc/gcode-tessaro"
sed -n '/^Permission is hereby granted/,$p' "$license" | tr -s ' \n' ' ' >"$work/terms.expected"
sed -n '/^ Permission is hereby granted/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ' \
  >"$work/terms.found"
cmp -s "$work/terms.expected" "$work/terms.found" || fail "the copyright file's licence is not LICENSE's"
grep -qx 'License: MIT' "$doc/copyright" || fail "the copyright file names no MIT licence"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^gcode-tessaro ($version) " ||
  fail "the changelog's newest entry is not $version"
# Installed programs must not look for libraries in the build folder.
if have_tool readelf binutils; then
  for program in "$bin"/*; do
    if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then fail "$program keeps a library path"; fi
  done
fi

# The converter, from the scratch root, in a folder of its own.
mkdir "$work/run"
cd "$work/run"
[ "$("$bin/gcode-tessaro-cli" --version)" = "gcode-tessaro-cli $version" ] ||
  fail "--version says '$("$bin/gcode-tessaro-cli" --version)'"
printf 'G1 X10 Y10\nG1 X10.05 Y10\nG3 X12 Y10 I1 J0\n' >in.gcode
printf 'G1 X10 Y10\r\n(G1 X10.05 Y10)\r\nG1 X12 Y10\r\n' >expected.gcode
"$bin/gcode-tessaro-cli" -a -s in.gcode || fail "conversion to tessarot.gcode failed"
cmp tessarot.gcode expected.gcode || fail "tessarot.gcode differs from the expected bytes"
"$bin/gcode-tessaro-cli" -a -s -o - - <in.gcode >piped.gcode || fail "conversion in a pipe failed"
cmp piped.gcode expected.gcode || fail "the piped output differs from the expected bytes"

# The window: still running after three seconds means it started and waits
# in its event loop; timeout then ends it (status 124).
status=0
QT_QPA_PLATFORM=offscreen timeout -k 2 3 "$bin/gcode-tessaro" >"$work/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$work/window.log"; fail "the window ended by itself, status $status"; }

# The menu entry starts a program of the package and shows an icon of it.
desktop="$root/usr/share/applications/$app_id.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no program of the package"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in "${sizes[@]}"; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}px $icon"
done
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
  "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo does not launch $app_id.desktop"
if have_tool appstreamcli appstream; then
  appstreamcli validate-tree --no-net --strict "$root" >"$work/tree.log" 2>&1 ||
    { cat "$work/tree.log"; fail "appstreamcli validate-tree"; }
fi
echo "PASS: $(basename "$deb") holds and runs both programs"
