// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, read without an application: options, targets and bad input.
#include "engine/cli/command_line.h"
#include "engine/cli/report_mode.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using Action = CommandLine::Action;
// Qt Test keeps table values in the meta-type system, so the enum has to be declared to it before
// it can be a column or be fetched. The macro must stand at global scope.
Q_DECLARE_METATYPE(Action)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void several_targets_data();
    void several_targets();
    void bad_input_data();
    void bad_input();
    void help_and_version();
    void help_gives_each_range_data();
    void help_gives_each_range();
    void display_missing_data();
    void display_missing();
    void the_window_without_a_display_data();
    void the_window_without_a_display();
    void exit_statuses_data();
    void exit_statuses();
};

void TestCommandLine::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Action>("action");
    // All the settings are joined in one string, so each row also checks those it does not set.
    // "Auto-detect 30 5 1 1 - 443" means 30 hops, 5 for the timeout, one round, names resolved, no
    // method given and port 443.
    QTest::addColumn<QString>("settings"); // family max_hops timeout rounds resolve method port
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("output");
    // The formats travel as plain ints, which need no meta-type declaration; the test casts the
    // parsed format the same way.
    const int text = int(ReportFormat::Text), csv = int(ReportFormat::Csv),
              json = int(ReportFormat::Json);
    QTest::newRow("nothing: the window")
        << QStringList{} << Action::Window << "Auto-detect 30 5 1 1 - 443"
        << "" << text << "";
    QTest::newRow("a target") << QStringList{"example.lab"} << Action::Window
                              << "Auto-detect 30 5 1 1 - 443"
                              << "example.lab" << text << "";
    // Zero is a valid number of rounds, although the default is one; hops, timeout and port all
    // start at 1.
    QTest::newRow("short options") << QStringList{"-4", "-m", "12",  "-w", "2",    "-c",   "0",
                                                  "-n", "-M", "tcp", "-p", "8443", "t.lab"}
                                   << Action::Window << "IPv4 12 2 0 0 TCP 8443"
                                   << "t.lab" << text << "";
    // The numbers sit on the ends of their ranges: 64 hops, a timeout of 30, 9999 rounds and port
    // 1. The method is matched whatever its case.
    QTest::newRow("long options") << QStringList{"-6",           "--max-hops=64", "--timeout",
                                                 "30",           "--rounds=9999", "--numeric",
                                                 "--method=Tcp", "--port=1",      "t.lab"}
                                  << Action::Window << "IPv6 64 30 9999 0 TCP 1"
                                  << "t.lab" << text << "";
    // The port reads 443 here although the method is ICMP. It is the default and was not given, so
    // the rule that a port needs TCP does not apply.
    QTest::newRow("a method without a port") << QStringList{"--method=ICMP", "t.lab"}
                                             << Action::Window << "Auto-detect 30 5 1 1 ICMP 443"
                                             << "t.lab" << text << "";
    // Short options without a value may share one dash: this is -4 and -n.
    QTest::newRow("compacted") << QStringList{"-4n", "t.lab"} << Action::Window
                               << "IPv4 30 5 1 0 - 443"
                               << "t.lab" << text << "";
    // The format is optional and is taken only after an equals sign. The word that follows a bare
    // --report stays a target, and the format is then text.
    QTest::newRow("report: text") << QStringList{"--report", "t.lab"} << Action::Report
                                  << "Auto-detect 30 5 1 1 - 443"
                                  << "t.lab" << text << "";
    QTest::newRow("report: csv to a file")
        << QStringList{"--report=csv", "-o", "/tmp/r.csv", "t.lab"} << Action::Report
        << "Auto-detect 30 5 1 1 - 443"
        << "t.lab" << csv << "/tmp/r.csv";
    // Options may follow the target, and the format's case does not matter.
    QTest::newRow("report: json, rounds") << QStringList{"t.lab", "--report=JSON", "-c", "3"}
                                          << Action::Report << "Auto-detect 30 5 3 1 - 443"
                                          << "t.lab" << json << "";
    QTest::newRow("an IPv6 address over IPv6")
        << QStringList{"-6", "fd77::2"} << Action::Window << "IPv6 30 5 1 1 - 443"
        << "fd77::2" << text << "";
    QTest::newRow("an IPv4 address over IPv4, reported")
        << QStringList{"--report", "-4", "127.0.0.1"} << Action::Report << "IPv4 30 5 1 1 - 443"
        << "127.0.0.1" << text << "";
    // "-" is standard output, as for other tools, not a file of that name.
    QTest::newRow("report: standard output as -") << QStringList{"--report", "-o", "-", "t.lab"}
                                                  << Action::Report << "Auto-detect 30 5 1 1 - 443"
                                                  << "t.lab" << text << "";
    QTest::newRow("report: standard output as --output=-")
        << QStringList{"--report=json", "--output=-", "t.lab"} << Action::Report
        << "Auto-detect 30 5 1 1 - 443"
        << "t.lab" << json << "";
    // Only the exact word "-" stands for standard output, which the parser reports as an empty
    // output; a path that ends in it is kept as written.
    QTest::newRow("report: a file named - in a folder")
        << QStringList{"--report", "-o", "./-", "t.lab"} << Action::Report
        << "Auto-detect 30 5 1 1 - 443"
        << "t.lab" << text << "./-";
    QTest::newRow("a target after --")
        << QStringList{"--", "t.lab"} << Action::Window << "Auto-detect 30 5 1 1 - 443"
        << "t.lab" << text << "";
}

