#!/usr/bin/env bash
# docs/quellspan-spin.webp, the README's moving picture, is what the docs_clip
# target makes today: an animated WebP of 256 x 256 that loops forever, 90
# frames of 1/15 s, whose first frame is quellspan-snapshot's picture of that
# size (lossy: a PSNR bound of 25 dB, as libwebp's versions encode a little apart; it
# is 30 here, a wrong frame about 11).
# When the picture changes on purpose, remake it with the docs_clip target.
# Usage: docs_clip_test.sh SNAPSHOT COMMITTED_WEBP
set -euo pipefail
snapshot="$1" committed="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$committed" ] || fail "$committed is missing"
size=$(stat -c %s "$committed")
[ "$size" -le 500000 ] || fail "$committed has $size bytes: keep the README's clip small"

info="$(webpmux -info "$committed")"
grep -qx 'Canvas size: 256 x 256' <<<"$info" || fail "not 256 x 256: $info"
grep -q 'Loop Count : 0$' <<<"$info" || fail "does not loop forever: $info"
grep -qx 'Number of frames: 90' <<<"$info" || fail "not 90 frames: $info"
total=$(awk '/^ *[0-9]+:/ { sum += $7 } END { print sum }' <<<"$info")
[ "$total" = 6000 ] || fail "the frames last $total ms, not 6000"

# The first frame covers the whole canvas.
webpmux -get frame 1 "$committed" -o "$work/first.webp" >/dev/null
dwebp -quiet "$work/first.webp" -o "$work/first.png"
env -u DISPLAY "$snapshot" --size 256 -o "$work/now.png"
psnr="$(compare -metric PSNR "$work/now.png" "$work/first.png" null: 2>&1 || true)"
echo "the committed clip's first frame against quellspan-snapshot --size 256: PSNR $psnr dB"
awk -v p="$psnr" 'BEGIN { exit !(p + 0 >= 25 || p == "inf") }' ||
  fail "docs/quellspan-spin.webp is out of date; remake it: cmake --build <build dir> --target docs_clip"
echo "PASS"
