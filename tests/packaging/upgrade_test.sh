#!/usr/bin/env bash
# The 1.1.0 pair of packages (quellspan and quellspan-tools) installs with apt
# over the single quellspan package of 1.0.0, which held the viewer and the
# tools together: apt reports no error, every program is there afterwards,
# as 1.1.0 built it, and each file of the viewer's package still belongs to
# the viewer's package, the tools' files to quellspan-tools.
#
# apt may unpack the viewer first, and then the old package no longer holds
# the tools when quellspan-tools comes; in the other order, without
# quellspan-tools' Breaks and Replaces, dpkg refuses to overwrite the tools
# that the old package holds. So the upgrade is made a second time in that
# order, as apt does it (the tools unpacked first, the old viewer
# deconfigured), and checked the same way.
#
# The 1.0.0 package is a small stand-in holding the paths that release's
# package held (the programs are short scripts). It needs root and a system
# whose dpkg database it may change: scripts/fresh-machine-check.sh runs it in
# a throwaway root of its own, before it tries the installed programs.
# Usage: upgrade_test.sh DEB_DIR   (holding quellspan_*.deb and quellspan-tools_*.deb)
set -euo pipefail
. "$(dirname "$0")/check_lib.sh"
find_debs "$1"
[ "$(id -u)" = 0 ] || stop "needs root (it installs packages)"
arch="$(dpkg --print-architecture)"
export DEBIAN_FRONTEND=noninteractive
# apt reads local package files as its own user.
chmod 0755 "$work"

# 1.0.0's single package: every path the viewer and tools had then.
old="$work/old"
programs=(quellspan quellspan-snapshot quellspan-export)
mkdir -p "$old/DEBIAN" "$old/usr/bin" "$old/usr/share/man/man1" "$old/usr/share/applications" \
  "$old/usr/share/icons/hicolor/32x32/apps" "$old/usr/share/icons/hicolor/scalable/apps" \
  "$old/usr/share/metainfo" "$old/usr/share/doc/quellspan"
for program in "${programs[@]}"; do
  printf '#!/bin/sh\necho "%s 1.0.0"\n' "$program" >"$old/usr/bin/$program"
  chmod 0755 "$old/usr/bin/$program"
  printf '.TH X 1\n' | gzip -9n >"$old/usr/share/man/man1/$program.1.gz"
done
for file in usr/share/applications/quellspan.desktop usr/share/icons/hicolor/32x32/apps/quellspan.png \
  usr/share/icons/hicolor/scalable/apps/quellspan.svg usr/share/metainfo/org.example.quellspan.metainfo.xml \
  usr/share/doc/quellspan/copyright; do
  echo "1.0.0" >"$old/$file"
done
echo "1.0.0" | gzip -9n >"$old/usr/share/doc/quellspan/changelog.gz"
cat >"$old/DEBIAN/control" <<CONTROL
Package: quellspan
Version: 1.0.0
Architecture: $arch
Maintainer: Quellspan maintainers <quellspan@example.org>
Section: science
Priority: optional
Description: Viewer of the stereographic projection (1.0.0, with its tools)
 The first release's single package, for the upgrade test.
CONTROL
dpkg-deb --root-owner-group --build "$old" "$work/quellspan_1.0.0_$arch.deb" >/dev/null
cp "$deb" "$tools_deb" "$work/"
new_viewer="$work/${deb##*/}" new_tools="$work/${tools_deb##*/}"

cd "$work"
install_old() {
  apt-get install -y -q --no-install-recommends "./quellspan_1.0.0_$arch.deb" >"$work/old.log" 2>&1 \
    || { cat "$work/old.log" >&2; stop "the 1.0.0 package did not install"; }
  [ "$(dpkg-query -W -f '${Version}' quellspan)" = 1.0.0 ] || stop "quellspan 1.0.0 is not installed"
  for program in "${programs[@]}"; do
    [ "$(dpkg -S "/usr/bin/$program" 2>/dev/null)" = "quellspan: /usr/bin/$program" ] \
      || stop "1.0.0's package does not hold /usr/bin/$program"
  done
  echo "installed: quellspan 1.0.0, holding ${programs[*]}"
}

