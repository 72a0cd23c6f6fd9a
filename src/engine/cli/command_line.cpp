// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cli/command_line.h"

#include "common/app_info.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Turns the program's arguments into a single CommandLine value: an action, the trace settings,
// one settings check per target, and flags telling a given option from a default. The path runs
// from declaring the options, through parsing, to help and version, then numbers, method, targets
// and report format. The first mistake ends it and comes back as the Usage action with a one-line
// message; nothing is printed here, so acting on the result is the caller's part. A separate check
// works out from the platform setting and display names whether a window could find a display.
struct Range {
    int low;
    int high;
};

// The option's value as a whole number within `range`, or an error in `out`.
bool number_of(const QCommandLineParser &parser, const QCommandLineOption &option, Range range,
               int *value, CommandLine &out) {
    // When an option is repeated, value() gives its last occurrence. Text such as "5s", or a
    // number too large for an int, leaves `ok` false and is refused like one out of range.
    const QString text = parser.value(option);
    bool ok = false;
    const int n = text.toInt(&ok);
    // `*value` is written only on success, so a refused number leaves the default in place. For
    // max-hops, 64 passes and 65 does not.
    if (ok && n >= range.low && n <= range.high) {
        *value = n;
        return true;
    }
    out.action = CommandLine::Action::Usage;
    // The last name is the long one, so a bad `-m 99` is reported as --max-hops, with the range 1
    // to 64.
    out.text = QStringLiteral("vantorra: invalid value '%1' for --%2: a number from %3 to %4")
                   .arg(text, option.names().constLast())
                   .arg(range.low)
                   .arg(range.high);
    return false;
}

// Starts from a fresh CommandLine, so settings gathered before the mistake are not returned with
// the message.
CommandLine usage(const QString &text) {
    CommandLine out;
    out.action = CommandLine::Action::Usage;
    out.text = QStringLiteral("vantorra: ") + text;
    return out;
}

} // namespace

