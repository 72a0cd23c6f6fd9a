// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cli/report_mode.h"

#include "engine/tools/trace_verdict.h"
#include "engine/tools/traceroute_worker.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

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

    TraceRun run;
    run.family_lookup = lookup;
    run.location_db = command.location_db;
    int status = kCannotRun;
    int stopped_by = 0; // the signal that stopped the trace
    if (stderr_is_terminal()) {
        const auto hop_line = [](const HopRowRef &hop) {
            const HopRecord &r = hop->record();
            say(QStringLiteral("%1  %2  %3  %4").arg(r.hop).arg(r.address, r.hostname, r.rtt));
        };
        QObject::connect(&run, &TraceRun::hop_added, &run, hop_line);
        QObject::connect(&run, &TraceRun::hop_completed, &run,
                         [hop_line](int, const HopRowRef &hop) { hop_line(hop); });
        QObject::connect(&run, &TraceRun::round_summary, &run, say);
    }
    QObject::connect(&run, &TraceRun::finished, &run, [&](bool success, const QString &verdict) {
        status = stopped_by != 0 ? 128 + stopped_by : report_exit_status(success, verdict);
        // Why it could not run, as the window's pane says it.
        if (status == kCannotRun) {
            const QString why = run.lookup_failure();
            say(QStringLiteral("vantorra: ") + (why.isEmpty() ? verdict : why));
        }
        QCoreApplication::exit(0);
    });

#ifdef Q_OS_UNIX
    if (::pipe(signal_pipe) == 0) {
        auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &run);
        QObject::connect(notifier, &QSocketNotifier::activated, &run, [&] {
            unsigned char byte = 0;
            if (::read(signal_pipe[0], &byte, 1) == 1 && stopped_by == 0) {
                stopped_by = byte;
                if (run.running())
                    run.stop();
            }
        });
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
#endif

    if (!run.start(command.settings)) {
        say(QStringLiteral("vantorra: ") + TraceRun::refusal(command.settings));
        return kCannotRun;
    }
    QCoreApplication::exec();

    // What was done: the report Save Results writes.
    if (!write_out(command, write_report(run.report(), command.format)))
        return kCannotRun;
    return status;
}
