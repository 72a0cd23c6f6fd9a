// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>

#include "engine/cli/target_history.h"
#include "engine/parse/hop_detail.h"
#include "engine/parse/hop_record.h"
#include "engine/report/trace_report.h"
#include "engine/run/responder_names.h"
#include "engine/tools/address_family.h"
#include "engine/tools/tool_command.h"
#include "window/cells/hop_columns.h"

class HistoryChart;
class PathsView;
class LatencyDelegate;
class QGroupBox;
class QAction;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QResizeEvent;
class QStringListModel;
class QPushButton;
class QSettings;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class RawPane;
class ResultsSplitter;
class ResultsTable;
class TraceRun;
class TracerouteWorker;

// The main window: trace settings, the hop table and the raw output pane. Start gives the
// settings to a trace run, which runs the course of the trace; the window shows what it says.
class Vantorra : public QMainWindow, public HopColumns {
    Q_OBJECT

public:
    // `platform` is the platform key that picks the trace tool and its dialect.
    explicit Vantorra(const QString &platform = system_platform_key(), QWidget *parent = nullptr);
    ~Vantorra() override;

    QString detect_ip_version(const QString &target) const;

    // How Auto-detect looks a name up; it runs off the GUI thread.
    FamilyLookupFn family_lookup = system_lookup_families;
    // How a series with names on finds its responders' names; it runs off the GUI thread.
    NameLookupFn name_lookup = default_name_lookup();

    // Where "Save Results..." writes: the path and the filter the user chose, or an empty path
    // when they cancelled. A file dialog by default; tests put their own answer here.
    struct SaveChoice {
        QString path;
        QString filter;
    };
    std::function<SaveChoice(QWidget *parent, const QString &suggested_name)> choose_save_file =
        ask_save_file;
    static SaveChoice ask_save_file(QWidget *parent, const QString &suggested_name);

    // Which file "Open Results..." opens, or an empty path when the user cancelled. A file
    // dialog by default; tests put their own answer here.
    std::function<QString(QWidget *parent)> choose_open_file = ask_open_file;
    static QString ask_open_file(QWidget *parent);
    // Shows a saved report or a series' record as it ended, read-only, and puts its settings in
    // the controls for Start to trace it again; it enters the files opened before. A file that
    // cannot be opened changes nothing but gets a message box naming its first fault; false
    // then, and while a trace runs.
    Q_INVOKABLE bool open_results(const QString &path);
    // The files opened before, most recent first: at most recent_limit.
    static constexpr int recent_limit = 10;
    const QStringList &recent_files() const { return recent; }
    // Where a series of rounds is recorded while File > Record Series is checked. Empty: the
    // sessions folder in the program's data folder for a window that remembers its settings
    // (the program's own), and nowhere for any other.
    QString record_folder;

    // The trace as a report: its settings, start, verdict ("running" while it runs) and the
    // hops the table shows, in table order.
    TraceReport report() const;
    // The rows selected in the table, in table order, each in full.
    QList<HopDetail> selected_hops() const;

    // The about box's rich-text body.
    static QString about_text();

    // Restores the settings, the window's size, the splitter and the targets used before from
    // the platform's place for the program's settings, and keeps them there from now on, at
    // every Start and on close. A window that is not asked leaves them alone.
    void remember_settings();
    // The targets used before, most recent first, as the target field offers them.
    const TargetHistory &target_history() const { return history; }
    // The location database the owners come from (TraceRun::location_db).
    void set_location_db(const QString &path);
    // Puts in the targets used before (another tab's), and keeps them if this window keeps its
    // settings.
    void set_target_history(const TargetHistory &targets);

