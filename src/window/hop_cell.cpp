// SPDX-License-Identifier: GPL-3.0-or-later
#include "hop_cell.h"

#include "engine/hop_statistics.h"
#include "latency_delegate.h"
#include "theme.h"

#include <QBrush>

#include <algorithm>

namespace {
// The values are column positions: row_of builds its cells in this order, and data picks a cell's
// text, alignment and colour by them.
enum Column { Hop, Address, Hostname, Rtt };
constexpr Qt::ItemFlags kReadOnlyCell = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

// Silence is tested first, so an address of "*" gives silent even when the times also hold " !".
// With a real address, "5.1 ms !H" gives refused.
HopRow::Tone tone_of(const HopRecord &r) {
    if (r.address == QLatin1String("*") || r.rtt.contains(QLatin1String("* * *")))
        return HopRow::Tone::silent;
    if (r.rtt.contains(QLatin1String(" !")))
        return HopRow::Tone::refused;
    return HopRow::Tone::answered;
}

// Several routers answered the hop's probes: the row names the first, its tooltip each.
QString tooltip_of(const HopDetail &detail) {
    const QString &address = detail.record.address;
    // A probe without an address does not count: one router's answer and two lost probes give no
    // tooltip.
    const bool several = std::any_of(detail.probes.begin(), detail.probes.end(),
                                     [&](const Probe &p) {
                                         return !p.address.isEmpty() && p.address != address;
                                     });
    if (!several)
        return {};
    // Statistics of this one hop alone, made only to feed responders_tooltip and dropped on
    // return.
    RoundStatistics one;
    one.add_hop(detail);
    const HopStats *stats = one.hop(detail.record.hop);
    return stats ? responders_tooltip(*stats) : QString();
}
} // namespace

HopCell::HopCell(std::shared_ptr<const HopRow> row, int column)
    : row(std::move(row)), column(column) {
    setFlags(kReadOnlyCell);
}

std::array<HopCell *, 4> HopCell::row_of(HopDetail detail) {
    auto shared = std::make_shared<HopRow>();
    // The tone and the tooltip are worked out before the move below, which may leave detail's
    // strings and probes empty.
    shared->tone = tone_of(detail.record);
    shared->tooltip = tooltip_of(detail);
    shared->detail = std::move(detail);
    // The four cells share one row, which lives until the last of them is deleted. The caller must
    // take ownership of the bare pointers.
    return {new HopCell(shared, Hop), new HopCell(shared, Address), new HopCell(shared, Hostname),
            new HopCell(shared, Rtt)};
}

QVariant HopCell::data(int role) const {
    // An invalid value means nothing is stored for the role, so the answer is worked out from the
    // shared row.
    const QVariant own = QTableWidgetItem::data(role);
    if (own.isValid())
        return own;
    const HopRecord &r = row->detail.record;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case Hop:
            return QString::number(r.hop);
        case Address:
            return r.address;
        case Hostname:
            return r.hostname;
        default:
            return r.rtt;
        }
    case Qt::TextAlignmentRole:
        if (column == Hop || column == Rtt)
            return static_cast<int>(Qt::AlignCenter);
        return {};
    case Qt::ForegroundRole:
        switch (row->tone) {
        case HopRow::Tone::silent:
            return QBrush(theme::timeout_grey);
        // A refused hop's number and hostname keep the view's own colour.
        case HopRow::Tone::refused:
            if (column == Address || column == Rtt)
                return QBrush(theme::red);
            return {};
        case HopRow::Tone::answered:
            if (column == Address)
                return QBrush(theme::green);
            if (column == Rtt)
                return QBrush(theme::yellow);
            return {};
        }
        return {};
    case Qt::ToolTipRole:
        return row->tooltip.isEmpty() ? QVariant() : QVariant(row->tooltip);
    case LatencyDelegate::detail_role:
        // Only the hop number's cell hands out the whole detail; the other three return an invalid
        // value.
        return column == Hop ? QVariant::fromValue(row->detail) : QVariant();
    default:
        return {};
    }
}
