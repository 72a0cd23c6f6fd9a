// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>
#include <QStyledItemDelegate>

// The colour group the style draws a cell in: disabled, or else as its window is active.
QPalette::ColorGroup cell_colour_group(const QStyleOptionViewItem &cell);

// The colour of a selected cell's text: the selection's own text colour where it reads on the
// selection, else white or black. A cell's own colour (a red address, a grey lost count) is
// not kept: on the accent's red none of them can be read.
QColor selected_text_colour(const QPalette &palette, QPalette::ColorGroup group);

// Gives a selected cell's text that colour, whatever the palette it came with.
void make_selection_readable(QStyleOptionViewItem &cell);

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
