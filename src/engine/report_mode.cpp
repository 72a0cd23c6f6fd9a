// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_mode.h"

#include "trace_verdict.h"
#include "traceroute_worker.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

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
    // One byte is enough for the two signals installed below, SIGINT (2) and SIGTERM (15).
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

// Messages go to stderr so that stdout carries nothing but the report.
void say(const QString &line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

// Whether `path` can be written, as QSaveFile will write it; else the system's reason.
QString write_refusal(const QString &path) {
    QSaveFile probe(path);
    if (probe.open(QIODevice::WriteOnly)) {
        probe.cancelWriting();
        return {};
    }
    return probe.errorString();
}

} // namespace

int report_exit_status(bool success, const QString &verdict) {
    if (success)
        return kReached;
    // The tool ran and said so; anything else kept the trace from running at all.
    return is_not_reached_verdict(verdict) ? kNotReached : kCannotRun;
}

// Runs one trace without a window: checks the output path, connects the run's signals, starts it,
// and sits in the event loop until `finished` ends it. The report is then written to stdout or the
// output file, also after a stop by signal, and the exit status tells how the trace went unless
// the writing failed.
int run_report(const CommandLine &command) {
    // Tried before the trace, so that an unwritable path is reported at once and not after the
    // whole run.
    if (!command.output.isEmpty()) {
        if (const QString reason = write_refusal(command.output); !reason.isEmpty()) {
            say(QStringLiteral("vantorra: cannot write %1: %2").arg(command.output, reason));
            say(kTryHelp);
            return kCannotRun;
        }
    }

    TraceRun run;
    int status = kCannotRun;
    int stopped_by = 0; // the signal that stopped the trace
    if (stderr_is_terminal()) {
        const auto hop_line = [](const HopRowRef &hop) {
            const HopRecord &r = hop->record();
            // The three texts are filled in by one arg() call, so a "%2" inside a host name is not
            // taken for a placeholder.
            say(QStringLiteral("%1  %2  %3  %4").arg(r.hop).arg(r.address, r.hostname, r.rtt));
        };
        QObject::connect(&run, &TraceRun::hop_added, &run, hop_line);
        QObject::connect(&run, &TraceRun::hop_completed, &run,
                         [hop_line](int, const HopRowRef &hop) { hop_line(hop); });
        QObject::connect(&run, &TraceRun::round_summary, &run, say);
    }
    QObject::connect(&run, &TraceRun::finished, &run, [&](bool success, const QString &verdict) {
        // A signal outranks the verdict, by the shell's convention of 128 plus its number: SIGINT
        // gives 130, SIGTERM 143.
        status = stopped_by != 0 ? 128 + stopped_by : report_exit_status(success, verdict);
        // Only ends exec() below; the process's status travels in `status`.
        QCoreApplication::exit(0);
    });

#ifdef Q_OS_UNIX
    // The handlers are installed only once the pipe exists, as they write to it; without a pipe
    // the signals keep their earlier disposition.
    if (::pipe(signal_pipe) == 0) {
        auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &run);
        QObject::connect(notifier, &QSocketNotifier::activated, &run, [&] {
            unsigned char byte = 0;
            // The first signal decides the exit status; later ones are read off the pipe and
            // ignored.
            if (::read(signal_pipe[0], &byte, 1) == 1 && stopped_by == 0) {
                stopped_by = byte;
                // Stopping is only a request: the loop runs on until `finished` arrives, so the
                // report can still be written.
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

    // A refused start returns here, before the event loop, which would otherwise wait for a
    // `finished` to end it.
    if (!run.start(command.settings)) {
        say(QStringLiteral("vantorra: ") + TraceRun::refusal(command.settings));
        return kCannotRun;
    }
    QCoreApplication::exec();

    // What was done: the report Save Results writes.
    const QByteArray bytes = write_report(run.report(), command.format);
    if (command.output.isEmpty()) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            say(QStringLiteral("vantorra: cannot write the report: ") + out.errorString());
            return kCannotRun;
        }
        out.flush();
    } else if (QString error; !save_report(command.output, bytes, &error)) {
        say(QStringLiteral("vantorra: cannot write %1: %2").arg(command.output, error));
        return kCannotRun;
    }
    // Still kCannotRun if the loop ended without `finished` having set it.
    return status;
}
