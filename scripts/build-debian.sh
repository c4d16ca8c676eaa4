#!/usr/bin/env bash
# Builds the Debian source package and the two binary packages from it with
# dpkg-buildpackage, as Debian's build machines would (debian/):
#   OUT_DIR/quellspan_<version>.dsc and .tar.xz  (the source package)
#   OUT_DIR/quellspan_<version>_<arch>.deb        (the viewer)
#   OUT_DIR/quellspan-tools_<version>_<arch>.deb  (quellspan-snapshot, quellspan-export)
#   and their debug symbols (-dbgsym), .buildinfo and .changes.
# OUT_DIR is build/debian unless given. The project's files (not build/ or
# what git ignores) are copied to OUT_DIR/quellspan-<version> and built there,
# so that the source package holds them alone. Build dependencies missing
# here are installed from debian/control with `apt-get build-dep` (as root,
# or through sudo).
# Usage: scripts/build-debian.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"
out="${1:-build/debian}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

for tool in dpkg-buildpackage dpkg-checkbuilddeps dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || {
    echo "error: $tool not found; install Debian's dpkg-dev (scripts/ensure-deps.sh test)" >&2
    exit 1
  }
done

if ! dpkg-checkbuilddeps 2>/dev/null; then
  echo "Installing the build dependencies that debian/control names: apt-get build-dep ./"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { dpkg-checkbuilddeps; exit 1; }
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    build-dep -y -qq --no-install-recommends ./
fi

version="$(dpkg-parsechangelog -S Version)"
tree="$out/quellspan-$version"
rm -rf "$tree" "$out"/quellspan*_"$version"*
mkdir -p "$tree"
# The files git knows, when this is a clone; otherwise everything but the
# build folders.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard \
    | (cd "$source_dir" && xargs -0 -r cp --parents -d -t "$tree" 2>/dev/null || true)
else
  tar -C "$source_dir" --exclude=./build --exclude='./obj-*' --exclude=./Testing --exclude=node_modules -cf - . \
    | tar -C "$tree" -xf -
fi
[ -f "$tree/debian/control" ] || { echo "error: could not copy the project to $tree" >&2; exit 1; }

jobs="$(nproc 2>/dev/null || echo 2)"
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 \
  || { tail -n 60 "$out/build.log" >&2; echo "error: dpkg-buildpackage failed (log: $out/build.log)" >&2; exit 1; }
rm -rf "$tree"
ls "$out"/*.deb
