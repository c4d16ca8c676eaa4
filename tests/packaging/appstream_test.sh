#!/usr/bin/env bash
# The AppStream metadata that software centres read, as the viewer's package
# installs it (its install component alone): valid for `appstreamcli validate
# --no-net` (no error, no warning), and what it names is there: the desktop
# entry it launches (valid itself), exactly the programs of that package as
# the ones it provides, a release entry for this version, and the screenshot,
# which is the README's figure. Its description mentions the clips (which the
# tools' package makes).
# Usage: appstream_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build="$1" source_dir="$2" version="$3"
. "$(dirname "$0")/check_lib.sh"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr --component viewer >"$work/install.log"
root="$work/root/usr"
shopt -s nullglob
files=("$root"/share/metainfo/*.metainfo.xml)
[ ${#files[@]} = 1 ] || stop "expected one file in share/metainfo, found ${#files[@]}"
metainfo="${files[0]}"
id="$(xmllint --xpath 'string(/component/id)' "$metainfo")"
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") is not named after its id $id"

echo "appstreamcli $(appstreamcli --version | head -n 1)"
status=0
appstreamcli validate --no-net --explain "$metainfo" >"$work/validate.txt" 2>&1 || status=$?
cat "$work/validate.txt"
[ "$status" = 0 ] || fail "appstreamcli validate exited with $status"
# Warnings fail too, also where an appstreamcli would pass them.
if grep -qE '^[EW]: ' "$work/validate.txt"; then fail "appstreamcli reports errors or warnings"; fi

field() { xmllint --xpath "$1" "$metainfo" 2>/dev/null || true; }
for path in name summary description content_rating; do
  [ -n "$(field "/component/$path")" ] || fail "the metadata has no <$path>"
done
[ "$(field 'string(/component/@type)')" = desktop-application ] || fail "the component is not a desktop-application"

launchable="$(field 'string(/component/launchable[@type="desktop-id"])')"
desktop="$root/share/applications/$launchable"
if [ -n "$launchable" ] && [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "the launched desktop entry is not valid"
else
  fail "the launchable desktop entry \"$launchable\" is not installed"
fi

binaries="$(field '/component/provides/binary/text()')"
[ -n "$binaries" ] || fail "the metadata provides no binary"
for binary in $binaries; do
  [ -x "$root/bin/$binary" ] || fail "the metadata provides $binary, which is not installed"
done
for program in "$root"/bin/*; do
  grep -qx "$(basename "$program")" <<<"$binaries" || fail "bin/$(basename "$program") is not among the provided binaries"
done

grep -qi 'clip' <<<"$(field 'string(/component/description)')" || fail "the description does not mention clips"

[ "$(field "count(/component/releases/release[@version=\"$version\"])")" = 1 ] \
  || fail "no release entry for version $version"

image="$(field 'string(/component/screenshots/screenshot[@type="default"]/image)')"
case "$image" in
  https://*/docs/quellspan.png) [ -f "$source_dir/docs/quellspan.png" ] || fail "docs/quellspan.png is missing" ;;
  *) fail "the default screenshot is not the README's figure: \"$image\"" ;;
esac

[ "$failures" = 0 ] || exit 1
echo "PASS"
