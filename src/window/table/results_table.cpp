// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/table/results_table.h"

#include "engine/display/latency_text.h"
#include "engine/reading/carried_loss.h"
#include "window/cells/cell_text_delegate.h"
#include "window/cells/history_delegate.h"
#include "window/cells/hop_cell.h"
#include "window/cells/latency_delegate.h"
#include "window/theme/theme.h"

#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace {

// The widest round-trip text a hop row shows.
constexpr char kWidestRtt[] = "999.999 / 999.999 / 999.999 ms !F-1500";

// The latency column's width: room for a bar and a count such as "3 lost" or "33.3 % lost";
// over rounds, narrower, to leave the history room.
constexpr int kLatencyWidth = 180;
constexpr int kRoundsLatencyWidth = 150;

// Room beside a statistics figure: the cell's margins, and the header's.
constexpr int kFigurePadding = 12;
// The least room beside a column's title in a narrow window, or beside a typical name in a
// single trace: the cell's margins and a little air.
constexpr int kTitlePadding = 10;

// The least the latency column keeps over rounds, beside its count: a bar this long.
constexpr int kLeastBar = 16;

// The history column's width: at least 16 rounds, at most 200.
constexpr int history_width(int rounds) {
    return 2 * HistoryDelegate::margin + rounds * HistoryDelegate::bar_pitch;
}

// What the address and the host name keep before the history takes room from them: a router's
// name as a path often shows it.
constexpr char kTypicalName[] = "router-12.lab.example";
constexpr char kTypicalAddress[] = "10.77.100.200 +2";
// And what the AS column keeps: its number at the least, then a short name; a longer one
// elides.
constexpr char kTypicalAsNumber[] = "AS399999";
constexpr char kTypicalAsNumbers[] = "AS399999 +1"; // over rounds, of several responders
constexpr char kTypicalOwner[] = "AS64501 LAB-ONE";

} // namespace

ResultsTable::ResultsTable(const RoundHistory &rounds, QWidget *parent)
    : HopTable(0, 5, parent), round_history(rounds) {
    setItemDelegate(new CellTextDelegate(this));
    latency = new LatencyDelegate(this);
    as_delegate = new OwnerDelegate(owner_source, OwnerCell::AsPart, this);
    country_delegate = new OwnerDelegate(owner_source, OwnerCell::CountryPart, this);
    set_columns(false);
    // The "Hop" column numbers the rows already; the row header would repeat it, and sizing it
    // costs a pass over its sections for every row added.
    verticalHeader()->setVisible(false);
    // Every row holds one line of text, so every row has the same height and no row is
    // measured as it is added.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setWordWrap(false);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrow keys move within the table; Tab goes on to the chart and the pane.
    setTabKeyNavigation(false);
    create_actions();
    offer_column_menu();
    screen_reader = QAccessible::isActive();
    QAccessible::installActivationObserver(this);
}

ResultsTable::~ResultsTable() {
    QAccessible::removeActivationObserver(this);
}

void ResultsTable::accessibilityActiveChanged(bool active) {
    screen_reader = active;
    if (!active || rounds_columns)
        return; // statistics rows have their latency cell already
    for (int row = 0; row < rowCount(); ++row) {
        const auto *first = dynamic_cast<const HopCell *>(item(row, HopColumn));
        if (first && !item(row, LatencyColumn))
            setItem(row, LatencyColumn, HopCell::latency_cell(first->hop()));
        if (first && !item(row, AsColumn))
            add_owner_cells(row, first->hop());
    }
}

