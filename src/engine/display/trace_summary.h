// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_statistics.h"
#include "engine/parse/hop_detail.h"

#include <QList>
#include <QString>

#include <optional>

// Where a trace stands, as a tab's title and the overview say it.
enum class TraceState { idle, running, reached, not_reached, failed, stopped };

// The state a trace's course ended in, from its verdict: a success reached the destination,
// a cancelled one was stopped, a "Destination not reached" one ran without reaching it, and
// any other could not run.
TraceState state_after(bool success, const QString &verdict);

// The mark a tab's title begins with ("● " running, "✓ " reached, "✗ " not reached, "! "
// failed, "■ " stopped; none while idle), and the state in words ("Running", "Reached", "Not
// reached", "Failed", "Stopped", "Idle") for the overview and a screen reader.
QString state_mark(TraceState state);
QString state_words(TraceState state);

// A trace in one row: its hops, and the figures of the hop at the end of its path (the
// destination, else the last hop that answered; the last hop when none did).
struct TraceSummary {
    int hops = 0;
    int hop = 0; // the hop the figures are of; 0: no hop yet
    std::optional<double> loss_percent;
    std::optional<double> last_ms;
    std::optional<double> avg_ms;
    std::optional<double> worst_ms;
};

// Over rounds, from every hop's statistics in hop order.
TraceSummary summarize_rounds(const QList<HopStats> &hops);
// A single trace, from its hop lines in table order.
TraceSummary summarize_trace(const QList<HopDetail> &hops);
