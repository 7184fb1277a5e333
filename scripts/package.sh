#!/usr/bin/env bash
# Builds a release for /usr into build/package (no tests, no benchmarks) and makes the two Debian
# packages there with CPack: ostinel_<version>_<arch>.deb (headless) and
# ostinel-window_<version>_<arch>.deb (the window); prints their paths, in that order, one a line.
# Installs what the build needs first (scripts/install-deps.sh).
# Usage: package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2
dir=build/package
# The same compiler flags as build.sh's release build, so that ccache hands its objects over.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
version=$(sed -n 's/^project(ostinel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
head -n 1 resources/debian/changelog | grep -q "^ostinel ($version) " ||
  { echo "package.sh: resources/debian/changelog has no entry for $version at the top" >&2; exit 1; }

# Bound at load time and read-only after it (lintian's hardening-no-bindnow); linking only, so
# ccache's objects still fit.
now=-Wl,-z,relro,-z,now
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DOSTINEL_BUILD_TESTS=OFF -DOSTINEL_BUILD_BENCH=OFF -DOSTINEL_WERROR=$werror "${launcher[@]}" \
  -DCMAKE_EXE_LINKER_FLAGS=$now -DCMAKE_MODULE_LINKER_FLAGS=$now -DCMAKE_SHARED_LINKER_FLAGS=$now >/dev/null
cmake --build "$dir" >&2
rm -f "$dir"/ostinel_*.deb "$dir"/ostinel-window_*.deb
(cd "$dir" && cpack -G DEB >&2)
for name in ostinel ostinel-window; do
  deb=$(ls "$dir/${name}_$version"_*.deb)
  echo "$PWD/$deb"
done
