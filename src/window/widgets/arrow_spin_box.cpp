// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/widgets/arrow_spin_box.h"

#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionSpinBox>

namespace {

// The arrow's size at most, in the widget's pixels: an odd width, so that the tip is on a
// pixel's middle.
constexpr qreal kArrowWidth = 9;
constexpr qreal kArrowHeight = 5;

// For a 16 by 10 button at the origin the arrow is 9 by 5: left rounds from 3.5 to 4 and top from
// 2.5 to 3, so the tip sits at x 8.5, mid-pixel.
QPolygonF arrow_in(const QRectF &button, bool up) {
    const qreal width = std::min(kArrowWidth, button.width() - 4);
    const qreal height = std::min(kArrowHeight, button.height() - 2);
    const QPointF centre = button.center();
    const qreal left = std::round(centre.x() - width / 2);
    const qreal top = std::round(centre.y() - height / 2);
    // y grows downwards, so an up arrow has its tip at the smaller y.
    const qreal tip = up ? top : top + height;
    const qreal base = up ? top + height : top;
    return QPolygonF{
        {QPointF(left, base), QPointF(left + width, base), QPointF(left + width / 2, tip)}};
}

} // namespace

void ArrowSpinBox::paintEvent(QPaintEvent *event) {
    // The base class paints first, as the arrows must land on top of its buttons.
    QSpinBox::paintEvent(event);
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    if (option.buttonSymbols != QAbstractSpinBox::UpDownArrows)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool enabled = isEnabled();
    for (const auto &[control, step] :
         {std::pair{QStyle::SC_SpinBoxUp, QAbstractSpinBox::StepUpEnabled},
          std::pair{QStyle::SC_SpinBoxDown, QAbstractSpinBox::StepDownEnabled}}) {
        const QRect button = style()->subControlRect(QStyle::CC_SpinBox, &option, control, this);
        // At 5 by 3 arrow_in still gets a 1 by 1 arrow after its margins; anything smaller could
        // give zero or negative sizes.
        if (button.width() < 5 || button.height() < 3)
            continue;
        // A disabled widget greys both arrows, whatever stepEnabled holds.
        const bool can_step = enabled && (option.stepEnabled & step);
        painter.setBrush(
            option.palette.color(can_step ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawPolygon(arrow_in(button, control == QStyle::SC_SpinBoxUp));
    }
}
