#!/usr/bin/env bash
# Installs the node modules that drive the browsers in the browser tests and
# the benchmark (tests/web/package.json, locked in package-lock.json) into
# build/web-tests/node_modules, beside the builds and outside the source tree.
# Does nothing when the installed modules already match the lock file.
# Usage: scripts/install-web-test-modules.sh   (after scripts/ensure-deps.sh web)
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v npm >/dev/null; then
  echo "error: npm not found; install it with scripts/ensure-deps.sh web" >&2
  exit 1
fi

dir=build/web-tests
mkdir -p "$dir"
# The lock file that the modules were last installed from, kept only after
# npm ci has finished.
stamp="$dir/node_modules/.installed-from-lock"
if cmp -s tests/web/package-lock.json "$stamp"; then
  exit 0
fi
cp tests/web/package.json tests/web/package-lock.json "$dir/"
echo "Installing the browser tests' node modules into $dir"
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
cp tests/web/package-lock.json "$stamp"
