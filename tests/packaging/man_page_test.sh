#!/usr/bin/env bash
# quellspan(1) against the program's code: every text the program shows in
# its "Error" box, and every exit status it ends with on Linux, is in the man
# page, and the page names DISPLAY and WAYLAND_DISPLAY, which the libraries
# of its two window systems read there.
# Usage: man_page_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The page as a reader sees it, each paragraph on one line, without
# hyphenation; headings start at the left margin, everything else is indented.
page="$(groff -man -Tutf8 -P-cbou -rLL=10000n -rHY=0 "$src/packaging/man/quellspan.1" 2>/dev/null)"
section() { # the lines under the heading $1, joined
  printf '%s\n' "$page" | awk -v h="$1" '/^[^ ]/ { on = ($0 == h); next } on' | tr -s ' \n' '  '
}
exit_section="$(section 'EXIT STATUS')"
env_section="$(section 'ENVIRONMENT')"

# Texts of the error boxes: the literals ending in " failed" in the shell.
mapfile -t boxes < <(grep -ho '"[A-Za-z]* failed\(\\n\)\?"' "$src"/app/*.cpp | sed 's/^"//; s/\(\\n\)\?"$//' | sort -u)
[ "${#boxes[@]}" -ge 5 ] || fail "found only ${#boxes[@]} error texts in app/: ${boxes[*]}"
for box in "${boxes[@]}"; do
  case "$exit_section" in *"$box"*) ;; *) fail "EXIT STATUS does not mention \"$box\"" ;; esac
done

# Exit statuses: the codes given to ExitProcess, _exit and exit in the shell,
# the Win32 core and the desktop drivers, the code main() returns when no
# window system answers, and 0 for a closed window.
main_src="$src/platform/win32/win32_main.cpp"
[ -f "$main_src" ] || fail "main() is not where this test looks for it: $main_src"
desktop_dirs=()
for d in "$src"/platform/*/; do
  [ "$(basename "$d")" = web ] || desktop_dirs+=("$d")
done
mapfile -t codes < <({ grep -rhoE '\b(ExitProcess|_exit|exit)\([0-9]+\)' "$src"/app "${desktop_dirs[@]}" \
  | grep -oE "[0-9]+"; grep -hoE 'return [0-9]+;' "$main_src" | grep -oE '[0-9]+'; echo 0; } | sort -u)
for code in "${codes[@]}"; do
  case " $exit_section" in *" $code "*) ;; *) fail "EXIT STATUS has no entry for $code" ;; esac
done

# The variables the window systems' libraries read to find the program's
# display, one per desktop driver.
for var in DISPLAY WAYLAND_DISPLAY; do
  case " $env_section" in *" $var "*) ;; *) fail "ENVIRONMENT does not name $var" ;; esac
done

[ "$failures" -eq 0 ] || exit 1
echo "quellspan(1): ${#boxes[@]} error texts and exit statuses ${codes[*]} documented"
