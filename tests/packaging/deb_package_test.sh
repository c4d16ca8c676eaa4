#!/usr/bin/env bash
# The two Debian packages that dpkg-buildpackage made from the source package
# (scripts/build-debian.sh), checked without installing them: their fields, their files, and their dependencies as this
# system's Debian release names them. Installing them and running the
# installed programs is left to scripts/fresh-machine-check.sh, in a throwaway
# root.
#
#   - quellspan holds the viewer with its desktop entry, icons, AppStream
#     metadata and man page; quellspan-tools holds quellspan-snapshot and
#     quellspan-export with their man pages. Each file is in one of them.
#   - Only quellspan-tools depends on FFmpeg's and WebP's libraries.
#   - Every shared library a packaged program links comes from a package that
#     its package's Depends names: the library the dynamic linker finds here,
#     and the package this system says owns it (libpng16-16 on Debian 12,
#     libpng16-16t64 on Debian 13).
#   - Depends holds each entry, versions included, that dpkg-shlibdeps gives
#     for the package's programs here.
#   - Mesa's run-time drivers, which no program links, are named by hand, and
#     the viewer recommends libdecor's frame plugin.
#   - Both descriptions mention clips.
#   - quellspan-tools takes the tools' files over from the single package
#     of releases before this one: it breaks and replaces quellspan older
#     than its own version (scripts/fresh-machine-check.sh installs it over
#     such a package).
# Usage: deb_package_test.sh DEB_DIR
set -euo pipefail
. "$(dirname "$0")/check_lib.sh"
find_debs "$1"

# package | its programs | the other files it must hold (beside the programs,
# their man pages and its copyright and changelog)
packages="quellspan|quellspan|/usr/share/applications/quellspan.desktop \
/usr/share/icons/hicolor/32x32/apps/quellspan.png /usr/share/icons/hicolor/scalable/apps/quellspan.svg \
/usr/share/metainfo/org.example.quellspan.metainfo.xml
quellspan-tools|quellspan-snapshot quellspan-export|"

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

