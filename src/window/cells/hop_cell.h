// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_row.h"

#include <QTableWidgetItem>

#include <array>

// Cells of the hop table are for reading, selecting and copying.
inline constexpr Qt::ItemFlags kReadOnlyCell = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

// A cell of a single-trace row. It keeps no texts, colours or flags of its own: it reads them
// from the hop its row shares, so a flood of rows costs one hop apiece, not four items' worth
// of values. Whatever is set on it later still takes precedence, as on any item.
class HopCell : public QTableWidgetItem {
public:
    HopCell(HopRowRef row, int column);

    QVariant data(int role) const override;
    QTableWidgetItem *clone() const override { return new HopCell(*this); }

    // The row's four cells, in column order.
    static std::array<HopCell *, 4> row_of(const HopRowRef &row);
    static std::array<HopCell *, 4> row_of(HopDetail detail);
    // A cell for the latency column, which the delegate paints from the row's first cell: it
    // gives the figures in words, for a screen reader. A flood of rows does without it while
    // no screen reader listens.
    static HopCell *latency_cell(const HopRowRef &row);

    const HopRowRef &hop() const { return row; }

private:
    // The column is the item's type, which an item keeps anyway: a cell is its row and no more.
    int cell_column() const { return type() - UserType; }

    HopRowRef row;
};
