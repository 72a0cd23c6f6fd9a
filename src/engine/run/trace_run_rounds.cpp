// SPDX-License-Identifier: GPL-3.0-or-later
// The rounds of a trace run. A round begins every interval, whether or not the rounds before it
// have ended, each its own run of the tool with one probe per hop; a few run side by side. A
// round is shown and counted once its tool has ended and every round before it has been, so
// that the pane reads in round order and each probe counts in exactly one round.
#include "engine/run/trace_run.h"

#include "engine/run/trace_session.h"
#include "engine/tools/trace_verdict.h"
#include "engine/tools/traceroute_worker.h"

#include <QTimer>

#include <algorithm>

namespace {

// A round's tool ends after this many hop lines in a row without an answer: past the path's
// end there could only be more of them.
constexpr int kSilentHopsToEnd = 5;

} // namespace

QString TraceRun::round_label(int number) const {
    return rounds_total > 0 ? QStringLiteral("Round %1 of %2").arg(number).arg(rounds_total)
                            : QStringLiteral("Round %1").arg(number);
}

QString TraceRun::rounds_count_text(int ended, int begun, int total) {
    QString text = total > 0    ? QStringLiteral("%1 of %2 rounds ended").arg(ended).arg(total)
                   : ended == 1 ? QStringLiteral("1 round ended")
                                : QStringLiteral("%1 rounds ended").arg(ended);
    if (begun == ended + 1)
        text += QStringLiteral(" \u00b7 round %1 under way").arg(begun);
    else if (begun > ended + 1)
        text += QStringLiteral(" \u00b7 rounds %1\u2013%2 under way").arg(ended + 1).arg(begun);
    return text;
}

QString TraceRun::rounds_text() const {
    // Rounds show in order: those shown are the first ones, and every one begun since is
    // under way, its tool running or waiting for the rounds before it.
    return rounds_count_text(rounds_shown, round_number, rounds_total);
}

void TraceRun::show_rounds_progress() {
    // The bar and the status say the count as the chart does; after Stop, or once the series
    // has ended, their texts stand.
    const QString count = rounds_text();
    emit rounds_counted(count);
    if (!series_running)
        return;
    emit progress_changed(rounds_total > 0 ? rounds_shown * 100 / rounds_total : 0, count);
    trace_status = round_result.isEmpty() ? tracing_status() + QLatin1Char(' ') + count
                                          : count + QStringLiteral(" | ") + round_result;
    show_status(trace_status);
}

void TraceRun::begin_series() {
    statistics = RoundStatistics{};
    history.begin_series(QDateTime::currentDateTimeUtc());
    latest_lines.clear();
    flight.clear();
    round_number = 0;
    rounds_shown = 0;
    rounds_reached = 0;
    round_traced = false;
    rounds_failure.clear();
    round_result.clear();
    round_waiting = false;
    stopping = false;
    series_running = true;
    start_round();
}

int TraceRun::rounds_in_flight() const {
    return static_cast<int>(
        std::count_if(flight.begin(), flight.end(), [](const Round &r) { return !r.ended; }));
}

int TraceRun::most_in_flight() const {
    // As many as can wait out a silent hop side by side, and one more; with no interval the
    // rounds run one after the other.
    if (asked.interval_ms <= 0)
        return 1;
    const qint64 timeout_ms = qint64(asked.timeout) * 1000;
    return static_cast<int>((timeout_ms + asked.interval_ms - 1) / asked.interval_ms) + 1;
}

TraceRun::Round *TraceRun::round(int number) {
    for (Round &r : flight) {
        if (r.number == number)
            return &r;
    }
    return nullptr;
}

void TraceRun::start_round() {
    if (!series_running || (rounds_total > 0 && round_number >= rounds_total))
        return;
    if (rounds_in_flight() >= most_in_flight()) {
        round_waiting = true; // it begins as soon as a round in flight ends
        return;
    }
    round_waiting = false;
    const int number = ++round_number;
    if (number == 1)
        series_clock.start();
    TracerouteWorker *w = make_worker();
    w->set_probes_per_hop(1);
    w->end_after_silent_hops(kSilentHopsToEnd);
    auto *s = new TraceSession(std::unique_ptr<TracerouteWorker>(w), this);
    Round r;
    r.number = number;
    r.started = QDateTime::currentDateTimeUtc();
    r.session = s;
    flight.push_back(std::move(r));
    // Whatever the round's tool says waits in the round for its turn.
    const auto keep = [this, number](Round::Event::Kind kind, const HopDetail &detail,
                                     const QString &text) {
        if (Round *in = round(number))
            in->events.push_back({kind, detail, text});
    };
    connect(s, &TraceSession::raw_output, this, [this, number](const QString &text) {
        if (Round *in = round(number))
            in->output += text;
    });
    connect(s, &TraceSession::hop_detail, this,
            [keep](const HopDetail &detail) { keep(Round::Event::Kind::line, detail, {}); });
    connect(s, &TraceSession::hop_continuation, this, [keep](const QList<Probe> &probes) {
        keep(Round::Event::Kind::continuation, HopDetail{{}, probes, {}}, {});
    });
    connect(s, &TraceSession::destination_found, this,
            [keep](const QString &address) { keep(Round::Event::Kind::destination, {}, address); });
    connect(s, &TraceSession::finished_signal, this,
            [this, number](bool success, const QString &message) {
                round_ended_by_tool(number, success, message);
            });
    show_rounds_progress();
    emit round_started(number);
    emit worker_started(w);
    s->start();
    schedule_next_round();
}

