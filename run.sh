#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh build run

jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset default >/dev/null
# Only the programs: the viewer, and the snapshot tool for machines without a display.
cmake --build --preset default -j "$jobs" --target quellspan quellspan-snapshot

# With neither a Wayland compositor nor an X display, draw the first frame
# offscreen instead.
if [ "$(scripts/window-system.sh)" = none ]; then exec scripts/run-headless.sh build/default; fi

viewer=build/default/app/quellspan
if [ ! -x "$viewer" ]; then
  echo "error: the viewer was not built ($viewer is missing)" >&2
  exit 1
fi
exec "$viewer"
