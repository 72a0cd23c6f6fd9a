// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/paths/paths_view.h"

#include "engine/figures/hop_statistics.h"
#include "engine/reading/route_tracker.h"

#include <QHeaderView>

#include <algorithm>

namespace {

// Room beside a figure: the cell's margins, and the header's.
constexpr int kFigurePadding = 16;

} // namespace

// Starts with no rows: only the header, the view's behaviour and the column widths are set here,
// and rows come later from fill(). The labels below, the `widest` table and the column constants
// must all keep the same order.
PathsView::PathsView(const RouteTracker &routes, QWidget *parent)
    : QTableWidget(0, 6, parent), tracker(routes) {
    setHorizontalHeaderLabels({QStringLiteral("Path"), QStringLiteral("Rounds"),
                               QStringLiteral("Share"), QStringLiteral("Last Seen"),
                               QStringLiteral("Loss %"), QStringLiteral("Avg")});
    horizontalHeaderItem(PathColumn)->setToolTip(QStringLiteral("The responder at each hop"));
    horizontalHeaderItem(ShareColumn)->setToolTip(QStringLiteral("Of all rounds counted"));
    horizontalHeaderItem(LossColumn)->setToolTip(QStringLiteral("At the path's last hop"));
    horizontalHeaderItem(AvgColumn)->setToolTip(QStringLiteral("At the path's last hop, in ms"));
    setAccessibleName(QStringLiteral("Paths"));
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height for each row, taken from the font, so no row is measured by its content;
    // minimumSizeHint() counts on the same figure.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setWordWrap(false);
    // A long path keeps its first and last hops in view; its tooltip has them all.
    setTextElideMode(Qt::ElideMiddle);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    QHeaderView *columns = horizontalHeader();
    // The call without a column applies to all of them, so it has to come before the one that lets
    // the path column stretch; the other way round, it would undo the stretch.
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setSectionResizeMode(PathColumn, QHeaderView::Stretch);
    // Each figure's widest text, or its title.
    const QFontMetrics cells = fontMetrics();
    const QFontMetrics titles = columns->fontMetrics();
    // Indexed by column number. The first entry only holds the path column's place: that column
    // takes the space left over, and the loop starts after it.
    const QString widest[] = {QString(),
                              QStringLiteral("999999"),
                              QStringLiteral("100.0 %"),
                              QStringLiteral("00:00:00"),
                              QStringLiteral("100.0"),
                              QStringLiteral("9999.9")};
    for (int c = RoundsColumn; c <= AvgColumn; ++c) {
        // The wider of the two wins: a 40 px title over a 30 px figure gives a column of 40 + 16 =
        // 56 px.
        const int text = std::max(cells.horizontalAdvance(widest[c]),
                                  titles.horizontalAdvance(horizontalHeaderItem(c)->text()));
        setColumnWidth(c, text + kFigurePadding);
    }
}

// A hop with an empty name still takes its place, so positions keep matching hop numbers: "a", "",
// "c" becomes "a > * > c".
QString PathsView::path_text(const QStringList &hops) {
    QStringList shown;
    shown.reserve(hops.size());
    for (const QString &hop : hops)
        shown << (hop.isEmpty() ? QStringLiteral("*") : hop);
    return shown.join(QStringLiteral(" > "));
}

// Leaves room for the header, two rows and the frame at top and bottom: with a 26 px header, 24 px
// rows and a 1 px frame, 26 + 48 + 2 = 76 px.
QSize PathsView::minimumSizeHint() const {
    const int rows = 2 * verticalHeader()->defaultSectionSize();
    return {QTableWidget::minimumSizeHint().width(),
            horizontalHeader()->sizeHint().height() + rows + 2 * frameWidth()};
}

// However many calls come while the view is hidden, they cost one fill, made by showEvent().
void PathsView::refresh() {
    if (!isVisible()) {
        stale = true; // nobody sees it: filled when it shows
        return;
    }
    stale = false;
    fill();
}

void PathsView::showEvent(QShowEvent *event) {
    QTableWidget::showEvent(event);
    // The widget already counts as visible when this event arrives, so refresh() goes on to fill
    // the table instead of marking it stale again.
    if (stale)
        refresh();
}

void PathsView::fill() {
    const QList<RoutePath> &paths = tracker.paths();
    const int total = tracker.rounds();
    // Read before the row count changes: rows from this number on are new and have no items yet.
    // With 2 rows before and 3 paths now, rows 0 and 1 are reused and row 2 gets its cells below;
    // read afterwards, item() would return null for row 2.
    const int before = rowCount();
    if (before != paths.size())
        setRowCount(static_cast<int>(paths.size()));
    for (int row = 0; row < paths.size(); ++row) {
        const RoutePath &path = paths[row];
        if (row >= before) {
            for (int c = PathColumn; c <= AvgColumn; ++c) {
                auto *cell = new QTableWidgetItem;
                cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                if (c != PathColumn)
                    cell->setTextAlignment(Qt::AlignCenter);
                // The table owns the item from here on and deletes it when its row is removed.
                setItem(row, c, cell);
            }
        }
        // Only what changed is set (an item ignores its own text), so that a round repaints the
        // cells it moved.
        QTableWidgetItem *path_cell = item(row, PathColumn);
        // The hop list itself is kept in the cell and compared, so the joined text and the tooltip
        // are rebuilt only when this row comes to show another path.
        if (row >= before || path_cell->data(Qt::UserRole).toStringList() != path.hops) {
            path_cell->setData(Qt::UserRole, path.hops);
            path_cell->setText(path_text(path.hops));
            QStringList lines;
            for (int hop = 0; hop < path.hops.size(); ++hop)
                lines << QStringLiteral("%1  %2").arg(hop + 1).arg(
                             path.hops[hop].isEmpty() ? QStringLiteral("*") : path.hops[hop]);
            path_cell->setToolTip(lines.join(QLatin1Char('\n')));
        }
        item(row, RoundsColumn)->setText(QString::number(path.rounds));
        item(row, RoundsColumn)
            ->setToolTip(path.first_round == path.last_round
                             ? QStringLiteral("Seen in round %1").arg(path.first_round)
                             : QStringLiteral("Seen in rounds %1 to %2")
                                   .arg(path.first_round)
                                   .arg(path.last_round));
        // Starting with 100.0 keeps the division out of integers: 3 rounds of 8 give 37.5. Before
        // any round is counted the share is 0, not a division by zero.
        const double share = total > 0 ? 100.0 * path.rounds / total : 0;
        item(row, ShareColumn)->setText(one_decimal(share) + QStringLiteral(" %"));
        item(row, LastSeenColumn)->setText(path.last_seen.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
        // The cell has only the time of day; the date is found here, for a path last seen on an
        // earlier day.
        item(row, LastSeenColumn)->setToolTip(path.last_seen.toLocalTime().toString(Qt::ISODate));
        item(row, LossColumn)->setText(one_decimal(path.loss_pct));
        // No round of it answered at its end: no time to average.
        const bool answered = path.loss_pct < 100.0;
        item(row, AvgColumn)->setText(answered ? shown_ms(path.avg_ms) : QStringLiteral("-"));
    }
}
