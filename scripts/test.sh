#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program and runs the whole test suite, headless: the tests, the same tests again
# built with AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing run of the hop
# line parser, and the static analysis of src/ (with the direction check of its rooms).
#   scripts/test.sh [--quick]   --quick: the plain test run only
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
[ "${1:-}" != "--quick" ] || exit 0

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DVANTORRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs")

echo "== fuzzing the hop line parser and the results reader"
bash scripts/fuzz.sh 60 30

echo "== static analysis"
bash scripts/lint.sh
