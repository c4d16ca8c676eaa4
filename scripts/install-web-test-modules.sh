#!/usr/bin/env bash
# Installs the node modules that drive the browsers in the browser tests and
# the benchmark, and that check the page's accessibility (tests/web/package.json,
# locked in package-lock.json: puppeteer-core, axe-core) into
# build/web-tests/node_modules, beside the builds and outside the source tree.
# Does nothing when the installed modules already match the lock file.
#
# npm installs them: the machine's own where it has one (Node.js from
# NodeSource, say), else the npm release named below, fetched once from the
# npm registry into build/web-tests and checked against its published
# SHA-512. (Debian's npm package would bring some 350 other packages with it.)
# Usage: scripts/install-web-test-modules.sh   (after scripts/ensure-deps.sh web)
set -euo pipefail
cd "$(dirname "$0")/.."

npm_version=10.9.2
npm_integrity="sha512-iriPEPIkoMYUy3F6f3wwSZAU93E0Eg6cHwIR6jzzOXWSy+SD/rOODEs74cVONHKSx2obXtuUoyidVEhISrisgQ=="

if ! command -v node >/dev/null; then
  echo "error: node not found; install it with scripts/ensure-deps.sh web" >&2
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

npm=(npm)
if ! command -v npm >/dev/null; then
  home="$dir/npm-$npm_version"
  if [ ! -f "$home/bin/npm-cli.js" ]; then
    command -v curl >/dev/null || { echo "error: curl not found; install it with scripts/ensure-deps.sh web" >&2; exit 1; }
    echo "Fetching npm $npm_version from the npm registry into $home"
    tarball="$dir/npm-$npm_version.tgz"
    curl -fsSL --retry 3 -o "$tarball" "https://registry.npmjs.org/npm/-/npm-$npm_version.tgz"
    got="sha512-$(node -e 'process.stdout.write(require("crypto").createHash("sha512")
      .update(require("fs").readFileSync(process.argv[1])).digest("base64"))' "$tarball")"
    if [ "$got" != "$npm_integrity" ]; then
      rm -f "$tarball"
      echo "error: npm-$npm_version.tgz from the registry is not the published release ($got)" >&2
      exit 1
    fi
    rm -rf "$home.tmp"
    mkdir -p "$home.tmp"
    tar -xzf "$tarball" -C "$home.tmp" --strip-components=1
    rm -f "$tarball"
    rm -rf "$home"
    mv "$home.tmp" "$home"
  fi
  npm=(node "$PWD/$home/bin/npm-cli.js")
fi

cp tests/web/package.json tests/web/package-lock.json "$dir/"
echo "Installing the browser tests' node modules into $dir"
(cd "$dir" && "${npm[@]}" ci --no-audit --no-fund --no-update-notifier --loglevel=error)
cp tests/web/package-lock.json "$stamp"
