#!/usr/bin/env bash
# The Debian package: made by CPack from the install, with dependencies that
# dpkg-shlibdeps found; installed into this system with apt-get, where the
# installed quellspan-snapshot draws a picture; removed again.
#
# Installing touches the real system, so the install step runs only as root
# with apt-get, and not over a quellspan package that someone else installed.
# Usage: deb_package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
installed_by_us=""
cleanup() {
  if [ -n "$installed_by_us" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge -o DPkg::Lock::Timeout=300 quellspan >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
shopt -s nullglob
debs=("$work"/quellspan_*.deb)
[ ${#debs[@]} = 1 ] || fail "expected one quellspan_*.deb, found ${#debs[@]}"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

# Dependencies: the shared libraries the programs link (found by
# dpkg-shlibdeps, not written by hand) and Mesa's run-time drivers.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
names="$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")"
has() { grep -qxF "$1" <<<"$names"; }
for lib in libc6 libstdc++6 libx11-6 libegl1 libpng16-16 libgl1-mesa-dri libegl-mesa0; do
  has "$lib" || fail "Depends lacks $lib"
done
has libgl1 || has libglx0 || fail "Depends lacks GLX (libgl1 or libglx0)"
grep -Eq 'libpng16-16 \(>= ' <<<"$depends" || fail "libpng dependency has no version: not from dpkg-shlibdeps"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents.txt"
for path in /usr/bin/quellspan /usr/bin/quellspan-snapshot /usr/bin/quellspan-export \
            /usr/share/applications/quellspan.desktop \
            /usr/share/icons/hicolor/32x32/apps/quellspan.png \
            /usr/share/man/man1/quellspan.1.gz /usr/share/man/man1/quellspan-snapshot.1.gz \
            /usr/share/man/man1/quellspan-export.1.gz; do
  grep -qx "$path" "$work/contents.txt" || fail "package lacks $path"
done

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "SKIP: installing the package needs root and apt-get"
  exit 77
fi
if dpkg-query -W -f='${Status}' quellspan 2>/dev/null | grep -q 'install ok installed'; then
  maintainer="$(dpkg-query -W -f='${Maintainer}' quellspan)"
  [ "$maintainer" = "$(dpkg-deb -f "$deb" Maintainer)" ] \
    || { echo "SKIP: a quellspan package from '$maintainer' is installed; leaving it alone"; exit 77; }
fi

installed_by_us=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get could not install the package"; }

for program in quellspan quellspan-snapshot quellspan-export; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not on the PATH at /usr/bin"
  ldd "/usr/bin/$program" | grep -q 'not found' && fail "$program misses libraries: $(ldd "/usr/bin/$program" | grep 'not found')"
done
desktop-file-validate /usr/share/applications/quellspan.desktop || fail "installed desktop entry is not valid"

(cd "$work" && env -u DISPLAY quellspan-snapshot -o x.png) || fail "installed quellspan-snapshot failed"
[ "$(identify -format '%m %w %h' "$work/x.png")" = "PNG 972 972" ] || fail "installed quellspan-snapshot wrote no 972 x 972 PNG"
[ "$(identify -format '%[pixel:p{0,0}]' "$work/x.png")" = "srgb(26,13,13)" ] || fail "the picture has not the viewer's background"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq --purge -o DPkg::Lock::Timeout=300 quellspan >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get could not remove the package"; }
installed_by_us=""
[ ! -e /usr/bin/quellspan-snapshot ] || fail "removing the package left /usr/bin/quellspan-snapshot"
echo "PASS"
