// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/cells/painted_cell.h"

#include "window/theme/theme.h"

#include <QApplication>

// Picks a selected cell's text colour and draws a cell without its text, so that a delegate can
// paint the content over the style's background. The text colour comes from readable_colour,
// weighed against the highlight of the same colour group.
QPalette::ColorGroup cell_colour_group(const QStyleOptionViewItem &cell) {
    if (!(cell.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return cell.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

QColor selected_text_colour(const QPalette &palette, QPalette::ColorGroup group) {
    return readable_colour(palette.color(group, QPalette::HighlightedText),
                           palette.color(group, QPalette::Highlight));
}

void make_selection_readable(QStyleOptionViewItem &cell) {
    if (!(cell.state & QStyle::State_Selected))
        return;
    // All three groups are set, so the colour holds whichever one the style draws in.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        cell.palette.setColor(group, QPalette::HighlightedText,
                              selected_text_colour(cell.palette, group));
}

void PaintedCellDelegate::draw_bare_cell(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Cleared only after initStyleOption, which fills the text from the index and would put it
    // back.
    cell.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}
