// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QTableWidget>

#include <functional>
#include <optional>

class QTimer;
class TraceRun;
class TraceWatch;

// The overview of several traces: one row per trace tab, in tab order, with its target, its
// state, its rounds and hops, and the figures at the end of its path. Its rows follow the
// traces at most a few times a second, and only while it is shown; double-clicking a row asks
// for its tab.
class TraceOverview : public QTableWidget {
    Q_OBJECT

public:
    enum Column {
        TargetColumn,
        StateColumn,
        RoundsColumn,
        HopsColumn,
        LossColumn,
        LastColumn,
        AvgColumn,
        WorstColumn,
        RouteChangesColumn,
        ColumnCount
    };

    explicit TraceOverview(QWidget *parent = nullptr);

    // The traces it shows, one row each, in this order.
    void set_traces(const QList<TraceWatch *> &watches);
    // Brings every row up to date now.
    void refresh();

    // How many times a trace's route has changed; none (a single trace): the column says "-".
    std::function<std::optional<int>(const TraceRun &)> route_changes = series_route_changes;
    static std::optional<int> series_route_changes(const TraceRun &run);

signals:
    void trace_activated(int row);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void schedule();
    void show_row(int row, const TraceWatch &watch);
    void set_text(int row, int column, const QString &text);

    QList<QPointer<TraceWatch>> traces;
    QTimer *pace = nullptr;
    bool stale = false;
};
