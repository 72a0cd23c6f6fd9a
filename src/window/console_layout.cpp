// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kUnboundedWidth = 4'000'000; // wide enough for any line; the layout never wraps
constexpr size_t kKeptLayouts = 512;          // shaped lines kept before those out of view go
constexpr int kNearView = 64;                 // lines either side of the view that keep theirs
} // namespace

// The metrics are read at once because block_at divides by line_pitch, which is 0 until then.
ConsoleLayout::ConsoleLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document) {
    update_metrics();
}

void ConsoleLayout::update_metrics() {
    font = document()->defaultFont();
    // Rounded up to a whole number: a font height of 15.2 gives a pitch of 16.
    line_pitch = std::ceil(QFontMetricsF(font).height());
    margin = document()->documentMargin();
}

qreal ConsoleLayout::block_top(int block_number) const {
    return margin + block_number * line_pitch;
}

int ConsoleLayout::block_at(qreal y) const {
    const int last = document()->blockCount() - 1;
    // With a margin of 4 and a pitch of 16, y = 40 gives floor(36 / 16) = block 2. A y above the
    // first line or below the last gives the nearest block.
    return std::clamp(static_cast<int>(std::floor((y - margin) / line_pitch)), 0, last);
}

// The height is exact from the block count alone, while the width covers only the lines shaped so
// far.
QSizeF ConsoleLayout::documentSize() const {
    return {widest + 2 * margin, document()->blockCount() * line_pitch + 2 * margin};
}

QRectF ConsoleLayout::frameBoundingRect(QTextFrame *frame) const {
    if (frame != document()->rootFrame())
        return {};
    return {QPointF(0, 0), documentSize()};
}

void ConsoleLayout::ensure_laid_out(const QTextBlock &block) const {
    QTextLayout *layout = block.layout();
    // Set even when the shape is kept: lines added or removed above change the block's number, and
    // so its place, but not its shape.
    layout->setPosition(QPointF(margin, block_top(block.blockNumber())));
    if (layout->lineCount() > 0)
        return;
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(kUnboundedWidth);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    // Noted so that forget_far_layouts can find this shape again without walking the whole
    // document.
    laid_out.push_back(block.blockNumber());
    if (line.isValid() && line.naturalTextWidth() > widest) {
        widest = line.naturalTextWidth();
        // Said after the paint that found it, so the scroll bars never change during one.
        auto *self = const_cast<ConsoleLayout *>(this);
        // The size is worked out when the queued call runs, so it takes in wider lines found
        // meanwhile. With self as the context, Qt drops the call if the layout is destroyed first.
        QMetaObject::invokeMethod(
            self, [self] { emit self->documentSizeChanged(self->documentSize()); },
            Qt::QueuedConnection);
    }
}

QRectF ConsoleLayout::blockBoundingRect(const QTextBlock &block) const {
    if (!block.isValid())
        return {};
    // The width needs a shaped line, so asking for a block's rectangle can shape it and raise
    // widest.
    ensure_laid_out(block);
    const QTextLine line = block.layout()->lineAt(0);
    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    return {margin, block_top(block.blockNumber()), width, line_pitch};
}

int ConsoleLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const {
    const QTextDocument *doc = document();
    // The top of the block after the last, so the bottom edge: 3 lines at margin 4 and pitch 16
    // end at 52. An exact hit outside the lines gives -1, a fuzzy one the nearest line.
    const qreal bottom = block_top(doc->blockCount());
    if (accuracy == Qt::ExactHit && (point.y() < margin || point.y() >= bottom))
        return -1;
    const QTextBlock block = doc->findBlockByNumber(block_at(point.y()));
    if (!block.isValid())
        return -1;
    ensure_laid_out(block);
    const QTextLine line = block.layout()->lineAt(0);
    if (!line.isValid())
        return block.position();
    const qreal x = point.x() - margin;
    if (accuracy == Qt::ExactHit && (x < 0 || x > line.naturalTextWidth()))
        return -1;
    // xToCursor counts within the block; the block's position makes it a place in the document.
    return block.position() + line.xToCursor(x);
}

