#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs the whole test suite.
# Usage: test.sh [release|asan|tsan] [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
bash scripts/install-deps.sh --test
bash scripts/build.sh "$kind"
# Library state kept until exit is not a leak of ours (see the file).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
ctest --test-dir "build/$kind" --output-on-failure --timeout 300 "$@"