void TraceRun::schedule_next_round() {
    if (!series_running || (rounds_total > 0 && round_number >= rounds_total))
        return;
    // Round k begins (k - 1) intervals after the first, however long the rounds take.
    const qint64 due = qint64(round_number) * std::max(0, asked.interval_ms);
    next_round->start(static_cast<int>(std::max<qint64>(0, due - series_clock.elapsed())));
}

void TraceRun::round_ended_by_tool(int number, bool success, const QString &message) {
    Round *r = round(number);
    if (!r || r->ended)
        return;
    r->ended = true;
    r->success = success;
    r->message = message;
    show_ended_rounds();
    if (round_waiting && !next_round->isActive())
        start_round();
}

void TraceRun::show_ended_rounds() {
    while (!flight.empty() && flight.front().ended) {
        Round r = std::move(flight.front());
        flight.pop_front();
        show_round(r);
        if (!rounds)
            return; // a new trace began from a handler
        if (!series_running && !stopping)
            return; // the series has ended with this round
    }
    if (!flight.empty())
        return;
    if (stopping) {
        // Every round in flight at Stop has ended: the series ends stopped, as asked.
        stopping = false;
        end_stopped();
        return;
    }
    if (!series_running || rounds_total <= 0 || round_number < rounds_total)
        return;
    series_running = false;
    trace_status.clear();
    if (rounds_reached > 0) {
        show_verdict(true, QStringLiteral("Completed %1 rounds - destination reached in %2 of %1")
                               .arg(rounds_total)
                               .arg(rounds_reached));
    } else if (!round_traced && !rounds_failure.isEmpty()) {
        // No round traced at all: the series could not run, for the reason its tool gave.
        show_verdict(false, rounds_failure);
    } else {
        show_verdict(false,
                     QStringLiteral("Destination not reached - 0 of %1 rounds").arg(rounds_total));
    }
}

void TraceRun::show_round(Round &r) {
    const bool cancelled = r.message == TracerouteWorker::kCancelledMessage;
    // A blank line after the previous round's verdict.
    emit paragraph((r.number > 1 ? QStringLiteral("\n[*] %1\n") : QStringLiteral("[*] %1\n"))
                       .arg(round_label(r.number)));
    if (!r.output.isEmpty())
        emit output(r.output);

    // A round begun before Clear is counted apart, for its verdict alone.
    RoundStatistics uncounted;
    RoundStatistics &into = r.counted ? statistics : uncounted;
    // The round's destination: the one its header named, else the numeric target.
    QString round_destination = numeric_family(trace_info.target) ? trace_info.target : QString();
    into.begin_round();
    into.set_destination(round_destination);
    if (r.counted)
        history.count_round(r.number, r.started);
    for (const Round::Event &e : r.events) {
        names->ask(e.detail.probes);
        switch (e.kind) {
        case Round::Event::Kind::line: {
            const RoundStatistics::Counted counted = into.add_hop(e.detail);
            if (r.counted && follow_counted(r, counted, e.detail.probes)) {
                // Its hop's latest line, under the hop it counted for.
                HopDetail line = e.detail;
                line.record.hop = counted.hop;
                count_line(line);
            }
            break;
        }
        case Round::Event::Kind::continuation: {
            const RoundStatistics::Counted counted = into.add_continuation(e.detail.probes);
            if (r.counted)
                follow_counted(r, counted, e.detail.probes);
            break;
        }
        case Round::Event::Kind::destination:
            round_destination = e.text;
            into.set_destination(round_destination);
            break;
        }
    }
    const bool reached = !cancelled && into.reached(round_destination);
    // A round stopped part-way counts what came; the hops it had no line for do not.
    if (cancelled)
        into.abandon_round();
    else
        into.end_round();
    sync_latest();
    emit statistics_synced(shown_hops());
    ++rounds_shown;
    emit round_ended(r.number, reached);
    if (cancelled) {
        show_rounds_progress();
        return;
    }
    if (reached)
        ++rounds_reached;
    if (r.success || is_not_reached_verdict(r.message))
        round_traced = true;
    else
        rounds_failure = r.message;
    emit paragraph((r.success ? QStringLiteral("[+] ") : QStringLiteral("[-] ")) + r.message);
    if (stopping) {
        show_rounds_progress(); // counted, while the stopped state's texts stand
        return;
    }

    const std::optional<double> loss = statistics.destination_loss(round_destination);
    const QString destination =
        loss ? QStringLiteral("destination loss %1 %").arg(one_decimal(*loss))
             : QStringLiteral("destination not seen");
    round_result = QStringLiteral("%1 Round %2: %3 | %4")
                       .arg(r.success ? QStringLiteral("\u2713") : QStringLiteral("\u2717"),
                            QString::number(r.number), r.message, destination);
    show_rounds_progress();
    emit round_summary(trace_status);
    // A tool that cannot be run at all will not run in the next round either.
    if (r.message.startsWith(QLatin1String("Error:"))) {
        end_series_now();
        trace_status.clear();
        show_verdict(false, r.message);
    }
}

