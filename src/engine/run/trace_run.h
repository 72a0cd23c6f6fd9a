// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_row.h"
#include "engine/figures/hop_statistics.h"
#include "engine/parse/hop_detail.h"
#include "engine/report/trace_report.h"
#include "engine/run/responder_names.h"
#include "engine/tools/address_family.h"
#include "engine/tools/tool_command.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

class QTimer;
class TraceSession;
class TracerouteWorker;

// What a trace is asked to do.
struct TraceSettings {
    QString target; // trimmed
    // "IPv4", "IPv6", or "Auto-detect": the target's form, else a lookup of its name, decides.
    QString ip_version = QStringLiteral("Auto-detect");
    int max_hops = 30;
    int timeout = 5; // per probe, in seconds
    bool resolve = true;
    // How many runs of the tool: 1 is one trace, 0 runs until Stop, and anything but 1 keeps
    // statistics per hop over the rounds.
    int rounds = 1;
    // Round k begins (k - 1) intervals after the first, whether or not the rounds before it
    // have ended; with 0 or less each begins as the one before it ends.
    int interval_ms = 1000;
    QString platform = system_platform_key();
    // How the tool probes; none: the platform's own (default_method). TCP probes `port`.
    std::optional<ProbeMethod> method;
    int port = 443;
};

// The course of one trace at a time, from Start to its verdict: the Auto-detect lookup (off the
// calling thread), one session of the worker per round, the statistics over rounds, Stop, every
// verdict and status text, and the report. It says what to show through its signals and keeps
// what a report needs; whoever shows it keeps nothing of the course.
//
// A single trace's rows are kept as the worker gives them: a hop line adds a row at the end; a
// line the tool paused in is shown early as a row of its own (hop_previewed), which its
// complete line then fills (hop_completed). Over rounds a row is a hop's statistics, in hop
// order, and the hop's latest line.
class TraceRun : public QObject {
    Q_OBJECT

public:
    explicit TraceRun(QObject *parent = nullptr);
    ~TraceRun() override;

    // How Auto-detect looks a name up; it runs in a thread of its own.
    FamilyLookupFn family_lookup = system_lookup_families;
    // How a series with names on finds its responders' names, once each, off the calling
    // thread; its tool runs with numeric output.
    NameLookupFn name_lookup = default_name_lookup();

    // Why a trimmed target cannot be traced, in words for the user; empty when it can.
    static QString refusal(const QString &target);
    // That, or why the target cannot be traced with these settings (target_refusal).
    static QString refusal(const TraceSettings &settings);
    // The status while no trace has anything to say.
    static QString ready_status();
    // The progress bar's text for a trace at `percent` of its hop limit.
    static QString progress_text(int percent);
    // Over rounds, the count the progress bar, the status and the chart all say: `ended` rounds
    // shown of `total` (0: until Stop), and those begun after them, up to round `begun`, under
    // way. "3 of 10 rounds ended · rounds 4–5 under way", "1 round ended".
    static QString rounds_count_text(int ended, int begun, int total);

    // Starts a trace from the idle state; false, with nothing done, while one runs or when the
    // target is refused.
    bool start(const TraceSettings &settings);
    // Never waits: a running tool ends by itself and its cancelled verdict follows.
    void stop();
    // The rows and figures start again from here; a round under way counts only from its next.
    // Says the status that stands (the trace's own while it runs).
    void clear();
    // Every trace is told to end at once; those whose tools do not end within `grace_ms` are
    // killed. A name lookup in progress is left to end with the process.
    void shut_down(int grace_ms);

    // From Start to the verdict, Stop or a failed lookup.
    bool running() const { return busy; }
    // Whether the latest trace keeps statistics over rounds.
    bool rounds_mode() const { return rounds; }
    // The trace's settings, start, verdict ("running" while it runs) and its rows' hops.
    TraceReport report() const;
    // Over rounds, each hop's rounds so far.
    const RoundHistory &round_history() const { return history; }
    // Over rounds, the count of the latest series as it stands (rounds_count_text).
    QString rounds_text() const;
    // After a name that did not resolve, the pane's line for it without its mark ("Cannot
    // resolve NAME: the resolver's reason"); empty after any other course.
    QString lookup_failure() const { return lookup_failed; }
    // The latest trace's target, as it runs.
    QString target() const { return trace_info.target; }
    // The latest round's worker, or none.
    TracerouteWorker *worker() const;

public slots:
    // The current session's signals; a retired session's never arrive.
    void on_hop_detail(const HopDetail &detail);
    void on_hop_result(int hop, const QString &address, const QString &hostname,
                       const QString &rtt);
    void on_raw_output(const QString &text);
    void on_raw_partial(const QString &text);
    void on_hop_preview(const HopDetail &detail);
    void on_hop_continuation(const QList<Probe> &probes);
    void on_destination_found(const QString &address);
    void on_progress(int value);
    void on_traceroute_finished(bool success, const QString &message);

signals:
    void status_changed(const QString &text);
    // Start, and the verdict, Stop or a failed lookup.
    void running_changed(bool running);
    // The progress bar's value and text; a negative value leaves the value as it is.
    void progress_changed(int value, const QString &text);
    // A single trace reached `percent` of its hop limit (text: progress_text); a line at a
    // time, so whoever shows it may show only the latest.
    void tracing_progress(int percent);
    // The pane: a paragraph of the run's own, after what came before; the tool's output as it
    // came; a line the tool has begun and paused in, which its complete text replaces.
    void paragraph(const QString &text);
    void output(const QString &text);
    void partial_output(const QString &text);
    // Every row goes.
    void rows_cleared();
    // A trace has begun with its settings: a single trace's rows, or statistics over rounds.
    void trace_launched(bool rounds);
    // A new round's worker, before it starts.
    void worker_started(TracerouteWorker *worker);
    // A single trace's rows: one added at the end, one shown early (at `row`, the end or a row
    // shown early before), one shown early and now complete.
    void hop_added(const HopRowRef &hop);
    void hop_previewed(int row, const HopRowRef &hop);
    void hop_completed(int row, const HopRowRef &hop);
    // Over rounds, `hops` being every hop's figures in hop order: a hop line counted for
    // hops[index], which its row shows as the latest; every hop's may have changed (a round
    // has closed).
    void statistics_line(const QList<HopStats> &hops, int index, const HopDetail &line);
    void statistics_synced(const QList<HopStats> &hops);
    // A round has begun: its number, from 1.
    void round_started(int number);
    // A round has ended; `reached`: it had an answer from the destination. Its samples are in
    // the history by then.
    void round_ended(int number, bool reached);
    // The count of rounds ended and under way has changed (rounds_text), while the series
    // runs and after Stop, until the last round has ended.
    void rounds_counted(const QString &count);
    // A round's result has been shown, once a round: the status that says it, with its tool's
    // verdict, the destination's loss so far and the count. None for a round Stop ended.
    void round_summary(const QString &text);
    // The course has ended, once per Start: the verdict (the cancelled one after Stop), and
    // whether it is a success.
    void finished(bool success, const QString &verdict);
    // Over rounds, a responder's name has been found: rows, lines and report name it now.
    void names_changed();

private:
    void set_running(bool running);
    void show_status(const QString &text);
    void announce_family(const QString &family);
    void begin_lookup();
    void launch(const QString &family);
    void clear_rows();
    TracerouteWorker *make_worker();
    void start_session();
    void retire_session();
    void enter_stopped_state();
    void show_verdict(bool success, const QString &message);
    void end_course(bool success, const QString &verdict);
    // A stopped trace's verdict, its pane line and the end of its course.
    void end_stopped();
    QString tracing_status() const;
    // The method the trace probes with: the one asked for, else the platform's own.
    ProbeMethod probe_method() const;

