#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark offscreen and under Xvfb, unpinned and pinned to two cores, and prints
# one Markdown table of ratios (each against its baseline from the same run).
#   bash bench/run-all.sh [BUILD_DIR]     (build/ unless told; build the bench targets first)
set -euo pipefail

build=${1:-build}
bench="$build/bench"
for p in bench_streaming bench_startup bench_fake_tool; do
  [[ -x "$bench/$p" ]] || { echo "missing $bench/$p: build it first" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: apt-get install xvfb xauth (as root)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
configs=("offscreen" "offscreen, 2 cores" "Xvfb" "Xvfb, 2 cores")

run_config() { # index, then the command prefix
  local i=$1; shift
  echo "== ${configs[$i]}" >&2
  for p in bench_streaming bench_startup; do
    "$@" "$bench/$p" 2>/dev/null | tee -a "$out/log$i" | grep -v '^FIG' >&2
  done
  grep '^FIG' "$out/log$i" | cut -f2,3 >"$out/fig$i"
}

run_config 0 env QT_QPA_PLATFORM=offscreen
run_config 1 env QT_QPA_PLATFORM=offscreen taskset -c 0,1
run_config 2 env -u QT_QPA_PLATFORM xvfb-run -a
run_config 3 env -u QT_QPA_PLATFORM taskset -c 0,1 xvfb-run -a

echo
echo "Machine: $(nproc --all) cores online; pinned runs: taskset -c 0,1 ($(taskset -c 0,1 nproc) usable)."
echo "Each cell: ratio (value / baseline)."
echo
printf '| figure | %s | %s | %s | %s |\n|---|---|---|---|---|\n' "${configs[@]}"
awk -F'\t' '
  FNR == 1 { file++ }
  { if (file == 1) order[++n] = $1; cell[$1, file] = $2 }
  END { for (i = 1; i <= n; i++) {
          f = order[i]; line = "| " f
          for (j = 1; j <= 4; j++) line = line " | " ((f, j) in cell ? cell[f, j] : "-")
          print line " |" } }' "$out/fig0" "$out/fig1" "$out/fig2" "$out/fig3"
