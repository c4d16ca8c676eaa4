#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh build run test web

jobs="$(nproc 2>/dev/null || echo 2)"

# The Windows program, cross-built, for the tests that run it under Wine.
windows_args=()
if [ -x scripts/build-windows.sh ]; then
  scripts/build-windows.sh
  windows_args=(-DQUELLSPAN_WINDOWS_EXE="$PWD/build/windows/app/quellspan.exe")
fi

# The browser build, for the tests that open it in chromium.
web_args=()
if [ -x scripts/build-web.sh ]; then
  scripts/build-web.sh
  web_args=(-DQUELLSPAN_WEB_PAGE="$PWD/build/web/quellspan.html")
fi

cmake --preset ci "${windows_args[@]}" "${web_args[@]}"
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
