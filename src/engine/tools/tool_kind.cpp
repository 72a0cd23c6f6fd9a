// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/tool_kind.h"

#include "engine/tools/tool_command.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

// Finds out which route-tracing program is installed, builds its command line and words the
// refusals and notes that depend on it. The kind comes from running the installed traceroute once
// and reading its reply; the answer, with its ICMP flag, is kept under a lock until PATH changes.
// The other functions are plain choices on that kind. The refusal checks belong before
// build_tool_command, whose vector then goes through launch_vector, while the line checks read
// what the started tool prints.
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

// The first marker found wins, so a text holding two of them gets the kind tested earlier. The
// match is case-sensitive, and an empty text, as from a tool that printed nothing, is Unknown.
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

ToolKind detect_tool(int time_limit_ms, bool *offers_icmp) {
    // Cleared before the early returns below, so a missing traceroute or a failed start leaves
    // false and not the caller's old value.
    if (offers_icmp)
        *offers_icmp = false;
    const QString traceroute = QStandardPaths::findExecutable(QStringLiteral("traceroute"));
    // tracepath is looked for only when there is no traceroute, and it is not run: being on PATH
    // is enough to choose it.
    if (traceroute.isEmpty()) {
        return QStandardPaths::findExecutable(QStringLiteral("tracepath")).isEmpty()
                   ? ToolKind::None
                   : ToolKind::Tracepath;
    }

    QProcess process;
    // One merged stream lets a single buffer serve both a version on standard output and a usage
    // text on standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // One deadline covers the start, the reads and the wait for the end. If starting takes 400 ms
    // of 3000, reading has 2600 ms left.
    const QDeadlineTimer deadline(time_limit_ms);
    process.start(traceroute, tool_probe_arguments(), QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())))
        return ToolKind::Unknown;

    QByteArray text;
    // The size is tested before each read, so the text can pass kMaxProbeOutput by what the last
    // read brought. The limit stops a program that prints without end from filling memory until
    // the deadline.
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
    // A tool still running here ran out of time or printed too much. The wait after the kill lets
    // it end before `process` is destroyed, and can make the call about a second longer than
    // time_limit_ms.
    if (!answered) {
        process.kill();
        process.waitForFinished(1000);
    }
    // Output that came in during the last waits is still buffered, so it is collected before the
    // text is judged.
    text += process.readAll();
    if (offers_icmp)
        *offers_icmp = usage_offers_icmp(text);
    // Words printed before a hang still name the tool.
    return identify_tool(text);
}

namespace {

// What the traceroute on PATH said, asked once per PATH.
struct Asked {
    ToolKind kind = ToolKind::None;
    bool offers_icmp = false;
};

Asked asked_for_current_path() {
    static QMutex mutex;
    // Empty until the first question, which makes it differ from any PATH, even an empty one. A
    // plain string could not tell "not asked yet" from "PATH is empty".
    static std::optional<QString> asked_path;
    static Asked asked;
    // Held while the tool runs, so a second thread waits for the answer under way and does not
    // start its own probe. The copy returned is made before the lock is released.
    const QMutexLocker lock(&mutex);
    const QString path = qEnvironmentVariable("PATH");
    // Only the latest PATH is remembered: going from A to B and back to A asks three times. Both
    // fields are filled from the same run, so the kind and the ICMP flag agree.
    if (asked_path != path) {
        asked.kind = detect_tool(3000, &asked.offers_icmp);
        asked_path = path;
    }
    return asked;
}

} // namespace

ToolKind tool_kind_for_current_path() {
    return asked_for_current_path().kind;
}

bool tool_offers_icmp_for_current_path() {
    return asked_for_current_path().offers_icmp;
}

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
    // The kinds run with the Linux options share one name. They are listed without a default so
    // that a compiler can warn when a new kind is not handled here.
    case ToolKind::Linux2x:
    case ToolKind::Unknown:
    case ToolKind::None:
        break;
    }
    return QStringLiteral("Linux");
}

