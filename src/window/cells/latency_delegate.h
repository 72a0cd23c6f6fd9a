// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/cells/painted_cell.h"

#include <QColor>
#include <QMetaType>
#include <QString>

struct HopDetail;
struct HopStats;

// What a latency cell draws: the span of the answered times, their average, and the lost
// probes as a grey text.
struct LatencySummary {
    qint64 answered = 0;
    double best = 0;
    double worst = 0;
    double mean = 0;
    QString lost; // empty when none was lost

    static LatencySummary of(const HopDetail &detail); // lost as a count: "1 lost"
    static LatencySummary of(const HopStats &stats);   // lost as a share: "33.3 % lost"
};
Q_DECLARE_METATYPE(LatencySummary)

// Paints the hop table's latency column: for each hop that answered, the span from its best to
// its worst time as a bar and its average as a mark, on one scale for all rows; the bar's
// colour is the average's class. Lost probes show as a grey count, a hop that answered nothing
// as an empty grey bar. The row's HopDetail is read from the item of column 0 (detail_role),
// so a row costs no widget and no item of its own here; a row of statistics over rounds has an
// item in this column holding its figures as a LatencySummary (summary_role), which counts
// instead.
class LatencyDelegate : public PaintedCellDelegate {
    Q_OBJECT

public:
    static constexpr int detail_role = Qt::UserRole;
    static constexpr int summary_role = Qt::UserRole + 1;

    // Classes: under 50 ms, under 150 ms, above.
    static constexpr double fast_below_ms = 50.0;
    static constexpr double medium_below_ms = 150.0;

    explicit LatencyDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // A row of a single trace has no latency item while no screen reader listens: its tooltip,
    // the figures in words, comes from the row's hop.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The time at the scale's right end, in ms; 0 while no hop has answered.
    double scale_ms() const { return scale; }
    // Makes the scale reach `worst_ms` (a round figure such as 3, 4 or 5 times a power of ten,
    // so that it grows seldom); true when it grew, and the rows drawn so far need painting
    // again.
    bool widen_to(double worst_ms);
    void reset_scale() { scale = 0; }

    // The count drawn for the row's lost probes ("1 lost"), empty when none was lost.
    static QString lost_text(const QModelIndex &index);
    static QString lost_text(const HopDetail &detail);
    // The colour of an average time's class: the theme's green, yellow or red.
    static QColor class_colour(double ms);

private:
    double scale = 0;
};
