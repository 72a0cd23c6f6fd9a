// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/traceroute_worker.h"

#include "engine/parse/hop_line_parts.h"
#include "engine/parse/hop_parser.h"
#include "engine/parse/line_splitter.h"
#include "engine/tools/child_output.h"
#include "engine/tools/tool_dialects.h"
#include "engine/tools/trace_verdict.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// How long a tool that was told to end gets before it is killed outright.
constexpr int kTerminateGraceMs = 1000;

// How long a tool may run on after its output has ended.
constexpr int kExitGraceMs = 2000;

// How often a silent tool's wait looks for a stop or an abort request.
constexpr int kPollMs = 50;

// How long a line begun but not ended must stay unchanged before it is shown as it stands: a
// tool that writes a line in pieces is usually waiting for a probe's answer by then.
constexpr int kSettleMs = 20;

} // namespace

// The signals emitted while one lives belong to one piece of output; output_handled() follows.
class TracerouteWorker::OutputPiece {
public:
    explicit OutputPiece(TracerouteWorker &worker) : worker(worker) { ++worker.output_depth; }
    ~OutputPiece() {
        if (--worker.output_depth == 0)
            emit worker.output_handled();
    }
    OutputPiece(const OutputPiece &) = delete;
    OutputPiece &operator=(const OutputPiece &) = delete;

private:
    TracerouteWorker &worker;
};

const QString TracerouteWorker::kCancelledMessage = QStringLiteral("Traceroute cancelled by user");

TracerouteWorker::TracerouteWorker(const QString &target, const QString &ip_version, int max_hops,
                                   int timeout, bool resolve_hostnames, const QString &platform,
                                   QObject *parent)
    : QThread(parent), target(target), ip_version(ip_version), max_hops(max_hops), timeout(timeout),
      resolve_hostnames(resolve_hostnames), platform(platform),
      probe_method(default_method(platform)) {}

TracerouteWorker::~TracerouteWorker() = default;

void TracerouteWorker::stop() {
    _is_running.store(false);
}

void TracerouteWorker::abort() {
    _is_running.store(false);
    _abort.store(true);
}

void TracerouteWorker::limit_output_in_flight(int lines) {
    limited = true;
    room.release(lines);
}

void TracerouteWorker::output_taken(int lines) {
    if (limited)
        room.release(lines);
}

std::optional<HopRecord> TracerouteWorker::parse_traceroute_line(const QString &line,
                                                                 const QString &system) {
    return parse_hop_line(line, system);
}

