#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each for a bounded time: the hop line parser,
# seeded with every line of the recorded tool output, and the reader of saved reports and
# records, seeded with the files in fuzz/seeds.
#   scripts/fuzz.sh [SECONDS] [READER_SECONDS]   (60 and 30 unless told)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
reader_seconds=${2:-30}
out=build-fuzz
mkdir -p "$out/seeds" "$out/corpus" "$out/reader-corpus"

CXX=clang++ cmake -S . -B "$out" -DVANTORRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target hop_parser_fuzzer results_reader_fuzzer -j"$(nproc)"

n=0
for fixture in tests/fixtures/*.txt; do
    while IFS= read -r line || [ -n "$line" ]; do
        n=$((n + 1))
        printf '%s' "$line" > "$out/seeds/line-$n"
    done < "$fixture"
done

# fuzz NAME SECONDS MAX_LEN CORPUS SEEDS: one bounded run; its problems shown, its status kept.
status=0
fuzz() {
    local name=$1 time=$2 max_len=$3 corpus=$4 seeds=$5 run=0
    "$out/fuzz/$name" -max_total_time="$time" -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$out/$name-" \
        "$corpus" "$seeds" > "$out/$name.log" 2>&1 || run=$?
    echo "== $name"
    grep -E '^(stat::|==[0-9]+==|SUMMARY)|: \[' "$out/$name.log" || true
    if [ "$run" -ne 0 ]; then
        tail -n 40 "$out/$name.log"
        echo "fuzzing $name found a problem (exit $run); the input is in $out/" >&2
        status=$run
    fi
}
fuzz hop_parser_fuzzer "$seconds" 512 "$out/corpus" "$out/seeds"
fuzz results_reader_fuzzer "$reader_seconds" 8192 "$out/reader-corpus" fuzz/seeds
exit "$status"
