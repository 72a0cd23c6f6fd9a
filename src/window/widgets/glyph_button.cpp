// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/widgets/glyph_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

GlyphButton::GlyphButton(const QString &text, Glyph glyph, QWidget *parent)
    : QPushButton(text, parent), glyph(glyph) {}

void GlyphButton::init_option(QStyleOptionButton &option) const {
    initStyleOption(&option);
    // "⬛ Stop": the first character (or surrogate pair) is the glyph, then a space.
    const QString full = text();
    qsizetype skip = full.isEmpty() ? 0 : (full.at(0).isHighSurrogate() ? 2 : 1);
    if (skip < full.size() && full.at(skip) == QLatin1Char(' '))
        ++skip;
    option.text = full.mid(skip);
    const int side = option.fontMetrics.height();
    option.iconSize = QSize(side, side);
    const QColor colour = option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                               QPalette::ButtonText);
    QIcon icon;
    icon.addPixmap(glyph_pixmap(colour, devicePixelRatioF()), QIcon::Normal);
    icon.addPixmap(glyph_pixmap(colour, devicePixelRatioF()), QIcon::Disabled);
    option.icon = icon;
}

QPixmap GlyphButton::glyph_pixmap(const QColor &colour, qreal ratio) const {
    const int side = fontMetrics().height();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const qreal s = side;
    if (glyph == Glyph::Square) {
        p.drawRect(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
    } else {
        // A bin: lid with its handle, then a body narrowing to the bottom.
        p.drawRect(QRectF(s * 0.15, s * 0.18, s * 0.7, s * 0.1));
        p.drawRect(QRectF(s * 0.4, s * 0.08, s * 0.2, s * 0.1));
        QPainterPath body;
        body.moveTo(s * 0.22, s * 0.32);
        body.lineTo(s * 0.78, s * 0.32);
        body.lineTo(s * 0.7, s * 0.92);
        body.lineTo(s * 0.3, s * 0.92);
        body.closeSubpath();
        p.drawPath(body);
    }
    return pixmap;
}

QSize GlyphButton::sizeHint() const {
    // As QPushButton measures itself, but for the text that is drawn, so that the glyph's
    // character is never measured (which would load a font for it).
    ensurePolished();
    QStyleOptionButton option;
    init_option(option);
    const QSize text_size = option.fontMetrics.size(Qt::TextShowMnemonic, option.text);
    const QSize content(text_size.width() + option.iconSize.width() + 4,
                        std::max(text_size.height(), option.iconSize.height()));
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

QSize GlyphButton::minimumSizeHint() const {
    return sizeHint();
}

void GlyphButton::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    init_option(option);
    painter.drawControl(QStyle::CE_PushButton, option);
}
