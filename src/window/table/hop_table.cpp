// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/table/hop_table.h"

#include "window/widgets/opaque_viewport.h"

#include <QHeaderView>

HopTable::HopTable(int rows, int columns, QWidget *parent) : QTableWidget(rows, columns, parent) {
    paint_own_background(this);
    // A table widget's model is its own for life.
    QAbstractItemModel *m = model();
    connect(m, &QAbstractItemModel::rowsInserted, this, &HopTable::note_rows_added);
    for (auto reshape : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::columnsInserted,
                         &QAbstractItemModel::columnsRemoved})
        connect(m, reshape, this, &HopTable::note_reshaped);
    connect(m, &QAbstractItemModel::rowsMoved, this, &HopTable::note_reshaped);
    connect(m, &QAbstractItemModel::columnsMoved, this, &HopTable::note_reshaped);
    connect(m, &QAbstractItemModel::modelReset, this, &HopTable::note_reshaped);
    connect(m, &QAbstractItemModel::layoutChanged, this, &HopTable::note_reshaped);
}

HopTable::~HopTable() {
    // The table widget's destructor empties its model, whose notices would reach this part of
    // the object after it is gone.
    model()->disconnect(this);
}

void HopTable::note_rows_added(const QModelIndex &parent, int first, int last) {
    if (parent.isValid() || last + 1 != model()->rowCount(parent)) {
        reshaped = true; // rows put in between those shown move them all
        return;
    }
    if (first_added < 0 || first < first_added)
        first_added = first;
}

void HopTable::doItemsLayout() {
    const int first = std::exchange(first_added, -1);
    if (std::exchange(reshaped, false) || first < 0) {
        QTableWidget::doItemsLayout();
        return;
    }
    // Rows added at the end: the scroll range grows, and only the new rows need painting.
    // The range may move the view (at the end of the range it keeps the last row at the
    // bottom); what was shown then moves with it, as pixels.
    const int horizontal = horizontalHeader()->offset();
    const int vertical = verticalHeader()->offset();
    updateGeometries();
    if (horizontalHeader()->offset() != horizontal) {
        viewport()->update();
        return;
    }
    if (const int moved = vertical - verticalHeader()->offset())
        viewport()->scroll(0, moved);
    const int top = rowViewportPosition(first);
    if (top >= 0 && top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
    else if (top < 0) // the new rows begin above the view (it had scrolled past them)
        viewport()->update();
}

void HopTable::verticalScrollbarValueChanged(int value) {
    // The view asks the display where the pointer is, to update the row under it: a round trip
    // to an X server on every scroll, so on every row. Only a pointer over the rows needs it.
    if (viewport()->underMouse())
        QTableWidget::verticalScrollbarValueChanged(value);
}
