#!/usr/bin/env bash
# What ./run.sh does when there is no display to open the viewer's window on:
# it draws the viewer's first frame offscreen with quellspan-snapshot and
# prints where the picture is.
# Usage: scripts/run-headless.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: run-headless.sh BUILD_DIR}"
snapshot="$build/tools/snapshot/quellspan-snapshot"
picture="$build/quellspan.png"

if [ -n "${DISPLAY:-}" ]; then
  echo "No display: cannot open $DISPLAY, so the viewer cannot show its window."
else
  echo "No display: neither a Wayland compositor nor DISPLAY is there, so the viewer cannot show its window."
fi
if [ ! -x "$snapshot" ]; then
  echo "quellspan-snapshot is not built ($snapshot), so no picture can be drawn either." >&2
  exit 1
fi
echo "Drawing the viewer's first frame offscreen with quellspan-snapshot instead."
"$snapshot" -o "$picture"
echo "Picture written: $(realpath "$picture")"
