#!/usr/bin/env bash
# The README's two commands on a new user's machine: a fresh, minimal Debian
# root of the given release (12 bookworm or 13 trixie) made with debootstrap,
# where nothing but git is installed by hand.
#
#   1. ./run.sh with no display: exits 0 and the PNG it names is the figure
#      (tests/packaging/docs_figure_test.sh).
#   2. ./run.sh with a display (an Xvfb started here, its socket bound into
#      the root): a first window (the notice box), then the viewer's window.
#   3. ./test.sh: exits 0 and every test passes. Its build dependencies for
#      the Debian packages come from debian/control (`apt-get build-dep ./`,
#      run first); scripts/deps.txt still lists what running the programs,
#      the tests, the browser build and this check need, which debian/control
#      does not say. ./test.sh builds the source package and the packages
#      quellspan and quellspan-tools from it with dpkg-buildpackage.
#   4. With --reproducible: the six artefacts (both packages, the page, the
#      Windows program, its zip and its installer) built a second time in
#      another folder of the root, with reprotest's variations, are the same
#      bytes (tests/packaging/reproducible_test.sh).
#   5. Those two packages installed with apt-get into a second fresh root of
#      the same release (only their declared dependencies), over the single
#      package of 1.0.0 (tests/packaging/upgrade_test.sh): no error, every
#      program there, no file of the viewer's changed owner; then the
#      installed quellspan-snapshot draws the figure, the installed quellspan
#      shows its two windows on the Xvfb.
#
# It needs root (debootstrap, mount, chroot) and, on this machine, what
# ./test.sh installs (Xvfb, xdotool, ImageMagick, debootstrap). It prints how
# long each step took.
# The commit under test is HEAD of this clone; uncommitted changes are not
# part of it.
#
# The base root of each release (debootstrap --variant=minbase RELEASE, plus
# git and ca-certificates) is made once and kept as a tarball in
#   ${QUELLSPAN_FRESH_CACHE:-/var/cache/quellspan}/debian-RELEASE-minbase-ARCH.tar.gz
# Delete it, or pass --refresh, to make it again. The roots are unpacked under
# ${QUELLSPAN_FRESH_WORK:-/var/tmp} and removed afterwards. Package files this
# machine has already downloaded (/var/cache/apt/archives) are shared with the
# roots as hard links, never its installed packages.
#
# With --prefetch it makes the base root if missing, then downloads (and
# does not install) every package scripts/deps.txt lists, in a scratch root of
# the release, into this machine's package cache. CI runs that in the
# background while another release's check builds and tests: the check's roots
# still install every package themselves, so a package missing from deps.txt
# still fails the check; they only find the files already downloaded, as from
# a near mirror. The roots are given the cache again before each step, and
# with QUELLSPAN_PACKAGES_READY=FILE the ./test.sh step waits (up to 20 min)
# for FILE, which the caller makes when its download has ended. With
# QUELLSPAN_TESTS_DONE=FILE the check makes FILE once ./test.sh has passed,
# so that CI can start the next release's check beside the package steps.
#
# Usage: scripts/fresh-machine-check.sh [--refresh] [--reproducible] [--prepare|--prefetch] RELEASE
#   RELEASE     the Debian release of the fresh roots: bookworm (12) or trixie (13)
#   --reproducible  build everything again after ./test.sh and compare (step 4)
#   --refresh   make the base root again even if the tarball exists
#   --prepare   only make the base root tarball (if missing), check nothing
#   --prefetch  make the base root (if missing) and download its packages, check nothing
set -euo pipefail

usage() { echo "usage: $0 [--refresh] [--reproducible] [--prepare|--prefetch] bookworm|trixie" >&2; exit 2; }
refresh="" prepare="" prefetch="" suite="" reproducible=""
for arg in "$@"; do
  case "$arg" in
    --refresh) refresh=yes ;;
    --reproducible) reproducible=yes ;;
    --prepare) prepare=yes ;;
    --prefetch) prepare=yes prefetch=yes ;;
    bookworm | 12) suite=bookworm ;;
    trixie | 13) suite=trixie ;;
    *) usage ;;
  esac
