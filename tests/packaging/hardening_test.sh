#!/usr/bin/env bash
# The installed programs of a Release or RelWithDebInfo build are hardened as
# Debian's own packages are: devscripts' hardening-check finds each of them a
# position-independent executable with stack protection, fortified libc calls,
# read-only relocations and immediate binding, and nothing it looks for
# missing.
#
# Control-flow protection (-fcf-protection) reaches the program's ELF notes
# only when every object linked in carries it, the C library's start files
# included; Debian 12's do not, so no program there can have it. It is
# required here exactly when this system's toolchain can make such a program
# at all (a tiny one, linked with the same flag, shows it).
# Usage: hardening_test.sh BUILD_DIR CXX_COMPILER
set -euo pipefail
build="$1" cxx="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr --strip >"$work/install.log"
programs=(quellspan quellspan-snapshot quellspan-export)

printf 'int main() { return 0; }\n' >"$work/probe.cpp"
"$cxx" -O2 -fcf-protection "$work/probe.cpp" -o "$work/probe"
options=()
if readelf -n "$work/probe" | grep -q 'x86 feature: IBT, SHSTK'; then
  echo "this toolchain makes CET programs: control-flow protection is required"
else
  echo "this toolchain's start files lack CET: control-flow protection is not checked"
  options+=(--nocfprotection)
fi

for program in "${programs[@]}"; do
  binary="$work/root/usr/bin/$program"
  if [ ! -x "$binary" ]; then
    fail "bin/$program is not installed"
    continue
  fi
  status=0
  hardening-check "${options[@]}" "$binary" >"$work/check.txt" 2>&1 || status=$?
  cat "$work/check.txt"
  [ "$status" = 0 ] || fail "hardening-check finds $program lacking (exit $status)"
  for property in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
                  'Read-only relocations' 'Immediate binding'; do
    grep -qE "^ $property: yes" "$work/check.txt" || fail "$program: $property is not \"yes\""
  done
done

[ "$failures" = 0 ] || exit 1
echo "PASS"
