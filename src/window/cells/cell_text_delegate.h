// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCache>
#include <QFont>
#include <QStyledItemDelegate>
#include <QTextLayout>

// Paints the hop table's text cells as the style does, but keeps the shaped text of the cells
// it has drawn. A table that grows by a row at a time is painted again and again with the same
// texts, and the style shapes each cell's text three times a paint (to size it, to elide it
// and to draw it); shaping was most of the table's paint. A cell whose text does not fit on
// one line, that shows an icon or a check box, or that has the focus, is left to the style.
// On a selected row every text takes the selection's text colour, which reads on it.
class CellTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CellTextDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    qsizetype kept_texts() const { return texts.size(); }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    struct Key {
        QString text;
        QFont font;
        int alignment;
        int direction;
        bool operator==(const Key &other) const {
            return text == other.text && alignment == other.alignment &&
                   direction == other.direction && font == other.font;
        }
        friend size_t qHash(const Key &key, size_t seed = 0) {
            return qHashMulti(seed, key.text, key.font, key.alignment, key.direction);
        }
    };
    struct Shaped {
        QTextLayout layout;
        int line_width = -1;   // the width it is laid out in
        bool one_line = false; // the whole text on one line (no line separator in it)
        qreal natural_width = 0;
        int height = 0; // of the laid out line, rounded as the style rounds it
    };

    // The cell's text as kept, or shaped and laid out in `line_width` when new.
    Shaped *shaped(const QString &text, const QFont &font, const QTextOption &option,
                   int line_width) const;
    static void lay_out(Shaped &shaped, int line_width);

    mutable QCache<Key, Shaped> texts;
};
