#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws assets/splash.png (800 x 600) with ImageMagick: a dark field with a faint grid and a
# route of seven hops crossing it in the accent red. The bands where the program paints its
# name (rows 40-100) and its maker (100 to 50 rows above the bottom) are left plain.
set -euo pipefail
cd "$(dirname "$0")"
hops=(60,330 170,270 280,360 400,250 520,340 630,260 740,310)
draw=(-stroke '#cc3333' -strokewidth 3 -fill none)
for i in $(seq 1 $((${#hops[@]} - 1))); do
    draw+=(-draw "line ${hops[i - 1]} ${hops[i]}")
done
for h in "${hops[@]}"; do
    x=${h%,*}; y=${h#*,}
    draw+=(-stroke '#cc3333' -strokewidth 2 -fill '#1a1a1a' -draw "circle $x,$y $((x + 11)),$y")
    draw+=(-stroke none -fill '#e0e0e0' -draw "circle $x,$y $((x + 4)),$y")
done
grid=()
for x in $(seq 0 40 800); do grid+=(-draw "line $x,130 $x,470"); done
for y in $(seq 130 40 470); do grid+=(-draw "line 0,$y 800,$y"); done
convert -size 800x600 gradient:'#1e1e24'-'#0c0c0e' \
    -stroke '#26262c' -strokewidth 1 "${grid[@]}" \
    "${draw[@]}" \
    -strip PNG24:splash.png