void TestCommandLine::options() {
    QFETCH(QStringList, args);
    QFETCH(Action, action);
    QFETCH(QString, settings);
    QFETCH(QString, target);
    QFETCH(int, format);
    QFETCH(QString, output);
    // The first entry is the program's own name, as in argv, and is not read as a target.
    const CommandLine c = parse_command_line(QStringList{"vantorra"} + args);
    // The parser's text is printed on failure, so a row refused by mistake shows the reason.
    QVERIFY2(c.action == action, qPrintable(c.text));
    const TraceSettings &s = c.settings;
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                 .arg(s.ip_version)
                 .arg(s.max_hops)
                 .arg(s.timeout)
                 .arg(s.rounds)
                 .arg(int(s.resolve))
                 .arg(s.method ? method_name(*s.method) : QStringLiteral("-"))
                 .arg(s.port),
             settings);
    QCOMPARE(s.target, target);
    // Without a target the list must be empty, not a list that holds one empty string.
    QCOMPARE(c.targets, target.isEmpty() ? QStringList{} : QStringList{target});
    QCOMPARE(int(c.format), format);
    QCOMPARE(c.output, output);
    // Only the options given set their controls.
    QCOMPARE(c.max_hops_given, args.contains("-m") || args.contains("--max-hops=64"));
    // In this table resolving is turned off by -n alone, in its short, long or joined form, so the
    // two flags must be opposites.
    QCOMPARE(c.numeric_given, !s.resolve);
}

void TestCommandLine::several_targets_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("none") << QStringList{"-n"} << Action::Window << QStringList{};
    // White space around a target is trimmed.
    QTest::newRow("one") << QStringList{" a.lab "} << Action::Window << QStringList{"a.lab"};
    // A blank target alone is none, as it always was.
    QTest::newRow("one blank") << QStringList{" "} << Action::Window << QStringList{};
    QTest::newRow("two, options between")
        << QStringList{"a.lab", "-m", "12", "b.lab"} << Action::Window
        << QStringList{"a.lab", "b.lab"};
    // The targets keep the order in which they were written; they are not sorted or grouped by
    // family.
    QTest::newRow("three reported, in order")
        << QStringList{"--report=json", "-4", "c.lab", "127.0.0.1", "a.lab"} << Action::Report
        << QStringList{"c.lab", "127.0.0.1", "a.lab"};
    // Duplicates are kept: a target named twice stays in the list twice.
    QTest::newRow("the same twice") << QStringList{"--report", "a.lab", "a.lab"} << Action::Report
                                    << QStringList{"a.lab", "a.lab"};
    // Without -4 or -6 the families may be mixed. With -4 the second address would be refused, as
    // the table of bad input shows.
    QTest::newRow("both families' addresses, auto-detected")
        << QStringList{"127.0.0.1", "::1"} << Action::Window << QStringList{"127.0.0.1", "::1"};
    QTest::newRow("after --") << QStringList{"-c", "3", "--", "a.lab", "b.lab"} << Action::Window
                              << QStringList{"a.lab", "b.lab"};
}

