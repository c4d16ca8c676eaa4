# What the packaging checks share; sourced by them, not run.
#   work            a scratch folder, removed on exit
#   fail MESSAGE    counts a failure and goes on
#   stop MESSAGE    fails at once
#   make_deb BUILD  makes the Debian package of the build tree BUILD with
#                   CPack in $work and sets deb to its path (globs that match
#                   nothing are empty from then on)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
stop() { echo "FAIL: $*" >&2; exit 1; }

make_deb() {
  cpack -G DEB --config "$1/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; stop "cpack could not make the package"; }
  local debs
  shopt -s nullglob
  debs=("$work"/quellspan_*.deb)
  [ ${#debs[@]} = 1 ] || stop "expected one quellspan_*.deb, found ${#debs[@]}"
  deb="${debs[0]}"
}
