// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/trace_run.h"

#include "common/app_info.h"
#include "engine/records/series_recorder.h"
#include "engine/owners/owner_lookup.h"
#include "engine/run/trace_session.h"
#include "engine/tools/trace_verdict.h"
#include "engine/tools/traceroute_worker.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

TraceRun::TraceRun(QObject *parent) : QObject(parent) {
    next_round = new QTimer(this);
    next_round->setSingleShot(true);
    // Rounds keep their pace: a coarse timer may fire a twentieth of its time early.
    next_round->setTimerType(Qt::PreciseTimer);
    connect(next_round, &QTimer::timeout, this, &TraceRun::start_round);
    names = new ResponderNames(this);
    connect(names, &ResponderNames::name_found, this, &TraceRun::on_name_found);
}

TraceRun::~TraceRun() {
    // A run destroyed while its tools run must not leave a thread or a tool behind: each
    // session ends its worker as it goes.
    qDeleteAll(findChildren<TraceSession *>(QString(), Qt::FindDirectChildrenOnly));
}

QString TraceRun::refusal(const QString &target) {
    if (target.isEmpty())
        return QStringLiteral("Please enter a target IP address or hostname.");
    return target_refusal(target);
}

QString TraceRun::refusal(const TraceSettings &settings) {
    if (settings.target.isEmpty())
        return refusal(settings.target);
    return target_refusal(settings.target, settings.ip_version);
}

QString TraceRun::ready_status() {
    return ORG_NAME + QStringLiteral(" | Ready");
}

QString TraceRun::progress_text(int percent) {
    return QStringLiteral("Tracing... %1%").arg(percent);
}

TracerouteWorker *TraceRun::worker() const {
    return session ? session->worker() : nullptr;
}

bool TraceRun::start(const TraceSettings &settings) {
    if (busy || !refusal(settings).isEmpty())
        return false;
    // The last trace's late signals (its cancelled verdict on its way) are not this one's: its
    // course ends here, as the user stopped it.
    retire_session();
    end_series_now();
    end_course(false, TracerouteWorker::kCancelledMessage);
    asked = settings;
    opened_report.reset();
    owners_from_file = false;
    course_open = true;
    lookup_failed.clear();
    // A report says what was asked and when from the start: a trace that never runs (a name
    // that does not resolve) is reported with its settings too.
    trace_info = TraceReport{};
    trace_info.target = asked.target;
    trace_info.family = asked.ip_version;
    trace_info.max_hops = asked.max_hops;
    trace_info.timeout = asked.timeout;
    trace_info.resolve = asked.resolve;
    const ProbeMethod method = probe_method();
    trace_info.method = method_name(method);
    trace_info.port = method == ProbeMethod::Tcp ? asked.port : 0;
    trace_info.started = QDateTime::currentDateTimeUtc();
    trace_info.verdict = QStringLiteral("running");
    if (asked.ip_version != QLatin1String("Auto-detect")) {
        launch(asked.ip_version);
    } else if (const auto numeric = numeric_family(asked.target)) {
        announce_family(*numeric);
        launch(*numeric);
    } else {
        begin_lookup();
    }
    return true;
}

void TraceRun::set_running(bool running) {
    busy = running;
    emit running_changed(running);
}

void TraceRun::show_status(const QString &text) {
    emit status_changed(text);
}

void TraceRun::announce_family(const QString &family) {
    emit paragraph(QStringLiteral("[*] Auto-detected IP version: %1\n").arg(family));
}

