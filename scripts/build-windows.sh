#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 and packs it:
#   build/windows/app/quellspan.exe
#   build/windows/quellspan-<version>-windows.zip  (the .exe, the README
#     and the licence)
#   build/windows/quellspan-<version>-windows-setup.exe  (the installer, made
#     with makensis from Debian's nsis, when that is installed)
# The build-time generators run on this machine during the build.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for tool in x86_64-w64-mingw32-gcc x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "error: ${missing[*]} not found; install Debian's mingw-w64 (scripts/ensure-deps.sh test)" >&2
  exit 1
fi

# Times that the tools write into what they make come from the newest
# release's date in debian/changelog, as in the Debian packages: a build
# gives the same bytes whenever it runs.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && command -v dpkg-parsechangelog >/dev/null; then
  SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l debian/changelog -S Timestamp)"
  export SOURCE_DATE_EPOCH
fi

jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
# The zip holds DOS times, which are local: written as UTC, they are the same
# in every time zone.
TZ=UTC0 cmake --build --preset windows --target package
if command -v makensis >/dev/null; then
  cmake --build --preset windows --target installer
else
  echo "note: makensis not found: no installer (install Debian's nsis: scripts/ensure-deps.sh test)" >&2
fi