void ResultsTable::set_columns(bool rounds) {
    QStringList labels{QStringLiteral("Hop"), QStringLiteral("IP Address"),
                       QStringLiteral("Hostname"), QStringLiteral("RTT")};
    // The widest text each statistics column holds: a day of rounds sends tens of thousands
    // of probes, and a slow hop takes seconds.
    const QList<std::pair<QString, QLatin1String>> figures{
        {QStringLiteral("Loss %"), QLatin1String("100.0")},
        {QStringLiteral("Sent"), QLatin1String("99999")},
        {QStringLiteral("Last"), QLatin1String("9999.9")},
        {QStringLiteral("Avg"), QLatin1String("9999.9")},
        {QStringLiteral("Best"), QLatin1String("9999.9")},
        {QStringLiteral("Worst"), QLatin1String("9999.9")},
        {QStringLiteral("StDev"), QLatin1String("9999.9")}};
    if (rounds) {
        for (const auto &figure : figures)
            labels << figure.first;
    }
    labels << QStringLiteral("Latency");
    if (rounds)
        labels << QStringLiteral("History");
    labels << QStringLiteral("AS") << QStringLiteral("Country");
    rounds_columns = rounds;

    // The delegates paint exactly their columns, wherever they are.
    setItemDelegateForColumn(LatencyColumn, nullptr);
    setItemDelegateForColumn(RoundsLatencyColumn, nullptr);
    setItemDelegateForColumn(HistoryColumn, nullptr);
    for (const int column :
         {int(AsColumn), int(CountryColumn), int(RoundsAsColumn), int(RoundsCountryColumn)})
        setItemDelegateForColumn(column, nullptr);
    setColumnCount(static_cast<int>(labels.size()));
    setHorizontalHeaderLabels(labels);
    QHeaderView *columns = horizontalHeader();
    for (int c = 0; c < labels.size(); ++c)
        columns->setSectionResizeMode(c, QHeaderView::Fixed);
    columns->setSectionResizeMode(AddressColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(HostnameColumn, QHeaderView::Stretch);
    const QFontMetrics titles = columns->fontMetrics();
    // Over rounds the hop number has less room: the statistics need it. Its title as the
    // header draws it is enough.
    setColumnWidth(HopColumn,
                   rounds ? std::max(columns->sectionSizeHint(HopColumn),
                                     titles.horizontalAdvance(labels[HopColumn]) + kFigurePadding)
                          : 60);
    // Three times of three decimals and an annotation fit on one line; 150 px clipped them.
    const int rtt_width = fontMetrics().horizontalAdvance(QLatin1String(kWidestRtt)) + 24;
    setColumnWidth(RttColumn, std::max(150, rtt_width));
    // Over rounds the RTT column's text is the row's tooltip; the statistics take its room.
    setColumnHidden(RttColumn, rounds);
    place_owner_columns();
    show_chosen_columns();
    if (rounds) {
        const QFontMetrics cells = fontMetrics();
        for (int i = 0; i < figures.size(); ++i) {
            const int text = std::max(cells.horizontalAdvance(figures[i].second),
                                      titles.horizontalAdvance(figures[i].first));
            // The title as the header draws it: the style sheet's bold and padding cut
            // "Loss %" in a width of its plain text.
            setColumnWidth(LossColumn + i, std::max(text + kFigurePadding,
                                                    columns->sectionSizeHint(LossColumn + i)));
        }
    }
    setColumnWidth(latency_column(), rounds ? kRoundsLatencyWidth : kLatencyWidth);
    fit_country_column();
    if (!rounds) // over rounds the owner's column shares the room with the names, below
        fit_as_column();
    setItemDelegateForColumn(latency_column(), latency);
    setItemDelegateForColumn(as_column(), as_delegate);
    setItemDelegateForColumn(country_column(), country_delegate);
    if (rounds) {
        if (!history)
            history = new HistoryDelegate(round_history, *latency, this);
        fit_history_column();
        setItemDelegateForColumn(HistoryColumn, history);
        horizontalHeaderItem(HistoryColumn)
            ->setToolTip(QStringLiteral("The latest rounds, the newest at the right"));
    }
}

int ResultsTable::latency_column() const {
    return rounds_columns ? int(RoundsLatencyColumn) : int(LatencyColumn);
}

bool ResultsTable::viewportEvent(QEvent *event) {
    // The viewport's width changes with the window's and with the scroll bar's coming or going.
    if (event->type() == QEvent::Resize)
        fit_columns();
    return HopTable::viewportEvent(event);
}

QSize ResultsTable::minimumSizeHint() const {
    const int frame = 2 * frameWidth();
    const int rows = least_rows * verticalHeader()->defaultSectionSize();
    return {HopTable::minimumSizeHint().width(),
            horizontalHeader()->sizeHint().height() + rows + frame};
}

void ResultsTable::fit_history_column() {
    // Each column of names starts at its title; in a wider window they grow first to their
    // titles as the header draws them, then the AS to its number and a +N, then the address and the
    // host name to a typical text each, the latency bar to its width, and the AS to a short name.
    // The history takes what the names can spare beyond that, at most a third of their room, and
    // never less than its least.
    int fixed = 0;
    for (int c = 0; c < columnCount(); ++c) {
        if (c != AddressColumn && c != HostnameColumn && c != RoundsAsColumn &&
            c != HistoryColumn && c != RoundsLatencyColumn && !isColumnHidden(c))
            fixed += columnWidth(c);
    }
    QHeaderView *header = horizontalHeader();
    const QFontMetrics cells = fontMetrics();
    const auto shown = [this](int column) {
        return !isColumnHidden(column);
    };
    const auto text = [&](const char *typical) {
        return cells.horizontalAdvance(QLatin1String(typical)) + 16;
    };
    struct Share {
        int column;
        int width; // the least: the title, or what the column cannot do without
    };
    const QFontMetrics titles = header->fontMetrics();
    const auto title = [&](int column) {
        return titles.horizontalAdvance(horizontalHeaderItem(column)->text()) + kTitlePadding;
    };
    Share address{AddressColumn, title(AddressColumn)};
    Share name{HostnameColumn, title(HostnameColumn)};
    Share owner{RoundsAsColumn, title(RoundsAsColumn)};
    Share latency{RoundsLatencyColumn, cells.horizontalAdvance(QStringLiteral("100.0 % lost")) +
                                           kFigurePadding + kLeastBar};
    const int least_history = std::max(history_width(16), header->sectionSizeHint(HistoryColumn));
    int spare = viewport()->width() - fixed - (shown(HistoryColumn) ? least_history : 0);
    for (const Share *share : {&address, &name, &owner, &latency})
        spare -= shown(share->column) ? share->width : 0;
    const auto grow = [&](Share &share, int to) {
        if (!shown(share.column) || to <= share.width || spare <= 0)
            return;
        const int more = std::min(spare, to - share.width);
        share.width += more;
        spare -= more;
    };
    for (Share *share : {&address, &name, &owner}) // the titles as the header draws them
        grow(*share, header->sectionSizeHint(share->column));
    grow(owner, text(kTypicalAsNumbers));
    grow(address, text(kTypicalAddress));
    grow(name, text(kTypicalName));
    grow(latency, std::max(latency.width, kRoundsLatencyWidth));
    grow(owner, text(kTypicalOwner));
    // The room of the names and the history together, as before the owner's column came.
    const int room = address.width + name.width + least_history + std::max(spare, 0);
    const int history =
        std::clamp(std::min(least_history + spare, room / 3), least_history, history_width(200));
    address.width += std::max(0, room - history - address.width - name.width) / 2;
    for (const Share &share : {latency, owner, address}) {
        if (columnWidth(share.column) != share.width)
            setColumnWidth(share.column, share.width);
    }
    stretch_address(!shown(HostnameColumn));
    if (columnWidth(HistoryColumn) != history)
        setColumnWidth(HistoryColumn, history);
}

void ResultsTable::fit_as_column() {
    // A single trace's AS keeps its number, and widens to a short name with what the address
    // and the host name, which share the rest, can spare beyond a typical name each.
    int room = viewport()->width();
    for (int c = 0; c < columnCount(); ++c) {
        if (c != AddressColumn && c != HostnameColumn && c != AsColumn && !isColumnHidden(c))
            room -= columnWidth(c);
    }
    const QFontMetrics cells = fontMetrics();
    for (const int column : {AddressColumn, HostnameColumn}) {
        if (!isColumnHidden(column))
            room -= cells.horizontalAdvance(QLatin1String(kTypicalName)) + kTitlePadding;
    }
    const int width =
        std::clamp(room, cells.horizontalAdvance(QLatin1String(kTypicalAsNumber)) + 16,
                   cells.horizontalAdvance(QLatin1String(kTypicalOwner)) + 16);
    if (columnWidth(AsColumn) != width)
        setColumnWidth(AsColumn, width);
}

void ResultsTable::stretch_address(bool stretch) {
    // The host name takes what is left, or the address when the host name is hidden.
    QHeaderView *header = horizontalHeader();
    const auto mode = stretch ? QHeaderView::Stretch : QHeaderView::Fixed;
    if (header->sectionResizeMode(AddressColumn) != mode)
        header->setSectionResizeMode(AddressColumn, mode);
}

void ResultsTable::fit_columns() {
    fit_country_column();
    if (rounds_columns)
        fit_history_column();
    else
        fit_as_column();
}

void ResultsTable::repaint_history() {
    if (rounds_columns)
        repaint_column(HistoryColumn);
}

void ResultsTable::repaint_column(int column) {
    QWidget *view = viewport();
    view->update(columnViewportPosition(column), 0, columnWidth(column), view->height());
}

void ResultsTable::clear_rows() {
    setRowCount(0);
    pending_rows.clear();
    latency->reset_scale();
}

void ResultsTable::queue_row(const HopRowRef &hop) {
    pending_rows.append(hop);
}

void ResultsTable::insert_pending_rows() {
    if (pending_rows.isEmpty())
        return;
    const int first = rowCount();
    setRowCount(first + static_cast<int>(pending_rows.size()));
    int row = first;
    {
        // The rows are new and below what was shown: one repaint for them all, rather than a
        // change notice per cell.
        const QSignalBlocker quiet(model());
        for (const HopRowRef &hop : std::exchange(pending_rows, {}))
            fill_row(row++, hop);
    }
    // The new rows are painted as the view lays them out.
    scrollToBottom();
}

void ResultsTable::show_preview(int row, const HopRowRef &hop) {
    if (row >= rowCount()) {
        setRowCount(row + 1);
        scrollToBottom();
    }
    fill_row(row, hop);
}

void ResultsTable::fill_row(int row, const HopRowRef &hop) {
    if (latency->widen_to(hop->worst_ms()))
        repaint_latency_column();
    // The whole hop stays with the row, for copy, save and the latency column, whose cell has
    // no item: its delegate reads the hop from the first cell.
    int column = 0;
    for (HopCell *cell : HopCell::row_of(hop))
        setItem(row, column++, cell);
    if (screen_reader)
        setItem(row, LatencyColumn, HopCell::latency_cell(hop));
    else
        delete takeItem(row, LatencyColumn); // a cell shown early may have had one
    if (screen_reader)
        add_owner_cells(row, hop);
    else // the delegates paint the owner of the row's address
        for (const int column : {AsColumn, CountryColumn})
            delete takeItem(row, column);
}

void ResultsTable::add_owner_cells(int row, const HopRowRef &hop) {
    // The cells give a screen reader the owner in words. A hop that did not answer has none.
    const QString &address = hop->record().address;
    if (address.isEmpty() || address == QLatin1String("*"))
        return;
    setItem(row, AsColumn, new OwnerCell(owner_source, OwnerCell::AsPart, address));
    setItem(row, CountryColumn, new OwnerCell(owner_source, OwnerCell::CountryPart, address));
}

void ResultsTable::show_statistics_line(const QList<HopStats> &hops, int index,
                                        const HopDetail &line) {
    // A hop new to the table, anywhere in it, brings the rows in line; otherwise only its row
    // changes.
    if (rowCount() != hops.size() || !item(index, HopColumn) ||
        item(index, HopColumn)->text() != QString::number(hops[index].hop))
        sync_statistics_rows(hops);
    item(index, HopColumn)->setData(LatencyDelegate::detail_role, QVariant::fromValue(line));
    item(index, RttColumn)->setText(line.record.rtt);
    fill_statistics_row(index, hops[index]);
}

void ResultsTable::sync_statistics_rows(const QList<HopStats> &hops) {
    for (int row = 0; row < hops.size(); ++row) {
        // A hop gone (past the destination, once it is found) takes its row with it.
        while (row < rowCount() && item(row, HopColumn) &&
               item(row, HopColumn)->text().toInt() < hops[row].hop)
            removeRow(row);
        const QTableWidgetItem *first = item(row, HopColumn);
        if (row >= rowCount() || !first || first->text() != QString::number(hops[row].hop)) {
            // Rows follow the hops in order; a hop that was missing so far goes in its place.
            insertRow(row);
            auto *hop_item = new QTableWidgetItem;
            hop_item->setData(
                LatencyDelegate::detail_role,
                QVariant::fromValue(HopDetail{HopRecord::timeout(hops[row].hop), {}, {}}));
            setItem(row, HopColumn, hop_item);
            for (int column = AddressColumn; column <= RoundsLatencyColumn; ++column) {
                auto *cell = new QTableWidgetItem;
                if (column != AddressColumn && column != HostnameColumn)
                    cell->setTextAlignment(Qt::AlignCenter);
                cell->setFlags(kReadOnlyCell);
                setItem(row, column, cell);
            }
            setItem(row, RoundsAsColumn, new OwnerCell(owner_source, OwnerCell::AsPart, QString()));
            setItem(row, RoundsCountryColumn,
                    new OwnerCell(owner_source, OwnerCell::CountryPart, QString()));
            hop_item->setTextAlignment(Qt::AlignCenter);
            hop_item->setFlags(kReadOnlyCell);
            // No line of its own yet: as a round's lost probe reads.
            item(row, RttColumn)->setText(QStringLiteral("*"));
        }
        fill_statistics_row(row, hops[row]);
    }
    while (rowCount() > hops.size())
        removeRow(rowCount() - 1);
    show_loss_reading(hops);
}

void ResultsTable::show_loss_reading(const QList<HopStats> &hops) {
    // Once a round, for every row: a line changes one hop's loss, and with it what the loss
    // of every hop before it means.
    const QList<CarriedLoss> reading = carried_loss(hops);
    // Rows follow the hops; the reading has the hops that answered, in the same order.
    qsizetype next = 0;
    const double to_destination = reading.isEmpty() ? 0 : reading.last().carried_pct;
    for (int row = 0; row < hops.size() && row < rowCount(); ++row) {
        const HopStats &stats = hops[row];
        const CarriedLoss *hop = nullptr;
        if (next < reading.size() && reading[next].hop == stats.hop)
            hop = &reading[next++];
        QTableWidgetItem *cell = item(row, LossColumn);
        QVariant colour;
        if (!stats.most_seen_responder())
            colour = theme::timeout_grey;
        else if (stats.lost > 0)
            colour = stats.lost == stats.sent ? theme::red : theme::yellow;
        QString tooltip = item(row, HopColumn)->toolTip();
        QVariant words;
        if (hop && hop->limits_replies) {
            colour = theme::dimmed;
            tooltip = limiter_tooltip(hop->loss_pct);
            words = tooltip;
        } else if (hop && hop->loss_begins) {
            tooltip = loss_begins_tooltip(to_destination);
            words = tooltip;
        }
        cell->setData(Qt::ForegroundRole, colour);
        cell->setToolTip(tooltip);
        cell->setData(Qt::AccessibleTextRole, words);
    }
}

void ResultsTable::fill_statistics_row(int row, const HopStats &stats) {
    const HopRowTexts t = hop_row_texts(stats);
    const QString texts[] = {t.hop,  t.address, t.hostname, QString(), t.loss, t.sent,
                             t.last, t.avg,     t.best,     t.worst,   t.stdev};
    // The latency cell has an item of its own here: a change of its figures repaints it.
    QTableWidgetItem *items[RoundsLatencyColumn + 1];
    for (int column = 0; column <= RoundsLatencyColumn; ++column) {
        items[column] = item(row, column);
        if (column != RttColumn && column != RoundsLatencyColumn)
            items[column]->setText(texts[column]);
    }
    // The latest round's times and every responder, on whichever cell the pointer rests.
    const QString tooltip = QStringLiteral("Last round: %1\n%2")
                                .arg(items[RttColumn]->text(), responders_tooltip(stats));
    // The latency cell's tooltip is its figures in words, below.
    // The loss cell's colour and tooltip say what its loss means (show_loss_reading).
    for (int column = 0; column < RoundsLatencyColumn; ++column) {
        if (column != LossColumn)
            items[column]->setToolTip(tooltip);
    }
    const ResponderStats *top = stats.most_seen_responder();
    const bool answered = top != nullptr;
    items[HopColumn]->setData(responder_role, answered ? top->address : QString());
    // The owner of the responder the address column shows, and its "+N".
    const int others = answered ? int(stats.responders.size()) - 1 : 0;
    for (const int column : {RoundsAsColumn, RoundsCountryColumn}) {
        if (auto *owner = dynamic_cast<OwnerCell *>(item(row, column)))
            owner->show_responder(answered ? top->address : QString(), others);
    }
    for (int column = 0; column <= RoundsLatencyColumn; ++column) {
        if (column != LossColumn)
            items[column]->setData(Qt::ForegroundRole,
                                   answered ? QVariant() : QVariant(theme::timeout_grey));
    }
    if (answered)
        items[AddressColumn]->setForeground(stats.annotation.isEmpty() ? theme::green : theme::red);
    items[RoundsLatencyColumn]->setData(LatencyDelegate::summary_role,
                                        QVariant::fromValue(LatencySummary::of(stats)));
    // The bar in words, for a screen reader and as the cell's tooltip.
    const QString words = latency_text(stats);
    items[RoundsLatencyColumn]->setData(Qt::AccessibleTextRole, words);
    items[RoundsLatencyColumn]->setToolTip(words);
    if (latency->widen_to(stats.times.worst()))
        repaint_latency_column();
}

void ResultsTable::repaint_latency_column() {
    // The scale grew: every bar drawn so far moves, once per growth rather than once per row.
    const int column = latency_column();
    repaint_column(column);
    repaint_history(); // on the same scale
    horizontalHeaderItem(column)->setToolTip(QStringLiteral("0 to %1 ms").arg(latency->scale_ms()));
}