void TraceRun::begin_lookup() {
    // A resolver may take many seconds, or never answer: it runs in a thread of its own, and
    // the caller's thread goes on with its events and takes Stop meanwhile.
    clear_rows();
    emit progress_changed(0, QStringLiteral("Resolving..."));
    set_running(true);
    show_status(QStringLiteral("Resolving %1...").arg(asked.target));

    const quint64 request = ++lookup_request;
    const QString target = asked.target;
    auto result = std::make_shared<FamilyDetection>();
    QThread *thread = QThread::create(
        [result, target, lookup = family_lookup] { *result = detect_family(target, lookup); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, request, result, target] {
        if (request != lookup_request || !lookup_request_running)
            return; // stopped, or the run moved on
        lookup_request_running = false;
        if (result->family.isEmpty()) {
            const QString verdict = QStringLiteral("Cannot resolve %1").arg(target);
            lookup_failed = QStringLiteral("%1: %2").arg(verdict, result->error);
            emit paragraph(QStringLiteral("[-] ") + lookup_failed + QLatin1Char('\n'));
            set_running(false);
            emit progress_changed(-1, QStringLiteral("Failed"));
            show_status(QStringLiteral("\u2717 ") + verdict);
            end_course(false, verdict);
            return;
        }
        announce_family(result->family);
        launch(result->family);
    });
    lookup_request_running = true;
    thread->start();
}

void TraceRun::clear_rows() {
    hop_rows.clear();
    latest_lines.clear();
    preview_row = -1;
    arrived_detail.reset();
    emit rows_cleared();
}

void TraceRun::launch(const QString &family) {
    clear_rows();
    emit progress_changed(0, QStringLiteral("Starting..."));
    trace_info.family = family;
    set_running(true);

    rounds_total = asked.rounds;
    rounds = rounds_total != 1;
    names->reset(rounds && asked.resolve ? name_lookup : NameLookupFn());
    reset_owners();
    emit trace_launched(rounds);
    if (!rounds) {
        start_session();
        trace_status = tracing_status();
        show_status(trace_status);
        return;
    }
    begin_series();
}

void TraceRun::retire_session() {
    if (session)
        session->retire();
    session = nullptr;
}

TracerouteWorker *TraceRun::make_worker() {
    // The settings are the trace's own: a series repeats them, whatever was asked since.
    // A series finds its names itself (ResponderNames): its tool gives addresses alone.
    auto *w =
        new TracerouteWorker(trace_info.target, trace_info.family, trace_info.max_hops,
                             trace_info.timeout, trace_info.resolve && !rounds, asked.platform);
    w->set_method(probe_method(), asked.port);
    return w;
}

ProbeMethod TraceRun::probe_method() const {
    return asked.method.value_or(default_method(asked.platform));
}

QString TraceRun::tracing_status() const {
    // The method is named when it is not the platform's usual one (tracert's is ICMP).
    QString text = QStringLiteral("Tracing route to %1...").arg(trace_info.target);
    if (probe_method() != default_method(asked.platform))
        text += QStringLiteral(" (%1)").arg(trace_info.method);
    return text;
}

void TraceRun::start_session() {
    retire_session();
    session = new TraceSession(std::unique_ptr<TracerouteWorker>(make_worker()), this);
    connect(session, &TraceSession::hop_detail, this, &TraceRun::on_hop_detail);
    connect(session, &TraceSession::hop_result, this, &TraceRun::on_hop_result);
    connect(session, &TraceSession::raw_output, this, &TraceRun::on_raw_output);
    connect(session, &TraceSession::finished_signal, this, &TraceRun::on_traceroute_finished);
    connect(session, &TraceSession::progress, this, &TraceRun::on_progress);
    connect(session, &TraceSession::raw_partial, this, &TraceRun::on_raw_partial);
    connect(session, &TraceSession::hop_preview, this, &TraceRun::on_hop_preview);
    connect(session, &TraceSession::hop_continuation, this, &TraceRun::on_hop_continuation);
    connect(session, &TraceSession::destination_found, this, &TraceRun::on_destination_found);
    emit worker_started(session->worker());
    session->start();
}

void TraceRun::stop() {
    lookup_request_running = false;
    if (rounds && series_running) {
        stop_series();
        return;
    }
    if (session)
        session->stop();
    else if (busy) // the lookup: no tool ran
        end_course(false, TracerouteWorker::kCancelledMessage);
    enter_stopped_state();
}

