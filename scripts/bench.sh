#!/usr/bin/env bash
# Measures the viewer: ms per frame while it spins, against the limit of its
# design (its own recorded frame replayed from flat arrays) and the floor
# (clear and swap), the Windows build under Wine, the viewer's Wayland driver
# on a private headless sway at scale 2 and 1 (frames per second on sway
# against Xvfb), start-up, peak memory and CPU while still. Medians over
# trials that alternate the variants. Then the browser build in headless
# chromium against the same frames drawn natively.
#
# With --clips, also the seconds quellspan-snapshot takes to write a 12 s
# clip of 512 x 512 in each format, drawing and encoding apart, and the sizes.
#
# Usage: scripts/bench.sh [--display] [--trials N] [--seconds S] [--no-wine] [--no-wayland] [--no-web]
#                         [--unhardened] [--clips | --only-clips] [--verbose]
#   --display     measure on the display in $DISPLAY instead of a private Xvfb
#   --no-wine     leave out the Windows build
#   --no-wayland  leave out the viewer on a headless sway
#   --no-web      leave out the browser build
#   --unhardened  also run, in every round, the viewer built without the
#                 hardening flags (build/bench-unhardened) and report the ratio
#   --clips       also the clips (.mp4, .webm, .webp, lossless .webp)
#   --only-clips  the clips alone
set -euo pipefail
cd "$(dirname "$0")/.."

with_wine=1
with_web=1
with_unhardened=0
with_clips=0
with_viewer=1
args=()
bench_args=()  # for the page's trials (and the viewer's beside them)
while [ $# -gt 0 ]; do
  a="$1"
  case "$a" in
    --no-wine) with_wine=0 ;;
    --no-web) with_web=0 ;;
    --no-wayland) args+=("$a") ;;
    --unhardened) with_unhardened=1 ;;
    --clips) with_clips=1 ;;
    --only-clips) with_clips=1; with_viewer=0 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    --display) args+=("$a"); bench_args+=("$a") ;;
    --trials|--seconds) args+=("$a" "$2"); bench_args+=("$a" "$2"); shift ;;
    *) args+=("$a") ;;
  esac
  shift
done

scripts/ensure-deps.sh build run test >&2
jobs="$(nproc 2>/dev/null || echo 2)"

# Clips: one run of each format, 12 s at 30 fps (360 frames) of 512 x 512,
# timed by the program itself (drawing the frames and reading them back;
# converting, encoding and writing) and from outside (the whole run).
bench_clips() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target quellspan-snapshot >&2
  local snapshot=build/default/tools/snapshot/quellspan-snapshot dir
  dir="$(mktemp -d)"
  echo
  echo "Clips: 12 s, 30 fps (360 frames), 512 x 512, one run each"
  printf '  %-15s %9s %9s %9s %12s\n' format "draw s" "encode s" "total s" "bytes"
  local file extra line began ended
  for file in spin.mp4 spin.webm spin.webp lossless.webp; do
    extra=()
    [ "$file" = lossless.webp ] && extra=(--lossless)
    began=$(date +%s.%N)
    line="$(env -u DISPLAY "$snapshot" --clip "$dir/$file" --size 512 --seconds 12 --fps 30 "${extra[@]}" 2>&1)" ||
      { echo "$line" >&2; rm -rf "$dir"; return 1; }
    ended=$(date +%s.%N)
    # "... wrote FILE: BYTES bytes (...), ...; drawing D s, encoding E s"
    printf '  %-15s %9s %9s %9.2f %12s\n' "${file#spin}" \
      "$(sed -n 's/.*drawing \([0-9.]*\) s.*/\1/p' <<<"$line")" \
      "$(sed -n 's/.*encoding \([0-9.]*\) s.*/\1/p' <<<"$line")" \
      "$(awk -v a="$began" -v b="$ended" 'BEGIN { print b - a }')" "$(stat -c %s "$dir/$file")"
  done
  rm -rf "$dir"
}
if [ "$with_viewer" = 0 ]; then
  bench_clips
  exit
fi

# The same build as ./run.sh: release with debug information.
cmake --preset default -DQUELLSPAN_BENCH=ON >/dev/null
cmake --build --preset default -j "$jobs" --target quellspan-bench >&2
bench=build/default/tools/bench/quellspan-bench
if [ "$with_unhardened" = 1 ]; then
  # The same release build without cmake/Hardening.cmake's flags.
  cmake --preset default -B build/bench-unhardened -DQUELLSPAN_HARDENING=OFF >/dev/null
  cmake --build build/bench-unhardened -j "$jobs" --target quellspan >&2
  args+=(--baseline "$PWD/build/bench-unhardened/app/quellspan")
fi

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

# The viewer asks for one buffer swap per vertical blank where the driver can
# sync to it; the benchmark measures frames drawn back to back, so Mesa is told
# to ignore the requested interval (in GLX and in EGL on Wayland, where it
# would otherwise wait for the compositor's frame callbacks). The Windows
# build under Wine draws through the same Mesa.
export vblank_mode=0
"$bench" "${args[@]}"

# The browser build: frames per second of the page with the frame pacing off,
# against the viewer's own frames (one quellspan-bench round per trial) and
# the native frames of quellspan-snapshot, alternating, over the same trials
# and seconds; the bytes handed to WebGL per spinning frame, the page's
# main-thread time per frame and the time to the notice.
if [ "$with_web" = 1 ] && [ -x scripts/build-web.sh ] && command -v emcc >/dev/null &&
   command -v chromium >/dev/null && command -v node >/dev/null; then
  scripts/build-web.sh >&2
  cmake --build --preset default -j "$jobs" --target quellspan-snapshot >&2
  scripts/install-web-test-modules.sh >&2
  echo
  NODE_PATH="$PWD/build/web-tests/node_modules" node tests/web/bench.js \
    --page "$PWD/build/web/quellspan.html" --snapshot build/default/tools/snapshot/quellspan-snapshot \
    --viewer "$bench" "${bench_args[@]}"
elif [ "$with_web" = 1 ]; then
  echo "note: emscripten, chromium or Node.js is missing; the browser build is not measured (scripts/ensure-deps.sh web)" >&2
fi

if [ "$with_clips" = 1 ]; then
  bench_clips
fi
