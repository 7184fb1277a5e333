#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs the whole test suite.
# Usage: test.sh [release|asan|tsan] [extra ctest arguments]
# OSTINEL_BUILD_TARGETS: the ninja targets to build (all when unset), e.g. threaded_tests.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
bash scripts/install-deps.sh --test
# shellcheck disable=SC2086 # a list of targets
bash scripts/build.sh "$kind" ${OSTINEL_BUILD_TARGETS:-}
# Library state kept until exit is not a leak of ours (see the file).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Half the cores: the live tests run their own sound servers and judge what the program decided,
# so they share a busy machine; OSTINEL_TEST_JOBS overrides it.
jobs=${OSTINEL_TEST_JOBS:-$(( ($(nproc) + 1) / 2 ))}
ctest --test-dir "build/$kind" --output-on-failure --timeout 300 -j "$jobs" "$@"