void TestCommandLine::several_targets() {
    QFETCH(QStringList, args);
    QFETCH(Action, action);
    QFETCH(QStringList, targets);
    const CommandLine c = parse_command_line(QStringList{"vantorra"} + args);
    QVERIFY2(c.action == action, qPrintable(c.text));
    QCOMPARE(c.targets, targets);
    // The trace's own settings name the first, for those that start one trace.
    QCOMPARE(c.settings.target, targets.value(0));
    // The numbers mirror the table, where -m comes with 12 and -c with 3; a new row with another
    // value needs a change here too.
    QCOMPARE(c.settings.max_hops, args.contains("-m") ? 12 : 30);
    QCOMPARE(c.settings.rounds, args.contains("-c") ? 3 : 1);
}

void TestCommandLine::bad_input_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"-x"} << "vantorra: Unknown option 'x'.";
    QTest::newRow("unknown long option")
        << QStringList{"--frobnicate"} << "vantorra: Unknown option 'frobnicate'.";
    QTest::newRow("missing value")
        << QStringList{"t.lab", "-m"} << "vantorra: Missing value after '-m'.";
    // The value is one past the upper end. The message names the long option even where the short
    // one was typed.
    QTest::newRow("hops out of range")
        << QStringList{"-m", "65", "t.lab"}
        << "vantorra: invalid value '65' for --max-hops: a number from 1 to 64";
    QTest::newRow("hops not a number")
        << QStringList{"-m", "ten", "t.lab"}
        << "vantorra: invalid value 'ten' for --max-hops: a number from 1 to 64";
    QTest::newRow("timeout zero") << QStringList{"-w", "0", "t.lab"}
                                  << "vantorra: invalid value '0' for --timeout: a number from 1 "
                                     "to 30";
    // The equals sign ties the value to its option, so "-1" is judged as a number and not as an
    // option of its own.
    QTest::newRow("rounds negative")
        << QStringList{"--rounds=-1", "t.lab"}
        << "vantorra: invalid value '-1' for --rounds: a number from 0 to 9999";
    QTest::newRow("port too high")
        << QStringList{"-p", "65536", "t.lab"}
        << "vantorra: invalid value '65536' for --port: a number from 1 to 65535";
    QTest::newRow("unknown method")
        << QStringList{"-M", "sctp", "t.lab"}
        << "vantorra: invalid value 'sctp' for --method: udp, icmp or tcp";
    QTest::newRow("both families")
        << QStringList{"-4", "-6", "t.lab"} << "vantorra: -4 and -6 cannot be given together";
    // Each of several targets is checked as a single one is, with the options of all.
    QTest::newRow("a bare number second")
        << QStringList{"a.lab", "5"} << "vantorra: '5' is not an address or host name";
    QTest::newRow("the third refused, reported")
        << QStringList{"--report", "-4", "127.0.0.1", "a.lab", "::1"}
        << "vantorra: ::1 is an IPv6 address; choose IPv6 or Auto-detect";
    // The double dash ends the options, so "-f" arrives as a target, but a leading dash is refused
    // there as well.
    QTest::newRow("an option-like target after --")
        << QStringList{"a.lab", "--", "-f"} << "vantorra: A target cannot begin with '-'.";
    // The message counts from 1. A blank is an error only among several targets; alone it counts
    // as no target and opens the window.
    QTest::newRow("an empty target among several")
        << QStringList{"a.lab", " ", "c.lab"} << "vantorra: target 2 of 3 is empty";
    QTest::newRow("an empty target first, reported")
        << QStringList{"--report=csv", "", "b.lab"} << "vantorra: target 1 of 2 is empty";
    QTest::newRow("a target like an option")
        << QStringList{"--", "-f"} << "vantorra: A target cannot begin with '-'.";
    QTest::newRow("a bare number")
        << QStringList{"5"} << "vantorra: '5' is not an address or host name";
    QTest::newRow("a short address, reported")
        << QStringList{"--report", "127.1"} << "vantorra: '127.1' is not an address or host name";
    // The shape of the target is judged before its family: although -6 is given, the message is
    // that this is no address, not that it is an IPv4 one.
    QTest::newRow("all digits, no dotted quad")
        << QStringList{"-6", "999.1.1.1"} << "vantorra: '999.1.1.1' is not an address or host name";
    QTest::newRow("IPv4 for an IPv6 address")
        << QStringList{"-4", "::1"}
        << "vantorra: ::1 is an IPv6 address; choose IPv6 or Auto-detect";
    QTest::newRow("IPv4 for an IPv6 address, reported")
        << QStringList{"--report=json", "-4", "fd77::2"}
        << "vantorra: fd77::2 is an IPv6 address; choose IPv6 or Auto-detect";
    // The family is checked once the whole line has been read, so an option after the target still
    // counts.
    QTest::newRow("IPv6 for an IPv4 address")
        << QStringList{"127.0.0.1", "-6"}
        << "vantorra: 127.0.0.1 is an IPv4 address; choose IPv4 or Auto-detect";
    QTest::newRow("report without a target")
        << QStringList{"--report"} << "vantorra: --report needs a target";
    QTest::newRow("unknown format")
        << QStringList{"--report=xml", "t.lab"}
        << "vantorra: invalid value 'xml' for --report: text, csv or json";
    QTest::newRow("output without report")
        << QStringList{"-o", "r.txt", "t.lab"} << "vantorra: --output goes with --report";
    // What counts is that the option was given, not its value: "-" names standard output and is
    // refused without a report all the same.
    QTest::newRow("standard output without report")
        << QStringList{"-o", "-", "t.lab"} << "vantorra: --output goes with --report";
    // Only TCP probes a port: one given for another method would go unused.
    QTest::newRow("a port without a method")
        << QStringList{"-p", "80", "t.lab"} << "vantorra: -p needs -M tcp";
    QTest::newRow("a port for UDP")
        << QStringList{"-M", "udp", "-p", "80", "t.lab"} << "vantorra: -p needs -M tcp";
    // The message keeps to the short options even when the long ones were typed.
    QTest::newRow("a port for ICMP, long options")
        << QStringList{"--port=80", "--method=icmp", "t.lab"} << "vantorra: -p needs -M tcp";
    QTest::newRow("a port in a report")
        << QStringList{"--report", "-p", "80", "t.lab"} << "vantorra: -p needs -M tcp";
}

