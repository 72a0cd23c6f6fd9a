// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_kind.h"

#include "tool_command.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

// Finds out which traceroute variant the machine has and fits the command line, the launch and the
// messages to it. trace_tool_kind() answers for Windows and macOS without running anything;
// elsewhere it goes through a cache keyed by PATH to detect_tool(), which runs the program it
// finds and has identify_tool() search the output for known names. The other functions take the
// resulting ToolKind as an argument and keep no state, so the mutex-guarded cache is the only
// thing threads share here.
const char *const kUnknownToolNote = "[*] Unknown traceroute; using the Linux options";
const char *const kTracepathTimeoutNote =
    "[*] tracepath has no timeout option; the timeout setting is not used";

namespace {

// A version or usage text is a few kilobytes; more than this is not one.
constexpr qint64 kMaxProbeOutput = qint64{64} * 1024;

bool is_v6(const QString &ip_version) {
    return ip_version == QLatin1String("IPv6");
}

} // namespace

// The first name found wins. A text with none of them, an empty one included, gives Unknown, which
// build_tool_command() handles like the Linux tool.
ToolKind identify_tool(const QByteArray &version_or_usage_text) {
    if (version_or_usage_text.contains("Modern traceroute for Linux"))
        return ToolKind::Linux2x;
    if (version_or_usage_text.contains("GNU inetutils"))
        return ToolKind::Inetutils;
    if (version_or_usage_text.contains("BusyBox"))
        return ToolKind::BusyBox;
    return ToolKind::Unknown;
}

QStringList tool_probe_arguments() {
    return {QStringLiteral("--version")};
}

// Blocks the caller while the program runs. tracepath is reported only when no traceroute is on
// PATH, and is not run to confirm it. None means neither was found; Unknown also covers a
// traceroute that could not be started in time.
ToolKind detect_tool(int time_limit_ms) {
    const QString traceroute = QStandardPaths::findExecutable(QStringLiteral("traceroute"));
    if (traceroute.isEmpty()) {
        return QStandardPaths::findExecutable(QStringLiteral("tracepath")).isEmpty()
                   ? ToolKind::None
                   : ToolKind::Tracepath;
    }

    QProcess process;
    // Merged, because a tool that rejects the option prints its usage on the error stream. The
    // null input gives a tool that reads its input an end of file instead of a wait.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // One deadline covers the start and all reads: with a limit of 3000 ms and a start that takes
    // 200, 2800 are left for the output.
    const QDeadlineTimer deadline(time_limit_ms);
    process.start(traceroute, tool_probe_arguments(), QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
        return ToolKind::Unknown;

    QByteArray text;
    // The size is tested between reads, so the last chunk may pass the cap. A program that prints
    // without end leaves the loop here still running and is killed below.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired() &&
           text.size() < kMaxProbeOutput) {
        if (!process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // Ended, or closed its output and lingers: wait out the rest without spinning.
            process.waitForFinished(static_cast<int>(deadline.remainingTime()));
            break;
        }
        text += process.readAll();
    }
    const bool answered = process.state() == QProcess::NotRunning;
    // Ending the process may take up to a second on top of the time limit.
    if (!answered) {
        process.kill();
        process.waitForFinished(1000);
    }
    // Collects what arrived during the waits for the end, which the loop above has not read.
    text += process.readAll();
    // Words printed before a hang still name the tool.
    return identify_tool(text);
}

// The lock is held during detection, so callers that arrive together wait for one probe instead of
// each starting their own. The empty optional differs from every text, so the first call detects
// even when PATH is unset. After that the kind stands until PATH's text changes.
ToolKind tool_kind_for_current_path() {
    static QMutex mutex;
    static std::optional<QString> asked_path;
    static ToolKind kind = ToolKind::None;
    const QMutexLocker lock(&mutex);
    const QString path = qEnvironmentVariable("PATH");
    if (asked_path != path) {
        kind = detect_tool();
        asked_path = path;
    }
    return kind;
}

