#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the hop line parser's libFuzzer target with clang and runs it for a bounded time,
# seeded with every line of the recorded tool output.
#   scripts/fuzz.sh [SECONDS]   (60 unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out/seeds" "$out/corpus"

CXX=clang++ cmake -S . -B "$out" -DVANTORRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target hop_parser_fuzzer -j"$(nproc)"

n=0
for fixture in tests/fixtures/*.txt; do
    while IFS= read -r line || [ -n "$line" ]; do
        n=$((n + 1))
        printf '%s' "$line" > "$out/seeds/line-$n"
    done < "$fixture"
done

status=0
"$out/fuzz/hop_parser_fuzzer" -max_total_time="$seconds" -max_len=512 -print_final_stats=1 \
    -artifact_prefix="$out/" \
    "$out/corpus" "$out/seeds" > "$out/fuzz.log" 2>&1 || status=$?
grep -E '^(stat::|==[0-9]+==|SUMMARY)|: \[' "$out/fuzz.log" || true
if [ "$status" -ne 0 ]; then
    tail -n 40 "$out/fuzz.log"
    echo "fuzzing found a problem (exit $status); the input is in $out/" >&2
fi
exit "$status"