void TestCommandLine::bad_input() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const CommandLine c = parse_command_line(QStringList{"vantorra"} + args);
    QVERIFY(c.action == Action::Usage);
    QCOMPARE(c.text, message);
    // The caller adds the hint on where to find help on a line of its own, so a line break in the
    // text would split the message.
    QVERIFY(!c.text.contains(QLatin1Char('\n'))); // one line, then kTryHelp
}

void TestCommandLine::help_and_version() {
    const CommandLine version = parse_command_line({"vantorra", "--version"});
    QVERIFY(version.action == Action::Version);
    QCOMPARE(version.text, QStringLiteral("vantorra 1.0.0\n"));
    QVERIFY(parse_command_line({"vantorra", "-V"}).action == Action::Version);
    // Help wins over the target beside it, and the usage line shows the bare program name and not
    // the path it was started with.
    const CommandLine help = parse_command_line({"/usr/bin/vantorra", "-h", "t.lab"});
    QVERIFY(help.action == Action::Help);
    QVERIFY(help.text.startsWith(QStringLiteral("Usage: vantorra [options] [target...]\n")));
    // The values that a word option takes.
    QVERIFY(help.text.contains(QStringLiteral("udp, icmp or tcp")));
    QVERIFY(help.text.contains(QStringLiteral("text, csv or json")));
    // Every option, a line each.
    for (const char *option :
         {"-4 ", "-6 ", "-m, --max-hops <N>", "-w, --timeout <S>", "-c, --rounds <N>",
          "-n, --numeric", "-M, --method <METHOD>", "-p, --port <N>", "--report[=FORMAT]",
          "-o, --output <FILE>", "-h, --help", "-V, --version"}) {
        const QStringList lines = help.text.split(QLatin1Char('\n'));
        // The indentation is trimmed before comparing. The space after "-4" and "-6" in the list
        // stops a longer option from matching.
        const auto line = std::find_if(lines.begin(), lines.end(), [option](const QString &l) {
            return l.trimmed().startsWith(QLatin1String(option));
        });
        QVERIFY2(line != lines.end(), option);
        // A description that wraps would go on in a deeply indented line, so eight leading spaces
        // on the next line mean that the option takes more than one. The test for the end comes
        // first, as there may be no next line to read.
        QVERIFY2(line + 1 == lines.end() || !(line + 1)->startsWith(QStringLiteral("        ")),
                 option);
    }
}

