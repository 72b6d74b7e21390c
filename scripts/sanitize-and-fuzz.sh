#!/usr/bin/env bash
# The deeper check after ./test.sh: the suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then every fuzz target for a short time on its corpus
# (build-fuzz/, clang). Any sanitizer report, violated property or failing test fails the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT="$PWD"
SECONDS=0

# Set before the build too: test discovery runs the test programs while building.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$ROOT/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
BUILD_DIR="$ROOT/build-asan" LOCKBENCH_CMAKE_ARGS="-DLOCKBENCH_SANITIZE=ON" ./test.sh
echo "sanitize-and-fuzz: sanitizer suite passed after ${SECONDS}s"

./scripts/fuzz.sh "${CI_FUZZ_SECONDS:-20}"
echo "sanitize-and-fuzz: fuzz targets held; all done after ${SECONDS}s"
