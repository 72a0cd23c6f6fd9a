// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_statistics.h"
#include "engine/parse/hop_detail.h"

#include <QString>

// What a latency cell draws, in words, for a screen reader and a tooltip: "best 0.011 ms,
// average 0.025 ms, worst 0.054 ms, 0 lost", or for a hop that answered nothing "no answer,
// 3 lost". Of a hop line's probes, or over rounds of the hop's figures.
QString latency_text(const HopDetail &hop);
QString latency_text(const HopStats &stats);
