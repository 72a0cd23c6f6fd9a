/*
 * Runs the system's route-tracing tool as a child process in a worker thread and turns its output
 * into signals. run() wraps run_trace(), which builds the command, starts the child, splits its
 * output into lines and hands them to handle_line() for raw text, hop records and progress. Two
 * atomic flags carry requests from other threads: one is looked at when a line arrives, the other
 * while the tool is silent or slow to exit. A normal return from run_trace() has emitted one
 * verdict through finished_signal.
 */
#include "traceroute_worker.h"

#include "child_output.h"
#include "line_splitter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <climits>
#include <cmath>
#include <exception>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Guards platform_override, so a worker being constructed in one thread cannot read the string
// while another thread replaces it.
QMutex override_mutex;
QString platform_override;

QString current_platform_key() {
    QMutexLocker lock(&override_mutex);
    return platform_override.isEmpty() ? TracerouteWorker::system_platform_key()
                                       : platform_override;
}

// How long a tool that was told to end gets before it is killed outright.
constexpr int kTerminateGraceMs = 1000;

// How long a tool may run on after its output has ended.
constexpr int kExitGraceMs = 2000;

// How often a silent tool's wait looks for an abort request.
constexpr int kPollMs = 50;

} // namespace

// The platform key is read once here, so the command line, the line parsing and the way of
// cancelling agree for the whole run even if the override changes meanwhile.
TracerouteWorker::TracerouteWorker(const QString &target, const QString &ip_version, int max_hops,
                                   int timeout, bool resolve_hostnames, QObject *parent)
    : QThread(parent), target(target), ip_version(ip_version), max_hops(max_hops), timeout(timeout),
      resolve_hostnames(resolve_hostnames), platform(current_platform_key()) {}

TracerouteWorker::~TracerouteWorker() = default;

// Leaves _abort unset, so cancel() asks the tool to terminate before killing it, except under the
// "windows" key.
void TracerouteWorker::stop() {
    _is_running.store(false);
}

void TracerouteWorker::abort() {
    // Both flags are needed: handle_line() tests _is_running, while the silent wait and the wait
    // for exit test _abort.
    _is_running.store(false);
    _abort.store(true);
}

QString TracerouteWorker::system_platform_key() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QSysInfo::kernelType().toLower();
#endif
}

void TracerouteWorker::override_platform_key(const QString &key) {
    QMutexLocker lock(&override_mutex);
    platform_override = key;
}

// The target is not part of the result; run_trace() appends it last. For 30 hops, 5 seconds, IPv4
// and no host names, "linux" gives "traceroute -4 -n -m 30 -w 5" and "windows" gives "tracert -4
// -d -h 30 -w 5000".
QStringList TracerouteWorker::build_command(const QString &platform, const QString &ip_version,
                                            int max_hops, int timeout, bool resolve_hostnames) {
    const bool v6 = ip_version == QLatin1String("IPv6");
    QStringList args;
    if (platform == QLatin1String("windows")) {
        args << QStringLiteral("tracert") << (v6 ? QStringLiteral("-6") : QStringLiteral("-4"));
        if (!resolve_hostnames)
            args << QStringLiteral("-d");
        // tracert takes its wait in milliseconds. Widening before the multiplication keeps a large
        // timeout from overflowing int.
        args << QStringLiteral("-h") << QString::number(max_hops) << QStringLiteral("-w")
             << QString::number(static_cast<qint64>(timeout) * 1000);
        return args;
    }
    if (platform == QLatin1String("darwin")) {
        // macOS's traceroute knows no family flag; IPv6 is a tool of its own.
        args << (v6 ? QStringLiteral("traceroute6") : QStringLiteral("traceroute"));
    } else {
        args << QStringLiteral("traceroute") << (v6 ? QStringLiteral("-6") : QStringLiteral("-4"));
    }
    if (!resolve_hostnames)
        args << QStringLiteral("-n");
    args << QStringLiteral("-m") << QString::number(max_hops) << QStringLiteral("-w")
         << QString::number(timeout);
    return args;
}

// Hop 7 of 30 gives 23.33 and so 23. The division is done in double, so a limit of 0 does not
// trap: hop 0 gives NaN and returns 0, hop 5 gives infinity and returns INT_MAX.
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
    // An exception must not leave a QThread's run(). By the time a handler runs, unwinding has
    // destroyed the QProcess, whose destructor kills a child that is still running.
    try {
        run_trace();
    } catch (const std::exception &e) {
        // The prefix is more than wording: TraceRun::end_round() ends a series of rounds on a
        // message that begins with "Error:".
        emit finished_signal(false, QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        emit finished_signal(false, QStringLiteral("Error: unexpected failure"));
    }
}