CommandLine parse_command_line(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Traces the network route to a host with the system's traceroute."));
    // Short options can be run together, with a value attached: `-nm20` means -n and -m 20.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption v4(QStringLiteral("4"), QStringLiteral("Trace over IPv4."));
    const QCommandLineOption v6(QStringLiteral("6"), QStringLiteral("Trace over IPv6."));
    const QCommandLineOption max_hops({QStringLiteral("m"), QStringLiteral("max-hops")},
                                      QStringLiteral("Probe at most N hops (1 to 64; 30)."),
                                      QStringLiteral("N"));
    const QCommandLineOption timeout({QStringLiteral("w"), QStringLiteral("timeout")},
                                     QStringLiteral("Wait S seconds for each probe (1 to 30; 5)."),
                                     QStringLiteral("S"));
    const QCommandLineOption rounds({QStringLiteral("c"), QStringLiteral("rounds")},
                                    QStringLiteral("Trace N rounds, 1 s apart (0 to 9999, 0: no "
                                                   "end; 1)."),
                                    QStringLiteral("N"));
    const QCommandLineOption numeric({QStringLiteral("n"), QStringLiteral("numeric")},
                                     QStringLiteral("Show addresses only; look no names up."));
    const QCommandLineOption method({QStringLiteral("M"), QStringLiteral("method")},
                                    QStringLiteral("Probe with udp, icmp or tcp."),
                                    QStringLiteral("METHOD"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("The port TCP probes, with -M tcp (1 to "
                                                 "65535; 443)."),
                                  QStringLiteral("N"));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Print the report with no window: text, csv or json."),
        QStringLiteral("FORMAT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the report to FILE (-: standard "
                                                   "output)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    for (const QCommandLineOption *o : {&v4, &v6, &max_hops, &timeout, &rounds, &numeric, &method,
                                        &port, &report, &output, &help, &version})
        parser.addOption(*o);
    parser.addPositionalArgument(QStringLiteral("target"),
                                 QStringLiteral("The address or host name to trace; several at once."),
                                 QStringLiteral("[target...]"));

    // The report's format is an optional value, which takes "=": a bare --report is text.
    QStringList args = arguments;
    // Index 0 is the program's name. The loop stops at "--" because a later "--report" is a
    // target, not the option. Since the value needs "=", `--report csv` asks for a text report and
    // takes "csv" as a target.
    for (qsizetype i = 1; i < args.size() && args[i] != QLatin1String("--"); ++i) {
        if (args[i] == QLatin1String("--report"))
            args[i] = QStringLiteral("--report=text");
    }
    // parse() returns false on an unknown option or a missing value, where process() would print
    // the message and exit by itself.
    if (!parser.parse(args))
        return usage(parser.errorText());

    CommandLine out;
    // Help, then version, is answered before values are checked, so `-h -m 999` still shows the
    // help. An unknown option has already failed above, even beside -h.
    if (parser.isSet(help)) {
        out.action = CommandLine::Action::Help;
        out.text = parser.helpText();
        // Qt begins the usage line with the name the program was started by; the pattern puts a
        // fixed name in its place.
        out.text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")),
                         QStringLiteral("Usage: vantorra"));
        // Its value is optional, and given after "=".
        out.text.replace(QStringLiteral("--report <FORMAT>"), QStringLiteral("--report[=FORMAT]"));
        return out;
    }
    if (parser.isSet(version)) {
        out.action = CommandLine::Action::Version;
        out.text = APP_NAME.toLower() + QLatin1Char(' ') + APP_VERSION + QLatin1Char('\n');
        return out;
    }

    // A reference, so what is set through `s` is already in the value returned.
    TraceSettings &s = out.settings;
    if (parser.isSet(v4) && parser.isSet(v6))
        return usage(QStringLiteral("-4 and -6 cannot be given together"));
    out.family_given = parser.isSet(v4) || parser.isSet(v6);
    if (parser.isSet(v4))
        s.ip_version = QStringLiteral("IPv4");
    else if (parser.isSet(v6))
        s.ip_version = QStringLiteral("IPv6");
    // Each row ties an option to its range, its setting and its given flag; another numeric option
    // needs only a row. Zero is accepted for rounds alone, where it means no end.
    const struct {
        const QCommandLineOption &option;
        Range range;
        int *value;
        bool *given;
    } numbers[] = {{max_hops, {1, 64}, &s.max_hops, &out.max_hops_given},
                   {timeout, {1, 30}, &s.timeout, &out.timeout_given},
                   {rounds, {0, 9999}, &s.rounds, &out.rounds_given},
                   {port, {1, 65535}, &s.port, &out.port_given}};
    for (const auto &n : numbers) {
        *n.given = parser.isSet(n.option);
        // An absent option must skip the conversion: its value is empty text, which would be
        // refused as a number.
        if (*n.given && !number_of(parser, n.option, n.range, n.value, out))
            return out;
    }
    out.numeric_given = parser.isSet(numeric);
    s.resolve = !out.numeric_given;
    // The assignment is intended: it records the flag and tests it at once. The method has to be
    // settled before the port check below, which compares against it.
    if ((out.method_given = parser.isSet(method))) {
        s.method = method_named(parser.value(method));
        if (!s.method)
            return usage(QStringLiteral("invalid value '%1' for --method: udp, icmp or tcp")
                             .arg(parser.value(method)));
    }
    // Only TCP probes a port: a port given for another method would go unused.
    if (out.port_given && s.method != ProbeMethod::Tcp)
        return usage(QStringLiteral("-p needs -M tcp"));

    const QStringList given = parser.positionalArguments();
    for (qsizetype i = 0; i < given.size(); ++i) {
        // Each target is checked with a copy of the settings, so every option must be in `s`
        // before this loop.
        TraceSettings one = s;
        one.target = given.at(i).trimmed();
        // A single empty target is none, as before; among several it is a mistake (an unset
        // variable in a script, say) that would otherwise go unnoticed.
        if (one.target.isEmpty() && given.size() == 1)
            break;
        // Counted from 1 for the reader: an empty second argument of three gives "target 2 of 3 is
        // empty".
        if (one.target.isEmpty())
            return usage(QStringLiteral("target %1 of %2 is empty").arg(i + 1).arg(given.size()));
        // After "--" a target may begin with "-", which the tool would read as an option; and
        // "-4 ::1" is no trace.
        if (const QString refusal = TraceRun::refusal(one); !refusal.isEmpty())
            return usage(refusal);
        out.targets << one.target;
    }
    if (!out.targets.isEmpty())
        s.target = out.targets.first();
    // Empty when the option is absent, so no --output and `-o -` end up the same.
    out.output = parser.value(output);
    if (out.output == QLatin1String("-"))
        out.output.clear(); // standard output, as for other tools
    if (parser.isSet(report)) {
        // Lower-cased for matching, so `--report=CSV` works; the error message quotes the text as
        // typed.
        const QString format = parser.value(report).toLower();
        if (format == QLatin1String("text"))
            out.format = ReportFormat::Text;
        else if (format == QLatin1String("csv"))
            out.format = ReportFormat::Csv;
        else if (format == QLatin1String("json"))
            out.format = ReportFormat::Json;
        else
            return usage(QStringLiteral("invalid value '%1' for --report: text, csv or json")
                             .arg(parser.value(report)));
        // This also catches a single empty target, which the loop above let through as none.
        if (s.target.isEmpty())
            return usage(QStringLiteral("--report needs a target"));
        out.action = CommandLine::Action::Report;
    } else if (parser.isSet(output)) {
        // Tested with isSet rather than the stored text, so `-o -` without --report is refused
        // too.
        return usage(QStringLiteral("--output goes with --report"));
    }
    return out;
}

bool display_missing(const QString &platform, const QString &display,
                     const QString &wayland_display) {
    // Either display name being set is enough; whether that display answers is not tried.
    if (!display.isEmpty() || !wayland_display.isEmpty())
        return false;
    // QT_QPA_PLATFORM is a list to try in order, each name perhaps with ":options"; unset, the
    // window goes to X11 or Wayland. Any other platform (offscreen, eglfs, vnc...) needs no
    // display of either.
    const QStringList names = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // One name that needs no display makes the answer false: "wayland;xcb" gives true,
    // "xcb;offscreen" false. An empty list gives true, since all_of holds for no elements, which
    // covers the unset variable.
    return std::all_of(names.begin(), names.end(), [](const QString &entry) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
    });
}
