# What the packaging checks share; sourced by them, not run.
#   work            a scratch folder, removed on exit
#   fail MESSAGE    counts a failure and goes on
#   stop MESSAGE    fails at once
#   make_deb BUILD  makes the Debian packages of the build tree BUILD with
#                   CPack in $work: deb is the viewer's (quellspan_*.deb),
#                   tools_deb the tools' (quellspan-tools_*.deb); globs that
#                   match nothing are empty from then on
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
stop() { echo "FAIL: $*" >&2; exit 1; }

make_deb() {
  cpack -G DEB --config "$1/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; stop "cpack could not make the packages"; }
  local viewer tools all
  shopt -s nullglob
  viewer=("$work"/quellspan_*.deb)
  tools=("$work"/quellspan-tools_*.deb)
  all=("$work"/*.deb)
  [ ${#viewer[@]} = 1 ] || stop "expected one quellspan_*.deb, found ${#viewer[@]}"
  [ ${#tools[@]} = 1 ] || stop "expected one quellspan-tools_*.deb, found ${#tools[@]}"
  [ ${#all[@]} = 2 ] || stop "expected two packages, found ${#all[@]}: ${all[*]##*/}"
  deb="${viewer[0]}"
  tools_deb="${tools[0]}"
}
