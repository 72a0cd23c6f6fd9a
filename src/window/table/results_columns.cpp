// SPDX-License-Identifier: GPL-3.0-or-later
// The table's columns as the user arranges them: the owner's columns after Hostname, and the
// header's menu that hides and shows columns.
#include "window/table/results_table.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

namespace {

// Room beside the country's code and title: the cell's margins, and the header's.
constexpr int kCodePadding = 12;

} // namespace

int ResultsTable::as_column() const {
    return rounds_columns ? int(RoundsAsColumn) : int(AsColumn);
}

int ResultsTable::country_column() const {
    return rounds_columns ? int(RoundsCountryColumn) : int(CountryColumn);
}

void ResultsTable::place_owner_columns() {
    // Whose network a hop is belongs with its address and name; the model keeps the owner's
    // columns last, so that every other column keeps its number.
    QHeaderView *header = horizontalHeader();
    // The columns of the other kind were placed so: every column in its own place first.
    for (int c = 0; c < columnCount(); ++c)
        header->moveSection(header->visualIndex(c), c);
    const int after_names = header->visualIndex(HostnameColumn) + 1;
    header->moveSection(header->visualIndex(as_column()), after_names);
    header->moveSection(header->visualIndex(country_column()), after_names + 1);
}

void ResultsTable::fit_country_column() {
    const int column = country_column();
    if (isColumnHidden(column))
        return; // a hidden section has no size hint
    // A code of two letters, or the title as the header draws it (its font, its padding),
    // whichever is wider.
    const int code = fontMetrics().horizontalAdvance(QStringLiteral("WW")) + kCodePadding;
    const int width = std::max(code, horizontalHeader()->sectionSizeHint(column));
    if (columnWidth(column) != width)
        setColumnWidth(column, width);
}

void ResultsTable::show_owners() {
    // The cells read their owners as they are painted: the columns in view are painted again,
    // rather than a change notice for every cell.
    for (const int column : {as_column(), country_column()}) {
        if (!isColumnHidden(column))
            repaint_column(column);
    }
}

QStringList ResultsTable::hidden_columns(bool rounds) const {
    return hidden_titles[rounds ? 1 : 0];
}

void ResultsTable::set_hidden_columns(bool rounds, const QStringList &titles) {
    hidden_titles[rounds ? 1 : 0] = titles;
    if (rounds == rounds_columns) {
        show_chosen_columns();
        fit_columns();
    }
}

void ResultsTable::show_chosen_columns() {
    const QStringList &hidden = hidden_titles[rounds_columns ? 1 : 0];
    int shown = 0;
    for (int c = 0; c < columnCount(); ++c) {
        // Over rounds the RTT column's text is the row's tooltip: it never shows.
        const bool hide =
            (rounds_columns && c == RttColumn) || hidden.contains(horizontalHeaderItem(c)->text());
        setColumnHidden(c, hide);
        shown += hide ? 0 : 1;
    }
    // Kept titles that hid every column leave the hop number in view.
    if (shown == 0)
        setColumnHidden(HopColumn, false);
}

void ResultsTable::offer_column_menu() {
    // The header's own menu; the rows' menu (copy) stays the table's.
    QHeaderView *header = horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint &at) {
        column_menu()->popup(horizontalHeader()->viewport()->mapToGlobal(at));
    });
}

QMenu *ResultsTable::column_menu() {
    if (!columns_menu) {
        QHeaderView *header = horizontalHeader();
        columns_menu = new QMenu(header);
        columns_menu->setObjectName(QStringLiteral("column_menu"));
        connect(columns_menu, &QMenu::aboutToShow, this, &ResultsTable::fill_column_menu);
        fill_column_menu();
    }
    return columns_menu;
}

void ResultsTable::fill_column_menu() {
    columns_menu->clear();
    QHeaderView *header = horizontalHeader();
    int shown = 0;
    for (int c = 0; c < columnCount(); ++c)
        shown += isColumnHidden(c) ? 0 : 1;
    // In the order the columns show.
    for (int visual = 0; visual < columnCount(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (rounds_columns && column == RttColumn)
            continue;
        QAction *action = columns_menu->addAction(horizontalHeaderItem(column)->text());
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(column));
        // The last column in view stays: a table of no columns has no header to bring one back.
        action->setEnabled(isColumnHidden(column) || shown > 1);
        connect(action, &QAction::toggled, this,
                [this, column](bool checked) { choose_column(column, checked); });
    }
}

void ResultsTable::choose_column(int column, bool shown) {
    QStringList &hidden = hidden_titles[rounds_columns ? 1 : 0];
    const QString title = horizontalHeaderItem(column)->text();
    hidden.removeAll(title);
    if (!shown)
        hidden.append(title);
    show_chosen_columns();
    fit_columns();
    emit columns_chosen();
}
