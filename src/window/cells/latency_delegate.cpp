// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/cells/latency_delegate.h"

#include "engine/display/hop_chart.h"
#include "engine/display/latency_text.h"
#include "engine/figures/hop_statistics.h"
#include "engine/parse/hop_detail.h"
#include "engine/report/trace_report.h"
#include "window/theme/theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Draws a hop's answer times as a bar with a mark for the average, on a scale shared by the rows.
// Each paint reduces the row to a LatencySummary, either stored in the cell itself or made from
// the HopDetail in column 0, and then draws the lost text, the bar and the mark in that order. The
// scale is the delegate's only state: it has to be widened through widen_to() before a slower time
// can show at its true length, and it shrinks only by a reset.
constexpr int kMargin = 6;
constexpr int kBarHeight = 8;
constexpr int kMarkHeight = 14;
constexpr int kMarkWidth = 2;
// Must stay at least kMarkWidth, or the bounds that clamp the mark in paint() would cross.
constexpr int kMinBarWidth = 3;

// A row without a stored detail gives a default-made HopDetail, not an error.
HopDetail detail_of(const QModelIndex &index) {
    return index.siblingAtColumn(0).data(LatencyDelegate::detail_role).value<HopDetail>();
}

} // namespace

LatencySummary LatencySummary::of(const HopDetail &detail) {
    const RunningTimes times = answered_times(detail);
    return {times.count(), times.best(), times.worst(), times.mean(),
            LatencyDelegate::lost_text(detail)};
}

LatencySummary LatencySummary::of(const HopStats &stats) {
    const RunningTimes &t = stats.times;
    // Over rounds a count only grows; the share is what tells a hop's health.
    const QString lost = stats.lost > 0
                             ? QStringLiteral("%1 % lost").arg(one_decimal(stats.loss_percent()))
                             : QString();
    return {t.count(), t.best(), t.worst(), t.mean(), lost};
}

LatencyDelegate::LatencyDelegate(QObject *parent) : PaintedCellDelegate(parent) {
    qRegisterMetaType<LatencySummary>();
}

// The scale starts at 0, so the first time above 0 sets it. A time within the present scale
// changes nothing and returns false, which spares the caller a repaint.
bool LatencyDelegate::widen_to(double worst_ms) {
    if (!(worst_ms > scale)) // also refuses NaN
        return false;
    scale = round_scale_up(worst_ms);
    return true;
}

// The limits belong to the slower class: 50 ms is yellow and 150 ms is red.
QColor LatencyDelegate::class_colour(double ms) {
    if (ms < fast_below_ms)
        return theme::green;
    if (ms < medium_below_ms)
        return theme::yellow;
    return theme::red;
}

QString LatencyDelegate::lost_text(const HopDetail &detail) {
    const qsizetype lost = lost_probes(detail);
    return lost > 0 ? QStringLiteral("%1 lost").arg(lost) : QString();
}

QString LatencyDelegate::lost_text(const QModelIndex &index) {
    return lost_text(detail_of(index));
}

// A cell with a tooltip of its own is left to the base class. Only without one are the words made
// from the row's hop, and a row that has no hop yet falls through to the base class too.
bool LatencyDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (event && event->type() == QEvent::ToolTip && !index.data(Qt::ToolTipRole).isValid()) {
        const QVariant hop = index.siblingAtColumn(0).data(detail_role);
        if (hop.isValid()) {
            QToolTip::showText(event->globalPos(), latency_text(hop.value<HopDetail>()), view);
            return true;
        }
    }
    return PaintedCellDelegate::helpEvent(event, view, option, index);
}

void LatencyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    draw_bare_cell(painter, option, index);

    // A row of statistics has its figures; a single trace's row, its hop on the first cell
    // (read only then: it is the whole hop line).
    const QVariant figures = index.data(summary_role);
    const QVariant stored =
        figures.isValid() ? QVariant() : index.siblingAtColumn(0).data(detail_role);
    if (!figures.isValid() && !stored.isValid())
        return; // a row not yet known in full
    const LatencySummary summary = figures.isValid()
                                       ? figures.value<LatencySummary>()
                                       : LatencySummary::of(stored.value<HopDetail>());
    const QString &lost = summary.lost;
    if (summary.answered == 0 && lost.isEmpty())
        return; // a line without times, such as a bare notice: nothing to draw

    // The early returns stand before this save, so it is always matched by the restore at the end.
    painter->save();
    // Grey reads on the table's dark rows, not on the selection.
    const QColor grey = option.state & QStyle::State_Selected
                            ? selected_text_colour(option.palette, cell_colour_group(option))
                            : theme::timeout_grey;
    QRect track = option.rect.adjusted(kMargin, 0, -kMargin, 0);
    if (!lost.isEmpty()) {
        const int width = option.fontMetrics.horizontalAdvance(lost);
        painter->setPen(grey);
        painter->drawText(track, Qt::AlignRight | Qt::AlignVCenter, lost);
        // The bar gets what the text leaves: in a cell 100 wide at x 0 the track is 88 wide, and a
        // text of 30 plus a margin of 6 cuts it to 52.
        track.setRight(track.right() - width - kMargin);
    }
    const int middle = track.center().y();
    const QRect bar_band(track.left(), middle - kBarHeight / 2, track.width(), kBarHeight);
    // The test on the scale also keeps x_of() below from dividing by 0.
    if (summary.answered == 0 || scale <= 0) {
        // Nobody answered: an empty bar.
        painter->setPen(grey);
        painter->setBrush(Qt::NoBrush);
        // A one pixel pen draws the outline a pixel beyond the rectangle's width and height, hence
        // the -1.
        painter->drawRect(bar_band.adjusted(0, 0, -1, -1));
    } else {
        // Times beyond the scale stop at the track's right end. With a scale of 200 ms and a track
        // 88 wide from x 6, 50 ms falls at 6 + 22 = 28 and 100 ms at 50.
        const auto x_of = [&](double ms) {
            return track.left() +
                   static_cast<int>(std::lround(std::min(ms / scale, 1.0) * track.width()));
        };
        const int left = x_of(summary.best);
        // A hop with a single answer has the same best and worst time, and would have no width at
        // all.
        const int right = std::max(x_of(summary.worst), left + kMinBarWidth);
        // The mark stands out above and below the bar, which keeps its colour whole.
        const int mark = std::clamp(x_of(summary.mean) - kMarkWidth / 2, left, right - kMarkWidth);
        // A plain track under the bar keeps the class colours off the selection's background.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(bar_band, theme::track);
        // Drawn before the bar, which then covers its middle: 3 of its 14 pixels show above the
        // bar and 3 below.
        painter->fillRect(QRect(mark, middle - kMarkHeight / 2, kMarkWidth, kMarkHeight),
                          theme::text);
        painter->fillRect(QRect(left, bar_band.top(), right - left, kBarHeight),
                          class_colour(summary.mean));
    }
    painter->restore();
}