void TestCommandLine::help_gives_each_range_data() {
    QTest::addColumn<QString>("option");     // as the help's line begins
    QTest::addColumn<QStringList>("before"); // what the option needs beside it
    QTest::newRow("-m") << "-m, --max-hops <N>" << QStringList{};
    QTest::newRow("-w") << "-w, --timeout <S>" << QStringList{};
    QTest::newRow("-c") << "-c, --rounds <N>" << QStringList{};
    // A port is refused without the TCP method, so without these words the valid ends of the range
    // would fail as well.
    QTest::newRow("-p") << "-p, --port <N>" << QStringList{"-M", "tcp"};
}

void TestCommandLine::help_gives_each_range() {
    // The range the help gives is the one the option takes: its ends are taken, and the
    // numbers just past them refused.
    QFETCH(QString, option);
    QFETCH(QStringList, before);
    const QString help = parse_command_line({"vantorra", "--help"}).text;
    const QStringList lines = help.split(QLatin1Char('\n'));
    const auto line = std::find_if(lines.begin(), lines.end(), [&option](const QString &l) {
        return l.trimmed().startsWith(option);
    });
    // The line has to be found before it is read below; the end iterator must not be dereferenced.
    QVERIFY(line != lines.end());
    // The pattern wants a range in the form "(1 to 64" with a comma or semicolon after it. Help
    // text worded otherwise fails here, before any number is tried.
    const QRegularExpressionMatch range =
        QRegularExpression(QStringLiteral("\\((\\d+) to (\\d+)[,;]")).match(*line);
    QVERIFY2(range.hasMatch(), qPrintable(*line));
    const int low = range.captured(1).toInt();
    const int high = range.captured(2).toInt();
    // The part before the first comma is the short option: "-m, --max-hops <N>" gives "-m".
    const QString name = option.section(QLatin1Char(','), 0, 0);
    // For a range of 1 to 64 this tries 1, 64, 0 and 65. The first two must be taken and the last
    // two refused, so the help and the parser cannot drift apart unnoticed.
    for (int n : {low, high, low - 1, high + 1}) {
        const CommandLine c = parse_command_line(QStringList{"vantorra"} + before +
                                                 QStringList{name, QString::number(n), "t.lab"});
        QCOMPARE(c.action == Action::Usage, n < low || n > high);
    }
}

void TestCommandLine::display_missing_data() {
    QTest::addColumn<QStringList>("environment"); // QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY
    QTest::addColumn<bool>("missing");
    QTest::newRow("nothing set") << QStringList{"", "", ""} << true;
    QTest::newRow("X11") << QStringList{"", ":0", ""} << false;
    QTest::newRow("Wayland") << QStringList{"", "", "wayland-0"} << false;
    QTest::newRow("xcb, no display") << QStringList{"xcb", "", ""} << true;
    // A platform may carry options after a colon; the part before it is what counts, here xcb.
    QTest::newRow("xcb with options") << QStringList{"xcb:nograb", "", ""} << true;
    QTest::newRow("wayland, no display") << QStringList{"wayland", "", ""} << true;
    QTest::newRow("wayland-egl, no display") << QStringList{"wayland-egl", "", ""} << true;
    // The semicolon separates platforms to try in turn. A display is missing only if none of them
    // can run: here both need a server, while "wayland;offscreen" below can still fall back on the
    // second.
    QTest::newRow("a list of both") << QStringList{"wayland;xcb", "", ""} << true;
    // One display is enough: Wayland has none here, but xcb can use the X11 one.
    QTest::newRow("a list of both, X11 set") << QStringList{"wayland;xcb", ":1", ""} << false;
    // These need no X11 or Wayland server.
    QTest::newRow("offscreen") << QStringList{"offscreen", "", ""} << false;
    QTest::newRow("minimal") << QStringList{"minimal", "", ""} << false;
    QTest::newRow("eglfs") << QStringList{"eglfs", "", ""} << false;
    QTest::newRow("vnc with options") << QStringList{"vnc:size=800x600", "", ""} << false;
    QTest::newRow("wayland, else offscreen") << QStringList{"wayland;offscreen", "", ""} << false;
}

