#!/usr/bin/env bash
# Installs the Debian packages that the given purposes need and that are not
# installed yet.  Usage: scripts/ensure-deps.sh build [run] [test]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

wanted=()
while read -r tag pkg; do
  case "$tag" in ''|'#'*) continue ;; esac
  for purpose in "$@"; do
    if [ "$tag" = "$purpose" ]; then wanted+=("$pkg"); fi
  done
done < "$here/deps.txt"

# A package counts as there when an installed package provides it: NodeSource's
# nodejs, for one, brings npm and conflicts with Debian's npm package.
provided="$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null |
  sed -n 's/^install ok installed|//p' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort -u)"

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' &&
     ! grep -qxF "$pkg" <<<"$provided"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo_cmd=(sudo); else
    echo "error: packages missing (${missing[*]}) and not root; install them or run with sudo" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