    // Rounds (trace_run_rounds.cpp). What one round's tool said, kept until it is the round's
    // turn to be shown and counted.
    struct Round {
        struct Event {
            enum class Kind : quint8 { line, continuation, destination };
            Kind kind;
            HopDetail detail; // a line; a continuation's probes
            QString text;     // the destination
        };
        int number = 0;
        QDateTime started; // wall-clock
        QPointer<TraceSession> session;
        bool ended = false; // its tool has ended, with this verdict
        bool success = false;
        QString message;
        bool counted = true; // false: begun before a Clear, so it does not count
        QString output;
        std::vector<Event> events;
    };
    void begin_series();
    QString round_label(int number) const;
    void show_rounds_progress();
    int rounds_in_flight() const;
    int most_in_flight() const;
    void start_round();
    void schedule_next_round();
    Round *round(int number);
    void round_ended_by_tool(int number, bool success, const QString &message);
    void show_ended_rounds();
    void show_round(Round &r);
    // The history follows where the statistics counted a round's line or continuation; false
    // when it counted nowhere.
    bool follow_counted(const Round &r, const RoundStatistics::Counted &counted,
                        const QList<Probe> &probes);
    void count_line(const HopDetail &line);
    QList<HopStats> shown_hops() const;
    void sync_latest();
    void stop_series();
    void end_series_now();
    void clear_series();
    TraceSettings asked;
    bool busy = false;
    bool course_open = false; // finished() is still to come

    // The trace whose signals count; earlier sessions live on, quiet, until their workers end.
    QPointer<TraceSession> session;

    // The name lookup of Auto-detect: the number of the latest request, and whether the run is
    // waiting for it. An answer to an older or abandoned request is dropped.
    quint64 lookup_request = 0;
    bool lookup_request_running = false;
    QString lookup_failed; // lookup_failure()

    // What the status says while the trace runs, for Clear to keep; over rounds, what it says
    // of the latest round shown, beside the count.
    QString trace_status;
    QString round_result;

    // The current trace's settings, start and verdict, for its report.
    TraceReport trace_info;

    // A single trace's rows, and the row shown early for a hop line not yet ended (or -1).
    QList<HopRowRef> hop_rows;
    int preview_row = -1;
    // The detail of the hop_result about to arrive.
    std::optional<HopDetail> arrived_detail;

    // Rounds: whether this trace keeps statistics, whether its series goes on (more rounds may
    // begin), whether Stop waits for the rounds in flight to end, the count asked for (0:
    // until Stop), the latest round begun, the rounds shown and those that reached the
    // destination.
    bool rounds = false;
    bool series_running = false;
    bool stopping = false;
    int rounds_total = 1;
    int round_number = 0;
    int rounds_shown = 0;
    int rounds_reached = 0;
    // Whether any round's tool has traced (to the destination or not); until one has, the
    // latest round's failure (no hops, a tool that may not probe).
    bool round_traced = false;
    QString rounds_failure;
    bool round_waiting = false; // the next round is due, and waits for room in flight
    // The rounds begun and not yet shown, in round order: each shows, and counts, once its tool
    // has ended and every round before it has been shown.
    std::deque<Round> flight;
    RoundStatistics statistics;
    RoundHistory history; // each hop's rounds, counted with the statistics
    // Each hop's latest line, parallel to statistics.hops(): a hop that has had none since its
    // row appeared shows as silent.
    QList<HopDetail> latest_lines;
    QElapsedTimer series_clock; // since round 1 began
    QTimer *next_round = nullptr;

    // Names (trace_run_names.cpp).
    void on_name_found(const QString &address);
    ResponderNames *names = nullptr;
};
