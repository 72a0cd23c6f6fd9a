#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The direction check of the rooms: it passes on the tree, and on a copy of src/ with one
# planted fault it fails, naming the file and the include (or the file) at fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=("python3" "$root/scripts/check-rooms.py")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

"${check[@]}" "$root/src" "$root/docs/architecture.md" || { echo "FAIL: the tree"; failures=1; }

# Each case: the file to change (relative to src/), the line to add after its first line, and
# the text the check must print.
cases=(
    'engine/parse/hop_parser.cpp|#include "window/frame/vantorra.h"|src/engine/parse/hop_parser.cpp:2: #include "window/frame/vantorra.h": room window/frame/ stands above engine/parse/'
    'engine/tools/tool_kind.h|#include "engine/run/trace_run.h"|src/engine/tools/tool_kind.h:2: #include "engine/run/trace_run.h": room engine/run/ stands above engine/tools/'
    'window/theme/theme.cpp|#include "window/frame/vantorra.h"|src/window/theme/theme.cpp:2: #include "window/frame/vantorra.h": room window/frame/ stands above window/theme/'
    'engine/figures/hop_row.cpp|#include "hop_statistics.h"|src/engine/figures/hop_row.cpp:2: #include "hop_statistics.h" does not name its room from src/'
    'engine/stray.h|// a file outside every room|src/engine/stray.h: in no room'
)
for case in "${cases[@]}"; do
    IFS='|' read -r file line expected <<<"$case"
    rm -rf "$work/src" && cp -r "$root/src" "$work/src"
    if [ -f "$work/src/$file" ]; then
        sed -i "1a $line" "$work/src/$file"
    else
        printf '%s\n' "$line" >"$work/src/$file"
    fi
    status=0
    "${check[@]}" "$work/src" "$root/docs/architecture.md" >"$work/out" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || ! grep -qF -- "$expected" "$work/out"; then
        echo "FAIL: $file with '$line' (exit $status), expected: $expected"
        cat "$work/out"
        failures=1
    fi
done

# A room of more than 15 files.
rm -rf "$work/src" && cp -r "$root/src" "$work/src"
for n in $(seq 1 16); do : >"$work/src/window/chart/extra_$n.h"; done
status=0
"${check[@]}" "$work/src" "$root/docs/architecture.md" >"$work/out" 2>&1 || status=$?
if [ "$status" -eq 0 ] || ! grep -qF 'src/window/chart/: 18 files, more than 15' "$work/out"; then
    echo "FAIL: an overfull room (exit $status)"
    cat "$work/out"
    failures=1
fi
exit "$failures"
