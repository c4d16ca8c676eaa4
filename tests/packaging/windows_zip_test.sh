#!/usr/bin/env bash
# The Windows zip from the cross build holds the program, the README and the
# licence (LICENSE.txt, named as the installer names it) side by side, and
# nothing else: MIT asks for the notice in every copy.
# Usage: windows_zip_test.sh WINDOWS_BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
build="$1" version="$2" source_dir="$3"
zip="$build/quellspan-$version-windows.zip"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$zip" ] || fail "no $zip (scripts/build-windows.sh makes it)"
unzip -Z1 "$zip" | sort >"$work/list.txt"
printf 'LICENSE.txt\nREADME.md\nquellspan.exe\n' >"$work/want.txt"
diff -u "$work/want.txt" "$work/list.txt" \
  || fail "the zip does not hold exactly quellspan.exe, README.md and LICENSE.txt"
unzip -q "$zip" -d "$work/x"
cmp -s "$work/x/README.md" "$source_dir/README.md" || fail "the zip's README.md is not the project's"
cmp -s "$work/x/LICENSE.txt" "$source_dir/LICENSE" || fail "the zip's LICENSE.txt is not the project's LICENSE"
[ "$(head -c 2 "$work/x/quellspan.exe")" = "MZ" ] || fail "quellspan.exe is not a Windows program"
x86_64-w64-mingw32-objdump -p "$work/x/quellspan.exe" | grep 'Subsystem.*(Windows GUI)' >/dev/null \
  || fail "quellspan.exe is not a GUI program"
echo "PASS"