QStringList build_tool_command(ToolKind kind, const QString &platform, const QString &ip_version,
                               int max_hops, int timeout, bool resolve_hostnames, int probes,
                               ProbeMethod method, int port) {
    // tracert is the only tool on Windows; BusyBox takes the Linux flags.
    if (platform == QLatin1String("windows") ||
        (kind != ToolKind::Inetutils && kind != ToolKind::Tracepath))
        return build_command(platform, ip_version, max_hops, timeout, resolve_hostnames, probes,
                             method, port);

    QStringList args;
    // With 30 hops, a timeout of 2, 3 probes, ICMP and no name lookup this gives "traceroute -m 30
    // -w 2 -q 3 -M icmp". The port has no place in it.
    if (kind == ToolKind::Inetutils) {
        // IPv4 only and numeric unless asked; it knows neither -4 nor -n.
        args << QStringLiteral("traceroute");
        if (resolve_hostnames)
            args << QStringLiteral("--resolve-hostnames");
        args << QStringLiteral("-m") << QString::number(max_hops) << QStringLiteral("-w")
             << QString::number(timeout);
        // Zero leaves the number of probes to the tool's own default.
        if (probes > 0)
            args << QStringLiteral("-q") << QString::number(probes);
        args << QStringLiteral("-M") << method_name(method).toLower();
        return args;
    }
    // launch_vector recognises this vector by its bare first word, so the two must change
    // together. IPv6 with 30 hops and no name lookup gives "tracepath -6 -n -m 30".
    args << QStringLiteral("tracepath")
         << (is_v6(ip_version) ? QStringLiteral("-6") : QStringLiteral("-4"));
    // Without -b a resolved hop shows its name alone, and the address column would get it.
    args << (resolve_hostnames ? QStringLiteral("-b") : QStringLiteral("-n"));
    args << QStringLiteral("-m") << QString::number(max_hops);
    return args;
}

QStringList launch_vector(ToolKind kind, const QStringList &args) {
    // value(0) gives an empty string for an empty list, where at(0) would be out of range. A
    // vector already wrapped starts with stdbuf's path, so it is not wrapped twice.
    if (kind != ToolKind::Tracepath || args.value(0) != QLatin1String("tracepath"))
        return args;
    const QString stdbuf = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
    if (stdbuf.isEmpty())
        return args;
    return QStringList{stdbuf, QStringLiteral("-oL")} + args;
}

bool usage_offers_icmp(const QByteArray &usage_text) {
    // The first bracket of single-letter flags: "Usage: traceroute [-46FIlnrv] [-f 1ST_TTL]".
    const qsizetype open = usage_text.indexOf("[-");
    // Without "[-" both positions are -1, and without a closing bracket `close` is -1, so the
    // comparison below fails and mid() is not reached. The test is for a capital I: the "l" in
    // "[-46Flnrv]" does not count.
    const qsizetype close = open < 0 ? -1 : usage_text.indexOf(']', open);
    return close > open && usage_text.mid(open, close - open).contains('I');
}

QString method_refusal(ToolKind kind, const QString &platform, ProbeMethod method,
                       bool busybox_icmp) {
    // Tested before the kind, because trace_tool_kind answers Linux2x on Windows and the switch
    // below would then allow every method.
    if (platform == QLatin1String("windows")) {
        return method == ProbeMethod::Icmp
                   ? QString()
                   : QStringLiteral("tracert probes with ICMP only; choose ICMP");
    }
    // Kinds that only break out of the switch keep this value, so Linux2x, Unknown and None refuse
    // no method here.
    bool can = true;
    switch (kind) {
    case ToolKind::Inetutils:
        can = method != ProbeMethod::Tcp;
        break;
    case ToolKind::BusyBox:
        can = method == ProbeMethod::Udp || (method == ProbeMethod::Icmp && busybox_icmp);
        break;
    case ToolKind::Tracepath:
        can = method == ProbeMethod::Udp;
        break;
    case ToolKind::Linux2x:
    case ToolKind::Unknown:
    case ToolKind::None:
        break;
    }
    if (can)
        return {};
    return QStringLiteral("This traceroute (%1) has no %2 method; choose another method")
        .arg(tool_display_name(kind), method_name(method));
}

bool is_privilege_refusal_line(const QString &line) {
    // The Linux tool's words, and the system's behind them ("socket: Operation not permitted").
    return line.contains(QLatin1String("do not have enough privileges")) ||
           line.contains(QLatin1String("Operation not permitted"));
}

// Any method but Tcp gets the ICMP text, so it fits only a refused ICMP or TCP trace.
QString privilege_verdict(ProbeMethod method) {
    if (method == ProbeMethod::Tcp)
        return QStringLiteral(
            "Traceroute failed: the TCP method needs root, or the cap_net_raw capability on "
            "traceroute");
    return QStringLiteral("Traceroute failed: the ICMP method needs ping sockets for this user "
                          "(net.ipv4.ping_group_range) or root");
}

// Only inetutils is refused before the start. A BusyBox without IPv6 shows itself by its output,
// which is_ipv6_refusal_line recognises.
QString tool_refusal(ToolKind kind, const QString &ip_version) {
    if (kind == ToolKind::Inetutils && is_v6(ip_version))
        return ipv6_refusal_text(kind);
    return {};
}

bool is_ipv6_refusal_line(ToolKind kind, const QString &line) {
    // The other kinds are ruled out first, so the same words from another tool are not taken for
    // missing IPv6 support. The second text must end the line: "unrecognized option: 64" does not
    // match.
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
