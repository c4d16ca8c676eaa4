# What the packaging checks share; sourced by them, not run.
#   work            a scratch folder, removed on exit
#   fail MESSAGE    counts a failure and goes on
#   stop MESSAGE    fails at once
#   find_debs DIR   finds the Debian packages that scripts/build-debian.sh
#                   made in DIR: deb is the viewer's (quellspan_*.deb),
#                   tools_deb the tools' (quellspan-tools_*.deb), changes
#                   the .changes file naming them and the source package
#                   (empty if there is none);
#                   globs that match nothing are empty from then on
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
stop() { echo "FAIL: $*" >&2; exit 1; }

find_debs() {
  local viewer tools all changes_files
  shopt -s nullglob
  viewer=("$1"/quellspan_*.deb)
  tools=("$1"/quellspan-tools_*.deb)
  all=("$1"/*.deb)
  changes_files=("$1"/quellspan_*.changes)
  [ ${#viewer[@]} = 1 ] || stop "expected one quellspan_*.deb in $1, found ${#viewer[@]}"
  [ ${#tools[@]} = 1 ] || stop "expected one quellspan-tools_*.deb in $1, found ${#tools[@]}"
  [ ${#changes_files[@]} -le 1 ] || stop "expected one quellspan_*.changes in $1, found ${#changes_files[@]}"
  # Beside the two, only their debug symbols (debhelper's -dbgsym packages).
  for file in "${all[@]}"; do
    case "${file##*/}" in quellspan_* | quellspan-tools_* | quellspan-dbgsym_* | quellspan-tools-dbgsym_*) ;;
      *) stop "an unexpected package in $1: ${file##*/}" ;;
    esac
  done
  deb="${viewer[0]}"
  tools_deb="${tools[0]}"
  changes="${changes_files[0]:-}"
}