void TestCommandLine::display_missing() {
    QFETCH(QStringList, environment);
    QFETCH(bool, missing);
    // The leading colons pick the function under test; without them the name would mean this slot
    // itself, which takes no arguments.
    QCOMPARE(::display_missing(environment.at(0), environment.at(1), environment.at(2)), missing);
}

void TestCommandLine::the_window_without_a_display_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: unset
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QByteArray>("out_begins");
    // The expected error output is the whole message and the newline that the program adds.
    const QByteArray no_display = kNoDisplay.toUtf8() + '\n';
    QTest::newRow("the window") << QStringList{} << "" << 2 << no_display << QByteArray();
    // The trace would start once the window shows; it never does.
    QTest::newRow("the window with a target")
        << QStringList{"-n", "127.0.0.1"} << "" << 2 << no_display << QByteArray();
    QTest::newRow("xcb asked for") << QStringList{} << "xcb" << 2 << no_display << QByteArray();
    // Help and version need no display: they print to standard output and end with status 0.
    QTest::newRow("help") << QStringList{"--help"} << "" << 0 << QByteArray()
                          << QByteArray("Usage: vantorra [options] [target...]\n");
    QTest::newRow("version") << QStringList{"--version"} << "" << 0 << QByteArray()
                             << QByteArray("vantorra 1.0.0\n");
    // The command line is judged before the display. Both faults end with status 2, so the text on
    // standard error is what tells which one was found.
    QTest::newRow("bad input first")
        << QStringList{"-x"} << "" << 2
        << QByteArray("vantorra: Unknown option 'x'.\nTry 'vantorra --help'.\n") << QByteArray();
}

void TestCommandLine::the_window_without_a_display() {
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, out_begins);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variables that could lead the program to a display on the test machine are taken out, so
    // the result does not depend on where the test runs. The platform is put back only where the
    // row names one.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess program;
    program.setProcessEnvironment(env);
    // The build has to define the macro as a string literal with the program's path, since
    // QStringLiteral accepts nothing else.
    program.start(QStringLiteral(VANTORRA_PROGRAM), args);
    // The wait of up to 30 seconds also fails if the program could not be started.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit); // not Qt's abort
    // The exit code has a meaning only after a normal exit, so that is checked first.
    QCOMPARE(program.exitCode(), status);
    QCOMPARE(program.readAllStandardError(), err);
    // Each text starts with the empty one, so rows without an expected beginning leave standard
    // output unchecked.
    QVERIFY(program.readAllStandardOutput().startsWith(out_begins));
}
// Status 0 means that the destination was reached, 1 that the trace ran but did not reach it, and
// 2 that there was no usable trace.
void TestCommandLine::exit_statuses_data() {
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("status");
    QTest::newRow("reached") << true << "Traceroute completed - 7 hops" << 0;
    // One round that reaches the destination is enough for success, here 1 of 10.
    QTest::newRow("rounds, one reached")
        << true << "Completed 10 rounds - destination reached in 1 of 10" << 0;
    // An unreachable network on the way is still a finished trace, so the status is 1 and not 2,
    // in spite of the added reason.
    QTest::newRow("not reached")
        << false << "Destination not reached - 30 hops (network unreachable at hop 2)" << 1;
    QTest::newRow("rounds, none reached")
        << false << "Destination not reached - 0 of 3 rounds" << 1;
    QTest::newRow("a name that does not resolve") << false << "Cannot resolve nowhere.lab" << 2;
    QTest::newRow("no tool") << false << "Traceroute command not found. Please install traceroute."
                             << 2;
    QTest::newRow("a refused method")
        << false << "This traceroute (BusyBox) has no TCP method; choose another method" << 2;
    QTest::newRow("the system refused")
        << false
        << "Traceroute failed: the TCP method needs root, or the cap_net_raw capability on "
           "traceroute"
        << 2;
    QTest::newRow("the tool failed") << false << "Error: execve: No such file or directory" << 2;
}

void TestCommandLine::exit_statuses() {
    QFETCH(bool, success);
    QFETCH(QString, verdict);
    QFETCH(int, status);
    // The function gets nothing but the flag and the verdict, so after a failure the wording alone
    // tells 1 from 2. In this table the verdicts for 1 begin with "Destination not reached"; a
    // change to that wording has to be made on both sides.
    QCOMPARE(report_exit_status(success, verdict), status);
}

// The tests run without a window system. Where the window matters, the program is started as a
// separate process, so its lack of a display does not touch this one.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
