// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/cells/history_delegate.h"

#include "window/cells/latency_delegate.h"
#include "window/theme/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

// Paints a hop's recent rounds as a row of small bars in one table cell. The constructor keeps
// references only, so the round history and the latency delegate must outlive this object, and a
// paint uses the history and scale as they stand then. paint() asks bars() for what fits the
// cell's width and draws it from right to left.
HistoryDelegate::HistoryDelegate(const RoundHistory &rounds, const LatencyDelegate &latency,
                                 QObject *parent)
    : PaintedCellDelegate(parent), history(rounds), scale(latency) {}

QList<HistoryBar> HistoryDelegate::bars(const QModelIndex &index, int width) const {
    bool numbered = false;
    const int hop = index.siblingAtColumn(0).data(Qt::DisplayRole).toString().toInt(&numbered);
    if (!numbered)
        return {};
    // The last bar needs no space after it: a 20 pixel cell leaves 12 within the margins, and (12
    // + 3 - 2) / 3 gives 4 bars, 11 pixels in all.
    const int fit = std::max(0, (width - 2 * margin + bar_pitch - bar_width) / bar_pitch);
    return history_bars(history, hop, fit, scale.scale_ms());
}

void HistoryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    draw_bare_cell(painter, option, index);

    const QList<HistoryBar> drawn = bars(index, option.rect.width());
    if (drawn.isEmpty())
        return;
    const QRect band = option.rect.adjusted(margin, 3, -margin, -3);
    painter->fillRect(band, theme::track);
    // The newest at the right edge, the older ones leftwards.
    int x = band.right() + 1 - bar_width;
    for (auto it = drawn.crbegin(); it != drawn.crend(); ++it, x -= bar_pitch) {
        if (it->kind == HistoryBar::Kind::gap)
            continue;
        // At least one pixel, so that a very short time still differs from a gap.
        const int height = std::max(1, static_cast<int>(std::lround(it->height * band.height())));
        const QColor colour = it->kind == HistoryBar::Kind::lost
                                  ? theme::red
                                  : LatencyDelegate::class_colour(it->rtt_ms);
        painter->fillRect(QRect(x, band.bottom() + 1 - height, bar_width, height), colour);
    }
}
