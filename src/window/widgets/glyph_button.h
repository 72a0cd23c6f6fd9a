// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

// A push button whose text begins with a symbol glyph ("⬛ Stop", "🗑 Clear") that it draws
// itself, as a small monochrome figure in the text's colour. The text stays what it is (for
// accessibility, tests and shortcuts); only the painting differs, so the window needs no
// colour emoji font, which is large and would be loaded for two glyphs.
class GlyphButton : public QPushButton {
public:
    enum class Glyph { Square, Bin };

    GlyphButton(const QString &text, Glyph glyph, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The button's style option with the glyph as its icon and the text after it.
    void init_option(QStyleOptionButton &option) const;
    QPixmap glyph_pixmap(const QColor &colour, qreal ratio) const;

    Glyph glyph;
};
