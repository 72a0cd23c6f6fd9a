// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/display/hop_chart.h"
#include "window/cells/painted_cell.h"

#include <QList>

class LatencyDelegate;
class RoundHistory;

// Paints the "History" column over rounds: for the row's hop, a thin bar per round up to the
// latest, the newest at the right, as many as fit; its height the round's RTT on the latency
// column's scale, its colour the RTT's class; a lost round a full-height red mark, a round
// without the hop a gap. The hop is the number in the row's first cell, so the column needs no
// item, and no widget per row.
class HistoryDelegate : public PaintedCellDelegate {
    Q_OBJECT

public:
    static constexpr int bar_width = 2;
    static constexpr int bar_pitch = 3; // a bar and the space after it
    static constexpr int margin = 4;

    HistoryDelegate(const RoundHistory &history, const LatencyDelegate &scale,
                    QObject *parent = nullptr);

    // The bars that the cell at `index`, `width` wide, draws, oldest first.
    QList<HistoryBar> bars(const QModelIndex &index, int width) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    const RoundHistory &history;
    const LatencyDelegate &scale;
};