int TracerouteWorker::progress_percent(int hop, int max_hops) {
    const double percent = static_cast<double>(hop) / max_hops * 100;
    // Keep the conversion defined for hop limits the window never offers.
    if (std::isnan(percent))
        return 0;
    if (percent >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (percent <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(percent);
}

void TracerouteWorker::run() {
    try {
        run_trace();
    } catch (const std::exception &e) {
        emit finished_signal(false, QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        emit finished_signal(false, QStringLiteral("Error: unexpected failure"));
    }
}

void TracerouteWorker::run_trace() {
    if (const QString refusal = target_refusal(target, ip_version); !refusal.isEmpty()) {
        emit finished_signal(false, QStringLiteral("Error: ") + refusal);
        return;
    }

    // Asked here, off the GUI thread; the answer is kept for as long as PATH stays the same.
    kind = trace_tool_kind(platform);
    if (const QString refusal = tool_refusal(kind, ip_version); !refusal.isEmpty()) {
        emit finished_signal(false, refusal);
        return;
    }
    const bool busybox_icmp = kind == ToolKind::BusyBox && tool_offers_icmp_for_current_path();
    if (const QString refusal = method_refusal(kind, platform, probe_method, busybox_icmp);
        !refusal.isEmpty()) {
        emit finished_signal(false, refusal);
        return;
    }

    QStringList args =
        build_tool_command(kind, platform, ip_version, max_hops, timeout, resolve_hostnames,
                           probes_per_hop, probe_method, probe_port);
    args << target;
    // Quoted as a shell would need it, so that what is shown reads as what the tool got.
    emit_header(QStringLiteral("[*] Executing: ") + display_command(args, platform) +
                QLatin1Char('\n'));
    emit_header(QStringLiteral("[*] Target: %1 (%2)\n").arg(target, ip_version));
    emit_header(QString(60, QLatin1Char('-')) + QLatin1Char('\n'));
    if (const QString note = tool_note(kind); !note.isEmpty())
        emit_header(note + QLatin1Char('\n'));

    args = launch_vector(kind, args);
    const QString program = args.takeFirst();
    QProcess process;
    ChildOutput output;
    if (!start_child(process, output, program, args))
        return;

    VerdictTracker tracker(target, platform);
    const Outcome read = read_output(process, output, tracker);
    if (read == Outcome::Cancelled)
        return;
    if (read == Outcome::Finished)
        end_tool(process);
    else if (wait_for_exit(process) == Outcome::Cancelled)
        return;

    if (ipv6_refused && !tracker.last_hop()) {
        emit finished_signal(false, ipv6_refusal_text(kind));
        return;
    }
    // The tool's own last line would only repeat what the system said; say what to do.
    if (privilege_refused && probe_method != ProbeMethod::Udp && !tracker.last_hop()) {
        emit finished_signal(false, privilege_verdict(probe_method));
        return;
    }
    // A tool ended here for its silent tail ended as it would have, had it been let run.
    const bool exit_ok = read == Outcome::Finished ||
                         (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0);
    const Verdict verdict = tracker.verdict(exit_ok);
    emit finished_signal(verdict.success, verdict.message);
}

bool TracerouteWorker::start_child(QProcess &process, ChildOutput &output, const QString &program,
                                   const QStringList &args) {
    if (!output.attach(process)) {
        emit finished_signal(false,
                             QStringLiteral("Error: cannot create a pipe for the tool's output"));
        return false;
    }
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *cpa) { cpa->flags |= CREATE_NO_WINDOW; });
#endif
    process.start(program, args, QIODevice::ReadOnly);
    const bool started = process.waitForStarted(-1);
    output.started();
    if (!started)
        emit finished_signal(false, start_failure_message(program, process.errorString()));
    return started;
}

TracerouteWorker::Outcome TracerouteWorker::read_output(QProcess &process, ChildOutput &output,
                                                        VerdictTracker &tracker) {
    LineSplitter splitter;
    bool settling = false; // a partial line changed and has not been shown yet
    for (;;) {
        QByteArray chunk;
        // Wakes as soon as output arrives; the limit only bounds how late a stop is seen, or
        // how long a partial line settles.
        const ChildOutput::Read got = output.read(chunk, settling ? kSettleMs : kPollMs);
        if (got == ChildOutput::Read::Ended)
            break;
        if (got == ChildOutput::Read::Silent) {
            if (cancel_if_stopped(process) == Outcome::Cancelled)
                return Outcome::Cancelled;
            if (settling)
                preview(splitter.partial());
            settling = false;
            continue;
        }
        for (const QByteArray &line : splitter.feed(chunk)) {
            if (const Outcome handled = handle_line(line, process, tracker);
                handled != Outcome::Continue)
                return handled; // the lines after a silent tail could only be more of it
        }
        settling = !splitter.partial().isEmpty();
    }
    QByteArray rest;
    if (splitter.take_rest(rest))
        return handle_line(rest, process, tracker);
    return Outcome::Continue;
}

TracerouteWorker::Outcome TracerouteWorker::handle_line(const QByteArray &bytes, QProcess &process,
                                                        VerdictTracker &tracker) {
    if (cancel_if_stopped(process) == Outcome::Cancelled)
        return Outcome::Cancelled;

    const QString line = QString::fromLocal8Bit(bytes).trimmed();
    if (line.isEmpty())
        return Outcome::Continue;

    if (wait_for_room(process) == Outcome::Cancelled)
        return Outcome::Cancelled;
    // Not before the wait for room: that waits on the receiver, which must have every piece
    // before it. Nothing after this point waits or cancels.
    const OutputPiece piece(*this);
    previewed.clear();
    previewed_hop = 0;
    emit raw_output(line + QLatin1Char('\n'));

    ipv6_refused = ipv6_refused || is_ipv6_refusal_line(kind, line);
    privilege_refused = privilege_refused || is_privilege_refusal_line(line);
    auto detail = parse_tool_line(kind, line, platform);
    if (detail && probes_per_hop > 0)
        show_lost_probes(*detail);
    if (const auto probes = tracker.feed(line, detail))
        emit hop_continuation(*probes);
    if (tracker.destination() != announced_destination) {
        announced_destination = tracker.destination();
        emit destination_found(announced_destination);
    }
    if (detail && is_destination_line(kind, line))
        tracker.note_reached();
    if (detail && first_line_of_hop(detail->record.hop)) {
        const HopRecord &record = detail->record;
        emit hop_detail(*detail);
        emit hop_result(record.hop, record.address, record.hostname, record.rtt);
        emit progress(progress_percent(record.hop, max_hops));
        if (silent_tail(*detail))
            return Outcome::Finished;
    }
    return Outcome::Continue;
}

bool TracerouteWorker::silent_tail(const HopDetail &hop) {
    if (silent_hops_limit <= 0)
        return false;
    const bool answered =
        std::any_of(hop.probes.begin(), hop.probes.end(), [](const Probe &p) { return !p.lost(); });
    silent_hops = answered ? 0 : silent_hops + 1;
    return silent_hops >= silent_hops_limit;
}

TracerouteWorker::Outcome TracerouteWorker::wait_for_exit(QProcess &process) {
    // A tool that closed its output but goes on running gets a little time to exit by itself.
    QElapsedTimer since_output_ended;
    since_output_ended.start();
    while (process.state() != QProcess::NotRunning) {
        if (cancel_if_stopped(process) == Outcome::Cancelled)
            return Outcome::Cancelled;
        if (since_output_ended.elapsed() > kExitGraceMs) {
            process.kill();
            process.waitForFinished(-1);
            break;
        }
        process.waitForFinished(kPollMs);
    }
    return Outcome::Continue;
}

TracerouteWorker::Outcome TracerouteWorker::cancel_if_stopped(QProcess &process) {
    // A stop is acted on while the tool is silent too, not only when it prints again.
    if (_is_running.load())
        return Outcome::Continue;
    cancel(process);
    return Outcome::Cancelled;
}

void TracerouteWorker::preview(const QByteArray &partial) {
    const QString line = QString::fromLocal8Bit(partial).trimmed();
    if (line.isEmpty() || line == previewed)
        return;
    previewed = line;
    const OutputPiece piece(*this);
    emit raw_partial(line);
    const auto detail = parse_tool_line(kind, line, platform);
    if (!detail || (kind == ToolKind::Tracepath && shown_hops.contains(detail->record.hop)))
        return;
    // Only the hop the line began as: a partial line that stops reading as that hop (or as
    // any) leaves the early row as it was until the line ends.
    if (previewed_hop == 0 || detail->record.hop == previewed_hop) {
        previewed_hop = detail->record.hop;
        emit hop_preview(*detail);
    }
}

bool TracerouteWorker::first_line_of_hop(int hop) {
    // tracepath prints a line per probe, several for one hop: the first line that reads as the
    // hop gives its row at once, and the lines after it only reach the pane and the verdict.
    if (kind != ToolKind::Tracepath)
        return true;
    if (shown_hops.contains(hop))
        return false;
    shown_hops.insert(hop);
    return true;
}

void TracerouteWorker::emit_header(const QString &text) {
    // The room is never short this early; the header still takes its share of it.
    if (limited)
        room.tryAcquire(1);
    emit raw_output(text);
}

TracerouteWorker::Outcome TracerouteWorker::wait_for_room(QProcess &process) {
    if (!limited)
        return Outcome::Continue;
    while (!room.tryAcquire(1, kPollMs)) {
        // The receiver is behind; a stop must still be seen while we wait for it.
        if (cancel_if_stopped(process) == Outcome::Cancelled)
            return Outcome::Cancelled;
    }
    return Outcome::Continue;
}

void TracerouteWorker::signal_tool(QProcess &process, bool kill) const {
    // Windows has no signal a console tool could end on: it is killed there.
    if (kill || platform == QLatin1String("windows"))
        process.kill();
    else
        process.terminate();
}

void TracerouteWorker::cancel(QProcess &process) {
    signal_tool(process, _abort.load());
    emit finished_signal(false, kCancelledMessage);
    // The verdict is out; now make sure no tool is left behind.
    end_child(process);
}

void TracerouteWorker::end_tool(QProcess &process) {
    signal_tool(process, false);
    end_child(process);
}

void TracerouteWorker::end_child(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    if (process.waitForFinished(kTerminateGraceMs))
        return;
    process.kill();
    process.waitForFinished(-1);
}
