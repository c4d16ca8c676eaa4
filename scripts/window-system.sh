#!/usr/bin/env bash
# Which window system the viewer can open its window on here, as its drivers
# look for one: "wayland" when a compositor's socket is there (WAYLAND_SOCKET,
# or WAYLAND_DISPLAY, by default wayland-0, under XDG_RUNTIME_DIR or as an
# absolute path), else "x11" when DISPLAY is set, else "none". The viewer
# itself still falls back to X11 when the compositor does not answer.
# Usage: scripts/window-system.sh
set -euo pipefail

wayland_socket() {
  [ -n "${WAYLAND_SOCKET:-}" ] && return 0
  local name="${WAYLAND_DISPLAY:-wayland-0}"
  case "$name" in
    /*) [ -S "$name" ] ;;
    *) [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/$name" ] ;;
  esac
}

if wayland_socket; then
  echo wayland
elif [ -n "${DISPLAY:-}" ]; then
  echo x11
else
  echo none
fi
