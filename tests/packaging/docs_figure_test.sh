#!/usr/bin/env bash
# docs/quellspan.png, the README's figure, shows what quellspan-snapshot
# draws today with its defaults (the viewer's first frame at 972 x 972).
# When the picture changes on purpose, remake it with the docs_figure target.
# Usage: docs_figure_test.sh SNAPSHOT COMMITTED_PNG
set -euo pipefail
snapshot="$1" committed="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -f "$committed" ] || { echo "FAIL: $committed is missing" >&2; exit 1; }
env -u DISPLAY "$snapshot" -o "$work/now.png"
d="$(compare -metric AE "$committed" "$work/now.png" null: 2>&1 || true)"
echo "committed figure and today's snapshot differ in $d pixels"
if [ "$d" != "0" ]; then
  echo "FAIL: docs/quellspan.png is out of date; remake it: cmake --build <build dir> --target docs_figure" >&2
  exit 1
fi
echo "PASS"
