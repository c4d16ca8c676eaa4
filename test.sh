#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# It prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")"

start=$SECONDS
times=()
phase() {
  local name="$1" began=$SECONDS
  shift
  "$@"
  times+=("$(printf '%4d min %02d s  %s' $(((SECONDS - began) / 60)) $(((SECONDS - began) % 60)) "$name")")
}
report() {
  local status=$?
  if [ ${#times[@]} -gt 0 ]; then
    echo
    echo "./test.sh times:"
    printf '  %s\n' "${times[@]}"
    echo "  total: $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
  fi
  exit "$status"
}
trap report EXIT

phase "packages" scripts/ensure-deps.sh build run test web
# The node modules that drive the browsers in the browser tests (from npm).
phase "node modules" scripts/install-web-test-modules.sh

jobs="$(nproc 2>/dev/null || echo 2)"

# The Windows program, cross-built, for the tests that run it under Wine.
phase "Windows build" scripts/build-windows.sh
# The browser build, for the tests that open it in chromium.
phase "web build" scripts/build-web.sh
# The Debian source package and the packages built from it, for the tests
# that check them.
phase "Debian packages" scripts/build-debian.sh build/debian

phase "configure" cmake --preset ci \
  -DQUELLSPAN_WINDOWS_EXE="$PWD/build/windows/app/quellspan.exe" \
  -DQUELLSPAN_WEB_PAGE="$PWD/build/web/quellspan.html" \
  -DQUELLSPAN_DEBIAN_DIR="$PWD/build/debian"
phase "build" cmake --build --preset ci -j "$jobs"
phase "tests" ctest --preset ci -j "$jobs"
