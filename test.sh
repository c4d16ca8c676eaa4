#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh build run test web
# The node modules that drive the browsers in the browser tests (from npm).
scripts/install-web-test-modules.sh

jobs="$(nproc 2>/dev/null || echo 2)"

# The Windows program, cross-built, for the tests that run it under Wine.
scripts/build-windows.sh
# The browser build, for the tests that open it in chromium.
scripts/build-web.sh

cmake --preset ci \
  -DQUELLSPAN_WINDOWS_EXE="$PWD/build/windows/app/quellspan.exe" \
  -DQUELLSPAN_WEB_PAGE="$PWD/build/web/quellspan.html"
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
