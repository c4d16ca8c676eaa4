#!/usr/bin/env bash
# The snapshot of frame n equals, pixel for pixel, the viewer's frame n read
# from its window on Xvfb at the same size.
#
# The viewer runs unchanged on a private Xvfb with the frame_capture library
# preloaded, which reads its window right after the swaps of frames 1 and 2.
# The notice box is dismissed with Return, as a user would. Then:
#   snapshot --frames 0 == viewer frame 1
#   snapshot --frames 1 == viewer frame 2
#   viewer frame 1 != viewer frame 2 (the spin moves the figure, so the two
#                                     equalities pin the frame count down)
# Usage: snapshot_matches_viewer_test.sh VIEWER SNAPSHOT CAPTURE_LIBRARY
set -euo pipefail
viewer="$1" snapshot="$2" capture="$3"
caption_prefix='soft by Ostrel'

work="$(mktemp -d)"
xvfb_pid="" viewer_pid=""
cleanup() {
  set +e
  if [ -n "$viewer_pid" ]; then kill "$viewer_pid"; wait "$viewer_pid"; fi 2>/dev/null
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid"; wait "$xvfb_pid"; fi 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A 1080-high screen gives the viewer its usual 972 x 972 window.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

QS_CAPTURE_DIR="$work" QS_CAPTURE_FRAMES=2 LD_PRELOAD="$capture" \
  timeout 120 "$viewer" >"$work/viewer.log" 2>&1 &
viewer_pid=$!

notice=""
for _ in $(seq 200); do
  notice="$(xdotool search --onlyvisible --name "^$caption_prefix" 2>/dev/null | head -n1 || true)"
  [ -n "$notice" ] && break
  kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended early: $(cat "$work/viewer.log")"
  sleep 0.1
done
[ -n "$notice" ] || fail "no notice box appeared"
# The box may close on the key press already; xdotool then fails to send the
# release to a window that is gone, which is no error here.
xdotool key --window "$notice" Return 2>/dev/null || true

for _ in $(seq 300); do [ -e "$work/frame-2.ppm" ] && break; sleep 0.1; done
[ -e "$work/frame-2.ppm" ] || fail "no frames read from the viewer's window: $(cat "$work/viewer.log")"
kill "$viewer_pid"; wait "$viewer_pid" 2>/dev/null || true; viewer_pid=""

read -r width height < <(sed -n 2p "$work/frame-1.ppm")
echo "viewer's drawing area: ${width} x ${height}"
[ "$width" = "$height" ] || fail "the viewer's drawing area is not square"

env -u DISPLAY "$snapshot" --size "$width" --frames 0 -o "$work/snapshot-1.png"
env -u DISPLAY "$snapshot" --size "$width" --frames 1 -o "$work/snapshot-2.png"

# Number of pixels in which two pictures differ (ImageMagick's absolute error).
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

status=0
for n in 1 2; do
  d="$(differing "$work/frame-$n.ppm" "$work/snapshot-$n.png")"
  echo "frame $n: viewer and snapshot differ in $d pixels"
  if [ "$d" != "0" ]; then
    status=1
    keep="${TMPDIR:-/tmp}/quellspan-snapshot-mismatch-$n"
    mkdir -p "$keep" && cp "$work/frame-$n.ppm" "$work/snapshot-$n.png" "$keep/"
    echo "  pictures kept in $keep" >&2
  fi
done
d="$(differing "$work/frame-1.ppm" "$work/frame-2.ppm")"
echo "viewer frames 1 and 2 differ in $d pixels"
[ "$d" != "0" ] || fail "frames 1 and 2 are the same: the spin did not move the figure"
[ "$status" = 0 ] || fail "the snapshot does not equal the viewer's frame"
echo "PASS"
