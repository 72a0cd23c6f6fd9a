// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/display/hop_chart.h"

#include "engine/report/trace_report.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

// Turns a hop's round history into plain data for drawing: bars for a table cell, or a chart with
// its points, spans and axis marks. hop_chart() sets the hop and title and leaves the rest to
// update_hop_chart(), which can be called again on the same chart to append new rounds and drop
// old ones. Both walk the samples from the newest end and rely on their round order, while
// nearest() needs points ordered by time.
double round_scale_up(double ms) {
    // The negated test also turns away NaN, which a plain comparison with zero would let through.
    if (!(ms > 0))
        return 0;
    const double power = std::pow(10.0, std::floor(std::log10(ms)));
    // For 23 the power is 10: 10, 15 and 20 fall short, so 25 is returned.
    for (const double step : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        if (step * power >= ms)
            return step * power;
    }
    return 10.0 * power;
}

QList<HistoryBar> history_bars(const RoundHistory &history, int hop, int count, double scale_ms) {
    QList<HistoryBar> bars;
    const int latest = history.latest_round();
    if (latest == 0 || count <= 0)
        return bars;
    // With latest 50 and count 20 the bars cover rounds 31 to 50; a later first_round() gives
    // fewer bars, not leading gaps.
    const int oldest = std::max(history.first_round(), latest - count + 1);
    bars.resize(latest - oldest + 1);
    for (int i = 0; i < bars.size(); ++i)
        bars[i].round = oldest + i;
    const HopHistory *samples = history.hop(hop);
    if (!samples)
        return bars; // all gaps
    // The samples are in round order: walk back from the newest.
    for (auto it = samples->samples.rbegin(); it != samples->samples.rend(); ++it) {
        const int round = static_cast<int>(it->round);
        if (round < oldest)
            break;
        // A round past the latest would index beyond the end of bars.
        if (round > latest)
            continue;
        HistoryBar &bar = bars[round - oldest];
        if (it->lost()) {
            bar.kind = HistoryBar::Kind::lost;
            bar.height = 1;
        } else {
            bar.kind = HistoryBar::Kind::answered;
            bar.rtt_ms = it->rtt();
            // A scale of zero or less gives a flat bar instead of a division by zero.
            bar.height = scale_ms > 0 ? std::clamp(bar.rtt_ms / scale_ms, 0.0, 1.0) : 0;
        }
    }
    return bars;
}

// The result points into the chart's own list, so it must not be kept across an update of the
// chart.
const ChartPoint *HopChart::nearest(qint64 time_ms) const {
    if (points.isEmpty())
        return nullptr;
    const auto after =
        std::lower_bound(points.begin(), points.end(), time_ms,
                         [](const ChartPoint &point, qint64 t) { return point.time_ms < t; });
    if (after == points.begin())
        return &*after;
    if (after == points.end())
        return &points.back();
    const auto before = after - 1;
    // A time exactly halfway between two points goes to the earlier one.
    return (time_ms - before->time_ms) <= (after->time_ms - time_ms) ? &*before : &*after;
}

QString HopChart::point_text(const ChartPoint &point) {
    const QString time =
        QDateTime::fromMSecsSinceEpoch(point.time_ms).toString(QStringLiteral("HH:mm:ss"));
    const QString rtt = point.lost ? QStringLiteral("lost")
                                   : QStringLiteral("%1 ms").arg(probe_ms_text(point.rtt_ms));
    return QStringLiteral("Round %1\n%2\n%3").arg(point.round).arg(time, rtt);
}

QString hop_chart_title(int hop, const QString &address, const QString &hostname) {
    QString title = QStringLiteral("Hop %1").arg(hop);
    // The table's "*" for a hop no probe of which was answered is no name to give it.
    if (address.isEmpty() || address == QLatin1String("*"))
        return title + QStringLiteral(" - no answer");
    title += QStringLiteral(" - ") + address;
    if (!hostname.isEmpty() && hostname != QLatin1String("*"))
        title += QStringLiteral(" (%1)").arg(hostname);
    return title;
}

HopChart hop_chart(const RoundHistory &history, int hop, const QString &address,
                   const QString &hostname) {
    HopChart chart;
    chart.hop = hop;
    chart.title = hop_chart_title(hop, address, hostname);
    update_hop_chart(chart, history);
    return chart;
}