// Linux2x serves as the neutral kind here: it leads to build_command() and brings no note and no
// refusal.
ToolKind trace_tool_kind(const QString &platform) {
    // tracert is Windows' only tool, and macOS's traceroute has a command line of its own.
    if (platform == QLatin1String("windows") || platform == QLatin1String("darwin"))
        return ToolKind::Linux2x;
    return tool_kind_for_current_path();
}

QString tool_display_name(ToolKind kind) {
    switch (kind) {
    case ToolKind::Inetutils:
        return QStringLiteral("GNU inetutils");
    case ToolKind::BusyBox:
        return QStringLiteral("BusyBox");
    case ToolKind::Tracepath:
        return QStringLiteral("tracepath");
    case ToolKind::Linux2x:
    case ToolKind::Unknown:
    case ToolKind::None:
        break;
    }
    return QStringLiteral("Linux");
}

QStringList build_tool_command(ToolKind kind, const QString &platform, const QString &ip_version,
                               int max_hops, int timeout, bool resolve_hostnames, int probes) {
    // tracert is the only tool on Windows; BusyBox takes the Linux flags.
    if (platform == QLatin1String("windows") ||
        (kind != ToolKind::Inetutils && kind != ToolKind::Tracepath))
        return build_command(platform, ip_version, max_hops, timeout, resolve_hostnames, probes);

    // With 30 hops, a timeout of 3, no names and 1 probe, inetutils gets "traceroute -m 30 -w 3 -q
    // 1". For IPv6 with names, tracepath gets "tracepath -6 -b -m 30"; timeout and probes are
    // dropped.
    QStringList args;
    if (kind == ToolKind::Inetutils) {
        // IPv4 only and numeric unless asked; it knows neither -4 nor -n.
        args << QStringLiteral("traceroute");
        if (resolve_hostnames)
            args << QStringLiteral("--resolve-hostnames");
        args << QStringLiteral("-m") << QString::number(max_hops) << QStringLiteral("-w")
             << QString::number(timeout);
        if (probes > 0)
            args << QStringLiteral("-q") << QString::number(probes);
        return args;
    }
    args << QStringLiteral("tracepath")
         << (is_v6(ip_version) ? QStringLiteral("-6") : QStringLiteral("-4"));
    // Without -b a resolved hop shows its name alone, and the address column would get it.
    args << (resolve_hostnames ? QStringLiteral("-b") : QStringLiteral("-n"));
    args << QStringLiteral("-m") << QString::number(max_hops);
    return args;
}

// Writing to a pipe, the C library holds output back in blocks, so hops would arrive late and in
// bursts; "stdbuf -oL" makes it flush after each line. Without stdbuf the trace still runs, with
// the vector unchanged.
QStringList launch_vector(ToolKind kind, const QStringList &args) {
    if (kind != ToolKind::Tracepath || args.value(0) != QLatin1String("tracepath"))
        return args;
    const QString stdbuf = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
    if (stdbuf.isEmpty())
        return args;
    return QStringList{stdbuf, QStringLiteral("-oL")} + args;
}

// An empty text means no objection. BusyBox passes here, as its own complaint about "-6" is
// recognised later by is_ipv6_refusal_line().
QString tool_refusal(ToolKind kind, const QString &ip_version) {
    if (kind == ToolKind::Inetutils && is_v6(ip_version))
        return ipv6_refusal_text(kind);
    return {};
}

bool is_ipv6_refusal_line(ToolKind kind, const QString &line) {
    if (kind != ToolKind::BusyBox)
        return false;
    // glibc's option parser says "invalid option -- '6'", musl's "unrecognized option: 6".
    return line.contains(QLatin1String("invalid option -- '6'")) ||
           line.trimmed().endsWith(QLatin1String("unrecognized option: 6"));
}

QString ipv6_refusal_text(ToolKind kind) {
    return QStringLiteral("This traceroute (%1) cannot trace IPv6; install the traceroute package")
        .arg(tool_display_name(kind));
}

QString tool_note(ToolKind kind) {
    if (kind == ToolKind::Unknown)
        return QString::fromLatin1(kUnknownToolNote);
    if (kind == ToolKind::Tracepath)
        return QString::fromLatin1(kTracepathTimeoutNote);
    return {};
}
