#!/usr/bin/env bash
# The Windows zip from the cross build holds the program and the README side
# by side, and nothing else.
# Usage: windows_zip_test.sh WINDOWS_BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
build="$1" version="$2" source_dir="$3"
zip="$build/quellspan-$version-windows.zip"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$zip" ] || fail "no $zip (scripts/build-windows.sh makes it)"
unzip -Z1 "$zip" | sort >"$work/list.txt"
printf 'README.md\nquellspan.exe\n' >"$work/want.txt"
diff -u "$work/want.txt" "$work/list.txt" || fail "the zip does not hold exactly quellspan.exe and README.md"
unzip -q "$zip" -d "$work/x"
cmp -s "$work/x/README.md" "$source_dir/README.md" || fail "the zip's README.md is not the project's"
[ "$(head -c 2 "$work/x/quellspan.exe")" = "MZ" ] || fail "quellspan.exe is not a Windows program"
x86_64-w64-mingw32-objdump -p "$work/x/quellspan.exe" | grep 'Subsystem.*(Windows GUI)' >/dev/null \
  || fail "quellspan.exe is not a GUI program"
echo "PASS"