void update_hop_chart(HopChart &chart, const RoundHistory &history) {
    const HopHistory *hop = history.hop(chart.hop);
    const std::deque<RoundSample> none;
    const std::deque<RoundSample> &samples = hop ? hop->samples : none;
    // The oldest round still kept, and still counted since the series began or was cleared;
    // none when the history has nothing of the hop.
    const int oldest = samples.empty()
                           ? std::numeric_limits<int>::max()
                           : std::max(history.first_round(), int(samples.front().round));
    // Points are in round order, so the outdated ones form a prefix. When the hop has no samples,
    // oldest is the largest int and every point goes.
    qsizetype gone = 0;
    while (gone < chart.points.size() && chart.points[gone].round < oldest)
        ++gone;
    chart.points.remove(0, gone);
    // The maximum starts over only once no point is left; while some remain it is kept, even if
    // the round that set it has gone, so the axis does not shrink.
    if (chart.points.isEmpty())
        chart.slowest_ms = 0;

    // The samples newer than the last point, found from the end.
    const int newest = chart.points.isEmpty() ? 0 : chart.points.back().round;
    // If the last point is round 40 and the samples end at 43, this stops after three steps,
    // leaving 41 to 43 to append. An empty chart has newest 0 and takes in every sample with a
    // positive round.
    auto from = samples.end();
    while (from != samples.begin() && int((from - 1)->round) > newest)
        --from;
    for (auto it = from; it != samples.end(); ++it) {
        // On an empty chart the walk can reach back to samples from before first_round(), which no
        // longer count.
        if (int(it->round) < oldest)
            continue;
        ChartPoint point;
        point.round = int(it->round);
        point.time_ms = history.started_ms(*it);
        point.lost = it->lost();
        point.rtt_ms = point.lost ? 0 : it->rtt();
        chart.slowest_ms = std::max(chart.slowest_ms, point.rtt_ms);
        chart.points.append(point);
    }

    if (!chart.points.isEmpty())
        chart.first_ms = chart.points.front().time_ms;
    else if (history.latest_round() > 0)
        chart.first_ms = history.latest_started().toMSecsSinceEpoch();
    else
        chart.first_ms = 0;
    // The span never ends before it starts, even if the clock was set back between rounds;
    // time_ticks() gives no marks for a reversed span.
    chart.last_ms = history.latest_round() > 0
                        ? std::max(chart.first_ms, history.latest_started().toMSecsSinceEpoch())
                        : chart.first_ms;
    // The RTT axis: a round top.
    chart.top_ms = chart.slowest_ms > 0 ? round_scale_up(chart.slowest_ms) : 1.0;
}

QList<ChartTick> rtt_ticks(double top_ms, int most) {
    QList<ChartTick> ticks;
    if (!(top_ms > 0) || most < 1)
        return ticks;
    const double power = std::pow(10.0, std::floor(std::log10(top_ms)));
    // Kept only when no candidate fits: with top 70 and most 1, even a step of 50 gives a ratio of
    // 1.4, so the step becomes 100 and 0 is the sole mark.
    double step = 10 * power;
    // From the finest step up, the first that puts no more than `most` marks above 0.
    for (const double candidate : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0}) {
        // For top 25 and most 5, steps of 1 and 2 would give 25 and 12 marks, so 5 is taken. The
        // small tolerance keeps rounding from rejecting a step that fits exactly.
        if (top_ms / (candidate * power) <= most * (1 + 1e-9)) {
            step = candidate * power;
            break;
        }
    }
    // Each mark is multiplied out from its index, so rounding errors do not add up, and the
    // tolerance keeps the mark at the top itself.
    for (int i = 0; i * step <= top_ms * (1 + 1e-9); ++i) {
        const double at = i * step;
        ticks.append({at, QString::number(at, 'g', 6)});
    }
    return ticks;
}

QList<ChartTick> time_ticks(qint64 first_ms, qint64 last_ms, int most) {
    QList<ChartTick> ticks;
    if (last_ms < first_ms || most < 1)
        return ticks;
    constexpr qint64 s = 1000;
    constexpr qint64 m = 60 * s;
    constexpr qint64 h = 60 * m;
    const qint64 steps[] = {1 * s,  2 * s,  5 * s,  10 * s, 15 * s, 30 * s, 1 * m, 2 * m,  5 * m,
                            10 * m, 15 * m, 30 * m, 1 * h,  2 * h,  3 * h,  6 * h, 12 * h, 24 * h};
    // Marks fall on round local times: the zone's offset at the span's start.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(first_ms).offsetFromUtc()) * 1000;
    // The first multiple of the step in local time at or after the start, returned as epoch time.
    // At UTC+5:30, a start of 10:10 UTC is 15:40 local; an hourly step rounds up to 16:00, which
    // is 10:30 UTC.
    const auto first_at = [&](qint64 step) {
        const qint64 local = first_ms + offset;
        const qint64 up = (local % step == 0) ? local : (local / step + 1) * step;
        return up - offset;
    };
    qint64 step = steps[std::size(steps) - 1];
    for (const qint64 candidate : steps) {
        const qint64 start = first_at(candidate);
        // The 1 counts the mark at start itself: a minute's span starting on a full minute has 7
        // marks at 10 s but 5 at 15 s, so a limit of 6 picks 15 s.
        const qint64 count = start > last_ms ? 0 : (last_ms - start) / candidate + 1;
        if (count <= most) {
            step = candidate;
            break;
        }
    }
    const QString format = step < m ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    for (qint64 at = first_at(step); at <= last_ms; at += step) {
        ticks.append(
            {static_cast<double>(at), QDateTime::fromMSecsSinceEpoch(at).toString(format)});
    }
    return ticks;
}
