// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

// A delegate that paints a cell's content itself, over the cell as the style draws it
// (alternate rows, selection, focus) without its text.
class PaintedCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void draw_bare_cell(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const;
};
