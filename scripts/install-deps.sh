#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test Ostinel.
# Usage: install-deps.sh [--test | --bench]
# Idempotent: does nothing (quietly) when everything is already there.
set -euo pipefail

# dpkg-dev and file: scripts/package.sh (CPack finds the binaries with file, their libraries with
# dpkg-shlibdeps).
BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libfftw3-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libcurl4-openssl-dev libboost-dev nlohmann-json3-dev
  libpulse-dev libharfbuzz-dev ableton-link-dev libasio-dev liblo-dev libjack-jackd2-dev libqrencode-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  dpkg-dev file
)
# What the window needs at run time beyond the build's libraries: Qt's Wayland platform, so that
# the window runs natively on a Wayland desktop (and at all where there is no XWayland).
RUNTIME_PKGS=(
  qt6-wayland
)
# ccache, lintian and man-db are the package test's (scripts/package-test.sh): it builds the package
# from the release build's objects through ccache, lints it and reads its man page. pmccabe measures
# the functions' length (scripts/function_size.py).
TEST_PKGS=(
  pulseaudio pulseaudio-utils ffmpeg sox xvfb xauth
  pipewire pipewire-pulse wireplumber dbus
  desktop-file-utils appstream time iproute2 util-linux liblo-tools
  clang-format python3 jackd2 jack-tools pipewire-jack zbar-tools
  chromium firefox-esr nodejs npm
  ccache lintian man-db
  pmccabe
)

# The benchmarks' peer and tools (bench/offline_vs_peer.sh).
BENCH_PKGS=(
  soundstretch ffmpeg aubio-tools graphviz
)

want=("${BUILD_PKGS[@]}" "${RUNTIME_PKGS[@]}")
case "${1:-}" in
  --test) want+=("${TEST_PKGS[@]}") ;;
  --bench) want+=("${BENCH_PKGS[@]}") ;;
esac

# A Node from elsewhere (NodeSource's package) brings its own npm and conflicts with Debian's:
# a command on the path is enough for these two.
present() {
  case "$1" in
    nodejs) command -v node >/dev/null && return 0 ;;
    npm) command -v npm >/dev/null && return 0 ;;
  esac
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The browser test's Node packages (tests/browser): puppeteer-core and playwright-core drive the
# system's Chromium and never download a browser of their own.
# Done once for each version of the lock file: a copy of it in node_modules marks it installed.
npm_packages() {
  local dir stamp
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
  stamp="$dir/node_modules/.installed-lock.json"
  cmp -s "$dir/package-lock.json" "$stamp" 2>/dev/null && return 0
  echo "Installing the browser test's Node packages (npm ci in tests/browser)" >&2
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
    npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$dir/package-lock.json" "$stamp"
}

missing=()
for p in "${want[@]}"; do
  present "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  [ "${1:-}" = --test ] && npm_packages
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
[ "${1:-}" = --test ] && npm_packages
exit 0
