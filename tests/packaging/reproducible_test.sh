#!/usr/bin/env bash
# The project's six artefacts, built a second time, are the same bytes as the
# first build's: both Debian packages, the page, the Windows program, its zip
# and its installer. The second build runs in another folder (another path
# and depth), later, under another umask, locale, time zone, home folder,
# kernel name and number, with an extra environment variable: the variations
# Debian's reprotest makes. Where a file differs, diffoscope shows how.
#
# The first build is the one in PROJECT_DIR (./test.sh makes all six:
# build/debian, build/web, build/windows); the second copies the project's
# files (as scripts/build-debian.sh does) and runs the same three build
# scripts there. It needs what ./test.sh installs, and diffoscope.
# Usage: reproducible_test.sh PROJECT_DIR
set -euo pipefail
project="$(cd "$1" && pwd)"
version="$(dpkg-parsechangelog -l "$project/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"
artefacts=(
  "build/debian/quellspan_${version}_${arch}.deb"
  "build/debian/quellspan-tools_${version}_${arch}.deb"
  "build/web/quellspan.html"
  "build/windows/app/quellspan.exe"
  "build/windows/quellspan-${version}-windows.zip"
  "build/windows/quellspan-${version}-windows-setup.exe"
)
for file in "${artefacts[@]}"; do
  [ -f "$project/$file" ] || { echo "FAIL: the first build has no $file" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/var/tmp}/quellspan-rebuild.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Deeper, and under another name than the first build's folder.
second="$work/elsewhere/q-second"
mkdir -p "$second" "$work/home"
git -C "$project" ls-files -z --cached --others --exclude-standard \
  | (cd "$project" && xargs -0 -r cp --parents -d -t "$second" 2>/dev/null || true)
[ -f "$second/debian/control" ] || { echo "FAIL: could not copy the project to $second" >&2; exit 1; }

# reprotest's variations, those that need no second user or file system.
# The node modules of the browser tests are not part of any artefact.
kernel=()
if setarch "$(uname -m)" --uname-2.6 true 2>/dev/null; then kernel=(setarch "$(uname -m)" --uname-2.6); fi
echo "second build in $second: umask 0002, TZ=Etc/GMT-14, LC_ALL=C.UTF-8, HOME=$work/home${kernel:+, kernel 2.6}"
began=$SECONDS
(
  cd "$second"
  umask 0002
  export TZ=Etc/GMT-14 LC_ALL=C.UTF-8 LANG=C.UTF-8 LANGUAGE=C HOME="$work/home" QUELLSPAN_REBUILD_VARIATION=yes
  "${kernel[@]}" scripts/build-debian.sh build/debian >"$work/debian.log" 2>&1 || { tail -n 40 "$work/debian.log"; exit 1; }
  "${kernel[@]}" scripts/build-windows.sh >"$work/windows.log" 2>&1 || { tail -n 40 "$work/windows.log"; exit 1; }
  "${kernel[@]}" scripts/build-web.sh >"$work/web.log" 2>&1 || { tail -n 40 "$work/web.log"; exit 1; }
) || { echo "FAIL: the second build failed" >&2; exit 1; }
echo "second build: $((SECONDS - began)) s"

same=0
for file in "${artefacts[@]}"; do
  if cmp -s "$project/$file" "$second/$file"; then
    echo "identical: $file ($(stat -c %s "$project/$file") bytes)"
    same=$((same + 1))
  else
    echo "FAIL: $file differs between the two builds" >&2
    if command -v diffoscope >/dev/null; then
      timeout 300 diffoscope --text - --max-text-report-size 200000 "$project/$file" "$second/$file" | head -n 300 >&2 || true
    fi
  fi
done
echo "artefacts identical when built twice: $same of ${#artefacts[@]}"
[ "$same" = "${#artefacts[@]}" ] || exit 1
echo "PASS"
