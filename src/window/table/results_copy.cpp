// SPDX-License-Identifier: GPL-3.0-or-later
// The table's selection and what leaves it: its actions (Ctrl+C, the context menu), the
// selected rows in table order, and copy as text.
#include "window/table/results_table.h"

#include "engine/report/row_copy.h"
#include "window/cells/latency_delegate.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>

#include <algorithm>

// Turns the selected rows into clipboard text, started by actions the table itself owns. The copy
// slots go through selected_rows(), which fixes the order; single-trace rows and the address and
// hostname copies then take each row's HopDetail from its first cell, while copying rows over
// rounds reads the cells' texts. With nothing selected the clipboard keeps what it had.
void ResultsTable::create_actions() {
    // Ctrl+C and the context menu work on whole rows; the view's own copy took one cell.
    const auto add = [this](const QString &text, const char *name, const QKeySequence &keys) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        // The keys act only while the table itself has the focus, so Ctrl+C in another widget
        // stays that widget's own.
        action->setShortcutContext(Qt::WidgetShortcut);
        addAction(action);
        return action;
    };
    connect(add(QStringLiteral("Copy Rows"), "copy_rows_action", QKeySequence::Copy),
            &QAction::triggered, this, &ResultsTable::copy_rows);
    connect(add(QStringLiteral("Copy Address"), "copy_address_action", {}), &QAction::triggered,
            this, &ResultsTable::copy_addresses);
    connect(add(QStringLiteral("Copy Hostname"), "copy_hostname_action", {}), &QAction::triggered,
            this, &ResultsTable::copy_hostnames);
    connect(add(QStringLiteral("Select All"), "select_all_action", QKeySequence::SelectAll),
            &QAction::triggered, this, &QTableWidget::selectAll);
    // The menu is built from the actions added above, in the order they were added.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QList<int> ResultsTable::selected_rows() const {
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no order: rows picked as 7, 2, 5 come back as 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<HopDetail> ResultsTable::selected_hops() const {
    QList<HopDetail> hops;
    for (int row : selected_rows()) {
        // A row without a first cell is skipped, so the list can be shorter than the selection.
        if (const QTableWidgetItem *first = item(row, 0))
            hops.append(first->data(LatencyDelegate::detail_role).value<HopDetail>());
    }
    return hops;
}

void ResultsTable::copy_rows() const {
    if (rounds_columns) {
        // Over rounds the rows as they stand: the hop, its responder and its figures as shown.
        const int columns[] = {HopColumn,  AddressColumn, HostnameColumn, LossColumn,  SentColumn,
                               LastColumn, AvgColumn,     BestColumn,     WorstColumn, StdevColumn};
        const QList<int> rows = selected_rows();
        if (rows.isEmpty())
            return;
        QStringList titles;
        for (const int column : columns)
            titles << horizontalHeaderItem(column)->text();
        QList<QStringList> lines;
        for (const int row : rows) {
            QStringList fields;
            for (const int column : columns) {
                const QTableWidgetItem *cell = item(row, column);
                // A missing cell still gives an empty field, or the later figures would slide
                // under the wrong titles.
                fields << (cell ? cell->text() : QString());
            }
            lines << fields;
        }
        QGuiApplication::clipboard()->setText(table_as_tsv(titles, lines));
        return;
    }
    const QList<HopDetail> hops = selected_hops();
    if (!hops.isEmpty())
        QGuiApplication::clipboard()->setText(rows_as_tsv(hops));
}

void ResultsTable::copy_addresses() const {
    // Over rounds as well, this reads the detail stored with the row, not the address column's
    // text.
    const QList<HopDetail> hops = selected_hops();
    if (!hops.isEmpty())
        QGuiApplication::clipboard()->setText(field_lines(hops, HopField::Address));
}

void ResultsTable::copy_hostnames() const {
    const QList<HopDetail> hops = selected_hops();
    if (!hops.isEmpty())
        QGuiApplication::clipboard()->setText(field_lines(hops, HopField::Hostname));
}
