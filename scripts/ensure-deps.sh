#!/usr/bin/env bash
# Installs the Debian packages that the given purposes need and that are not
# installed yet.  Usage: scripts/ensure-deps.sh PURPOSE...   (the tags of
# scripts/deps.txt: build, run, test, web, ...)
#
# Each purpose's list is complete for a minimal Debian 12 with
# --no-install-recommends; scripts/fresh-machine-check.sh proves that.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -eq 0 ]; then
  echo "usage: $0 PURPOSE... (tags of $here/deps.txt)" >&2
  exit 2
fi

wanted=()
for purpose in "$@"; do
  found=""
  while read -r tag pkg _; do
    case "$tag" in ''|'#'*) continue ;; esac
    if [ "$tag" = "$purpose" ] && [ -n "$pkg" ]; then wanted+=("$pkg"); found=yes; fi
  done < "$here/deps.txt"
  if [ -z "$found" ]; then
    echo "error: no package in $here/deps.txt is tagged '$purpose'" >&2
    exit 2
  fi
done

# A package counts as there when an installed package provides it: NodeSource's
# nodejs, for one, brings npm and conflicts with Debian's npm package.
provided="$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null |
  sed -n 's/^install ok installed|//p' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort -u)"

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' &&
     ! grep -qxF "$pkg" <<<"$provided"; then
    case " ${missing[*]} " in *" $pkg "*) ;; *) missing+=("$pkg") ;; esac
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
# Waits for another apt or dpkg run instead of failing at once.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
