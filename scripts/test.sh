#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs the whole test suite.
# Usage: test.sh [release|asan|tsan] [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
bash scripts/install-deps.sh --test
bash scripts/build.sh "$kind"
ctest --test-dir "build/$kind" --output-on-failure --timeout 300 "$@"
