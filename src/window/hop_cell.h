// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/hop_detail.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QTableWidgetItem>

#include <array>
#include <memory>

// Cells of the hop table are for reading, selecting and copying.
inline constexpr Qt::ItemFlags kReadOnlyCell = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

// One hop of a single trace, shared by the four cells of its row. A table may hold a hundred
// thousand of them, so the common hop (up to three probes, each lost or answered by the hop's
// own responder, none annotated) keeps only its times; any other keeps its probes as they are.
class HopRow : public QSharedData {
public:
    enum class Tone : quint8 { answered, silent, refused };

    explicit HopRow(HopDetail detail);

    const HopRecord &record() const { return hop_record; }
    HopDetail detail() const; // as it was given, exactly
    const QString &tooltip() const;
    Tone tone() const { return row_tone; }

private:
    static constexpr int kTimes = 3;

    // What the common hop has none of, kept apart so that it costs the common hop a pointer.
    struct Rare {
        QString annotation;
        QString responders;  // every responder, when more than one answered
        QList<Probe> probes; // empty when the times say it all
    };

    HopRecord hop_record;
    std::unique_ptr<const Rare> rare;   // null: no annotation, and the times say it all
    std::array<double, kTimes> times{}; // NaN: lost
    quint8 time_count = 0;
    Tone row_tone = Tone::answered;
};

// A cell of a single-trace row. It keeps no texts, colours or flags of its own: it reads them
// from the hop its row shares, so a flood of rows costs one hop apiece, not four items' worth
// of values. Whatever is set on it later still takes precedence, as on any item.
class HopCell : public QTableWidgetItem {
public:
    HopCell(QExplicitlySharedDataPointer<const HopRow> row, int column);

    QVariant data(int role) const override;
    QTableWidgetItem *clone() const override { return new HopCell(*this); }

    // The row's four cells, in column order.
    static std::array<HopCell *, 4> row_of(HopDetail detail);

private:
    // The column is the item's type, which an item keeps anyway: a cell is its row and no more.
    int cell_column() const { return type() - UserType; }

    QExplicitlySharedDataPointer<const HopRow> row;
};
