// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cli/report_mode.h"

#include "engine/report/report_set.h"
#include "engine/tools/trace_verdict.h"
#include "engine/tools/traceroute_worker.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A signal handler may only write: the signal's number goes down a pipe, which the event loop
// reads like any other event.
int signal_pipe[2] = {-1, -1};

void on_signal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}
#endif

bool stderr_is_terminal() {
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

void say(const QString &line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

// Writes the report where it goes; on failure says why, on one line.
bool write_out(const CommandLine &command, const QByteArray &bytes) {
    if (!command.output.isEmpty()) {
        QString error;
        if (save_report(command.output, bytes, &error))
            return true;
        say(QStringLiteral("vantorra: cannot write %1: %2").arg(command.output, error));
        return false;
    }
    // Unbuffered, so that a write that fails (a full disk, a closed pipe) says so here rather
    // than in a flush at exit, whose failure nobody sees.
    QFile out;
    if (out.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        write_all(out, bytes))
        return true;
    say(QStringLiteral("vantorra: cannot write the report: ") + out.errorString());
    return false;
}

} // namespace

int report_exit_status(bool success, const QString &verdict) {
    if (success)
        return kReached;
    // The tool ran and said so; anything else kept the trace from running at all.
    return is_not_reached_verdict(verdict) ? kNotReached : kCannotRun;
}

int run_report(const CommandLine &command, const FamilyLookupFn &lookup) {
    if (!command.output.isEmpty()) {
        if (const QString reason = save_refusal(command.output); !reason.isEmpty()) {
            say(QStringLiteral("vantorra: cannot write %1: %2").arg(command.output, reason));
            return kCannotRun;
        }
    }

    // Every target's trace, each with the options, all at once; a single one as it always was.
    QList<TraceSettings> asked;
    for (const QString &target : command.targets.isEmpty() ? QStringList{command.settings.target}
                                                           : command.targets) {
        TraceSettings settings = command.settings;
        settings.target = target;
        if (const QString refusal = TraceRun::refusal(settings); !refusal.isEmpty()) {
            say(QStringLiteral("vantorra: ") + refusal);
            return kCannotRun;
        }
        asked << settings;
    }
    const bool several = asked.size() > 1;

    std::vector<TraceRun *> runs;
    std::vector<int> statuses(asked.size(), kCannotRun);
    qsizetype running = 0;
    int stopped_by = 0; // the signal that stopped the traces
    // Every run, ended before the state above that their signals use.
    QObject traces;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        auto *run = new TraceRun(&traces);
        run->family_lookup = lookup;
        runs.push_back(run);
        // Of several, each line says whose it is.
        const QString whose = several ? asked.at(i).target + QStringLiteral(": ") : QString();
        if (stderr_is_terminal()) {
            const auto hop_line = [whose](const HopRowRef &hop) {
                const HopRecord &r = hop->record();
                say(whose +
                    QStringLiteral("%1  %2  %3  %4").arg(r.hop).arg(r.address, r.hostname, r.rtt));
            };
            QObject::connect(run, &TraceRun::hop_added, run, hop_line);
            QObject::connect(run, &TraceRun::hop_completed, run,
                             [hop_line](int, const HopRowRef &hop) { hop_line(hop); });
            QObject::connect(run, &TraceRun::round_summary, run,
                             [whose](const QString &text) { say(whose + text); });
        }
        QObject::connect(run, &TraceRun::finished, run,
                         [&, i, run, whose](bool success, const QString &verdict) {
                             statuses[i] = report_exit_status(success, verdict);
                             // Why it could not run, as the window's pane says it.
                             if (stopped_by == 0 && statuses[i] == kCannotRun) {
                                 const QString why = run->lookup_failure();
                                 say(QStringLiteral("vantorra: ") + whose +
                                     (why.isEmpty() ? verdict : why));
                             }
                             // From the event loop, even were a course to end within start().
                             if (--running == 0)
                                 QMetaObject::invokeMethod(QCoreApplication::instance(), "quit",
                                                           Qt::QueuedConnection);
                         });
    }

#ifdef Q_OS_UNIX
    if (::pipe(signal_pipe) == 0) {
        auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &traces);
        QObject::connect(notifier, &QSocketNotifier::activated, &traces, [&] {
            unsigned char byte = 0;
            if (::read(signal_pipe[0], &byte, 1) == 1 && stopped_by == 0) {
                stopped_by = byte;
                for (TraceRun *run : runs) {
                    if (run->running())
                        run->stop();
                }
            }
        });
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
#endif

    running = qsizetype(runs.size());
    for (qsizetype i = 0; i < asked.size(); ++i) {
        if (!runs.at(i)->start(asked.at(i))) {
            say(QStringLiteral("vantorra: ") + TraceRun::refusal(asked.at(i)));
            return kCannotRun;
        }
    }
    QCoreApplication::exec();

    // What was done: the report Save Results writes, of each trace.
    QList<TraceReport> reports;
    for (const TraceRun *run : runs)
        reports << run->report();
    if (!write_out(command, write_reports(reports, command.format)))
        return kCannotRun;
    // The worst of them: a trace that could not run over one that did not reach.
    return stopped_by != 0 ? 128 + stopped_by : *std::max_element(statuses.begin(), statuses.end());
}
