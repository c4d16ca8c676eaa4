#!/usr/bin/env bash
# scripts/window-system.sh, how ./run.sh decides between the viewer and the
# offscreen picture: a table of environments, with real sockets where a
# compositor would listen.
# Usage: window_system_test.sh SOURCE_DIR
set -euo pipefail
script="$1/scripts/window-system.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
# Listening sockets, as a compositor makes them.
python3 -c 'import socket, sys
for path in sys.argv[1:]:
    socket.socket(socket.AF_UNIX).bind(path)' "$work/runtime/wayland-0" "$work/runtime/wayland-7" "$work/elsewhere"
touch "$work/runtime/not-a-socket"

failures=0
# expected | environment (besides a cleared DISPLAY, WAYLAND_*, XDG_RUNTIME_DIR)
while IFS='|' read -r want settings; do
  [ -n "$want" ] || continue
  # shellcheck disable=SC2086
  got="$(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR ${settings//@/$work} "$script")"
  if [ "$got" != "$want" ]; then
    echo "FAIL: with '$settings' it says '$got', not '$want'" >&2
    failures=$((failures + 1))
  fi
done <<'TABLE'
none|
x11|DISPLAY=:5
wayland|XDG_RUNTIME_DIR=@/runtime
wayland|XDG_RUNTIME_DIR=@/runtime DISPLAY=:5
wayland|XDG_RUNTIME_DIR=@/runtime WAYLAND_DISPLAY=wayland-7
x11|XDG_RUNTIME_DIR=@/runtime WAYLAND_DISPLAY=wayland-3 DISPLAY=:5
none|XDG_RUNTIME_DIR=@/runtime WAYLAND_DISPLAY=not-a-socket
wayland|WAYLAND_DISPLAY=@/elsewhere
none|XDG_RUNTIME_DIR=@/empty
wayland|WAYLAND_SOCKET=3
TABLE
[ "$failures" = 0 ] || exit 1
echo PASS
