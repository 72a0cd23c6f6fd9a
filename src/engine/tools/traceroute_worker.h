// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"
#include "engine/parse/hop_record.h"
#include "engine/tools/tool_command.h"
#include "engine/tools/tool_kind.h"

#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

class ChildOutput;
class VerdictTracker;
class QProcess;

// Runs one trace of the system's route-tracing tool in its own thread and reports what the
// tool prints: every line as raw text, hop lines as hop records, progress, and one verdict.
// Except on Windows and macOS it first learns which tool `traceroute` is (or tracepath, when
// there is none; see tool_kind.h) and runs it with that tool's options and reads it in its
// dialect; a tool that cannot do the asked family is refused with a verdict of its own.
class TracerouteWorker : public QThread {
    Q_OBJECT

public:
    // `platform` is the platform key that picks the tool, its command line and its dialect.
    TracerouteWorker(const QString &target, const QString &ip_version, int max_hops, int timeout,
                     bool resolve_hostnames = true, const QString &platform = system_platform_key(),
                     QObject *parent = nullptr);
    ~TracerouteWorker() override;

    // The verdict's message after stop() or abort().
    static const QString kCancelledMessage;

    // Asks the trace to end: within a poll interval, whether or not the tool prints, the tool
    // is told to end (and killed after a grace) and the cancelled verdict follows. A line that
    // arrives after the request is neither passed on nor parsed.
    void stop();

    // As stop(), but the child is killed at once. For a window that must close now.
    void abort();

    // Before start: at most `lines` pieces of raw output may be on their way to the receiver at
    // once; past that the worker stops reading (the tool then waits on its full pipe) until
    // the receiver reports pieces taken with output_taken(). No limit unless set.
    void limit_output_in_flight(int lines);
    // From the receiver's thread: `lines` pieces of raw output have been taken in.
    void output_taken(int lines = 1);

    // Before start: ask the tool for `probes` probes per hop, where it has such an option
    // (0, the default: its own count). A hop line with none answered then reads a "*" a probe
    // rather than "* * *" (show_lost_probes).
    void set_probes_per_hop(int probes) { probes_per_hop = probes; }
    // Before start: once the tool has printed `lines` hop lines in a row without an answer
    // since the last hop that answered (or since it began), it is ended and the trace ends as
    // if the tool had: the hops beyond could only be silent too. 0, the default: never.
    void end_after_silent_hops(int lines) { silent_hops_limit = lines; }
    // Before start: probe with `method` (TCP to `port`) rather than the platform's own
    // (default_method). A method the tool cannot do is refused before it runs, and one the
    // system refuses ends with a plain verdict.
    void set_method(ProbeMethod method, int port = 443) {
        probe_method = method;
        probe_port = port;
    }
    ProbeMethod method() const { return probe_method; }

    // In the worker's thread, to a receiver connected directly: true while the signals being
    // emitted belong to one piece of output (a line, or a partial line shown early) that is
    // still being handled. output_handled() follows the last of them, so a receiver that
    // passes signals on to another thread can pass the piece on whole.
    bool handling_output() const { return output_depth > 0; }

    // The hop line parser (see parse_hop_line).
    static std::optional<HopRecord> parse_traceroute_line(const QString &line,
                                                          const QString &system);

    // Percent of the hop limit reached at `hop`, truncated toward zero.
    static int progress_percent(int hop, int max_hops);

    QString platform_key() const { return platform; }

    const QString target;
    const QString ip_version;
    const int max_hops;
    const int timeout;
    const bool resolve_hostnames;

signals:
    // The hop line in full (its probes, annotation and responders), right before its
    // hop_result, for whoever needs more than the four texts.
    void hop_detail(HopDetail detail);
    void hop_result(int hop, QString address, QString hostname, QString rtt);
    void raw_output(QString text);
    void finished_signal(bool success, QString message);
    void progress(int value);
    // The tool has written part of a line and paused (it waits for a probe's answer): the line
    // as it stands, for the pane, and its hop record when it already reads as a hop line. The
    // complete line follows later through raw_output and, if a hop, hop_result.
    void raw_partial(QString text);
    void hop_preview(HopDetail detail);
    // Further responders of the last hop, from a line without a hop number (BSD, macOS).
    void hop_continuation(QList<Probe> probes);
    // The address the trace is to reach, once it is known: the target when it is numeric,
    // else the first address the tool's header names.
    void destination_found(QString address);
    // The signals of one piece of output have all been emitted (see handling_output).
    void output_handled();

protected:
    void run() override;

private:
    // Finished: the trace has what it needs, and the tool is ended without a word.
    enum class Outcome { Continue, Cancelled, Finished };
    class OutputPiece;

    void run_trace();
    bool start_child(QProcess &process, ChildOutput &output, const QString &program,
                     const QStringList &args);
    Outcome read_output(QProcess &process, ChildOutput &output, VerdictTracker &tracker);
    Outcome handle_line(const QByteArray &bytes, QProcess &process, VerdictTracker &tracker);
    Outcome wait_for_exit(QProcess &process);
    Outcome cancel_if_stopped(QProcess &process);
    Outcome wait_for_room(QProcess &process);
    void preview(const QByteArray &partial);
    bool first_line_of_hop(int hop);
    void emit_header(const QString &text);
    // Asks the tool to end (terminate), or ends it (kill) when `kill`.
    void signal_tool(QProcess &process, bool kill) const;
    void cancel(QProcess &process);
    void end_child(QProcess &process);
    void end_tool(QProcess &process);
    bool silent_tail(const HopDetail &hop);

    const QString platform;
    // The tool that runs, known in run() before the command line is built.
    ToolKind kind = ToolKind::Linux2x;
    bool ipv6_refused = false; // the tool said it cannot do "-6"
    QSet<int> shown_hops;      // tracepath's hops that have their row
    std::atomic<bool> _is_running{true};
    std::atomic<bool> _abort{false};
    bool limited = false;
    QString previewed; // the partial line last shown early
    QString announced_destination;
    int previewed_hop = 0;
    int output_depth = 0; // pieces of output being handled; worker thread only
    int probes_per_hop = 0;
    ProbeMethod probe_method;
    int probe_port = 443;
    bool privilege_refused = false; // the system refused the method's sockets
    int silent_hops_limit = 0;
    int silent_hops = 0; // hop lines without an answer since the last that had one
    QSemaphore room;
};
