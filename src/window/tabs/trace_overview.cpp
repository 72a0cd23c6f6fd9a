// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/tabs/trace_overview.h"

#include "engine/run/trace_run.h"

#include "engine/figures/hop_statistics.h"
#include "window/frame/vantorra.h"
#include "window/tabs/trace_watch.h"
#include "window/theme/theme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

namespace {

// The rows follow the traces at most this often: twenty traces' every line would otherwise
// be a row's worth of work each.
constexpr int kRefreshMs = 250;

// The state's word in the colours the hop table gives an answer and a failure.
QBrush state_colour(TraceState state) {
    switch (state) {
    case TraceState::reached:
        return theme::green;
    case TraceState::not_reached:
    case TraceState::failed:
        return theme::red;
    default:
        return theme::text;
    }
}

// A missing figure reads "-", so it can't be taken for a measured zero; `text` runs only on a
// value that is there.
QString figure(const std::optional<double> &value, QString (*text)(double)) {
    return value ? text(*value) : QStringLiteral("-");
}

} // namespace

TraceOverview::TraceOverview(QWidget *parent) : QTableWidget(0, ColumnCount, parent) {
    setObjectName(QStringLiteral("overview"));
    setAccessibleName(QStringLiteral("Overview"));
    setHorizontalHeaderLabels({QStringLiteral("Target"), QStringLiteral("State"),
                               QStringLiteral("Rounds"), QStringLiteral("Hops"),
                               QStringLiteral("Loss %"), QStringLiteral("Last"),
                               QStringLiteral("Avg"), QStringLiteral("Worst"),
                               QStringLiteral("Route Changes")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TargetColumn, QHeaderView::Stretch);
    pace = new QTimer(this);
    pace->setSingleShot(true);
    pace->setInterval(kRefreshMs);
    connect(pace, &QTimer::timeout, this, &TraceOverview::refresh);
    // The row number alone names the trace: row i is traces[i], which TraceTabs looks up as its
    // own watches[i], shown at tab index i + 1. Sorting the rows would break that match.
    connect(this, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { emit trace_activated(row); });
}

void TraceOverview::keyPressEvent(QKeyEvent *event) {
    // Enter on a row opens it as a double click does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        emit trace_activated(currentRow());
        return;
    }
    QTableWidget::keyPressEvent(event);
}

// The old watches are disconnected first, since one that stays in the new list would otherwise be
// connected twice. The list holds QPointers, so a watch deleted since the last call is null here
// and skipped.
void TraceOverview::set_traces(const QList<TraceWatch *> &watches) {
    for (const QPointer<TraceWatch> &watch : std::as_const(traces)) {
        if (watch)
            watch->disconnect(this);
    }
    traces.clear();
    for (TraceWatch *watch : watches) {
        traces << watch;
        connect(watch, &TraceWatch::changed, this, &TraceOverview::schedule);
    }
    // Dropped rows take their cells with them; added rows start without cells, which set_text
    // makes during the refresh.
    setRowCount(int(traces.size()));
    refresh();
}

// A running timer is left to run out, not started again, so a steady stream of changes can't put
// the refresh off: changes at 0, 100 and 200 ms give one refresh at about 250 ms.
void TraceOverview::schedule() {
    stale = true;
    // Hidden, it waits to be shown.
    if (isVisible() && !pace->isActive())
        pace->start();
}

void TraceOverview::showEvent(QShowEvent *event) {
    QTableWidget::showEvent(event);
    if (stale)
        refresh();
}

// A direct call also stops the waiting timer, as its refresh would only repeat this one.
void TraceOverview::refresh() {
    stale = false;
    pace->stop();
    for (int row = 0; row < traces.size(); ++row) {
        // A watch that has gone leaves its row as last painted until set_traces is called again.
        if (const TraceWatch *watch = traces[row])
            show_row(row, *watch);
    }
}

void TraceOverview::show_row(int row, const TraceWatch &watch) {
    const TraceSummary summary = watch.summary();
    const int rounds = watch.rounds();
    set_text(row, TargetColumn, watch.target());
    set_text(row, StateColumn, state_mark(watch.state()) + state_words(watch.state()));
    // item() is null until set_text has made the cell, so the colour comes after the text, as the
    // tooltips do below.
    item(row, StateColumn)->setForeground(state_colour(watch.state()));
    set_text(row, RoundsColumn, rounds < 0 ? QStringLiteral("-") : QString::number(rounds));
    set_text(row, HopsColumn, QString::number(summary.hops));
    set_text(row, LossColumn, figure(summary.loss_percent, one_decimal));
    set_text(row, LastColumn, figure(summary.last_ms, shown_ms));
    set_text(row, AvgColumn, figure(summary.avg_ms, shown_ms));
    set_text(row, WorstColumn, figure(summary.worst_ms, shown_ms));
    // Which hop the figures are of.
    const QString where =
        summary.hop == 0 ? QString()
        : summary.hop == summary.hops
            ? QStringLiteral("Hop %1, the end of the path").arg(summary.hop)
            : QStringLiteral("Hop %1, the last that answered").arg(summary.hop);
    // This relies on LossColumn to WorstColumn standing together in the enum. With 12 hops,
    // figures of hop 12 say "the end of the path" and those of hop 9 "the last that answered"; hop
    // 0 clears an earlier tooltip.
    for (int column = LossColumn; column <= WorstColumn; ++column)
        item(row, column)->setToolTip(where);
    // Stays empty, shown as "-", when route_changes holds no function, the watch has no tab, or
    // the function itself returns none.
    std::optional<int> changes;
    if (route_changes && watch.tab())
        changes = route_changes(*watch.tab()->trace_run());
    set_text(row, RouteChangesColumn, changes ? QString::number(*changes) : QStringLiteral("-"));
}

std::optional<int> TraceOverview::series_route_changes(const TraceRun &run) {
    if (!run.rounds_mode())
        return std::nullopt;
    // Over rounds a route that never changed gives 0, which is shown as a number, unlike the "-"
    // of a single trace.
    return int(run.routes().changes().size());
}

void TraceOverview::set_text(int row, int column, const QString &text) {
    QTableWidgetItem *cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem(text);
        // Alignment is set once, as the cell is made: the two columns of words keep the default,
        // the figures line up on the right.
        if (column != TargetColumn && column != StateColumn)
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setItem(row, column, cell);
        return;
    }
    // Unchanged cells cost no repaint.
    if (cell->text() != text)
        cell->setText(text);
}