# Checks the package file $1, named $2, holding the programs $3 and the files
# $4 (words).
check_package() {
  local file="$1" name="$2" programs=($3) others=($4) dir="$work/$2" path program
  echo "package: $(basename "$file")"
  mkdir -p "$dir"
  [ "$(dpkg-deb -f "$file" Package)" = "$name" ] || fail "$(basename "$file") is not named $name"
  [ "$(dpkg-deb -f "$file" Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "$name is for $(dpkg-deb -f "$file" Architecture), not $(dpkg --print-architecture)"
  grep -qi 'clip' <<<"$(dpkg-deb -f "$file" Description)" || fail "$name's description does not mention clips"

  dpkg-deb -c "$file" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$dir/contents.txt"
  {
    for program in "${programs[@]}"; do
      echo "/usr/bin/$program"
      echo "/usr/share/man/man1/$program.1.gz"
    done
    printf '%s\n' "${others[@]}" "/usr/share/doc/$name/copyright" "/usr/share/doc/$name/changelog.gz"
  } | sort >"$dir/want.txt"
  diff -u "$dir/want.txt" "$dir/contents.txt" >&2 || fail "$name does not hold exactly its files"
  dpkg-deb -x "$file" "$dir/root"
  if [ -f "$dir/root/usr/share/applications/quellspan.desktop" ]; then
    desktop-file-validate "$dir/root/usr/share/applications/quellspan.desktop" \
      || fail "the packaged desktop entry is not valid"
  fi

  # Depends as a table: one line per entry, "name (version)" or "name".
  local depends
  depends="$(dpkg-deb -f "$file" Depends)"
  echo "Depends: $depends"
  sed 's/, */\n/g' <<<"$depends" >"$dir/depends.txt"
  entry_of() { grep -E "^$(sed 's/[.+]/\\&/g' <<<"$1")( \\(|$)" "$dir/depends.txt" || true; }
  # Mesa's drivers: every package here draws with OpenGL.
  for pkg in libgl1-mesa-dri libegl-mesa0; do
    [ -n "$(entry_of "$pkg")" ] || fail "$name's Depends lacks Mesa's $pkg"
  done

  # Each packaged program's libraries: "program soname path" per line.
  : >"$dir/needed.txt"
  for program in "${programs[@]}"; do
    binary="$dir/root/usr/bin/$program"
    [ -x "$binary" ] || continue
    ldd "$binary" >"$dir/ldd.txt"
    for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      path="$(awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }' "$dir/ldd.txt")"
      case "$path" in /*) ;; *) fail "$program needs $soname, which this system does not have"; continue ;; esac
      echo "$program $soname $path" >>"$dir/needed.txt"
    done
  done

  # Who owns each candidate path, asked of dpkg once for all of them (each
  # call reads every package's file list). Its lines are
  # "pkg[:arch][, pkg...]: path".
  local -A owner_at=()
  local candidates line pkg owner checked=0
  mapfile -t candidates < <(while read -r _ _ path; do candidates_of "$path"; done <"$dir/needed.txt" | sort -u)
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
  while read -r program soname path; do
    owner=""
    while read -r p; do
      if [ -n "${owner_at[$p]:-}" ]; then owner="${owner_at[$p]}"; break; fi
    done < <(candidates_of "$path")
    [ -n "$owner" ] || { fail "no package owns $path ($soname of $program)"; continue; }
    [ -n "$(entry_of "$owner")" ] || { fail "$program needs $soname from $owner, which $name's Depends lacks"; continue; }
    checked=$((checked + 1))
  done <"$dir/needed.txt"
  [ "$checked" -gt 0 ] || fail "no library of $name's programs was checked"
  echo "libraries checked against Depends: $checked"

  # dpkg-shlibdeps, asked here about the package's programs, gives these
  # entries.
  mkdir -p "$dir/shlibs/debian"
  printf 'Source: quellspan\n\nPackage: %s\nArchitecture: any\n' "$name" >"$dir/shlibs/debian/control"
  local shlibs want
  shlibs="$(cd "$dir/shlibs" && dpkg-shlibdeps -O "${programs[@]/#/$dir/root/usr/bin/}" 2>"$dir/shlibdeps.log")" \
    || { cat "$dir/shlibdeps.log" >&2; stop "dpkg-shlibdeps failed"; }
  shlibs="${shlibs#shlibs:Depends=}"
  echo "dpkg-shlibdeps here: $shlibs"
  while read -r want; do
    [ -n "$want" ] || continue
    grep -qxF "$want" "$dir/depends.txt" || fail "$name's Depends lacks \"$want\" (from dpkg-shlibdeps on this system)"
  done < <(sed 's/, */\n/g' <<<"$shlibs")
}

while IFS='|' read -r name programs others; do
  if [ "$name" = quellspan ]; then file="$deb"; else file="$tools_deb"; fi
  check_package "$file" "$name" "$programs" "$others"
done <<<"$packages"

# The viewer needs none of the clips' libraries: FFmpeg's and WebP's.
heavy="$(sed -nE '/^(libav|libsw|libwebp)/p' "$work/quellspan/depends.txt")"
[ -z "$heavy" ] || fail "quellspan depends on the clips' libraries: $(tr '\n' ' ' <<<"$heavy")"
[ -n "$(sed -nE '/^libavcodec/p' "$work/quellspan-tools/depends.txt")" ] \
  || fail "quellspan-tools does not depend on FFmpeg's libavcodec"
# The frames' plugin, which libdecor loads at run time (nothing links it).
recommends="$(dpkg-deb -f "$deb" Recommends)"
grep -qE '(^|, *)libdecor-0-plugin-1-cairo( |,|$)' <<<"$recommends" \
  || fail "quellspan's Recommends lacks libdecor's frame plugin (Recommends: $recommends)"
# atk-bridge, which the viewer loads when a screen reader's bus is running.
grep -qE '(^|[,|] *)libatk-bridge2\.0-0(t64)?( |,|$)' <<<"$recommends" \
  || fail "quellspan's Recommends lacks atk-bridge (Recommends: $recommends)"

# The move of the tools out of the viewer's package.
version="$(dpkg-deb -f "$tools_deb" Version)"
for field in Breaks Replaces; do
  value="$(dpkg-deb -f "$tools_deb" "$field")"
  echo "quellspan-tools $field: $value"
  grep -qE "(^|, *)quellspan \\(<< ${version//./\\.}\\)( *,|$)" <<<"$value" \
    || fail "quellspan-tools does not say $field: quellspan (<< $version)"
done
[ -z "$(dpkg-deb -f "$deb" Breaks Replaces)" ] || fail "quellspan breaks or replaces something"

[ "$failures" = 0 ] || exit 1
echo "PASS"
