#!/usr/bin/env bash
# docs/quellspan.png, the README's figure, shows what quellspan-snapshot
# draws today with its defaults (the viewer's first frame at 972 x 972).
# When the picture changes on purpose, remake it with the docs_figure target.
# Given a PNG instead of the program, it checks that picture (one that ./run.sh
# or an installed quellspan-snapshot wrote) against the committed figure.
# Usage: docs_figure_test.sh SNAPSHOT|PICTURE.png COMMITTED_PNG
set -euo pipefail
snapshot="$1" committed="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -f "$committed" ] || { echo "FAIL: $committed is missing" >&2; exit 1; }
if [[ "$snapshot" == *.png ]]; then
  [ -f "$snapshot" ] || { echo "FAIL: no picture at $snapshot" >&2; exit 1; }
  cp "$snapshot" "$work/now.png"
else
  env -u DISPLAY "$snapshot" -o "$work/now.png"
fi
d="$(compare -metric AE "$committed" "$work/now.png" null: 2>&1 || true)"
echo "committed figure and $(basename "$snapshot") differ in $d pixels"
if [ "$d" != "0" ] && [[ "$snapshot" == *.png ]]; then
  echo "FAIL: $snapshot is not the committed figure" >&2
  exit 1
elif [ "$d" != "0" ]; then
  echo "FAIL: docs/quellspan.png is out of date; remake it: cmake --build <build dir> --target docs_figure" >&2
  exit 1
fi
echo "PASS"