void TracerouteWorker::run_trace() {
    // A leading "-" would reach the tool as an option, not as a host.
    if (target.startsWith(QLatin1Char('-'))) {
        emit finished_signal(false, QStringLiteral("Error: A target cannot begin with '-'."));
        return;
    }

    QStringList args = build_command(platform, ip_version, max_hops, timeout, resolve_hostnames);
    args << target;

    emit raw_output(QStringLiteral("[*] Executing: ") + args.join(QLatin1Char(' ')) +
                    QLatin1Char('\n'));
    emit raw_output(QStringLiteral("[*] Target: %1 (%2)\n").arg(target, ip_version));
    emit raw_output(QString(60, QLatin1Char('-')) + QLatin1Char('\n'));

    // Removes the program from the list, so the full command has to be printed before this.
    const QString program = args.takeFirst();
    QProcess process;
    ChildOutput output;
    if (!output.attach(process)) {
        emit finished_signal(false,
                             QStringLiteral("Error: cannot create a pipe for the tool's output"));
        return;
    }
    // A tool that reads its input gets end of file at once instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    // Keeps a console window from popping up for the tool.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *cpa) { cpa->flags |= CREATE_NO_WINDOW; });
#endif
    process.start(program, args, QIODevice::ReadOnly);
    const bool started = process.waitForStarted(-1);
    output.started();
    if (!started) {
        emit finished_signal(false, start_failure_message(program, process.errorString()));
        return;
    }

    // A chunk can end in the middle of a line, so the splitter has to live across reads.
    LineSplitter splitter;
    // Stays 0 until a hop line is parsed; the verdict below relies on that.
    int last_hop = 0;
    for (;;) {
        QByteArray chunk;
        // Wakes as soon as output arrives; the limit only bounds how late an abort is seen.
        const ChildOutput::Read got = output.read(chunk, kPollMs);
        if (got == ChildOutput::Read::Ended)
            break;
        if (got == ChildOutput::Read::Silent) {
            if (_abort.load()) {
                cancel(process);
                return;
            }
            continue;
        }
        for (const QByteArray &line : splitter.feed(chunk)) {
            if (handle_line(line, process, last_hop) == LineOutcome::Cancelled)
                return;
        }
    }
    // The last line may lack a line break and can still be a hop.
    QByteArray rest;
    if (splitter.take_rest(rest) && handle_line(rest, process, last_hop) == LineOutcome::Cancelled)
        return;

    // A tool that closed its output but goes on running gets a little time to exit by itself.
    QElapsedTimer since_output_ended;
    since_output_ended.start();
    // Waits in short slices so that an abort is still noticed here.
    while (process.state() != QProcess::NotRunning) {
        if (_abort.load()) {
            cancel(process);
            return;
        }
        if (since_output_ended.elapsed() > kExitGraceMs) {
            process.kill();
            // The exit status read below is settled only once the child has been reaped.
            process.waitForFinished(-1);
            break;
        }
        process.waitForFinished(kPollMs);
    }
    const bool exit_ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Hops seen outweigh a bad exit: a tool that is killed or returns 1 after hop 12 still counts
    // as completed with 12 hops. The figure is the last hop's number, not a count of lines.
    if (exit_ok || last_hop > 0) {
        emit finished_signal(true, QStringLiteral("Traceroute completed - %1 hops").arg(last_hop));
    } else {
        emit finished_signal(false, QStringLiteral("Traceroute failed or no hops detected"));
    }
}

TracerouteWorker::LineOutcome TracerouteWorker::handle_line(const QByteArray &bytes,
                                                            QProcess &process, int &last_hop) {
    // Tested before the line is emitted, so the line that reveals a stop is itself not reported.
    if (!_is_running.load()) {
        cancel(process);
        return LineOutcome::Cancelled;
    }

    const QString line = QString::fromLocal8Bit(bytes).trimmed();
    if (line.isEmpty())
        return LineOutcome::Continue;

    emit raw_output(line + QLatin1Char('\n'));

    if (const auto record = parse_traceroute_line(line, platform)) {
        emit hop_result(record->hop, record->address, record->hostname, record->rtt);
        last_hop = record->hop;
        emit progress(progress_percent(record->hop, max_hops));
    }
    return LineOutcome::Continue;
}

// On Windows terminate() only posts a close message, which a console tool without a message loop
// ignores, hence the kill. The verdict goes out before end_child(), so the thread can still be
// running when a receiver gets it; wait for the thread before deleting the worker.
void TracerouteWorker::cancel(QProcess &process) {
    if (_abort.load() || platform == QLatin1String("windows"))
        process.kill();
    else
        process.terminate();
    emit finished_signal(false, QStringLiteral("Traceroute cancelled by user"));
    // The verdict is out; now make sure no tool is left behind.
    end_child(process);
}

// Returns only when the child is gone: after its own exit within the grace time, or after a kill
// and a wait without limit. The caller's QProcess can then be destroyed without a running child.
void TracerouteWorker::end_child(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    if (process.waitForFinished(kTerminateGraceMs))
        return;
    process.kill();
    process.waitForFinished(-1);
}

QString TracerouteWorker::start_failure_message(const QString &program,
                                                const QString &error) const {
    // Tell a missing tool apart from one that exists but cannot be run.
    const QStringList dirs = QProcessEnvironment::systemEnvironment()
                                 .value(QStringLiteral("PATH"))
                                 .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    QStringList names{program};
#ifdef Q_OS_WIN
    names << program + QStringLiteral(".exe");
#endif
    bool exists = false;
    // A name with a slash is a path and is not looked up in PATH.
    if (program.contains(QLatin1Char('/'))) {
        exists = QFileInfo::exists(program);
    } else {
        for (const QString &dir : dirs) {
            for (const QString &name : names) {
                const QFileInfo candidate(QDir(dir).filePath(name));
                // Presence is enough, whatever the permissions: a file that may not be executed
                // counts as found, so the system's own error text is shown. A folder of the same
                // name does not count.
                exists = exists || (candidate.exists() && !candidate.isDir());
            }
        }
    }
    if (!exists)
        return QStringLiteral("Traceroute command not found. Please install traceroute.");
    return QStringLiteral("Error: ") + error;
}
