// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows of each hop's rounds: below the table, made only once rounds start, the
// chart of one hop, following the selection and the rounds, and beside it the paths the rounds
// took, the route's changes marked on the chart.

#include "window/frame/vantorra.h"

#include "engine/run/trace_run.h"
#include "window/chart/history_chart.h"
#include "window/paths/paths_view.h"
#include "window/table/results_table.h"
#include "window/widgets/results_splitter.h"

#include <QItemSelectionModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

void Vantorra::show_history_chart(bool rounds) {
    if (!rounds) {
        results_splitter->hide_chart();
        return;
    }
    if (!history_chart) {
        history_chart = new HistoryChart(run->round_history());
        history_chart->setObjectName(QStringLiteral("history_chart"));
        history_chart->set_waiting_text(run->rounds_text());
        paths_view = new PathsView(run->routes());
        paths_view->setObjectName(QStringLiteral("paths_view"));
        history_group = new QTabWidget;
        history_group->setObjectName(QStringLiteral("history_tabs"));
        history_group->addTab(history_chart, QStringLiteral("Latency History"));
        history_group->addTab(paths_view, QStringLiteral("Paths"));
        // Tab goes from the table into the page shown and on to the pane; Ctrl+Tab there
        // turns the page.
        history_group->tabBar()->setFocusPolicy(Qt::NoFocus);
        connect(hop_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &Vantorra::follow_history);
        connect(run, &TraceRun::paths_changed, this, &Vantorra::follow_routes);
        connect(run, &TraceRun::route_changed, this, &Vantorra::follow_routes);
        follow_routes();
    }
    // Between the table and the pane, taking its room from both.
    results_splitter->show_chart(history_group, -1);
    // Tab goes from the table to the chart (or the paths), then to the pane.
    setTabOrder(results_table, history_chart);
    setTabOrder(history_chart, paths_view);
    setTabOrder(paths_view, raw_output);
    follow_history();
}

void Vantorra::follow_history() {
    if (!history_chart || !hop_table->showing_rounds())
        return;
    const QList<int> selected = hop_table->selected_rows();
    const auto responder = [this](int row) {
        const QTableWidgetItem *first = hop_table->item(row, HopColumn);
        return first ? first->data(ResultsTable::responder_role).toString() : QString();
    };
    int row = -1;
    if (!selected.isEmpty()) {
        row = selected.first();
    } else {
        // The hop the path ends at: past it, the rows are hops that did not answer.
        row = hop_table->rowCount() - 1;
        while (row > 0 && responder(row).isEmpty())
            --row;
    }
    const QTableWidgetItem *hop = row >= 0 ? hop_table->item(row, HopColumn) : nullptr;
    if (!hop) {
        history_chart->show_hop(0, {}, {});
        return;
    }
    const auto text = [&](int column) {
        const QTableWidgetItem *cell = hop_table->item(row, column);
        return cell ? cell->text() : QString();
    };
    // A hop that has not answered is named as the table shows it.
    const QString address = responder(row);
    history_chart->show_hop(hop->text().toInt(), address.isEmpty() ? text(AddressColumn) : address,
                            text(HostnameColumn));
}

void Vantorra::follow_routes() {
    paths_view->refresh();
    history_chart->set_route_changes(run->routes().changes());
}
