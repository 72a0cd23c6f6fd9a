// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/cells/cell_text_delegate.h"

#include "window/cells/painted_cell.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

#include <cmath>

namespace {

// The cells of a screenful and some scrolling either way.
constexpr int kKeptTexts = 256;

} // namespace

CellTextDelegate::CellTextDelegate(QObject *parent) : QStyledItemDelegate(parent) {
    texts.setMaxCost(kKeptTexts);
}

void CellTextDelegate::initStyleOption(QStyleOptionViewItem *option,
                                       const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    make_selection_readable(*option);
}

CellTextDelegate::Shaped *CellTextDelegate::shaped(const QString &text, const QFont &font,
                                                   const QTextOption &option,
                                                   int line_width) const {
    const Key key{text, font, static_cast<int>(option.alignment()),
                  static_cast<int>(option.textDirection())};
    if (Shaped *kept = texts.object(key))
        return kept; // in whatever width it was last laid out in: its natural width holds

    auto made = std::make_unique<Shaped>();
    made->layout.setText(text);
    made->layout.setFont(font);
    made->layout.setTextOption(option);
    made->layout.setCacheEnabled(true); // else the glyphs go at the layout's end
    lay_out(*made, line_width);
    // The cache owns it from here; asked again, as an insertion may drop what it is given.
    texts.insert(key, made.release());
    return texts.object(key);
}

void CellTextDelegate::lay_out(Shaped &shaped, int line_width) {
    shaped.line_width = line_width;
    shaped.layout.beginLayout();
    QTextLine line = shaped.layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, 0));
        shaped.natural_width = line.naturalTextWidth();
        shaped.one_line = line.textLength() == shaped.layout.text().size();
    }
    shaped.layout.endLayout();
    shaped.height = qRound(std::ceil(shaped.layout.boundingRect().height()));
}

void CellTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    constexpr auto kStyleOnly = QStyleOptionViewItem::HasCheckIndicator |
                                QStyleOptionViewItem::HasDecoration |
                                QStyleOptionViewItem::WrapText;
    // The current cell's focus frame goes over its text; that one cell is the style's too.
    if (cell.text.isEmpty() || (cell.features & kStyleOnly) ||
        (cell.state & (QStyle::State_Editing | QStyle::State_HasFocus))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // The text's room as the style works it out: the cell less a margin each side, and,
    // unless the whole cell shows as selected, only as wide as the text needs.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect display = cell.rect;
    QTextOption text_option;
    text_option.setWrapMode(QTextOption::ManualWrap);
    text_option.setTextDirection(cell.direction);
    text_option.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
    const int widest = display.width() - 2 * margin;
    Shaped *text = shaped(cell.text, cell.font, text_option, widest);
    if (!text->one_line || text->natural_width > widest) { // wrapped or elided: the style's way
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QRect room = display;
    if (!cell.showDecorationSelected) {
        const QSize needed(static_cast<int>(std::ceil(text->natural_width)) + 2 * margin,
                           text->height);
        room = QStyle::alignedRect(cell.direction, cell.displayAlignment,
                                   needed.boundedTo(display.size()), display);
    }
    // Laid out again only when its room changed: a text that needs less than its cell keeps
    // the room it needs whatever the cell's width.
    if (room.width() - 2 * margin != text->line_width)
        lay_out(*text, room.width() - 2 * margin);

    // The cell without its text (background, selection), then the text, in the pen the style
    // would take.
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    const QPalette::ColorGroup group = cell_colour_group(cell);
    const QRect text_rect = room.adjusted(margin, 0, -margin, 0);
    const QRect block =
        QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment & Qt::AlignVertical_Mask,
                            QSize(text_rect.width(), text->height), text_rect);
    painter->save();
    painter->setClipRect(display);
    painter->setPen(cell.palette.color(
        group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    text->layout.draw(painter, QPointF(text_rect.x(), block.top()));
    painter->restore();
}
