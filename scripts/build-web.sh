#!/usr/bin/env bash
# Builds the viewer for web browsers with Debian's emscripten:
#   build/web/quellspan.html  (one file: the page, its JavaScript and the
#                              WebAssembly inside; opens from disk)
# The build-time generators run on this machine during the build.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for tool in cmake make c++ emcc em++ node; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "error: ${missing[*]} not found; install them with scripts/ensure-deps.sh build web" >&2
  exit 1
fi

# Emscripten's JavaScript tools need Debian's acorn (node-acorn), which lives
# in /usr/share/nodejs: Debian's own node looks there, other builds of node
# (such as NodeSource's) do not.
if [ -d /usr/share/nodejs ] && ! node -e "require('acorn')" >/dev/null 2>&1; then
  export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
fi

# Times that the tools write into what they make come from the newest
# release's date in debian/changelog, as in the Debian packages: a build
# gives the same bytes whenever it runs.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && command -v dpkg-parsechangelog >/dev/null; then
  SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l debian/changelog -S Timestamp)"
  export SOURCE_DATE_EPOCH
fi

jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset web
cmake --build --preset web -j "$jobs" --target quellspan
echo "Built build/web/quellspan.html"
