// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/display/trace_summary.h"
#include "engine/figures/hop_statistics.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class Vantorra;

// Follows one tab's trace for its title and its overview row: where it stands, its target,
// its rounds and, over rounds, every hop's latest figures. Keeps only what the trace run says
// anyway (the figures are shared with it, not copied).
class TraceWatch : public QObject {
    Q_OBJECT

public:
    explicit TraceWatch(Vantorra *tab);

    Vantorra *tab() const { return window.data(); }
    TraceState state() const { return where; }
    // The target of its latest trace, else the one in its field, else "New Trace".
    QString target() const;
    // The tab's title: the state's mark and the target.
    QString title() const { return state_mark(where) + target(); }
    // Over rounds, the rounds shown since the trace began or was cleared; -1 for a single
    // trace, 0 before one has run.
    int rounds() const { return rounds_mode ? rounds_shown : (started ? -1 : 0); }
    // Its hops and the figures at the end of its path, as they stand.
    TraceSummary summary() const;

signals:
    // The title has changed: the state or the target.
    void title_changed();
    // Something the overview shows has changed.
    void changed();

private:
    void set_state(TraceState state);

    QPointer<Vantorra> window;
    TraceState where = TraceState::idle;
    bool started = false;
    bool rounds_mode = false;
    int rounds_shown = 0;
    QList<HopStats> hops; // over rounds
};
