#!/usr/bin/env bash
# Measures the viewer: ms per frame while it spins, against the limit of its
# design (its own recorded frame replayed from flat arrays) and the floor
# (clear and swap), the Windows build under Wine, start-up, peak memory and CPU
# while still. Medians over trials that alternate the variants.
#
# Usage: scripts/bench.sh [--display] [--trials N] [--seconds S] [--no-wine] [--verbose]
#   --display   measure on the display in $DISPLAY instead of a private Xvfb
#   --no-wine   leave out the Windows build
set -euo pipefail
cd "$(dirname "$0")/.."

with_wine=1
args=()
for a in "$@"; do
  case "$a" in
    --no-wine) with_wine=0 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) args+=("$a") ;;
  esac
done

scripts/ensure-deps.sh build run test >&2
jobs="$(nproc 2>/dev/null || echo 2)"

# The same build as ./run.sh: release with debug information.
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target quellspan-bench >&2
bench=build/default/tools/bench/quellspan-bench

if [ "$with_wine" = 1 ] && [ -x scripts/build-windows.sh ] && command -v wine >/dev/null; then
  scripts/build-windows.sh >&2
  exe="$PWD/build/windows/app/quellspan.exe"
  prefix="$PWD/build/bench/wineprefix"
  if [ ! -f "$prefix/system.reg" ]; then
    echo "Creating a Wine prefix for the benchmark in $prefix (once)" >&2
    mkdir -p "$prefix"
    # No display: making the prefix opens no window. Without a window
    # manager, Wine's own frames avoid a 2 s stall when a window closes.
    env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      wine wineboot --init >/dev/null 2>&1
    env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all \
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w
  fi
  args+=(--wine-exe "$exe" --wineprefix "$prefix")
fi

exec "$bench" "${args[@]}"
