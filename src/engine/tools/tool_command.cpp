// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/tool_command.h"

#include "engine/tools/address_family.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSysInfo>

// Turns trace settings into the argument vector of the platform's own tool, and words the messages
// for a target that is turned down or a tool that does not start. The platform key returned here
// is compared as exact text in build_command(), which picks tracert, macOS's pair of tools or the
// common traceroute. build_command() neither adds nor checks the target; that check is
// target_refusal(), where an empty text means the target may be used.
QString system_platform_key() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QSysInfo::kernelType().toLower();
#endif
}

QString method_name(ProbeMethod method) {
    switch (method) {
    case ProbeMethod::Icmp:
        return QStringLiteral("ICMP");
    case ProbeMethod::Tcp:
        return QStringLiteral("TCP");
    case ProbeMethod::Udp:
        break;
    }
    return QStringLiteral("UDP");
}

ProbeMethod default_method(const QString &platform) {
    return platform == QLatin1String("windows") ? ProbeMethod::Icmp : ProbeMethod::Udp;
}

// Compares against method_name(), so the names are spelled in one place. Case is ignored but
// spaces are not: "tcp" matches, " tcp" does not.
std::optional<ProbeMethod> method_named(const QString &name) {
    for (const ProbeMethod m : {ProbeMethod::Udp, ProbeMethod::Icmp, ProbeMethod::Tcp}) {
        if (name.compare(method_name(m), Qt::CaseInsensitive) == 0)
            return m;
    }
    return std::nullopt;
}

QStringList build_command(const QString &platform, const QString &ip_version, int max_hops,
                          int timeout, bool resolve_hostnames, int probes, ProbeMethod method,
                          int port) {
    // Any other text, "Auto-detect" included, gives the IPv4 form.
    const bool v6 = ip_version == QLatin1String("IPv6");
    QStringList args;
    if (platform == QLatin1String("windows")) {
        args << QStringLiteral("tracert") << (v6 ? QStringLiteral("-6") : QStringLiteral("-4"));
        if (!resolve_hostnames)
            args << QStringLiteral("-d");
        // tracert counts its timeout in milliseconds, traceroute in seconds, so 3 becomes "3000".
        // Widening first keeps timeouts above 2147483 from overflowing an int. Probes, method and
        // port are not used on this path.
        args << QStringLiteral("-h") << QString::number(max_hops) << QStringLiteral("-w")
             << QString::number(static_cast<qint64>(timeout) * 1000);
        return args;
    }
    const bool darwin = platform == QLatin1String("darwin");
    if (darwin) {
        // macOS's traceroute knows no family flag; IPv6 is a tool of its own.
        args << (v6 ? QStringLiteral("traceroute6") : QStringLiteral("traceroute"));
    } else {
        args << QStringLiteral("traceroute") << (v6 ? QStringLiteral("-6") : QStringLiteral("-4"));
    }
    if (!resolve_hostnames)
        args << QStringLiteral("-n");
    args << QStringLiteral("-m") << QString::number(max_hops) << QStringLiteral("-w")
         << QString::number(timeout);
    if (probes > 0)
        args << QStringLiteral("-q") << QString::number(probes);
    // For TCP to port 443, macOS gets "-P tcp -p 443" over IPv4; over IPv6 it falls through to the
    // branches shared with Linux and gets "-T -p 443".
    if (darwin && !v6) {
        // traceroute takes the protocol by name; traceroute6 has no -P, but flags of its own.
        args << QStringLiteral("-P") << method_name(method).toLower();
        if (method == ProbeMethod::Tcp)
            args << QStringLiteral("-p") << QString::number(port);
    } else if (method == ProbeMethod::Icmp) {
        args << QStringLiteral("-I");
    } else if (method == ProbeMethod::Tcp) {
        args << QStringLiteral("-T") << QStringLiteral("-p") << QString::number(port);
    }
    return args;
}

QString target_refusal(const QString &target) {
    if (target.startsWith(QLatin1Char('-')))
        return QStringLiteral("A target cannot begin with '-'.");
    return {};
}

QString target_refusal(const QString &target, const QString &ip_version) {
    if (QString refusal = target_refusal(target); !refusal.isEmpty())
        return refusal;
    if (address_lookalike(target))
        return QStringLiteral("'%1' is not an address or host name").arg(target);
    // The tool would say only that it cannot handle the target.
    const auto family = address_form_family(target);
    // With "Auto-detect" there is no chosen family to contradict, so either form of address
    // passes. Names pass as well, since nothing is looked up here.
    const bool chosen = ip_version == QLatin1String("IPv4") || ip_version == QLatin1String("IPv6");
    // Both values go into one arg() call on purpose: chained calls would also replace a "%2"
    // inside the target itself, as in "fe80::1%2".
    if (family && chosen && *family != ip_version)
        return QStringLiteral("%1 is an %2 address; choose %2 or Auto-detect").arg(target, *family);
    return {};
}

QString start_failure_message(const QString &program, const QString &error) {
    // Tell a missing tool apart from one that exists but cannot be run.
    const QStringList dirs = QProcessEnvironment::systemEnvironment()
                                 .value(QStringLiteral("PATH"))
                                 .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    QStringList names{program};
#ifdef Q_OS_WIN
    names << program + QStringLiteral(".exe");
#endif
    bool exists = false;
    // A program given with a slash is a path, which is not searched for on PATH, so it is tested
    // as it stands.
    if (program.contains(QLatin1Char('/'))) {
        exists = QFileInfo::exists(program);
    } else {
        for (const QString &dir : dirs) {
            for (const QString &name : names) {
                const QFileInfo candidate(QDir(dir).filePath(name));
                // A directory of that name does not count. Only existence is tested, so a file
                // without execute permission yields "Error: " and the launcher's text, not the
                // advice to install.
                exists = exists || (candidate.exists() && !candidate.isDir());
            }
        }
    }
    if (!exists)
        return QStringLiteral("Traceroute command not found. Please install traceroute.");
    return QStringLiteral("Error: ") + error;
}
