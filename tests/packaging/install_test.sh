#!/usr/bin/env bash
# `cmake --install` of the build: the three programs, the desktop entry, the
# hicolor icons and a man page for each program, each of them well-formed.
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

# The scalable icon, drawn by librsvg (what desktops use) at each size the
# hicolor theme has: the globe's disc fills about 70 % of the square, and the
# red meridians and the gold spiral keep their colour in whole pixels (a
# blurred line, mixed with the blue behind it, would not).
svg="$root/share/icons/hicolor/scalable/apps/quellspan.svg"
# Fraction of the picture's pixels within 15 % of the colour.
share_of() {
  convert "$1" -alpha off -fuzz 15% -fill black +opaque "$2" -fill white -opaque "$2" \
    -colorspace gray -format '%[fx:mean]' info:
}
if [ -f "$svg" ]; then
  for size in 16 24 32 48 64 128 256 512; do
    png="$work/icon-$size.png"
    if ! rsvg-convert -w "$size" -h "$size" "$svg" -o "$png"; then
      fail "the scalable icon does not render at $size px"
      continue
    fi
    [ "$(identify -format '%w %h' "$png")" = "$size $size" ] || fail "icon at $size px is $(identify -format '%w x %h' "$png")"
    disc="$(convert "$png" -alpha extract -threshold 50% -format '%[fx:mean]' info:)"
    red="$(share_of "$png" '#e84a3a')"
    gold="$(share_of "$png" '#ffb43c')"
    echo "icon at $size px: disc $disc, red $red, gold $gold"
    awk -v d="$disc" 'BEGIN { exit !(d >= 0.65 && d <= 0.75) }' || fail "icon at $size px: the disc covers $disc of it"
    awk -v r="$red" 'BEGIN { exit !(r >= 0.05) }' || fail "icon at $size px: the meridians are blurred or missing ($red red)"
    awk -v g="$gold" 'BEGIN { exit !(g >= 0.05) }' || fail "icon at $size px: the spiral is blurred or missing ($gold gold)"
  done
else
  fail "no scalable hicolor icon"
fi

# The installed snapshot program works from its installed place.
if [ -x "$root/bin/quellspan-snapshot" ]; then
  env -u DISPLAY "$root/bin/quellspan-snapshot" --size 64 -o "$work/x.png" || fail "installed quellspan-snapshot failed"
  [ "$(identify -format '%m %w %h' "$work/x.png" 2>/dev/null)" = "PNG 64 64" ] || fail "installed quellspan-snapshot wrote no 64 x 64 PNG"
fi

[ "$failures" = 0 ] || exit 1
echo "PASS"
