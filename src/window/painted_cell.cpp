// SPDX-License-Identifier: GPL-3.0-or-later
#include "painted_cell.h"

#include <QApplication>

// Works on a copy of the option, since the caller's is const: the index fills it in, then its text
// is cleared before the style draws it.
void PaintedCellDelegate::draw_bare_cell(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}