done
[ -n "$suite" ] || usage

# Inside a root made by this check, the check never runs again.
if [ -n "${QUELLSPAN_FRESH_ROOT:-}" ]; then
  echo "fresh-machine-check: running inside a fresh root already; not starting another one" >&2
  exit 1
fi
if [ "$(id -u)" != 0 ]; then
  echo "fresh-machine-check: FAIL: needs root (debootstrap, mount and chroot); run it as root or with sudo" >&2
  exit 1
fi

repo="$(cd "$(dirname "$0")/.." && pwd)"
arch="$(dpkg --print-architecture)"
cache_dir="${QUELLSPAN_FRESH_CACHE:-/var/cache/quellspan}"
tarball="$cache_dir/debian-$suite-minbase-$arch.tar.gz"
work_base="${QUELLSPAN_FRESH_WORK:-/var/tmp}"
host_archives=/var/cache/apt/archives
chroot_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

tools=(debootstrap chroot mount)
[ -n "$prepare" ] || tools+=(git Xvfb xdotool compare)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || {
    echo "fresh-machine-check: FAIL: $tool is missing on this machine (scripts/ensure-deps.sh check installs it)" >&2
    exit 1
  }
done

# ---------------------------------------------------------------- bookkeeping
check_start=$SECONDS
step_name="" step_start=0
timings=()
step() {
  step_name="$1"
  step_start=$SECONDS
  echo
  echo "=== [$(date -u +%H:%M:%S)] $step_name"
}
step_done() {
  local took=$((SECONDS - step_start))
  timings+=("$(printf '%4d min %02d s  %s' $((took / 60)) $((took % 60)) "$step_name")")
  echo "=== $step_name: done in $((took / 60)) min $((took % 60)) s"
  step_name=""
}
print_timings() {
  if [ -n "$step_name" ]; then
    local took=$((SECONDS - step_start))
    timings+=("$(printf '%4d min %02d s  %s (not finished)' $((took / 60)) $((took % 60)) "$step_name")")
  fi
  [ ${#timings[@]} -gt 0 ] || return 0
  echo
  echo "Times:"
  printf '  %s\n' "${timings[@]}"
  local total=$((SECONDS - check_start))
  echo "  total: $((total / 60)) min $((total % 60)) s"
}
fail() {
  echo "fresh-machine-check: FAIL: $*" >&2
  exit 1
}

work=""
xvfb_pid=""
remover_pid="" # the first root's removal, in the background
bg_pid=""      # a program shown on the Xvfb (its own process group)
child_pid=""   # a command running in a root (its own process group)
mounts=()
roots=()

# Mounts are undone in reverse order; a lazy unmount detaches them at once.
bind_into() {
  local src="$1" dst="$2"
  mkdir -p "$dst"
  mount --bind "$src" "$dst"
  mounts+=("$dst")
}
# The check's display in a root: its socket alone, bound onto a file in the
# root's own socket directory. X servers that the tests start in the root keep
# their sockets there, apart from this machine's, and cannot remove this one
# (a server that gives up a display number unlinks its socket path).
bind_display() {
  local dir="$1/tmp/.X11-unix" name="X${display#:}"
  mkdir -p "$dir"
  chmod 1777 "$dir"
  : >"$dir/$name"
  mount --bind "/tmp/.X11-unix/$name" "$dir/$name"
  mounts+=("$dir/$name")
}
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -l "${mounts[i]}" 2>/dev/null || true
  done
  mounts=()
}
mounted_under() {
  awk -v r="$1/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts
}
# Removes a root, but never while anything is still mounted inside it.
remove_root() {
  local root="$1"
  [ -d "$root" ] || return 0
  if mounted_under "$root"; then
    echo "fresh-machine-check: something is still mounted under $root; leaving it in place" >&2
    return 0
  fi
  rm -rf --one-file-system "$root"
}
# Package files the root downloaded go back into this machine's cache.
share_back_archives() {
  local root="$1" deb
  [ -d "$host_archives" ] && [ -d "$root/var/cache/apt/archives" ] || return 0
  for deb in "$root"/var/cache/apt/archives/*.deb; do
    [ -f "$deb" ] || continue
    [ -e "$host_archives/${deb##*/}" ] && continue
    ln "$deb" "$host_archives/" 2>/dev/null || cp "$deb" "$host_archives/" 2>/dev/null || true
  done
}
cleanup() {
  local status=$?
  local pid
  # Undo everything even when the reader of our output is gone (CI marks the
  # lines through a pipe that an interruption ends too).
  set +e
  trap '' PIPE
  for pid in "$bg_pid" "$child_pid"; do
    if [ -n "$pid" ]; then kill -KILL -- "-$pid" 2>/dev/null || true; fi
  done
  unmount_all
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$remover_pid" ]; then wait "$remover_pid" 2>/dev/null || true; fi
  local root
  for root in "${roots[@]}"; do
    share_back_archives "$root"
    remove_root "$root"
  done
  if [ -n "$work" ] && [ -d "$work" ] && ! mounted_under "$work"; then rm -rf --one-file-system "$work"; fi
  print_timings
  if [ "$status" = 0 ]; then echo "fresh-machine-check: PASS"; else echo "fresh-machine-check: FAIL (exit $status)" >&2; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The kernel file systems a root needs, the host's DNS, and the host's
# downloaded package files as hard links (apt in the root keeps its own lock).
enter_prepare() {
  local root="$1"
  bind_into /proc "$root/proc"
  bind_into /sys "$root/sys"
  bind_into /dev "$root/dev"
  bind_into /dev/pts "$root/dev/pts"
  bind_into /dev/shm "$root/dev/shm"
  rm -f "$root/etc/resolv.conf"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  mkdir -p "$root/var/cache/apt/archives/partial"
  mkdir -p "$root/var/lib/apt/lists/partial"
  chroot "$root" chown _apt:root /var/cache/apt/archives/partial /var/lib/apt/lists/partial 2>/dev/null || true
  share_archives "$root"
}
# Links the package files this machine has downloaded so far into a root.
share_archives() {
  local root="$1"
  [ -d "$host_archives" ] || return 0
  find "$host_archives" -maxdepth 1 -name '*.deb' -type f -print0 \
    | xargs -0 -r ln -f -t "$root/var/cache/apt/archives/" 2>/dev/null \
    || echo "note: could not share $host_archives with the root (another file system?); packages are downloaded"
}
# A command in a root, run as root with a new user's plain environment (and
# this machine's proxy, if it has one): sets root_cmd.
proxy_env=()
for v in http_proxy https_proxy no_proxy NODE_EXTRA_CA_CERTS; do
  if [ -n "${!v:-}" ]; then proxy_env+=("$v=${!v}"); fi
done
root_command() {
  local root="$1"
  shift
  root_cmd=(chroot "$root" /usr/bin/env -i HOME=/root PATH="$chroot_path" TERM=dumb
            QUELLSPAN_FRESH_ROOT=1 "${proxy_env[@]}" "$@")
}
in_root() {
  root_command "$@"
  "${root_cmd[@]}"
}
# The same in its own process group, output to LOG, so that an interrupted
# check ends it as well: in_root_logged LOG ROOT COMMAND...
in_root_logged() {
  local log="$1"
  shift
  root_command "$@"
  setsid "${root_cmd[@]}" >"$log" 2>&1 &
  child_pid=$!
  local status=0
  wait "$child_pid" || status=$?
  child_pid=""
  return "$status"
}

# This machine's release, whose entries in its apt sources name the mirror.
host_suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"

# The Debian mirror this machine uses for its own release (the same mirror
# serves every release).
mirror_from_host() {
  local f uri suite="$host_suite"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: the first one whose Suites list the release.
    uri="$(awk -v s="$suite" 'BEGIN { RS = "" }
      { uri = ""; ok = 0; n = split($0, line, "\n")
        for (i = 1; i <= n; i++) {
          if (line[i] ~ /^URIs:/) { split(line[i], a, /[ \t]+/); uri = a[2] }
          if (line[i] ~ /^Suites:/) { m = split(line[i], b, /[ \t]+/); for (j = 2; j <= m; j++) if (b[j] == s) ok = 1 }
          if (line[i] ~ /^Types:/ && line[i] !~ /(^|[ \t])deb([ \t]|$)/) ok = -1000 }
        if (ok > 0 && uri != "") { print uri; exit } }' "$f")"
    if [ -n "$uri" ]; then echo "$uri"; return 0; fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri="$(sed -nE "s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+${suite}[[:space:]].*/\2/p" "$f" | head -n 1)"
    if [ -n "$uri" ]; then echo "$uri"; return 0; fi
  done
  return 1
}

make_base_tarball() {
  local mirror
  mirror="$(mirror_from_host)" || fail "no Debian $suite mirror in this machine's apt sources"
  mkdir -p "$cache_dir" "$work_base"
  local build
  build="$(mktemp -d "$work_base/quellspan-debootstrap.XXXXXX")"
  # A system's / is open to every user; mktemp made the folder private.
  chmod 0755 "$build"
  roots+=("$build")
  step "debootstrap --variant=minbase $suite from $mirror"
  local cache_arg=()
  [ -d "$host_archives" ] && cache_arg=(--cache-dir="$host_archives")
  debootstrap --variant=minbase "${cache_arg[@]}" "$suite" "$build" "$mirror" >"$build.log" 2>&1 \
    || { tail -n 30 "$build.log" >&2; rm -f "$build.log"; fail "debootstrap failed"; }
  rm -f "$build.log"
  # The same package sources as this machine (the release, its updates and
  # security fixes) when it lists them in the deb822 file Debian 12 and 13
  # use, with this machine's release renamed to the root's.
  if [ -f /etc/apt/sources.list.d/debian.sources ] && [ -n "$host_suite" ]; then
    sed "/^Suites:/ s/\\<$host_suite\\>/$suite/g" /etc/apt/sources.list.d/debian.sources >"$build/etc/apt/sources.list.d/debian.sources"
    rm -f "$build/etc/apt/sources.list"
  fi
  enter_prepare "$build"
  in_root "$build" sh -c 'export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null' \
    || fail "installing git and ca-certificates into the base root failed"
  share_back_archives "$build"
  in_root "$build" sh -c 'apt-get clean && find /var/lib/apt/lists -maxdepth 1 -type f -delete'
  unmount_all
  rm -f "$build/etc/resolv.conf"
  tar -C "$build" --numeric-owner -czf "$tarball.tmp.$$" . || fail "could not write $tarball"
  mv -f "$tarball.tmp.$$" "$tarball"
  remove_root "$build"
  step_done
  echo "base root cached: $tarball ($(du -h "$tarball" | cut -f1))"
}

# Unpacks the base root as $work/NAME and sets root to it.
new_root() {
  root="$work/$1"
  mkdir -p "$root"
  roots+=("$root")
  tar -C "$root" --numeric-owner -xzf "$tarball" || fail "could not unpack $tarball"
  # Every user of the system must get through /, as on a real one (tests drop
  # to "nobody"); a base root cached before this was set may still say 0700.
  chmod 0755 "$root"
  enter_prepare "$root"
  # This machine's network: certificate authorities added locally (a proxy
  # that inspects TLS, say) go into the root too, so that the root reaches the
  # same package registries as the machine does; none are packages.
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    in_root "$root" update-ca-certificates >/dev/null 2>&1 \
      || fail "could not add this machine's local certificate authorities to the root"
  fi
}

# The picture is the viewer's first frame, as committed in docs/quellspan.png:
# the packaging tests' own check, run here on the root's picture.
check_figure() {
  "$repo/tests/packaging/docs_figure_test.sh" "$1" "$repo/docs/quellspan.png" \
    || fail "the picture at ${1#"$work"} is not the figure"
}

# Waits for a visible window with a name on the Xvfb; prints its id.
wait_window() {
  local seconds="$1" exclude="${2:-}" id
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    for id in $(DISPLAY="$display" xdotool search --onlyvisible --name '.' 2>/dev/null); do
      if [ "$id" != "$exclude" ]; then echo "$id"; return 0; fi
    done
    if [ -n "$bg_pid" ] && ! kill -0 "$bg_pid" 2>/dev/null; then return 1; fi
    sleep 0.5
  done
  return 1
}
# What a failed window step says about the display itself.
display_state() {
  if kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "the Xvfb on $display (pid $xvfb_pid) is running"
  else
    echo "the Xvfb on $display (pid $xvfb_pid) has ended"
  fi
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && echo "it answers here" || echo "it does not answer here"
  ls -l "/tmp/.X11-unix/X${display#:}" "$root/tmp/.X11-unix/X${display#:}" 2>&1
  local id
  for id in $(DISPLAY="$display" xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "window shown: $id \"$(window_name "$id")\""
  done
  tail -n 10 "$work/xvfb.log"
}
window_name() { DISPLAY="$display" xdotool getwindowname "$1" 2>/dev/null || true; }
# Presses and releases a key in a window, as a user at the keyboard does: the
# window gets the keyboard focus (there is no window manager to give it),
# then the key goes through XTEST, press and release alike. (Given a window,
# xdotool sends each half to it directly unless it has the focus; when the
# press has closed the window, the release goes nowhere and the key stays
# down in the server, which never resets: the next program starts with it
# held, and takes the next press of it for a repeat.)
press_key() {
  local window="$1" key="$2" log="$3"
  DISPLAY="$display" timeout 30 xdotool windowfocus --sync "$window" 2>>"$log" || true
  DISPLAY="$display" xdotool key "$key" 2>>"$log" || true
}

# Starts a command in the root in the background on the Xvfb and checks that
# a first window (the notice box) comes, then after Enter another one (the
# viewer's window), and that Esc there ends the program with status 0. What
# the box and the window show is the end-to-end tests' part (in ./test.sh).
check_notice() {
  local root="$1" command="$2" log="$3" timeout="$4"
  root_command "$root" DISPLAY="$display" sh -c "$command"
  setsid "${root_cmd[@]}" >"$log" 2>&1 &
  bg_pid=$!
  local notice main
  notice="$(wait_window "$timeout")" || { tail -n 30 "$log" >&2; display_state >&2; fail "no notice box appeared on $display"; }
  local caption
  caption="$(window_name "$notice")"
  echo "notice box: window $notice \"$caption\""
  # What counts is the window that comes next.
  press_key "$notice" Return "$log"
  main="$(wait_window 60 "$notice")" || { tail -n 30 "$log" >&2; display_state >&2; fail "no viewer window after the notice box was answered"; }
  echo "viewer window: $main \"$(window_name "$main")\""
  press_key "$main" Escape "$log"
  local status=0
  local deadline=$((SECONDS + 30))
  while kill -0 "$bg_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
  if kill -0 "$bg_pid" 2>/dev/null; then
    kill -KILL -- "-$bg_pid" 2>/dev/null || true
    wait "$bg_pid" 2>/dev/null || true
    bg_pid=""
    fail "the viewer did not end on Esc"
  fi
  wait "$bg_pid" || status=$?
  bg_pid=""
  [ "$status" = 0 ] || { tail -n 30 "$log" >&2; fail "the viewer ended with status $status"; }
  echo "the viewer ended on Esc with status 0"
}

# --------------------------------------------------------------- the base root
if [ -n "$refresh" ] || [ ! -f "$tarball" ]; then
  make_base_tarball
else
  echo "base root: $tarball (made $(date -u -r "$tarball" '+%Y-%m-%d %H:%M UTC'); --refresh makes it again)"
fi

# Downloads the packages every purpose in scripts/deps.txt needs, in a scratch
# root, and keeps the files in this machine's package cache.
prefetch_packages() {
  mkdir -p "$work_base"
  work="$(mktemp -d "$work_base/quellspan-prefetch.XXXXXX")"
  step "download the packages of $suite (not installed)"
  new_root prefetch
  local packages
  packages="$(awk '$1 !~ /^#/ && NF >= 2 { print $2 }' "$repo/scripts/deps.txt" | sort -u | tr '\n' ' ')"
  in_root "$root" sh -c "export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
      apt-get install -y -qq --download-only --no-install-recommends $packages >/dev/null" \
    || fail "downloading the packages of $suite failed"
  echo "downloaded: $(find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' | wc -l) package files, $(du -sh "$root/var/cache/apt/archives" | cut -f1)"
  unmount_all
  share_back_archives "$root"
  remove_root "$root"
  step_done
}
if [ -n "$prefetch" ]; then prefetch_packages; fi
[ -n "$prepare" ] && exit 0

commit="$(git -C "$repo" rev-parse HEAD)"
echo "commit under test: $commit"
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "note: the working tree has uncommitted changes; they are not part of the check"
fi
mkdir -p "$work_base"
work="$(mktemp -d "$work_base/quellspan-fresh.XXXXXX")"

# A display for steps that show windows: Xvfb here, its socket in the root.
# -noreset: a server that resets when its last client leaves (xdotool polling
# for a window) drops a client that is connecting at that moment, and the
# program in the root then fails to open the display.
xvfb_fd_file="$work/xvfb-display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$xvfb_fd_file" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$xvfb_fd_file" ] && break; sleep 0.1; done
[ -s "$xvfb_fd_file" ] || fail "Xvfb did not start"
display=":$(head -n 1 "$xvfb_fd_file")"
echo "Xvfb on $display"

# ---------------------------------------------------- the first root: a clone
step "fresh root for the clone"
new_root clone
bind_display "$root"
git clone -q --no-checkout "$repo" "$root/root/quellspan"
git -C "$root/root/quellspan" checkout -q --detach "$commit"
step_done

step "./run.sh with no display"
share_archives "$root"
in_root_logged "$work/run-headless.log" "$root" sh -c 'cd /root/quellspan && ./run.sh' \
  || { tail -n 40 "$work/run-headless.log" >&2; fail "./run.sh with no display failed"; }
grep -E '^Installing missing packages|^No display|^Drawing|^Picture written' "$work/run-headless.log"
picture="$(sed -n 's/^Picture written: //p' "$work/run-headless.log" | tail -n 1)"
[ -n "$picture" ] || fail "./run.sh named no picture"
echo "./run.sh wrote $picture"
check_figure "$root$picture"
step_done

step "./run.sh with a display ($display)"
check_notice "$root" 'cd /root/quellspan && ./run.sh' "$work/run-display.log" 300
step_done

# CI downloads the packages in the background (--prefetch) and names the file
# it makes when they are there: ./test.sh, which needs most of them, waits for
# it rather than downloading the same files beside it.
if [ -n "${QUELLSPAN_PACKAGES_READY:-}" ]; then
  step "waiting for the packages being downloaded beside the check"
  deadline=$((SECONDS + 1200))
  while [ ! -e "$QUELLSPAN_PACKAGES_READY" ] && [ $SECONDS -lt $deadline ]; do sleep 2; done
  [ -e "$QUELLSPAN_PACKAGES_READY" ] || echo "note: the packages are not all there after 20 min; ./test.sh downloads the rest"
  step_done
fi

step "the build dependencies from debian/control (apt-get build-dep ./)"
share_archives "$root"
in_root_logged "$work/build-dep.log" "$root" sh -c 'cd /root/quellspan && export DEBIAN_FRONTEND=noninteractive &&
    apt-get update -qq && apt-get build-dep -y -q --no-install-recommends ./' \
  || { tail -n 40 "$work/build-dep.log" >&2; fail "apt-get build-dep ./ failed"; }
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$work/build-dep.log" || true
step_done

step "./test.sh"
share_archives "$root"
in_root_logged "$work/test.log" "$root" sh -c 'cd /root/quellspan && ./test.sh' \
  || { tail -n 80 "$work/test.log" >&2; fail "./test.sh failed"; }
tail -n 15 "$work/test.log"
grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' "$work/test.log" \
  || fail "./test.sh did not report every test passed"
if grep -q 'The following tests did not run' "$work/test.log"; then
  sed -n '/The following tests did not run/,/^$/p' "$work/test.log" >&2
  fail "some tests were skipped"
fi
step_done
# CI starts the next release's check now: what is left here needs little of
# the machine (a check's tests beside another's builds slowed both more than
# they gained).
if [ -n "${QUELLSPAN_TESTS_DONE:-}" ]; then touch "$QUELLSPAN_TESTS_DONE"; fi

step "the Debian packages that ./test.sh built with dpkg-buildpackage"
deb_names=()
for package in quellspan quellspan-tools; do
  debs=("$root/root/quellspan/build/debian/${package}_"*.deb)
  [ -f "${debs[0]}" ] || fail "./test.sh made no build/debian/${package}_*.deb"
  deb_names+=("${debs[0]##*/}")
  echo "package: ${debs[0]##*/} ($(stat -c %s "${debs[0]}") bytes)"
  echo "Depends: $(dpkg-deb -f "${debs[0]}" Depends)"
  cp "${debs[0]}" "$work/"
done
# The upgrade's check, as the commit under test has it, for the second root.
mkdir -p "$work/checks"
cp "$root/root/quellspan/tests/packaging/upgrade_test.sh" "$root/root/quellspan/tests/packaging/check_lib.sh" "$work/checks/"
step_done

if [ -n "$reproducible" ]; then
  step "the six artefacts built again elsewhere, compared"
  in_root_logged "$work/reproducible.log" "$root" sh -c 'cd /root/quellspan && tests/packaging/reproducible_test.sh .' \
    || { grep -v '^ *[│├]' "$work/reproducible.log" | tail -n 20 >&2; head -c 20000 "$work/reproducible.log" >&2; fail "the second build differs"; }
  grep -E '^(second build|identical|artefacts identical)' "$work/reproducible.log"
  step_done
fi

# The clone's root is done: free its mounts, and its disk while the package
# is checked (a root that ran ./test.sh holds a few hundred thousand files).
unmount_all
share_back_archives "$root"
remove_root "$root" &
remover_pid=$!

# ------------------------------------------- the second root: the package only
step "install the packages into a second fresh root, over 1.0.0's package"
new_root package
bind_display "$root"
mkdir -p "$root/tmp/debs" "$root/tmp/checks"
for deb_name in "${deb_names[@]}"; do cp "$work/$deb_name" "$root/tmp/debs/"; done
cp "$work/checks/"* "$root/tmp/checks/"
in_root "$root" sh -c "apt-get update -qq && /tmp/checks/upgrade_test.sh /tmp/debs" \
  || fail "the packages did not install over 1.0.0's"
for program in quellspan quellspan-snapshot quellspan-export; do
  [ -x "$root/usr/bin/$program" ] || fail "the packages installed no /usr/bin/$program"
done
step_done

step "the installed quellspan-snapshot"
in_root "$root" sh -c 'cd /tmp && quellspan-snapshot -o /tmp/figure.png' || fail "quellspan-snapshot failed"
check_figure "$root/tmp/figure.png"
step_done

step "the installed quellspan on $display"
check_notice "$root" 'exec quellspan' "$work/installed-viewer.log" 60
step_done
