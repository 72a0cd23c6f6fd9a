// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report_writer.h"

#include "engine/reading/carried_loss.h"

#include <algorithm>

namespace report_writer {

QList<Responder> responders_of(const HopDetail &hop) {
    QList<Responder> out;
    for (const Probe &probe : hop.probes) {
        // An answer without an address names nobody, so it is skipped like a lost probe.
        if (probe.lost() || probe.address.isEmpty()) {
            continue;
        }
        const Responder responder{probe.address, probe.hostname};
        // Keeps the order of first answer. Address and hostname both go into the Responder
        // compared here, so answers from A, B, A give A, B.
        if (!out.contains(responder)) {
            out.append(responder);
        }
    }
    return out;
}

QList<Responder> extra_responders_of(const HopDetail &hop) {
    QList<Responder> responders = responders_of(hop);
    // One responder is already named by the hop's own row. From two on, the whole list is
    // returned, including the one in that row.
    if (responders.size() < 2) {
        responders.clear();
    }
    return responders;
}

QString probe_text(const HopDetail &hop, qsizetype i, const QString &lost) {
    // Hops may have fewer probes than the widest one; a probe that was not sent stays empty,
    // distinct from the `lost` text.
    if (i >= hop.probes.size()) {
        return {};
    }
    const Probe &probe = hop.probes.at(i);
    return probe.lost() ? lost : probe_ms_text(*probe.rtt_ms);
}

QString started_text(const QDateTime &started) {
    // An invalid time gives an empty string, which the JSON report writes as null.
    return started.isValid() ? started.toUTC().toString(Qt::ISODate) : QString();
}

QString round_started_text(const RoundHistory &history, const RoundSample &sample) {
    return history.started(sample).toUTC().toString(Qt::ISODateWithMs);
}

qsizetype widest_probes(const TraceReport &report) {
    // Stays 0 for a report without hops, and the text table then has no probe columns.
    qsizetype n = 0;
    for (const HopDetail &hop : report.hops) {
        n = std::max(n, hop.probes.size());
    }
    return n;
}

QHash<int, const HopStats *> statistics_by_hop(const TraceReport &r) {
    QHash<int, const HopStats *> out;
    for (const HopStats &stats : r.statistics) {
        // Stores addresses of elements in r.statistics, so the report must outlive the result and
        // its list must not change. If a hop number came twice, the later entry would win.
        out.insert(stats.hop, &stats);
    }
    return out;
}

QHash<int, QString> carried_loss_by_hop(const TraceReport &r) {
    QHash<int, QString> out;
    for (const CarriedLoss &hop : carried_loss(r.statistics)) {
        out.insert(hop.hop, report_percent(hop.carried_pct));
    }
    return out;
}

QString change_time_text(const RouteChange &change) {
    return change.time.toUTC().toString(Qt::ISODateWithMs);
}

Responder named_responder(const HopDetail &hop, const HopStats *stats) {
    if (!stats) {
        return {hop.record.address, hop.record.hostname};
    }
    // Falls back in order: the hop's own record without statistics, the most frequent responder
    // with them, and "*" when no responder is known.
    if (const ResponderStats *top = stats->most_seen_responder()) {
        return {top->address, top->name};
    }
    return {QStringLiteral("*"), QStringLiteral("*")};
}

} // namespace report_writer
