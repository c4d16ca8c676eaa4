#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh build run

jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

viewer=build/default/app/quellspan
if [ ! -x "$viewer" ]; then
  echo "The viewer is not built yet: only the figure and its tools exist so far."
  exit 0
fi
exec "$viewer"
