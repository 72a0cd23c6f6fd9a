// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows of a trace run: its states, its progress, its rows and its output, and
// the worker's signals handed on to it.

#include "window/frame/vantorra.h"

#include "engine/run/trace_run.h"
#include "engine/tools/traceroute_worker.h"
#include "window/chart/history_chart.h"
#include "window/pane/raw_pane.h"
#include "window/table/results_table.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <utility>

namespace {

// The lines the pane keeps at most over rounds: an all-day run stays within bounded memory.
constexpr int kRoundsPaneLines = 10000;

} // namespace

void Vantorra::connect_run() {
    connect(run, &TraceRun::status_changed, status_bar,
            [this](const QString &text) { status_bar->showMessage(text); });
    connect(run, &TraceRun::running_changed, this, &Vantorra::show_running);
    connect(run, &TraceRun::progress_changed, this, &Vantorra::show_progress);
    connect(run, &TraceRun::tracing_progress, this, [this](int percent) {
        // Shown at the end of the pass (or with the frame's rows), once for all lines in it.
        pending_progress = percent;
        pane->schedule_flush();
    });
    connect(run, &TraceRun::paragraph, pane, &RawPane::append_paragraph);
    connect(run, &TraceRun::output, pane, &RawPane::append_output);
    connect(run, &TraceRun::partial_output, pane, &RawPane::show_partial);
    connect(pane, &RawPane::flushing, this, [this] {
        show_pending_progress();
        hop_table->insert_pending_rows();
    });
    connect(run, &TraceRun::rows_cleared, hop_table, &ResultsTable::clear_rows);
    connect(run, &TraceRun::trace_launched, this, [this](bool rounds) {
        hop_table->set_columns(rounds);
        show_history_chart(rounds);
        pane->forget_partial();
        // Only over rounds is the pane cut: a single trace keeps all it printed.
        pane->set_line_limit(rounds ? kRoundsPaneLines : 0);
    });
    connect(run, &TraceRun::worker_started, this,
            [this](TracerouteWorker *started) { worker = started; });
    connect(run, &TraceRun::hop_added, this, [this](const HopRowRef &hop) {
        note_traced();
        hop_table->queue_row(hop);
        if (pane->admit_row())
            hop_table->insert_pending_rows();
    });
    connect(run, &TraceRun::hop_previewed, this, [this](int row, const HopRowRef &hop) {
        note_traced();
        flush_output();
        hop_table->show_preview(row, hop);
    });
    connect(run, &TraceRun::hop_completed, hop_table, &ResultsTable::fill_row);
    // The owner's columns read the run's owners as they are painted.
    hop_table->set_owner_source([found = QPointer<TraceRun>(run)](const QString &address) {
        return found ? found->owner_of(address) : NetworkOwner();
    });
    connect(run, &TraceRun::owners_changed, hop_table, &ResultsTable::show_owners);
    connect(run, &TraceRun::statistics_line, this,
            [this](const QList<HopStats> &hops, int index, const HopDetail &line) {
                note_traced();
                hop_table->show_statistics_line(hops, index, line);
            });
    connect(run, &TraceRun::statistics_synced, hop_table, &ResultsTable::sync_statistics_rows);
    connect(run, &TraceRun::rounds_counted, this, [this](const QString &count) {
        if (history_chart)
            history_chart->set_waiting_text(count);
    });
    // The chart's title names its hop as the table does.
    connect(run, &TraceRun::names_changed, this, &Vantorra::follow_history);
    connect(run, &TraceRun::round_ended, this, [this] {
        // Every hop has a round more, or a gap.
        hop_table->repaint_history();
        follow_history();
    });
}

void Vantorra::show_running(bool running) {
    if (running) {
        set_running(true);
        return;
    }
    flush_output(); // every row and line of the trace is in before its verdict
    reset_ui_state();
    trace_ended();
}

void Vantorra::show_pending_progress() {
    if (pending_progress >= 0) {
        const int percent = std::exchange(pending_progress, -1);
        // A progress bar repaints itself (and whatever else is due) at once when its value
        // moves far enough; that is a whole paint per line. It is painted with the rest
        // instead, and not at all when nothing it shows changed (enabling updates again
        // repaints it whole).
        const QString text = TraceRun::progress_text(percent);
        if (progress_bar->value() == percent && progress_bar->format() == text)
            return;
        progress_bar->setUpdatesEnabled(false);
        show_progress(percent, text);
        progress_bar->setUpdatesEnabled(true);
    }
}

void Vantorra::show_progress(int value, const QString &text) {
    pending_progress = -1; // what the run says now outdates a line's progress still to show
    if (value >= 0)
        progress_bar->setValue(value);
    progress_bar->setFormat(text);
    // A screen reader reads what the bar shows, not only its number.
    progress_bar->setAccessibleDescription(text);
}

void Vantorra::on_hop_detail(const HopDetail &detail) {
    run->on_hop_detail(detail);
}

void Vantorra::on_hop_result(int hop, const QString &address, const QString &hostname,
                             const QString &rtt) {
    run->on_hop_result(hop, address, hostname, rtt);
}

void Vantorra::on_raw_output(const QString &text) {
    run->on_raw_output(text);
}

void Vantorra::on_raw_partial(const QString &text) {
    run->on_raw_partial(text);
}

void Vantorra::on_hop_preview(const HopDetail &detail) {
    run->on_hop_preview(detail);
}

void Vantorra::on_hop_continuation(const QList<Probe> &probes) {
    run->on_hop_continuation(probes);
}

void Vantorra::on_destination_found(const QString &address) {
    run->on_destination_found(address);
}

void Vantorra::on_progress(int value) {
    run->on_progress(value);
}

void Vantorra::on_traceroute_finished(bool success, const QString &message) {
    run->on_traceroute_finished(success, message);
}
