// SPDX-License-Identifier: GPL-3.0-or-later
// The rounds of a trace run: one session of the worker per round, and the statistics over them.
#include "trace_run.h"

#include "traceroute_worker.h"

#include <QTimer>

#include <algorithm>

QString TraceRun::round_label() const {
    return rounds_total > 0 ? QStringLiteral("Round %1 of %2").arg(round_number).arg(rounds_total)
                            : QStringLiteral("Round %1").arg(round_number);
}

void TraceRun::start_round() {
    if (!series_running)
        return;
    ++round_number;
    round_clock.start();
    round_cleared = false;
    round_last_hop = 0;
    round_destination = numeric_family(trace_info.target) ? trace_info.target : QString();
    statistics.begin_round();
    // Later rounds leave the previous round's verdict and the destination's loss in view.
    if (round_number == 1) {
        trace_status =
            QStringLiteral("Tracing route to %1... %2").arg(trace_info.target, round_label());
        show_status(trace_status);
    }
    // A blank line after the previous round's verdict.
    emit paragraph((round_number > 1 ? QStringLiteral("\n[*] %1\n") : QStringLiteral("[*] %1\n"))
                       .arg(round_label()));
    emit progress_changed(rounds_total > 0 ? round_number * 100 / rounds_total : 0, round_label());
    emit round_started(round_number);
    start_session();
}

void TraceRun::round_hop(const HopDetail &detail) {
    round_last_hop = detail.record.hop;
    statistics.add_hop(detail);
    const QList<HopStats> &hops = statistics.hops();
    const auto it = std::lower_bound(hops.cbegin(), hops.cend(), detail.record.hop,
                                     [](const HopStats &h, int n) { return h.hop < n; });
    if (it == hops.cend() || it->hop != detail.record.hop)
        return; // a hop number no route tool gives
    const int index = static_cast<int>(it - hops.cbegin());
    sync_latest();
    latest_lines[index] = detail;
    emit statistics_line(hops, index, detail);
}

void TraceRun::sync_latest() {
    // Rows follow the hops in order; a hop that was missing so far goes in its place, silent
    // until a line of its own.
    const QList<HopStats> &hops = statistics.hops();
    if (latest_lines.size() == hops.size())
        return; // hops are only ever added, in order
    QList<HopDetail> lines;
    lines.reserve(hops.size());
    qsizetype kept = 0;
    for (const HopStats &stats : hops) {
        if (kept < latest_lines.size() && latest_lines[kept].record.hop == stats.hop)
            lines.append(std::move(latest_lines[kept++]));
        else
            lines.append(HopDetail{HopRecord::timeout(stats.hop), {}, {}});
    }
    latest_lines = std::move(lines);
}

void TraceRun::on_hop_continuation(const QList<Probe> &probes) {
    // On BSD and macOS a line without a hop number carries further responders of the hop line
    // before it; over rounds they count for that hop.
    if (!rounds)
        return;
    statistics.add_continuation(probes);
    const QList<HopStats> &hops = statistics.hops();
    for (int index = 0; index < hops.size(); ++index) {
        if (hops[index].hop == round_last_hop)
            emit statistics_figures(hops, index);
    }
}

void TraceRun::on_destination_found(const QString &address) {
    if (rounds)
        round_destination = address;
}

bool TraceRun::close_round() {
    // Whether this round got an answer from the destination, before the round is closed.
    const bool reached = statistics.reached(round_destination);
    if (round_cleared)
        statistics.abandon_round();
    else
        statistics.end_round();
    sync_latest();
    emit statistics_synced(statistics.hops());
    emit round_ended(round_number, reached);
    return reached;
}

void TraceRun::end_round(bool success, const QString &message) {
    if (close_round())
        ++rounds_reached;
    emit paragraph((success ? QStringLiteral("[+] ") : QStringLiteral("[-] ")) + message);
    const std::optional<double> loss = statistics.destination_loss(round_destination);
    const QString destination =
        loss ? QStringLiteral("destination loss %1 %").arg(one_decimal(*loss))
             : QStringLiteral("destination not seen");
    trace_status = QStringLiteral("%1 %2: %3 | %4")
                       .arg(success ? QStringLiteral("\u2713") : QStringLiteral("\u2717"),
                            round_label(), message, destination);
    show_status(trace_status);

    const bool last = rounds_total > 0 && round_number >= rounds_total;
    // A tool that cannot be run at all will not run in the next round either.
    if (last || message.startsWith(QLatin1String("Error:"))) {
        series_running = false;
        trace_status.clear();
        if (!last) {
            show_verdict(false, message);
        } else if (rounds_reached > 0) {
            show_verdict(true,
                         QStringLiteral("Completed %1 rounds - destination reached in %2 of %1")
                             .arg(rounds_total)
                             .arg(rounds_reached));
        } else {
            show_verdict(
                false,
                QStringLiteral("Destination not reached - 0 of %1 rounds").arg(rounds_total));
        }
        return;
    }
    // The next round starts an interval after this one started, or now if this one took longer.
    next_round->start(
        static_cast<int>(std::max<qint64>(0, asked.interval_ms - round_clock.elapsed())));
}
