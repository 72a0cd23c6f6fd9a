// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/cells/hop_cell.h"

#include "engine/display/latency_text.h"
#include "window/cells/hop_columns.h"
#include "window/cells/latency_delegate.h"
#include "window/theme/theme.h"

#include <QBrush>

namespace {
// A cell's column is the table's, as a single trace has them.
constexpr int Hop = HopColumns::HopColumn;
constexpr int Address = HopColumns::AddressColumn;
constexpr int Hostname = HopColumns::HostnameColumn;
constexpr int Rtt = HopColumns::RttColumn;
constexpr int Latency = HopColumns::LatencyColumn;
} // namespace

HopCell::HopCell(HopRowRef row, int column)
    : QTableWidgetItem(UserType + column), row(std::move(row)) {
    setFlags(kReadOnlyCell);
}

// The four cells share one row through their HopRowRef. They are new items without a table, so the
// caller owns them until a table takes them.
std::array<HopCell *, 4> HopCell::row_of(const HopRowRef &row) {
    return {new HopCell(row, Hop), new HopCell(row, Address), new HopCell(row, Hostname),
            new HopCell(row, Rtt)};
}

HopCell *HopCell::latency_cell(const HopRowRef &row) {
    return new HopCell(row, Latency);
}

std::array<HopCell *, 4> HopCell::row_of(HopDetail detail) {
    return row_of(HopRowRef(new HopRow(std::move(detail))));
}

// A value set on the item wins; otherwise the answer is worked out from the shared row at each
// call. An invalid QVariant leaves the role to the view's default.
QVariant HopCell::data(int role) const {
    QVariant own = QTableWidgetItem::data(role);
    if (own.isValid())
        return own;
    const HopRecord &r = row->record();
    if (cell_column() == Latency) {
        // Painted by the delegate from the row's hop; only its words are the cell's.
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return latency_text(row->detail());
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (cell_column()) {
        case Hop:
            // Given as text, which HistoryDelegate turns back into a number to find the row's hop.
            return QString::number(r.hop);
        case Address:
            return r.address;
        case Hostname:
            return r.hostname;
        // Latency cells have returned above, so of the cells made by row_of() only the RTT's gets
        // here.
        default:
            return r.rtt;
        }
    case Qt::TextAlignmentRole:
        if (cell_column() == Hop || cell_column() == Rtt)
            return static_cast<int>(Qt::AlignCenter);
        return {};
    case Qt::ForegroundRole:
        // A silent hop is grey in all its cells. The other tones colour just the address and the
        // RTT; the hop number and the hostname keep the default colour.
        switch (row->tone()) {
        case HopRow::Tone::silent:
            return QBrush(theme::timeout_grey);
        case HopRow::Tone::refused:
            if (cell_column() == Address || cell_column() == Rtt)
                return QBrush(theme::red);
            return {};
        case HopRow::Tone::answered:
            if (cell_column() == Address)
                return QBrush(theme::green);
            if (cell_column() == Rtt)
                return QBrush(theme::yellow);
            return {};
        }
        return {};
    case Qt::ToolTipRole:
        return row->tooltip().isEmpty() ? QVariant() : QVariant(row->tooltip());
    case LatencyDelegate::detail_role:
        // The first cell answers for the whole row: LatencyDelegate reads the detail from column
        // 0, whichever column it paints.
        return cell_column() == Hop ? QVariant::fromValue(row->detail()) : QVariant();
    default:
        return {};
    }
}
