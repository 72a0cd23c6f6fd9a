#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Static analysis of src/: the direction of its rooms (scripts/check-rooms.py), clang-tidy with
# the committed .clang-tidy, and cppcheck.
# Needs a configured build/ (scripts/build.sh) for the compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-rooms.py
[ -f build/compile_commands.json ] || bash scripts/build.sh
# The Windows-only sources have no compile command here.
find src -name '*.cpp' ! -name '*_win.cpp' -print0 | xargs -0 -n 1 -P "$(nproc)" clang-tidy -p build --quiet 2>&1 |
    { grep -v 'warnings generated' || true; } | tee build/clang-tidy.log
[ ! -s build/clang-tidy.log ] || { echo "clang-tidy found problems" >&2; exit 1; }
cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ --library=qt \
    --enable=warning,performance,portability --inline-suppr -I src src
echo "lint: clean"
