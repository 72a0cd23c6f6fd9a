// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/display/hop_chart.h"
#include "engine/reading/route_tracker.h"

#include <QList>

#include <QString>
#include <QWidget>

class RoundHistory;

// The chart of one hop over rounds: its RTT (ms, up) over the clock time (across), a point a
// round joined by lines, each lost round a red mark on the time axis, and a title naming the
// hop; each route change a vertical line at its round. Hovering shows the nearest round in a
// tool tip, or near a change's line the change in words. What it draws is `chart()`, built from
// the history whenever it changes while the chart is shown.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit HistoryChart(const RoundHistory &history, QWidget *parent = nullptr);

    // The hop to show, with its address and host name as the table shows them (0: none), as
    // the history stands now.
    void show_hop(int hop, const QString &address, const QString &hostname);

    // What it says while it has no hop to show: the count of rounds, as the progress bar says it.
    void set_waiting_text(const QString &text);
    const QString &waiting_text() const { return waiting; }

    const HopChart &chart() const { return data; }

    // The series' route changes, oldest first, each marked at its round.
    void set_route_changes(const QList<RouteChange> &changes);
    // A route change's mark: its round, where its line is across the chart, what its tool tip
    // says.
    struct ChangeMark {
        int round = 0;
        int x = 0;
        QString text;
    };
    // The marks of the changes within the chart's rounds, left to right.
    QList<ChangeMark> change_marks() const;
    // What the tool tip says with the pointer at `pos`: the nearest round, or nothing.
    QString tooltip_at(const QPoint &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the rounds are drawn, inside the axes' labels.
    QRect plot_area() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The history changed: the chart follows it (at once when shown, else when it shows).
    void refresh();
    void describe();
    // Around the plot: the RTT labels at the left, the title above, the clock times below.
    QMargins plot_margins() const;
    double x_of(const QRect &area, qint64 time_ms) const;
    double y_of(const QRect &area, double rtt_ms) const;
    // Where the changes within the chart's rounds are across it: an index into the changes,
    // and x.
    struct MarkAt {
        qsizetype change = 0;
        int x = 0;
    };
    QList<MarkAt> mark_positions() const;

    const RoundHistory &history;
    HopChart data;
    QString waiting;
    QList<RouteChange> route_changes;
    bool stale = false; // changed while hidden
};
