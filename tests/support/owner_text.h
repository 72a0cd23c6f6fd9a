// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/cells/owner_cell.h"

#include <QAbstractItemView>
#include <QStyleOptionViewItem>

// The text an owner's column paints in a cell `width` wide, with or without an item there.
inline QString owner_shown(QAbstractItemView *view, int row, int column, int width = 1000) {
    auto *delegate = qobject_cast<OwnerDelegate *>(view->itemDelegateForColumn(column));
    if (!delegate)
        return QStringLiteral("<no owner delegate>");
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.rect = QRect(0, 0, width, 20);
    delegate->initStyleOption(&option, view->model()->index(row, column));
    return option.text;
}
