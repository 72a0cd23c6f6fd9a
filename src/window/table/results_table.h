// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_row.h"
#include "engine/figures/hop_statistics.h"
#include "engine/parse/hop_detail.h"
#include "window/cells/hop_columns.h"
#include "window/cells/owner_cell.h"
#include "window/table/hop_table.h"

#include <QAccessible>
#include <QList>

class HistoryDelegate;
class LatencyDelegate;
class QMenu;
class RoundHistory;

// The hop table as a trace fills it: a single trace's rows (one hop line each, the latest
// columns painted by the latency delegate on one scale), or over rounds one row of statistics
// per hop; and the rows the user selects, copied as text.
class ResultsTable : public HopTable, public HopColumns, public QAccessible::ActivationObserver {
    Q_OBJECT

public:
    // Over rounds, on a row's first cell: the address its hop answered from most, empty while
    // it has not answered.
    static constexpr int responder_role = Qt::UserRole + 2;

    // `rounds`: what the "History" column paints over rounds; its delegate is made with the
    // first rounds.
    explicit ResultsTable(const RoundHistory &rounds, QWidget *parent = nullptr);
    ~ResultsTable() override;

    // A screen reader began to listen: a single trace's rows get their latency in words.
    void accessibilityActiveChanged(bool active) override;

    // Paints the "Latency" column, wherever it is.
    LatencyDelegate *latency_delegate() const { return latency; }
    // The columns of a single trace, or of statistics over rounds.
    void set_columns(bool rounds);
    bool showing_rounds() const { return rounds_columns; }
    int latency_column() const;
    // The owner's columns, "AS" and "Country", wherever they are.
    int as_column() const;
    int country_column() const;

    // The columns the user hid through the header's menu, by title: those of a single trace
    // (`rounds` false) or those over rounds. They hide whenever the table shows those columns.
    QStringList hidden_columns(bool rounds) const;
    void set_hidden_columns(bool rounds, const QStringList &titles);
    // Where the owner's columns find each responder's owner (the trace run's owner_of).
    void set_owner_source(OwnerSource source) { owner_source = std::move(source); }
    // New owners were found: the owner's cells in view are painted again, and read them.
    void show_owners();

    // The header's menu of the columns shown, each checked while it shows; made when first
    // asked for, filled as it opens.
    QMenu *column_menu();

    // A round was counted: every hop's history moves on.
    void repaint_history();
    // Every row goes, and those waiting; the latency scale starts again.
    void clear_rows();

    // A single trace's rows: one waits to go in at the end (with others of its frame), those
    // waiting go in, one is shown early or completed in place.
    void queue_row(const HopRowRef &hop);
    void insert_pending_rows();
    void show_preview(int row, const HopRowRef &hop);
    void fill_row(int row, const HopRowRef &hop);

    // Rows of statistics, `hops` being every hop's figures in hop order: a hop line counted
    // for hops[index], shown as its latest; every row brought in line.
    void show_statistics_line(const QList<HopStats> &hops, int index, const HopDetail &line);
    void sync_statistics_rows(const QList<HopStats> &hops);

    // The rows selected, by number, in table order.
    QList<int> selected_rows() const;
    // The rows selected, in table order, each in full.
    QList<HopDetail> selected_hops() const;
    // To the clipboard: the selected rows as tab-separated text (over rounds the statistics as
    // shown), their addresses, their names.
    void copy_rows() const;
    void copy_addresses() const;
    void copy_hostnames() const;

    // Room for the column titles and four rows: a small window shows that much of the table.
    QSize minimumSizeHint() const override;
    static constexpr int least_rows = 4;

signals:
    // The user checked or unchecked a column in the header's menu.
    void columns_chosen();

protected:
    bool viewportEvent(QEvent *event) override;

private:
    void fit_history_column();
    void fit_as_column();
    void fit_country_column();
    void stretch_address(bool stretch);
    void fit_columns(); // those that share the room as it changes
    void fill_statistics_row(int row, const HopStats &stats);
    // Each row's Loss % as what it means: dimmed with its reason where the router only limits
    // its replies, and where loss begins, said so; `hops` as the rows show them.
    void show_loss_reading(const QList<HopStats> &hops);
    void add_owner_cells(int row, const HopRowRef &hop);
    void repaint_latency_column();
    void repaint_column(int column);
    void create_actions();
    void place_owner_columns();
    void offer_column_menu();
    void show_chosen_columns();
    void fill_column_menu();
    void choose_column(int column, bool shown);

    LatencyDelegate *latency = nullptr;
    HistoryDelegate *history = nullptr;
    OwnerSource owner_source; // the owner's cells and delegates keep its address
    OwnerDelegate *as_delegate = nullptr;
    OwnerDelegate *country_delegate = nullptr;
    const RoundHistory &round_history;
    bool rounds_columns = false;
    bool screen_reader = false; // one listens: the latency column's cells give words
    QList<HopRowRef> pending_rows;
    // Hidden by the user: a single trace's, and over rounds. Over rounds the country waits to
    // be asked for: beside the figures and the history the names would be cut at the window's
    // first size, and the AS column's tooltip names the country.
    QStringList hidden_titles[2] = {{}, {QStringLiteral("Country")}};
    QMenu *columns_menu = nullptr;
};
