#!/usr/bin/env bash
# The Debian package made by CPack from the install, checked without
# installing it: its fields, its files, and its dependencies as this system's
# Debian release names them. Installing it and running the installed programs
# is left to scripts/fresh-machine-check.sh, in a throwaway root.
#
#   - Every shared library a packaged program links comes from a package that
#     Depends names: the library the dynamic linker finds here, and the
#     package this system says owns it (libpng16-16 on Debian 12,
#     libpng16-16t64 on Debian 13).
#   - Depends holds each entry, versions included, that dpkg-shlibdeps gives
#     for the packaged programs here.
#   - Mesa's run-time drivers, which no program links, are named by hand, and
#     libdecor's frame plugin is recommended.
# Usage: deb_package_test.sh BUILD_DIR
set -euo pipefail
build="$1"
. "$(dirname "$0")/check_lib.sh"
make_deb "$build"
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = quellspan ] || fail "the package is not named quellspan"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] \
  || fail "the package is for $(dpkg-deb -f "$deb" Architecture), not $(dpkg --print-architecture)"

programs=(quellspan quellspan-snapshot quellspan-export)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents.txt"
for path in /usr/bin/quellspan /usr/bin/quellspan-snapshot /usr/bin/quellspan-export \
            /usr/share/applications/quellspan.desktop \
            /usr/share/icons/hicolor/32x32/apps/quellspan.png \
            /usr/share/icons/hicolor/scalable/apps/quellspan.svg \
            /usr/share/metainfo/org.example.quellspan.metainfo.xml \
            /usr/share/doc/quellspan/copyright /usr/share/doc/quellspan/changelog.gz \
            /usr/share/man/man1/quellspan.1.gz /usr/share/man/man1/quellspan-snapshot.1.gz \
            /usr/share/man/man1/quellspan-export.1.gz; do
  grep -qx "$path" "$work/contents.txt" || fail "package lacks $path"
done
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/quellspan.desktop" \
  || fail "the packaged desktop entry is not valid"

# Depends as a table: one line per entry, "name (version)" or "name".
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
sed 's/, */\n/g' <<<"$depends" >"$work/depends.txt"
entry_of() { grep -E "^$(sed 's/[.+]/\\&/g' <<<"$1")( \\(|$)" "$work/depends.txt" || true; }

for pkg in libgl1-mesa-dri libegl-mesa0; do
  [ -n "$(entry_of "$pkg")" ] || fail "Depends lacks Mesa's $pkg"
done
# The frames' plugin, which libdecor loads at run time (nothing links it).
recommends="$(dpkg-deb -f "$deb" Recommends)"
grep -qE '(^|, *)libdecor-0-plugin-1-cairo( |,|$)' <<<"$recommends" \
  || fail "Recommends lacks libdecor's frame plugin (Recommends: $recommends)"

# The paths under which dpkg may know a library file: its own, the one it
# resolves to, and the ones usrmerge aliases to them (/lib and /usr/lib are one
# folder).
candidates_of() {
  local path="$1" p
  for p in "$path" "$(readlink -f "$path")"; do
    echo "$p"
    case "$p" in /usr/*) echo "${p#/usr}" ;; *) echo "/usr$p" ;; esac
  done
}

# Each packaged program's libraries: "program soname path" per line.
: >"$work/needed.txt"
for program in "${programs[@]}"; do
  binary="$work/root/usr/bin/$program"
  [ -x "$binary" ] || continue
  ldd "$binary" >"$work/ldd.txt"
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path="$(awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }' "$work/ldd.txt")"
    case "$path" in /*) ;; *) fail "$program needs $soname, which this system does not have"; continue ;; esac
    echo "$program $soname $path" >>"$work/needed.txt"
  done
done

# Who owns each candidate path, asked of dpkg once for all of them (each call
# reads every package's file list). Its lines are "pkg[:arch][, pkg...]: path".
declare -A owner_at=()
mapfile -t candidates < <(while read -r _ _ path; do candidates_of "$path"; done <"$work/needed.txt" | sort -u)
if [ ${#candidates[@]} -gt 0 ]; then
  while IFS= read -r line; do
    case "$line" in "diversion by "*) continue ;; *": /"*) ;; *) continue ;; esac
    pkg="${line%%: /*}"
    pkg="${pkg%%,*}"
    pkg="${pkg%%:*}"
    path="/${line#*: /}"
    [ -n "${owner_at[$path]:-}" ] || owner_at[$path]="$pkg"
  done < <(dpkg -S "${candidates[@]}" 2>/dev/null || true)
fi
owner_of() {
  local p
  while read -r p; do
    if [ -n "${owner_at[$p]:-}" ]; then echo "${owner_at[$p]}"; return 0; fi
  done < <(candidates_of "$1")
  return 1
}

checked=0
while read -r program soname path; do
  owner="$(owner_of "$path")" || { fail "no package owns $path ($soname of $program)"; continue; }
  [ -n "$(entry_of "$owner")" ] || { fail "$program needs $soname from $owner, which Depends lacks"; continue; }
  checked=$((checked + 1))
done <"$work/needed.txt"
[ "$checked" -gt 0 ] || fail "no library of the packaged programs was checked"
echo "libraries checked against Depends: $checked"

# dpkg-shlibdeps, asked here about the packaged programs, gives these entries.
mkdir -p "$work/shlibs/debian"
printf 'Source: quellspan\n\nPackage: quellspan\nArchitecture: any\n' >"$work/shlibs/debian/control"
shlibs="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${programs[@]/#/$work/root/usr/bin/}" 2>"$work/shlibdeps.log")" \
  || { cat "$work/shlibdeps.log" >&2; stop "dpkg-shlibdeps failed"; }
shlibs="${shlibs#shlibs:Depends=}"
echo "dpkg-shlibdeps here: $shlibs"
while read -r want; do
  [ -n "$want" ] || continue
  grep -qxF "$want" "$work/depends.txt" || fail "Depends lacks \"$want\" (from dpkg-shlibdeps on this system)"
done < <(sed 's/, */\n/g' <<<"$shlibs")

[ "$failures" = 0 ] || exit 1
echo "PASS"
