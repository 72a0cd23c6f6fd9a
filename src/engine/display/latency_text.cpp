// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/display/latency_text.h"

#include "engine/report/trace_report.h"

namespace {

QString ms(double value) {
    return QString::number(value, 'f', 3) + QStringLiteral(" ms");
}

QString text_of(const RunningTimes &times, qint64 lost) {
    // With no answered probe there is no best, mean or worst to print, so this case must come
    // first.
    if (times.count() == 0)
        return QStringLiteral("no answer, %1 lost").arg(lost);
    return QStringLiteral("best %1, average %2, worst %3, %4 lost")
        .arg(ms(times.best()), ms(times.mean()), ms(times.worst()))
        .arg(lost);
}

} // namespace

QString latency_text(const HopDetail &hop) {
    // Times and losses are worked out from the probes here, whereas HopStats already carries both.
    return text_of(answered_times(hop), lost_probes(hop));
}

QString latency_text(const HopStats &stats) {
    return text_of(stats.times, stats.lost);
}
