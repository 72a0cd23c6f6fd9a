// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

#include "engine/address_family.h"
#include "engine/hop_detail.h"
#include "engine/hop_record.h"
#include "engine/hop_statistics.h"
#include "engine/tool_command.h"
#include "engine/trace_report.h"

class LatencyDelegate;
class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTableWidget;
class QTextEdit;
class QTimer;
class TraceSession;
class TracerouteWorker;

// The main window: trace settings, the hop table, the raw output pane, and the course of one
// trace at a time.
class Vantorra : public QMainWindow {
    Q_OBJECT

public:
    // `platform` is the platform key that picks the trace tool and its dialect.
    explicit Vantorra(const QString &platform = system_platform_key(), QWidget *parent = nullptr);
    ~Vantorra() override;

    QString detect_ip_version(const QString &target) const;

    // How Auto-detect looks a name up; it runs off the GUI thread.
    FamilyLookupFn family_lookup = system_lookup_families;

    // Where "Save Results..." writes: the path and the filter the user chose, or an empty path
    // when they cancelled. A file dialog by default; tests put their own answer here.
    struct SaveChoice {
        QString path;
        QString filter;
    };
    std::function<SaveChoice(QWidget *parent, const QString &suggested_name)> choose_save_file =
        ask_save_file;
    static SaveChoice ask_save_file(QWidget *parent, const QString &suggested_name);

    // The trace as a report: its settings, start, verdict ("running" while it runs) and the
    // hops the table shows, in table order.
    TraceReport report() const;
    // The rows selected in the table, in table order, each in full.
    QList<HopDetail> selected_hops() const;

    // The about box's rich-text body.
    static QString about_text();

    // The most recently started worker, or none.
    QPointer<TracerouteWorker> worker;

    // The platform key of the traces this window starts.
    QString platform_key;

    QLineEdit *target_input = nullptr;
    QComboBox *ip_version_combo = nullptr;
    QSpinBox *max_hops_spin = nullptr;
    QSpinBox *timeout_spin = nullptr;
    // How many runs of the tool a trace makes: 1 is one trace, 0 ("∞") runs until Stop, and
    // anything but 1 keeps statistics per hop over the rounds.
    QSpinBox *rounds_spin = nullptr;
    QCheckBox *resolve_check = nullptr;
    QPushButton *start_btn = nullptr;
    QPushButton *stop_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    QProgressBar *progress_bar = nullptr;
    QTableWidget *results_table = nullptr;
    QTextEdit *raw_output = nullptr;
    QStatusBar *status_bar = nullptr;
    // Paints the table's "Latency" column.
    LatencyDelegate *latency_delegate = nullptr;

    // The least time from one round's start to the next one's.
    int round_interval_ms = 1000;
    // The table's columns: those of one trace, or over rounds the statistics (with the RTT
    // column hidden) before the latency column.
    enum Column { HopColumn, AddressColumn, HostnameColumn, RttColumn, LatencyColumn = 4 };
    enum StatisticsColumn {
        LossColumn = 4,
        SentColumn,
        LastColumn,
        AvgColumn,
        BestColumn,
        WorstColumn,
        StdevColumn,
        RoundsLatencyColumn
    };
    int latency_column() const;
    // Whether the table shows statistics over rounds.
    bool showing_rounds() const { return rounds_mode; }

public slots:
    void start_traceroute();
    void stop_traceroute();
    void clear_results();
    void save_results();
    void copy_rows();
    void copy_addresses();
    void copy_hostnames();
    void reset_ui_state();
    // The full hop line behind the hop_result that follows it.
    void on_hop_detail(const HopDetail &detail);
    void on_hop_result(int hop, const QString &address, const QString &hostname,
                       const QString &rtt);
    void on_raw_output(const QString &text);
    // A line the tool has begun and paused in: shown as it stands, completed in place later.
    void on_raw_partial(const QString &text);
    void on_hop_preview(const HopDetail &detail);
    void on_hop_continuation(const QList<Probe> &probes);
    void on_destination_found(const QString &address);
    void on_progress(int value);
    void on_traceroute_finished(bool success, const QString &message);
    void show_about();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void init_ui();
    void create_menu_bar();
    void apply_dark_theme();
    void set_running(bool running);
    void append_paragraph(const QString &text);
    void insert_at_end(const QString &text, bool new_block);
    void warn_input(const QString &text);
    void schedule_flush();
    Q_SLOT void end_pass();
    Q_SLOT void flush_output();
    void show_progress(int value);
    void insert_pending_rows();
    void fill_row(int row, const HopDetail &detail);
    void clear_rows();
    void repaint_latency_column();
    void update_save_action();
    void create_table_actions();
    void trace_ended();
    void replace_provisional(const QString &text);
    void follow_output();
    void watch_pane_scrolling();
    void announce_family(const QString &family);
    void begin_lookup(const QString &target);
    void launch_trace(const QString &target, const QString &family);
    void show_status(const QString &message);
    void enter_stopped_state();
    void start_session();
    void show_verdict(bool success, const QString &message);
    void set_columns(bool rounds);
    void start_round();
    void end_round(bool success, const QString &message);
    bool close_round(); // true when the round reached the destination
    void round_hop(const HopDetail &detail);
    void sync_statistics_rows();
    void fill_statistics_row(int row, const HopStats &stats);
    QString round_label() const;
    void trim_pane();

    // The trace whose signals count; earlier sessions live on, quiet, until their workers end.
    QPointer<TraceSession> session;

    // The name lookup of Auto-detect: the number of the latest request, and whether the window
    // is waiting for it. An answer to an older or abandoned request is dropped.
    quint64 lookup_request = 0;
    bool lookup_request_running = false;

    // What the status bar says while the trace runs, for Clear to keep.
    QString trace_status;

    // Output that arrives in a burst reaches the pane once per pass of the event loop (once a
    // frame while rows come fast) as one insertion, and the table scrolls once; the text and
    // its order stay exactly as received.
    QString pending_output;
    QList<HopDetail> pending_rows;
    // The detail of the hop_result about to arrive.
    std::optional<HopDetail> arrived_detail;

    // The current trace's settings, start and verdict, for its report; its hops are the rows.
    TraceReport trace_info;
    QAction *save_action = nullptr;

    // The row shown early for a hop line not yet ended, or -1; and the length of the partial
    // line at the pane's end that its complete text will replace.
    int preview_row = -1;
    int provisional_length = 0;
    bool flush_posted = false;
    // A burst is shown once a frame: the frame under way, the rows that arrived in it, the
    // timer for its end (running while rows wait) and the progress that waits with them.
    QElapsedTimer frame;
    int rows_in_frame = 0;
    QTimer *frame_timer = nullptr;
    int pending_progress = -1;
    bool pane_following = true; // the raw pane's view stays at the end as output arrives
    // The lines the pane keeps at most; 0: all of them.
    int pane_line_limit = 0;

    // Rounds: whether this trace keeps statistics, whether its series goes on, the count asked
    // for (0: until Stop), the current round, the rounds that reached the destination.
    bool rounds_mode = false;
    bool series_running = false;
    int rounds_total = 1;
    int round_number = 0;
    int rounds_reached = 0;
    RoundStatistics statistics;
    // The round's destination address: the one its header named, else the numeric target.
    QString round_destination;
    int round_last_hop = 0;     // the hop number of the round's last hop line
    bool round_cleared = false; // Clear emptied the figures during this round
    QElapsedTimer round_clock;
    QTimer *next_round = nullptr;
};
