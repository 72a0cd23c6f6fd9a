// SPDX-License-Identifier: GPL-3.0-or-later
// What the current session's tool says, as it comes: a single trace's rows (a line shown early,
// then completed), its output and its progress; over rounds, kept in the latest round begun.
#include "engine/run/trace_run.h"

#include "engine/tools/traceroute_worker.h"

#include <utility>

// Over rounds the slots speak for the latest round begun; its own session's signals go to it
// directly.
void TraceRun::on_hop_detail(const HopDetail &detail) {
    if (rounds) {
        if (Round *r = round(round_number))
            r->events.push_back({Round::Event::Kind::line, detail, {}});
        return;
    }
    arrived_detail = detail;
}

void TraceRun::on_hop_result(int hop, const QString &address, const QString &hostname,
                             const QString &rtt) {
    if (rounds)
        return; // the row is the hop's statistics, which its detail has updated
    const HopRecord record{hop, address, hostname, rtt};
    // The worker sends each hop's detail right before its record; a record without one still
    // makes its row, with the four texts alone.
    HopDetail detail{record, {}, {}};
    if (arrived_detail && arrived_detail->record == record)
        detail = std::move(*arrived_detail);
    arrived_detail.reset();
    ask_owners(detail);
    const HopRowRef row(new HopRow(std::move(detail)));
    if (preview_row >= 0 && preview_row < hop_rows.size() &&
        hop_rows[preview_row]->record().hop == hop) {
        // The line shown early has ended: its row is completed, not repeated.
        const int at = std::exchange(preview_row, -1);
        hop_rows[at] = row;
        emit hop_completed(at, row);
        return;
    }
    preview_row = -1;
    hop_rows.append(row);
    emit hop_added(row);
}

void TraceRun::on_hop_preview(const HopDetail &detail) {
    // Over rounds a row holds figures, which only complete lines change.
    if (rounds)
        return;
    ask_owners(detail);
    const HopRowRef row(new HopRow(detail));
    if (preview_row < 0 || preview_row >= hop_rows.size()) {
        preview_row = static_cast<int>(hop_rows.size());
        hop_rows.append(row);
    } else {
        hop_rows[preview_row] = row;
    }
    emit hop_previewed(preview_row, row);
    on_progress(TracerouteWorker::progress_percent(detail.record.hop, trace_info.max_hops));
}

void TraceRun::on_raw_output(const QString &text) {
    if (rounds) {
        if (Round *r = round(round_number))
            r->output += text;
        return;
    }
    emit output(text);
}

void TraceRun::on_raw_partial(const QString &text) {
    if (!rounds) // a round's output shows whole, once it has ended
        emit partial_output(text);
}

void TraceRun::on_hop_continuation(const QList<Probe> &probes) {
    // On BSD and macOS a line without a hop number carries further responders of the hop line
    // before it; over rounds they count for that hop.
    if (!rounds)
        return;
    if (Round *r = round(round_number))
        r->events.push_back({Round::Event::Kind::continuation, HopDetail{{}, probes, {}}, {}});
}

void TraceRun::on_destination_found(const QString &address) {
    if (!rounds)
        return;
    if (Round *r = round(round_number))
        r->events.push_back({Round::Event::Kind::destination, {}, address});
}

void TraceRun::on_progress(int value) {
    if (!rounds) // over rounds, progress counts rounds
        emit tracing_progress(value);
}
