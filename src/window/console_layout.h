// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>

#include <vector>

// The raw output pane's document layout: one unwrapped line per block, all of one height, so
// a block's place follows from its number and nothing needs laying out until it is drawn. The
// pane holds tens of thousands of lines of tool output, and the general layout shapes every
// line as it arrives; this one shapes only the lines that are shown (and those a cursor or a
// click asks for), and forgets the shapes of lines that left the view.
class ConsoleLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit ConsoleLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    qreal line_height() const { return line_pitch; }

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    void update_metrics();
    qreal block_top(int block_number) const;
    int block_at(qreal y) const;
    // Lays the block out if it is not; its lines are relative to its bounding rect.
    void ensure_laid_out(const QTextBlock &block) const;
    void forget_far_layouts(int first_shown, int last_shown) const;

    QFont font;
    qreal line_pitch = 0;
    qreal margin = 0;
    mutable qreal widest = 0; // of the lines laid out so far; the view widens as it shows more
    mutable std::vector<int> laid_out; // block numbers whose layouts are kept
};
