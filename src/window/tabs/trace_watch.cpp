// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/tabs/trace_watch.h"

#include "engine/run/trace_run.h"
#include "window/frame/vantorra.h"

#include <QLineEdit>

// Turns the signals of one tab's trace run into a state, a round count and the latest hop figures,
// then tells listeners through title_changed and changed, which carry no data: listeners read back
// through title(), rounds() and summary(). A trace over rounds is summed up from the figures held
// here, a single one from the run's own report when asked. The tab owns this object, and its run
// and target field must exist before it is made.
TraceWatch::TraceWatch(Vantorra *tab) : QObject(tab), window(tab) {
    TraceRun *run = tab->trace_run();
    connect(run, &TraceRun::running_changed, this, [this](bool running) {
        if (running) {
            // Set before the state, because set_state emits at once and target() picks the run's
            // target by this flag.
            started = true;
            set_state(TraceState::running);
        } else if (where == TraceState::running) {
            // Stop: the cancelled verdict follows once the tool has ended.
            set_state(TraceState::stopped);
        }
    });
    connect(run, &TraceRun::finished, this,
            [this](bool success, const QString &verdict) { set_state(state_after(success, verdict)); });
    connect(run, &TraceRun::trace_launched, this, [this](bool rounds) {
        rounds_mode = rounds;
        rounds_shown = 0;
        hops.clear();
        emit changed();
    });
    connect(run, &TraceRun::rows_cleared, this, [this] {
        rounds_shown = 0;
        hops.clear();
        emit changed();
    });
    connect(run, &TraceRun::round_ended, this, [this] {
        ++rounds_shown;
        emit changed();
    });
    connect(run, &TraceRun::statistics_line, this,
            [this](const QList<HopStats> &now, int, const HopDetail &) {
                hops = now;
                emit changed();
            });
    connect(run, &TraceRun::statistics_synced, this, [this](const QList<HopStats> &now) {
        hops = now;
        emit changed();
    });
    // Nothing is stored for these: for a single trace, summary() reads the run's report afresh.
    connect(run, &TraceRun::hop_added, this, &TraceWatch::changed);
    connect(run, &TraceRun::route_changed, this, &TraceWatch::changed);
    connect(run, &TraceRun::hop_completed, this, &TraceWatch::changed);
    connect(run, &TraceRun::hop_previewed, this, &TraceWatch::changed);
    // Until it has traced, the tab is named by what its field holds.
    connect(tab->target_input, &QLineEdit::textChanged, this, [this] {
        if (!started) {
            emit title_changed();
            emit changed();
        }
    });
}

QString TraceWatch::target() const {
    QString text;
    if (window)
        text = started ? window->trace_run()->target() : window->target_input->text().trimmed();
    return text.isEmpty() ? QStringLiteral("New Trace") : text;
}

TraceSummary TraceWatch::summary() const {
    if (rounds_mode)
        return summarize_rounds(hops);
    if (!window || !started)
        return {};
    return summarize_trace(window->trace_run()->report().hops);
}

void TraceWatch::set_state(TraceState state) {
    // A repeated state emits nothing; a new one is stored first, since title() reads it during the
    // signal.
    if (state == where)
        return;
    where = state;
    emit title_changed();
    emit changed();
}
