#!/usr/bin/env bash
# scripts/run-headless.sh, what ./run.sh does with no display: it says there
# is none, writes a snapshot and prints the picture's path.
# Usage: run_headless_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1" build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A build directory of its own, so that the picture lands in the test's space.
mkdir -p "$work/build/tools/snapshot"
ln -s "$build/tools/snapshot/quellspan-snapshot" "$work/build/tools/snapshot/quellspan-snapshot"

out="$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$source_dir/scripts/run-headless.sh" build)" \
  || fail "run-headless.sh failed"
echo "$out"
grep -qi 'no display' <<<"$out" || fail "it does not say that there is no display"
picture="$(tail -n1 <<<"$out" | sed -n 's/^.*: //p')"
[ "$picture" = "$work/build/quellspan.png" ] || fail "last line does not give the picture's absolute path: '$picture'"
[ "$(identify -format '%m %w %h' "$picture")" = "PNG 972 972" ] || fail "no 972 x 972 PNG at $picture"

# Without the snapshot program it says what to do, and fails.
rm "$work/build/tools/snapshot/quellspan-snapshot"
if (cd "$work" && env -u DISPLAY "$source_dir/scripts/run-headless.sh" build >"$work/out.txt" 2>&1); then
  fail "it succeeded without quellspan-snapshot"
fi
grep -q 'quellspan-snapshot' "$work/out.txt" || fail "it does not name the missing program"
echo "PASS"
