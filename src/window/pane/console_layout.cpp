// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/pane/console_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr qreal kUnboundedWidth = 4'000'000; // wide enough for any line; the layout never wraps
// Shaped lines kept (with their glyphs, 1-2 KiB each) before those out of view go, and the
// lines either side of the view that keep theirs.
constexpr size_t kKeptLayouts = 192;
constexpr int kNearView = 32;
} // namespace

ConsoleLayout::ConsoleLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document) {
    update_metrics();
}

ConsoleLayout::~ConsoleLayout() = default;

void ConsoleLayout::announce_size() {
    size_posted = false;
    emit documentSizeChanged(documentSize());
}

void ConsoleLayout::update_metrics() {
    font = document()->defaultFont();
    line_pitch = std::ceil(QFontMetricsF(font).height());
    margin = document()->documentMargin();
}

qreal ConsoleLayout::block_top(int block_number) const {
    return margin + block_number * line_pitch;
}

int ConsoleLayout::block_at(qreal y) const {
    const int last = document()->blockCount() - 1;
    return std::clamp(static_cast<int>(std::floor((y - margin) / line_pitch)), 0, last);
}

QSizeF ConsoleLayout::documentSize() const {
    return {widest + 2 * margin, document()->blockCount() * line_pitch + 2 * margin};
}

QRectF ConsoleLayout::frameBoundingRect(QTextFrame *frame) const {
    if (frame != document()->rootFrame())
        return {};
    return {QPointF(0, 0), documentSize()};
}

QTextLine ConsoleLayout::lay_out_unwrapped(QTextLayout &layout) const {
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(kUnboundedWidth);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line;
}

QTextLayout *ConsoleLayout::shape(const QTextBlock &block) const {
    std::unique_ptr<QTextLayout> &kept = shapes[block.blockNumber()];
    if (kept)
        return kept.get();
    kept = std::make_unique<QTextLayout>(block.text(), font);
    // Keeps the glyphs after the layout: without, every paint of the line shapes it again.
    kept->setCacheEnabled(true);
    const QTextLine line = lay_out_unwrapped(*kept);
    if (line.isValid() && line.naturalTextWidth() > widest) {
        widest = line.naturalTextWidth();
        // Said after the paint that found it, so the scroll bars never change during one.
        if (!std::exchange(size_posted, true))
            QMetaObject::invokeMethod(const_cast<ConsoleLayout *>(this), "announce_size",
                                      Qt::QueuedConnection);
    }
    return kept.get();
}

QRectF ConsoleLayout::blockBoundingRect(const QTextBlock &block) const {
    if (!block.isValid())
        return {};
    const QTextLine line = shape(block)->lineAt(0);
    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    // The text cursor reads lines from the block's own layout: it gets the same one line, at
    // the same place. Only the blocks a cursor or a click visits get one.
    QTextLayout *own = block.layout();
    own->setPosition(QPointF(margin, block_top(block.blockNumber())));
    if (own->lineCount() == 0) {
        own->setFont(font);
        lay_out_unwrapped(*own);
    }
    return {margin, block_top(block.blockNumber()), width, line_pitch};
}

int ConsoleLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const {
    const QTextDocument *doc = document();
    const qreal bottom = block_top(doc->blockCount());
    if (accuracy == Qt::ExactHit && (point.y() < margin || point.y() >= bottom))
        return -1;
    const QTextBlock block = doc->findBlockByNumber(block_at(point.y()));
    if (!block.isValid())
        return -1;
    const QTextLine line = shape(block)->lineAt(0);
    if (!line.isValid())
        return block.position();
    const qreal x = point.x() - margin;
    if (accuracy == Qt::ExactHit && (x < 0 || x > line.naturalTextWidth()))
        return -1;
    return block.position() + line.xToCursor(x);
}

void ConsoleLayout::draw(QPainter *painter, const PaintContext &context) {
    const QTextDocument *doc = document();
    const QRectF clip =
        context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    const int first = block_at(clip.top());
    const int last = block_at(clip.bottom());
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    QTextBlock block = doc->findBlockByNumber(first);
    for (int number = first; block.isValid() && number <= last; ++number, block = block.next()) {
        QTextLayout *layout = shape(block);
        const QPointF at(margin, block_top(number));
        const int start = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> ranges;
        for (const Selection &selection : context.selections) {
            const int from = selection.cursor.selectionStart() - start;
            const int to = selection.cursor.selectionEnd() - start;
            if (to <= from || to <= 0 || from >= length)
                continue;
            QTextLayout::FormatRange range;
            range.start = std::max(from, 0);
            range.length = std::min(to, length) - range.start;
            range.format = selection.format;
            ranges.append(range);
        }
        layout->draw(painter, at, ranges, clip);
        const int cursor = context.cursorPosition - start;
        if (context.cursorPosition >= 0 && cursor >= 0 && cursor < length)
            layout->drawCursor(painter, at, cursor);
    }
    painter->restore();
    forget_far_shapes(first, last);
}

void ConsoleLayout::forget_far_shapes(int first_shown, int last_shown) const {
    if (shapes.size() <= kKeptLayouts)
        return;
    for (auto it = shapes.begin(); it != shapes.end();) {
        if (it->first < first_shown - kNearView || it->first > last_shown + kNearView)
            it = shapes.erase(it);
        else
            ++it;
    }
}

void ConsoleLayout::documentChanged(int from, int removed, int added) {
    QTextDocument *doc = document();
    const QFont previous = font;
    const qreal previous_margin = margin;
    update_metrics();
    const QTextBlock first = doc->findBlock(from);
    const int first_number = first.isValid() ? first.blockNumber() : 0;
    if (font != previous || margin != previous_margin) {
        // A new font reshapes every line: the shapes go, and are made again when shown.
        shapes.clear();
        widest = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            block.clearLayout();
    } else {
        // Lines removed above move the rest up, so the numbers kept no longer name them;
        // otherwise only the changed lines lose their shapes.
        if (removed > 0)
            shapes.clear();
        for (auto it = shapes.begin(); it != shapes.end();)
            it = it->first >= first_number ? shapes.erase(it) : std::next(it);
        const QTextBlock end = doc->findBlock(std::max(0, from + added));
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            block.clearLayout();
            if (block == end)
                break;
        }
    }
    emit documentSizeChanged(documentSize());
    emit update(QRectF(0, block_top(first_number), kUnboundedWidth, kUnboundedWidth));
}