    // Makes this window a tab inside another: no menu bar, banner or status bar of its own
    // (the window around it shows its status), no window frame, no settings of its own kept.
    void embed();
    bool embedded() const { return is_embedded; }
    // The course of this window's trace, as the tabs around it follow it.
    TraceRun *trace_run() const { return run; }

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
    // How the tool probes ("UDP", "ICMP", "TCP"), and the TCP method's port.
    QComboBox *method_combo = nullptr;
    QSpinBox *port_spin = nullptr;
    QPushButton *start_btn = nullptr;
    QPushButton *stop_btn = nullptr;
    QPushButton *clear_btn = nullptr;
    QProgressBar *progress_bar = nullptr;
    QTableWidget *results_table = nullptr;
    QTextEdit *raw_output = nullptr;
    QStatusBar *status_bar = nullptr;
    // Paints the table's "Latency" column.
    LatencyDelegate *latency_delegate = nullptr;
    // Over rounds, below the table: the chart of the selected hop (or the last to answer) over
    // time. Made when rounds first start; none before.
    HistoryChart *history_chart = nullptr;
    // Beside the chart, in a tab of its own: the distinct paths the rounds took. Made with the
    // chart.
    PathsView *paths_view = nullptr;

    // The time from one round's start to the next one's (0: each as the one before ends).
    int round_interval_ms = 1000;
    // The table's columns (HopColumns): those of one trace, or over rounds the statistics.
    int latency_column() const;
    // Whether the table shows statistics over rounds.
    bool showing_rounds() const;

public slots:
    void start_traceroute();
    void stop_traceroute();
    void clear_results();
    void save_results();
    // File > Open Results...: the dialog, then open_results.
    void open_results_file();
    void copy_rows();
    void copy_addresses();
    void copy_hostnames();
    void reset_ui_state();
    // What the current round's worker says, handed to the trace run as its session hands it.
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
    // After a question box.
    void clear_target_history();

signals:
    // A target entered the targets used before, one was deleted from them, or all were.
    void target_history_changed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A saved report or record dropped on the window opens.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void init_ui();
    void connect_run();
    void create_menu_bar();
    void apply_dark_theme();
    void set_running(bool running);
    void show_running(bool running);
    void warn_input(const QString &text);
    // Shows the rows, progress and text that wait, in their order.
    void flush_output();
    void show_pending_progress();
    void show_progress(int value, const QString &text);
    void update_save_action();
    // File > Open Recent, and what the File menu offers while a trace runs.
    void show_recent_files();
    void note_opened(const QString &path);
    void update_open_actions(bool running);
    // The series about to start is recorded as File > Record Series says.
    void follow_record_action();
    // A saved report or record dragged over the target field is the window's to open, not
    // text for the field; true when `event` was one.
    bool take_file_drop(QEvent *event);
    // Accepts a drag that carries such a file while no trace runs; false when it carries none.
    bool follow_file_drag(QDropEvent *event);
    void trace_ended();
    void keep_settings() const;
    void restore_splitter(const QSettings &kept);
    void create_history_completer();
    void show_history();
    // The trace under way has printed a hop: its target enters the history.
    void note_traced();
    static QGroupBox *group_of(const QString &title, QWidget *content);
    // Over rounds: the chart, made the first time, shown; hidden for a single trace.
    void show_history_chart(bool rounds);
    // The chart follows the selection (none: the last hop that answered) and the rounds.
    void follow_history();
    // The paths and the chart's marks follow the route's paths and changes.
    void follow_routes();

    // The course of the trace: what the window shows comes from it.
    TraceRun *run = nullptr;
    ResultsTable *hop_table = nullptr; // results_table, with its rows
    RawPane *pane = nullptr;           // raw_output, with its pacing
    QLabel *banner = nullptr;          // the program's name above the settings
    QAction *save_action = nullptr;
    // In the menu bar, which a window made a tab gives up (embed): they go with it.
    QPointer<QAction> open_action;
    QPointer<QAction> record_action; // File > Record Series
    QPointer<QMenu> recent_menu;
    QStringList recent; // recent_files()
    ResultsSplitter *results_splitter = nullptr;
    QTabWidget *history_group = nullptr; // the chart's and the paths' tabs
    TargetHistory history;
    // The target of the trace under way until its tool prints a hop; empty after.
    QString untraced_target;
    QStringListModel *history_model = nullptr;
    bool remembering = false;
    bool is_embedded = false;
    // The window's tabs move its banner above them, keep its settings with theirs, and give a
    // tab's pane fewer lines.
    friend class TraceTabs;
    // The latest progress of a single trace, shown with the rows and text of its pass; -1: none.
    int pending_progress = -1;
};
