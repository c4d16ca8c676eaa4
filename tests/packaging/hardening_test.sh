#!/usr/bin/env bash
# The installed programs of a Release or RelWithDebInfo build are hardened as
# Debian's own packages are: devscripts' hardening-check finds each of them a
# position-independent executable with stack protection, fortified libc calls,
# read-only relocations and immediate binding, and nothing it looks for
# missing.
#
# Control-flow protection (-fcf-protection, x86) and branch protection
# (-mbranch-protection=standard, arm64) reach the program's ELF notes only
# when every object linked in carries them, the C library's start files
# included; Debian 12's x86 start files do not, so no program there has the
# note, and an x86 program never has arm64's. Each is required here exactly
# when this system's toolchain can make such a program at all (a tiny one,
# linked with the same flag, shows it) and this hardening-check looks for it
# (Debian 13's looks for branch protection, Debian 12's does not).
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
options=()
help="$(hardening-check --help 2>&1 || true)"
# feature | compiler flag | note in the program | hardening-check's option to skip it
while IFS='|' read -r feature flag note skip; do
  if ! grep -q -- "$skip" <<<"$help"; then
    echo "$feature: this hardening-check does not look for it"
  elif "$cxx" -O2 "$flag" "$work/probe.cpp" -o "$work/probe" 2>/dev/null && readelf -n "$work/probe" | grep -q "$note"; then
    echo "$feature: this toolchain makes such programs, so it is required"
  else
    echo "$feature: this toolchain cannot give a program its note ($note), so it is not checked"
    options+=("$skip")
  fi
done <<'FEATURES'
control-flow protection|-fcf-protection|x86 feature: IBT, SHSTK|--nocfprotection
branch protection|-mbranch-protection=standard|AArch64 feature: BTI, PAC|--nobranchprotection
FEATURES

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
