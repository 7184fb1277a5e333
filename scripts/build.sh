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
[ "${CI:-}" = "true" ] && werror=ON
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DOSTINEL_SANITIZE=$san -DOSTINEL_WERROR=$werror >/dev/null
fi
cmake --build "$dir" -- "$@"
