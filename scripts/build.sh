#!/usr/bin/env bash
# Configures and builds Ostinel into build/<kind>. Usage: build.sh [release|asan|tsan] [ninja targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
case "$kind" in
  release) san="" ; type=Release ;;
  asan)    san=address ; type=RelWithDebInfo ;;
  tsan)    san=thread ; type=RelWithDebInfo ;;
  *) echo "build.sh: unknown build kind '$kind' (release, asan or tsan)" >&2; exit 2 ;;
esac
dir=build/$kind
werror=OFF
# Boost.Beast's headers warn under the sanitizers: warnings are errors in CI's release build only.
[ "${CI:-}" = "true" ] && [ "$kind" = release ] && werror=ON
launcher=()
# Rebuilds of several checkouts share compiled objects when ccache is there; nothing needs it.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DOSTINEL_SANITIZE=$san -DOSTINEL_WERROR=$werror \
    "${launcher[@]}" >/dev/null
fi
cmake --build "$dir" -- "$@"
