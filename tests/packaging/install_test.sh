#!/usr/bin/env bash
# `cmake --install` of the build: the three programs, the desktop entry, the
# hicolor icon and a man page for each program, each of them well-formed.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log"
root="$work/root/usr"
programs=(quellspan quellspan-snapshot quellspan-export)

for program in "${programs[@]}"; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not installed"
  page="$root/share/man/man1/$program.1.gz"
  if [ ! -f "$page" ]; then
    fail "no man page for $program"
    continue
  fi
  # groff -ww warns about every questionable construct; -z renders nothing.
  warnings="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "man page of $program: $warnings"
  zcat "$page" | grep "^\.SH NAME" >/dev/null || fail "man page of $program has no NAME section"
  zcat "$page" | grep "^$program \\\\- " >/dev/null || fail "man page of $program does not name $program"
done

# Nothing installed in bin/ or man1/ that the other does not have.
ls "$root/bin" | sort >"$work/bin.txt"
ls "$root/share/man/man1" | sed 's/\.1\.gz$//' | sort >"$work/man.txt"
diff "$work/bin.txt" "$work/man.txt" >/dev/null || fail "programs and man pages differ: $(diff "$work/bin.txt" "$work/man.txt" | tr '\n' ' ')"

desktop="$root/share/applications/quellspan.desktop"
if [ -f "$desktop" ]; then
  out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop entry is not valid: $out"
  [ -z "$out" ] || fail "desktop entry has hints: $out"
  grep -qx 'Exec=quellspan' "$desktop" || fail "desktop entry does not start quellspan"
  grep -qx 'Icon=quellspan' "$desktop" || fail "desktop entry does not name the icon"
else
  fail "no desktop entry"
fi

icon="$root/share/icons/hicolor/32x32/apps/quellspan.png"
if [ -f "$icon" ]; then
  [ "$(identify -format '%m %w %h' "$icon")" = "PNG 32 32" ] || fail "icon is not a 32 x 32 PNG"
  colours="$(identify -format '%k' "$icon")"
  [ "$colours" -ge 2 ] && [ "$colours" -le 16 ] || fail "icon has $colours colours, not a 16-colour picture"
else
  fail "no hicolor icon"
fi

# The installed snapshot program works from its installed place.
if [ -x "$root/bin/quellspan-snapshot" ]; then
  env -u DISPLAY "$root/bin/quellspan-snapshot" --size 64 -o "$work/x.png" || fail "installed quellspan-snapshot failed"
  [ "$(identify -format '%m %w %h' "$work/x.png" 2>/dev/null)" = "PNG 64 64" ] || fail "installed quellspan-snapshot wrote no 64 x 64 PNG"
fi

[ "$failures" = 0 ] || exit 1
echo "PASS"