# What the upgrade must leave, however it was made.
check_upgraded() {
  for package in quellspan quellspan-tools; do
    want="$(dpkg-deb -f "$work/$([ "$package" = quellspan ] && echo "${new_viewer##*/}" || echo "${new_tools##*/}")" Version)"
    got="$(dpkg-query -W -f '${db:Status-Abbrev}${Version}' "$package" 2>/dev/null || true)"
    [ "$got" = "ii $want" ] || fail "$package is \"$got\" after the upgrade, not installed at $want"
  done

  # Every program there, the one 1.1.0 built (not 1.0.0's script).
  for program in "${programs[@]}"; do
    path="/usr/bin/$program"
    if [ ! -x "$path" ]; then
      fail "$path is missing after the upgrade"
    elif [ "$(head -c 4 "$path" | od -An -c | tr -d ' ')" != '177ELF' ]; then
      fail "$path is still 1.0.0's"
    fi
  done

  # Owners: each file of each new package belongs to it alone.
  for pair in "quellspan|$new_viewer" "quellspan-tools|$new_tools"; do
    package="${pair%%|*}" file="${pair#*|}"
    count=0
    while read -r path; do
      owners="$(dpkg -S "$path" 2>/dev/null | sed -n "s|: $path\$||p" | head -n 1)"
      [ "$owners" = "$package" ] || fail "$path belongs to \"$owners\", not $package alone"
      count=$((count + 1))
    done < <(dpkg-deb -c "$file" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')
    echo "$package: $count files, each owned by $package alone"
  done
  [ "$(dpkg -S /usr/bin/quellspan-snapshot)" = "quellspan-tools: /usr/bin/quellspan-snapshot" ] \
    || fail "/usr/bin/quellspan-snapshot did not move to quellspan-tools"
}

# The upgrade to the pair, with apt.
install_old
status=0
apt-get install -y -q --no-install-recommends "./${new_viewer##*/}" "./${new_tools##*/}" >"$work/upgrade.log" 2>&1 || status=$?
grep -E '^(Unpacking|Setting up|Replacing|dpkg)' "$work/upgrade.log" || true
[ "$status" = 0 ] || { cat "$work/upgrade.log" >&2; stop "apt could not install the 1.1.0 packages over 1.0.0 (exit $status)"; }
if grep -E '^(E:|W:)|dpkg: error|trying to overwrite' "$work/upgrade.log" >&2; then fail "apt reported errors or warnings"; fi
check_upgraded

# Again, the tools unpacked first, as apt does when its order puts them
# first: over 1.0.0 they take its files (Replaces) and deconfigure it
# (Breaks) until the new viewer comes.
echo "again, quellspan-tools unpacked before quellspan:"
dpkg --purge quellspan-tools quellspan >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; stop "could not remove the pair"; }
install_old
status=0
{
  dpkg --auto-deconfigure --unpack "$new_tools" && dpkg --unpack "$new_viewer" && dpkg --configure --pending
} >"$work/unpack.log" 2>&1 || status=$?
grep -E '^(Unpacking|Setting up|Replacing|De-configuring|dpkg)' "$work/unpack.log" || true
[ "$status" = 0 ] || { cat "$work/unpack.log" >&2; stop "dpkg could not unpack quellspan-tools over 1.0.0 (exit $status)"; }
if grep -E 'dpkg: error|trying to overwrite' "$work/unpack.log" >&2; then fail "dpkg reported errors"; fi
check_upgraded

[ "$failures" = 0 ] || exit 1
echo "PASS: 1.0.0's single package upgraded to quellspan and quellspan-tools $(dpkg-query -W -f '${Version}' quellspan), by apt and with the tools unpacked first"