void TraceRun::enter_stopped_state() {
    set_running(false);
    trace_status.clear();
    show_status(QStringLiteral("Traceroute stopped"));
    emit progress_changed(-1, QStringLiteral("Stopped"));
}

void TraceRun::clear() {
    opened_report.reset();
    if (owners_from_file) {
        owners_from_file = false;
        trace_info.owners.clear();
    }
    clear_rows();
    if (rounds)
        clear_series();
    // A running trace keeps saying what it does; only an idle run is "Ready".
    show_status(trace_status.isEmpty() ? ready_status() : trace_status);
}

void TraceRun::on_traceroute_finished(bool success, const QString &message) {
    if (rounds) {
        round_ended_by_tool(round_number, success, message);
        return;
    }
    trace_status.clear();
    if (message == TracerouteWorker::kCancelledMessage) {
        // The user asked for it: a stop, not a failure.
        enter_stopped_state();
        end_stopped();
        return;
    }
    show_verdict(success, message);
}

void TraceRun::show_verdict(bool success, const QString &message) {
    trace_info.verdict = message;
    set_running(false);
    if (success) {
        emit progress_changed(100, QStringLiteral("Complete"));
        show_status(QStringLiteral("\u2713 ") + message);
        emit paragraph(QStringLiteral("\n[+] ") + message + QLatin1Char('\n'));
    } else {
        // A trace that ran but never got to its target is not a failure to run.
        emit progress_changed(-1, is_not_reached_verdict(message) ? QStringLiteral("Not reached")
                                                                  : QStringLiteral("Failed"));
        show_status(QStringLiteral("\u2717 ") + message);
        emit paragraph(QStringLiteral("\n[-] ") + message + QLatin1Char('\n'));
    }
    end_course(success, message);
}

void TraceRun::end_stopped() {
    trace_info.verdict = TracerouteWorker::kCancelledMessage;
    if (rounds)
        say_loss();
    emit paragraph(QStringLiteral("\n[-] ") + TracerouteWorker::kCancelledMessage +
                   QLatin1Char('\n'));
    end_course(false, TracerouteWorker::kCancelledMessage);
}

void TraceRun::end_course(bool success, const QString &verdict) {
    if (std::exchange(course_open, false)) {
        trace_info.verdict = verdict;
        end_record(success, verdict);
        say_as_path();
        emit finished(success, verdict);
    }
}

TraceReport TraceRun::report() const {
    if (opened_report)
        return *opened_report;
    TraceReport out = trace_info;
    if (rounds) {
        out.rounds = statistics.rounds();
        out.statistics = shown_hops();
        out.hops = names->named(latest_lines.mid(0, out.statistics.size()));
        out.history = history;
        out.destination_hop = statistics.destination_hop();
        out.paths = route_tracker.paths();
        out.route_changes = route_tracker.changes();
    } else {
        out.hops.reserve(hop_rows.size());
        for (const HopRowRef &row : hop_rows)
            out.hops.append(row->detail());
    }
    if (owners && !owners_from_file) {
        out.owners = owners->owners();
        out.owners_source = owners->source();
    }
    return out;
}

void TraceRun::shut_down(int grace_ms) {
    lookup_request_running = false;
    series_running = false;
    round_waiting = false;
    next_round->stop();
    end_record(false, TracerouteWorker::kCancelledMessage); // closed with the window
    const QList<TraceSession *> sessions =
        findChildren<TraceSession *>(QString(), Qt::FindDirectChildrenOnly);
    for (TraceSession *s : sessions)
        s->stop();
    QElapsedTimer grace;
    grace.start();
    for (TraceSession *s : sessions) {
        const qint64 left = std::max<qint64>(0, grace_ms - grace.elapsed());
        if (!s->wait(static_cast<int>(left)))
            s->abort_and_wait();
    }
}