void ConsoleLayout::draw(QPainter *painter, const PaintContext &context) {
    const QTextDocument *doc = document();
    const QRectF clip = context.clip.isValid()
                            ? context.clip
                            : QRectF(QPointF(0, 0), documentSize());
    const int first = block_at(clip.top());
    const int last = block_at(clip.bottom());
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    QTextBlock block = doc->findBlockByNumber(first);
    for (int number = first; block.isValid() && number <= last; ++number, block = block.next()) {
        ensure_laid_out(block);
        const int start = block.position();
        // Counts the block's separator too, so a cursor after the last character is still drawn on
        // this line.
        const int length = block.length();
        QList<QTextLayout::FormatRange> ranges;
        for (const Selection &selection : context.selections) {
            const int from = selection.cursor.selectionStart() - start;
            const int to = selection.cursor.selectionEnd() - start;
            if (to <= from || to <= 0 || from >= length)
                continue;
            QTextLayout::FormatRange range;
            // Cut to this block: from 90 to 105 in a block at 100 with length 20 is -10 to 5, so
            // start 0 and length 5.
            range.start = std::max(from, 0);
            range.length = std::min(to, length) - range.start;
            range.format = selection.format;
            ranges.append(range);
        }
        QTextLayout *layout = block.layout();
        // The origin is zero because ensure_laid_out has already put the block's place in the
        // layout itself.
        layout->draw(painter, QPointF(0, 0), ranges, clip);
        const int cursor = context.cursorPosition - start;
        if (context.cursorPosition >= 0 && cursor >= 0 && cursor < length)
            layout->drawCursor(painter, QPointF(0, 0), cursor);
    }
    painter->restore();
    // Done last, when the lines just drawn are noted and the shown range is known.
    forget_far_layouts(first, last);
}

void ConsoleLayout::forget_far_layouts(int first_shown, int last_shown) const {
    if (laid_out.size() <= kKeptLayouts)
        return;
    const QTextDocument *doc = document();
    const auto far = [&](int number) {
        return number < first_shown - kNearView || number > last_shown + kNearView;
    };
    for (int number : laid_out)
        if (far(number))
            doc->findBlockByNumber(number).clearLayout();
    laid_out.erase(std::remove_if(laid_out.begin(), laid_out.end(), far), laid_out.end());
}

void ConsoleLayout::documentChanged(int from, int removed, int added) {
    Q_UNUSED(removed);
    QTextDocument *doc = document();
    // Copied before update_metrics overwrites them, since the comparison below tells a new font or
    // margin from a change of text.
    const QFont previous = font;
    const qreal previous_margin = margin;
    update_metrics();
    if (font != previous || margin != previous_margin) {
        // A new font reshapes every line; the ones kept are dropped and shaped again when shown.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            block.clearLayout();
        laid_out.clear();
        // The old widths were measured in the old font; widest grows again as lines are shaped.
        widest = 0;
    } else {
        // Only the changed lines lose their shapes; their text is not what was shaped.
        const QTextBlock end = doc->findBlock(std::max(0, from + added));
        // The block at the end of the change is cleared too. Where the change reaches past the
        // last block, end is invalid and the loop runs to the document's end.
        for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
            block.clearLayout();
            if (block == end)
                break;
        }
        // Lines removed above move the rest up, and the numbers noted no longer name them;
        // their layouts are redone on the next paint anyway.
        if (removed > 0)
            laid_out.clear();
    }
    const QTextBlock first = doc->findBlock(from);
    const qreal top = first.isValid() ? block_top(first.blockNumber()) : 0;
    emit documentSizeChanged(documentSize());
    // Everything from the first changed line down is repainted, as added or removed lines shift
    // those below.
    emit update(QRectF(0, top, kUnboundedWidth, kUnboundedWidth));
}
