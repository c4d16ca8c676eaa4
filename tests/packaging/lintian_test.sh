#!/usr/bin/env bash
# The source package and the binary packages that dpkg-buildpackage made from
# it (quellspan, quellspan-tools and their debug symbols; scripts/build-debian.sh)
# pass Debian's own checker: lintian at its default settings, on the .changes
# file that names them all, reports no error and no warning (informational
# tags are printed, not failed). Beside lintian's view, what it cannot know,
# for each package:
#   - /usr/share/doc/PACKAGE/copyright is a machine-readable (DEP-5) file
#     whose licence text is LICENSE's, word for word;
#   - changelog.gz's newest entry is the package's version.
# Usage: lintian_test.sh DEB_DIR SOURCE_DIR
set -euo pipefail
source_dir="$2"
. "$(dirname "$0")/check_lib.sh"
find_debs "$1"
[ -n "$changes" ] || stop "no quellspan_*.changes in $1"
# The .changes names the source package (.dsc) and both packages.
for file in "${deb##*/}" "${tools_deb##*/}" "$(basename "$changes" _"$(dpkg --print-architecture)".changes).dsc"; do
  grep -q " $file\$" "$changes" || fail "${changes##*/} does not name $file"
done
echo "$(lintian --version) on $(basename "$changes"): $(sed -n '/^Files:/,$ s/^ .* //p' "$changes" | tr '\n' ' ')"

# lintian says when it runs as root (as in CI's throwaway roots); that note is
# not about the packages.
status=0
lintian -i --fail-on error,warning "$changes" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ "$status" = 0 ] || fail "lintian exited with $status"
if grep -qE '^[EW]: ' "$work/lintian.txt"; then
  fail "lintian reports errors or warnings: $(grep -cE '^[EW]: ' "$work/lintian.txt") tag(s)"
fi

for file in "$deb" "$tools_deb"; do
  name="$(dpkg-deb -f "$file" Package)"
  dpkg-deb -x "$file" "$work/$name"
  doc="$work/$name/usr/share/doc/$name"
  copyright="$doc/copyright"
  if [ -f "$copyright" ]; then
    head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
      || fail "$name: copyright is not a machine-readable (DEP-5) file"
    grep -qx 'Files: \*' "$copyright" || fail "$name: copyright has no Files: * paragraph"
    grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")" "$copyright" \
      || fail "$name: copyright does not name LICENSE's holders"
    # The licence paragraph, unfolded (" ." is an empty line), against
    # LICENSE from its first sentence on.
    awk '/^License: Expat$/ { n++; next } n == 2 && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' \
      "$copyright" >"$work/licence.txt"
    sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$work/want.txt"
    diff -u "$work/want.txt" "$work/licence.txt" >&2 || fail "$name: the copyright file's licence text is not LICENSE's"
  else
    fail "$name lacks /usr/share/doc/$name/copyright"
  fi

  if [ -f "$doc/changelog.gz" ]; then
    gzip -t "$doc/changelog.gz" || fail "$name: changelog.gz is not gzip"
    zcat "$doc/changelog.gz" >"$work/changelog"
    newest="$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
    version="$(dpkg-deb -f "$file" Version)"
    [ "$newest" = "$version" ] || fail "$name: changelog's newest entry is $newest, the package is $version"
  else
    fail "$name lacks /usr/share/doc/$name/changelog.gz"
  fi
done

[ "$failures" = 0 ] || exit 1
echo "PASS"
