// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/hop_detail.h"

#include <QTableWidgetItem>

#include <array>
#include <memory>

// One hop of a single trace, shared by the four cells of its row.
struct HopRow {
    enum class Tone : quint8 { answered, silent, refused };

    HopDetail detail;
    QString tooltip; // every responder, when more than one answered
    Tone tone = Tone::answered;
};

// A cell of a single-trace row. It keeps no texts, colours or flags of its own: it reads them
// from the hop its row shares, so a flood of rows costs one hop apiece, not four items' worth
// of values. Whatever is set on it later still takes precedence, as on any item.
class HopCell : public QTableWidgetItem {
public:
    HopCell(std::shared_ptr<const HopRow> row, int column);

    QVariant data(int role) const override;
    QTableWidgetItem *clone() const override { return new HopCell(*this); }

    // The row's four cells, in column order.
    static std::array<HopCell *, 4> row_of(HopDetail detail);

private:
    std::shared_ptr<const HopRow> row;
    int column;
};
