// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>

#include <memory>
#include <unordered_map>

class QTextLayout;
class QTextLine;

// The raw output pane's document layout: one unwrapped line per block, all of one height, so
// a block's place follows from its number and nothing needs laying out until it is drawn. The
// pane holds tens of thousands of lines of tool output, and the general layout shapes every
// line as it arrives and keeps the shape; this one shapes only the lines that are shown (and
// those a click asks for), and keeps the shapes of a few hundred at most.
class ConsoleLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit ConsoleLayout(QTextDocument *document);
    ~ConsoleLayout() override;

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    qreal line_height() const { return line_pitch; }
    int kept_shapes() const { return static_cast<int>(shapes.size()); }

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    Q_SLOT void announce_size();
    void update_metrics();
    qreal block_top(int block_number) const;
    int block_at(qreal y) const;
    // Lays `layout` out as the pane's one line, at the top left of its block.
    QTextLine lay_out_unwrapped(QTextLayout &layout) const;
    // The block's line, shaped; its position is relative to the block's bounding rect.
    QTextLayout *shape(const QTextBlock &block) const;
    void forget_far_shapes(int first_shown, int last_shown) const;

    QFont font;
    qreal line_pitch = 0;
    qreal margin = 0;
    mutable qreal widest = 0; // of the lines shaped so far; the view widens as it shows more
    mutable bool size_posted = false;
    // Shaped lines by block number. Kept apart from the blocks' own layouts, which a document
    // frees only with the block.
    mutable std::unordered_map<int, std::unique_ptr<QTextLayout>> shapes;
};
