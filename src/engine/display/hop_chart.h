// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_history.h"

#include <QList>
#include <QString>

// The smallest round figure (1, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) that is at
// least `ms`: a scale that grows seldom and that its slowest value fills for the most part.
double round_scale_up(double ms);

// One bar of a hop's history cell: one round of the hop.
struct HistoryBar {
    enum class Kind : quint8 { gap, answered, lost };
    Kind kind = Kind::gap;
    int round = 0;
    double rtt_ms = 0; // when answered
    double height = 0; // of the cell, 0 to 1: by the RTT on the scale, 1 when lost, 0 for a gap
};

// The bars of hop `hop` for the last `count` rounds counted, up to the latest, oldest first
// (the newest at the right); fewer while the series has had fewer rounds. A bar of `scale_ms`
// or more is full height.
QList<HistoryBar> history_bars(const RoundHistory &history, int hop, int count, double scale_ms);

// A point of a hop's chart: one round.
struct ChartPoint {
    int round = 0;
    qint64 time_ms = 0; // when its round began, since the epoch
    double rtt_ms = 0;
    bool lost = false;
};

// A mark on an axis: where (a time since the epoch, or a time in ms) and what it says.
struct ChartTick {
    double at = 0;
    QString label;
};

// What the chart of one hop shows: its title, a point a round (those lost marked), and the
// axes' spans, RTT from 0 to `top_ms`, the time from the first round to the latest.
struct HopChart {
    int hop = 0; // 0: no hop
    QString title;
    QList<ChartPoint> points; // in round order
    qint64 first_ms = 0;
    qint64 last_ms = 0;
    double top_ms = 0;
    double slowest_ms = 0; // of the points so far; the top follows it up, never down

    // The point whose round began nearest `time_ms`; null when there is none.
    const ChartPoint *nearest(qint64 time_ms) const;
    // A point in words, as its tool tip: round, clock time, RTT or "lost".
    static QString point_text(const ChartPoint &point);
};

// Hop `hop`'s chart, its title naming the hop, its address and its host name (which may be
// empty); "Hop 2 - no answer" for a hop whose address is empty or "*".
HopChart hop_chart(const RoundHistory &history, int hop, const QString &address,
                   const QString &hostname);
QString hop_chart_title(int hop, const QString &address, const QString &hostname);
// Brings a hop's chart up to the history as it is now: the rounds counted since go on at the
// end, those the history no longer keeps (or that a Clear dropped) go from the start; the cost
// is that of the rounds that changed, not of all of them.
void update_hop_chart(HopChart &chart, const RoundHistory &history);

// Marks on an RTT axis from 0 to `top_ms`: at the largest of 1, 2 or 5 times a power of ten
// that puts at most `most` of them above 0.
QList<ChartTick> rtt_ticks(double top_ms, int most);

// Clock-time marks (local time) on the span, at the smallest round step (seconds, minutes,
// hours) that puts at most `most` of them on it; "HH:mm:ss" below a minute's step, else "HH:mm".
QList<ChartTick> time_ticks(qint64 first_ms, qint64 last_ms, int most);