bool TraceRun::follow_counted(const Round &r, const RoundStatistics::Counted &counted,
                              const QList<Probe> &probes) {
    if (counted.path_ended)
        history.end_path_at(counted.hop, counted.moved_from);
    if (counted.hop > 0)
        history.add(counted.hop, r.number, r.started, probes);
    return counted.hop > 0;
}

void TraceRun::count_line(const HopDetail &line) {
    const QList<HopStats> &hops = statistics.hops();
    const auto it = std::lower_bound(hops.cbegin(), hops.cend(), line.record.hop,
                                     [](const HopStats &h, int n) { return h.hop < n; });
    if (it == hops.cend() || it->hop != line.record.hop)
        return; // a hop number no route tool gives
    const int index = static_cast<int>(it - hops.cbegin());
    sync_latest();
    latest_lines[index] = line;
    const QList<HopStats> shown = shown_hops();
    if (index < shown.size())
        emit statistics_line(shown, index, names->named(line));
}

QList<HopStats> TraceRun::shown_hops() const {
    // Rows end one hop past the farthest that has answered in any round: beyond it every hop
    // is as silent, and a path that ends at a firewall would show a row per hop up to the
    // limit. Once the destination has answered there is no hop past it to show.
    const QList<HopStats> &hops = statistics.hops();
    int farthest = 0;
    for (const HopStats &stats : hops) {
        if (!stats.responders.isEmpty())
            farthest = stats.hop;
    }
    qsizetype shown = 0;
    while (shown < hops.size() && hops[shown].hop <= farthest + 1)
        ++shown;
    return names->named(shown == hops.size() ? hops : hops.mid(0, shown));
}

void TraceRun::sync_latest() {
    // Rows follow the hops in order; a hop that was missing so far goes in its place, silent
    // until a line of its own, and the hops past the destination go once it is found.
    const QList<HopStats> &hops = statistics.hops();
    if (std::equal(latest_lines.cbegin(), latest_lines.cend(), hops.cbegin(), hops.cend(),
                   [](const HopDetail &line, const HopStats &stats) {
                       return line.record.hop == stats.hop;
                   }))
        return;
    QList<HopDetail> lines;
    lines.reserve(hops.size());
    qsizetype kept = 0;
    for (const HopStats &stats : hops) {
        while (kept < latest_lines.size() && latest_lines[kept].record.hop < stats.hop)
            ++kept;
        if (kept < latest_lines.size() && latest_lines[kept].record.hop == stats.hop)
            lines.append(std::move(latest_lines[kept++]));
        else
            lines.append(HopDetail{HopRecord::timeout(stats.hop), {}, {}});
    }
    latest_lines = std::move(lines);
}

void TraceRun::stop_series() {
    series_running = false;
    round_waiting = false;
    next_round->stop();
    if (rounds_in_flight() == 0) {
        // No tool runs between rounds, so no verdict will say it: the run does.
        flight.clear();
        enter_stopped_state();
        end_stopped();
        return;
    }
    // Each round in flight ends its tool; the series ends stopped once all have.
    stopping = true;
    for (Round &r : flight) {
        if (!r.ended && r.session)
            r.session->stop();
    }
    enter_stopped_state();
}

void TraceRun::end_series_now() {
    // The rounds still in flight say nothing more; their tools end by themselves.
    series_running = false;
    round_waiting = false;
    stopping = false;
    next_round->stop();
    for (Round &r : flight) {
        if (r.session) {
            r.session->retire();
            r.session->stop();
        }
    }
    flight.clear();
}

void TraceRun::clear_series() {
    // The figures start again from here; the rounds under way count only from the next.
    statistics = RoundStatistics{};
    history.clear();
    latest_lines.clear();
    for (Round &r : flight)
        r.counted = false;
}
