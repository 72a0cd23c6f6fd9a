// SPDX-License-Identifier: GPL-3.0-or-later
// The program run with --report: no window, no display, a report on standard output or in a
// file, and an exit status that says how the trace went. Runs the built program against fake
// tools.
#include "support/fake_tools.h"
#include "support/report_here.h"

#include "engine/cli/command_line.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A line of shell script, the start of the fake tools' scripts below. kReached and kNotReached are
// built from it while the program loads, so it has to stay above them: within one file such
// constants are set up in the order they are written.
const QString kHeader = QStringLiteral("echo 'traceroute to 10.0.0.9 (10.0.0.9), 30 hops max'\n");
const QString kReached = kHeader + QStringLiteral("echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\n"
                                                  "echo ' 2  t.lab (10.0.0.9)  1.5 ms'\n");
// The hop that gave no answer still counts as a hop: the verdict expected from this script is
// "Destination not reached - 2 hops", not 1.
const QString kNotReached = kHeader + QStringLiteral("echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\n"
                                                     "echo ' 2  * * *'\n");

// A status of -1 stands for a run that timed out or crashed. No test expects -1, so such a run
// fails the status comparison rather than passing as some real exit status.
struct Ran {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// A trace of 20 hops, whose report is a few kilobytes long.
QString long_trace() {
    // The shell loop prints hops 1 to 19 and the last line adds hop 20, the target. The length
    // matters to a_file_past_the_size_limit(): the report has to be longer than the 1024 bytes
    // allowed there, or no write would fail.
    return kHeader + QStringLiteral("i=1; while [ $i -lt 20 ]; do "
                                    "echo \" $i  r$i.lab (10.0.0.$i)  0.5 ms  0.6 ms  0.7 ms\"; "
                                    "i=$((i+1)); done\n"
                                    "echo '20  t.lab (10.0.0.9)  1.5 ms  1.6 ms  1.7 ms'\n");
}

// The fields of a report's header that say what was asked and how it ended, whatever its
// format: target, family, max_hops, timeout, started, verdict.
QStringList header_fields(const QByteArray &report) {
    // The format is told from the first bytes: a brace for JSON, "hop," for CSV, and text for the
    // rest. Whatever the format, the six fields come back in the same order, and callers pick them
    // by position: 0 is the target, 4 the start time, 5 the verdict.
    if (report.startsWith('{')) {
        const QJsonObject o = QJsonDocument::fromJson(report).object();
        // A number that is missing from the JSON becomes "-1", so it cannot be mistaken for a real
        // 0.
        return {o.value("target").toString(),
                o.value("family").toString(),
                QString::number(o.value("max_hops").toInt(-1)),
                QString::number(o.value("timeout_s").toInt(-1)),
                o.value("started").toString(),
                o.value("verdict").toString()};
    }
    // Used by both the CSV and the text branch. Splitting at the line feed alone leaves a carriage
    // return at the end of a CSV line, which trimmed() takes off there.
    const QStringList lines = QString::fromUtf8(report).split(QStringLiteral("\n"));
    if (report.startsWith("hop,")) {
        // No field of these reports holds a comma or a quote.
        const QStringList names = lines.value(0).trimmed().split(',');
        // The header's fields are columns of the hop table, so the first row of data is enough to
        // read them. With no such row, value(1) gives an empty string and the fields come back
        // empty instead of stopping the test program.
        const QStringList values = lines.value(1).trimmed().split(',');
        const auto field = [&](const char *name) {
            // A column that is not there has index -1, for which value() returns an empty string,
            // where at() would assert.
            return values.value(names.indexOf(QLatin1String(name)));
        };
        return {field("target"),    field("family"),  field("max_hops"),
                field("timeout_s"), field("started"), field("verdict")};
    }
    const auto field = [&lines](const QString &label) {
        for (const QString &line : lines) {
            if (line.startsWith(label))
                return line.mid(label.size()).trimmed();
        }
        // Differs from an empty string, so a failed comparison shows whether the label was missing
        // or had nothing after it.
        return QStringLiteral("(none)");
    };
    // The unit is cut from the timeout, "5 s" to "5", so that the text report compares equal to
    // the plain numbers of the CSV and JSON ones.
    return {field("Target:"),   field("Family:"),
            field("Max hops:"), field("Timeout:").remove(QStringLiteral(" s")),
            field("Started:"),  field("Verdict:")};
}

// How a fake tool answers for one target of several.
enum class Course { Reached, NotReached, Fails, Held };

// One tool for several targets, each traced as its course says; the target is the tool's last
// argument. Held: reached once the test opens gate 1. Each run adds its target to the file
// `runs` first.
QString several_courses(const QString &platform, const QStringList &targets,
                        const QList<Course> &courses) {
    // The two kinds of tool differ in layout as well as in words: the Windows one ends its lines
    // with a carriage return and line feed, and so is written with printf.
    const bool windows = platform == QLatin1String("windows");
    // The last hop's address is "$t", the target the tool was called with, so one script can be
    // reached at several addresses.
    const QString reached =
        windows ? QStringLiteral("printf '  1    <1 ms    <1 ms    <1 ms  10.0.0.1\\r\\n"
                                 "  2     1 ms     1 ms     1 ms  %s\\r\\n\\r\\nTrace complete.\\r\\n' "
                                 "\"$t\"")
                : QStringLiteral("echo \"traceroute to $t ($t), 30 hops max\"\n"
                                 "echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\n"
                                 "echo \" 2  t.lab ($t)  1.5 ms\"");
    // The second hop times out and the target's address is in no hop line, so the trace ends
    // without having arrived.
    const QString not_reached =
        windows ? QStringLiteral("printf '  1    <1 ms    <1 ms    <1 ms  10.0.0.1\\r\\n"
                                 "  2     *        *        *     Request timed out.\\r\\n'")
                : QStringLiteral("echo \"traceroute to $t ($t), 30 hops max\"\n"
                                 "echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\necho ' 2  * * *'");
    // An error message, no hop, and exit status 1. check_several() expects a verdict that begins
    // with "Traceroute failed" for it.
    const QString fails =
        windows ? QStringLiteral("printf 'Unable to resolve target system name %s.\\r\\n' \"$t\"; "
                                 "exit 1")
                : QStringLiteral("echo 'socket: Operation not permitted'; exit 1");
    // The empty loop over the arguments leaves the last one in t. The target is noted in `runs`
    // before the case is entered, so a run that then waits or fails has been counted already.
    QString body = QStringLiteral("for t; do :; done\necho \"$t\" >> \"$FAKE_DIR/runs\"\n"
                                  "case \"$t\" in\n");
    // Targets and courses are paired by index, so the two lists must be equally long; at() asserts
    // when courses is the shorter one.
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const Course course = courses.at(i);
        body += targets.at(i) + QStringLiteral(")\n");
        // The wait comes before the tool's first line of output, so a held trace shows nothing at
        // all until the gate opens.
        if (course == Course::Held)
            body += QStringLiteral("wait_gate 1\n");
        // Held falls through to the last choice and answers as Reached does, once its wait is
        // over.
        body += course == Course::NotReached ? not_reached
                : course == Course::Fails    ? fails
                                             : reached;
        // The line feed in front is needed because the answers above end without one; otherwise
        // the two semicolons would stand on the line of the last command.
        body += QStringLiteral("\n;;\n");
    }
    return body + QStringLiteral("esac\n");
}

// The platform's tool for targets of these courses, which it returns: 10.0.0.11 and on.
QStringList install_courses(FakeTools &tools, const QString &platform,
                            const QList<Course> &courses) {
    QStringList targets;
    for (qsizetype i = 0; i < courses.size(); ++i)
        targets << QStringLiteral("10.0.0.%1").arg(11 + i);
    // One script is installed for all the targets, and it tells them apart by its last argument.
    tools.install(FakeTools::tool_for(platform), several_courses(platform, targets, courses));
    return targets;
}

// The rule between two texts of a document of several reports.
const QString kRule = QLatin1Char('\n') + QString(72, QLatin1Char('=')) + QStringLiteral("\n\n");

// Each report of a document of several, in order, its header's fields as header_fields() gives
// them; none when the document is no document of several.
QList<QStringList> reports_of_several(const QByteArray &document) {
    // Like header_fields(), this goes by the first bytes. An empty list makes the count in
    // check_several() fail, so a document of the wrong kind needs no error of its own.
    QList<QStringList> reports;
    if (document.startsWith('{')) {
        const QJsonObject root = QJsonDocument::fromJson(document).object();
        // An object with another schema, or with none, is not read any further.
        if (root.value("schema").toString() != QLatin1String("vantorra-report/1"))
            return {};
        // Each element is turned back into a document of its own, which begins with a brace, so
        // header_fields() can read it as if it were a single JSON report.
        for (const auto &report : root.value("reports").toArray())
            reports << header_fields(QJsonDocument(report.toObject()).toJson());
        return reports;
    }
    // A table of several reports begins with a target column, where a single report's table begins
    // with "hop,". That first column is what lets the rows be given back to their reports.
    if (document.startsWith("target,hop,")) {
        // One table, a report's rows together, no field with a comma or a quote; the rounds'
        // table follows a blank line.
        const qsizetype gap = document.indexOf("\r\n\r\n");
        // Cutting at gap + 2 keeps the line end of the last row and drops the rounds' table, whose
        // columns are different ones. Without a blank line the gap is -1 and the whole document is
        // the table.
        const QStringList lines = QString::fromUtf8(gap < 0 ? document : document.left(gap + 2))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const QStringList names = lines.first().split(',');
        for (const QString &line : lines.mid(1)) {
            const QStringList values = line.split(',');
            // A row with more or fewer cells than there are column names spoils the whole
            // document: its cells could not be matched to names.
            if (values.size() != names.size())
                return {};
            const auto field = [&](const char *name) {
                return values.value(names.indexOf(QLatin1String(name)));
            };
            const QStringList fields{field("target"),    field("family"),  field("max_hops"),
                                     field("timeout_s"), field("started"), field("verdict")};
            if (reports.isEmpty() || reports.constLast().first() != fields.first())
                reports << fields;
        }
        return reports;
    }
    // A document without the rule comes back as one report, so two reports joined in some other
    // way fail the count in check_several().
    for (const QString &text : QString::fromUtf8(document).split(kRule))
        reports << header_fields(text.toUtf8());
    return reports;
}

// The report a run wrote: to `path` when `args` name it, and then nothing on standard output
// (`out`); else `out`. None when the file cannot be read, or something went to both.
std::optional<QByteArray> written_report(const QByteArray &out, const QStringList &args,
                                         const QString &path) {
    // The path counts as named only when the test has put it in the place of FILE, so this needs
    // the arguments after that replacement.
    if (!args.contains(path))
        return out;
    QFile file(path);
    // Bytes on standard output beside a named file are as wrong as a file that does not open. Both
    // give no value, and the caller's QVERIFY then fails.
    if (!out.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool is_character_device(const char *path) {
    // lstat() does not follow links, so a symbolic link to a device does not count as one. A path
    // that does not exist gives false too.
    struct stat st = {};
    return ::lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace

// Lets a test data column hold a list of courses. The macro specialises a Qt template, so it has
// to stand outside the unnamed namespace and before the first addColumn() or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(QList<Course>)

class TestReportMode : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row of data, not just once for each test, so what tool_ran(),
    // the `runs` file or a gate tells belongs to the current row alone.
    void init() { tools = std::make_unique<FakeTools>(); }
    // Runs after a failed row as well. The old tools are gone before init() makes the next ones,
    // so two sets do not exist at the same time.
    void cleanup() { tools.reset(); }
    void formats_data();
    void formats();
    void exit_statuses_data();
    void exit_statuses();
    void refused_targets_data();
    void refused_targets();
    void to_a_file();
    void progress_lines_on_a_terminal_data();
    void progress_lines_on_a_terminal();
    void to_a_file_that_cannot_be_written();
    void a_signal_stops_it_with_what_was_done_data();
    void a_signal_stops_it_with_what_was_done();
    void a_name_that_does_not_resolve_data();
    void a_name_that_does_not_resolve();
    void a_trace_that_cannot_run_says_why();
    void dash_is_standard_output();
    void a_full_standard_output_data();
    void a_full_standard_output();
    void a_file_past_the_size_limit();
    void a_device_is_written_in_place();
    void a_pipe_is_written_in_place();
    void several_targets_data();
    void several_targets();
    void several_targets_on_each_platform_data();
    void several_targets_on_each_platform();
    void several_targets_keep_their_own_pace();
    void several_targets_stopped_by_a_signal_data();
    void several_targets_stopped_by_a_signal();

private:
    // A document of several reports for `targets` holds theirs in order, each with the verdict
    // its course gives; each that could not run, and only those, said why on `err`, after its
    // target.
    static void check_several(const QByteArray &document, const QByteArray &err,
                              const QStringList &targets, const QList<Course> &courses,
                              bool rounds);
    // The program with no display to open: a window would fail to start.
    static QProcessEnvironment environment() {
        // Taken afresh at each call, so the program gets this process's environment as it is when
        // the program starts, with the changes made by then.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A platform set here, such as "offscreen", would let a window start without a display,
        // and a program that wrongly opened one would go unnoticed.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), QString());
        return env;
    }
    // Returns without waiting. The caller sets a working directory or a child process modifier
    // before this call, and waits for the end itself.
    static void start(QProcess &program, const QStringList &args) {
        program.setProcessEnvironment(environment());
        program.start(QStringLiteral(VANTORRA_PROGRAM), args);
    }
    // `in_child`: what the program's process does before it runs (its standard output set,
    // a limit).
    static Ran run(const QStringList &args, const std::function<void()> &in_child = {}) {
        QProcess program;
        // This function runs in the child process between fork and exec, so it can change the
        // child's descriptors and limits without touching the test's own. It has to keep to plain
        // system calls, because other threads' locks may be held in the copied process.
        if (in_child)
            program.setChildProcessModifier(in_child);
        start(program, args);
        Ran ran;
        // A program that hangs is killed and then waited for, so that the QProcess is not
        // destroyed with its child still running. Its output is dropped and the status stays -1.
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished();
            return ran;
        }
        // exitCode() means nothing after a crash, so a crash is given as -1 and cannot look like
        // an ordinary exit status.
        ran.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        ran.out = program.readAllStandardOutput();
        ran.err = program.readAllStandardError();
        return ran;
    }

    std::unique_ptr<FakeTools> tools;
};

// The expected beginnings are compared byte by byte, so the padding after "Target:" in the text
// report is part of what is checked, as is the order of the first CSV columns.
void TestReportMode::formats_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("text") << "--report" << QByteArray("Vantorra trace report\nTarget:    10.0.0.9");
    QTest::newRow("csv") << "--report=csv" << QByteArray("hop,address,hostname,rtt,");
    QTest::newRow("json") << "--report=json" << QByteArray("{");
}

// The -4 settles the family, which is why the JSON report can be expected to say IPv4 and not
// Auto-detect.
void TestReportMode::formats() {
    QFETCH(QString, option);
    QFETCH(QByteArray, begins);
    tools->install(QStringLiteral("traceroute"), kReached);
    const Ran ran = run({option, QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, 0);
    QVERIFY2(ran.out.startsWith(begins), ran.out.constData());
    QVERIFY(ran.out.contains("t.lab"));
    QVERIFY(ran.out.contains("Traceroute completed - 2 hops"));
    // Standard error is no terminal here: no progress lines.
    QCOMPARE(ran.err, QByteArray());
    // fromJson() fails on bytes left over after the object, so this also shows that nothing but
    // the report went to standard output.
    if (option.endsWith(QLatin1String("json"))) {
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(ran.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(root.value("family").toString(), QStringLiteral("IPv4"));
    }
}

// The columns choose the tool as well as the arguments: an empty tool means none is installed, and
// an empty version means the plain fake traceroute.
void TestReportMode::exit_statuses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("version"); // empty: the Linux tool
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("verdict");
    QTest::newRow("reached") << QStringList{"-4"} << kReached << QByteArray() << 0
                             << QByteArray("Traceroute completed - 2 hops");
    QTest::newRow("not reached") << QStringList{"-4"} << kNotReached << QByteArray() << 1
                                 << QByteArray("Destination not reached - 2 hops");
    // Rounds with names on would ask this machine's resolver for the fake addresses' names.
    QTest::newRow("rounds, reached")
        << QStringList{"-4", "-n", "-c", "2"} << kReached << QByteArray() << 0
        << QByteArray("destination reached in 2 of 2");
    // Here the count is of rounds that arrived, 0 of 2, where a single trace that does not arrive
    // counts its hops.
    QTest::newRow("rounds, not reached")
        << QStringList{"-4", "-n", "-c", "2"} << kNotReached << QByteArray() << 1
        << QByteArray("Destination not reached - 0 of 2 rounds");
    QTest::newRow("no tool") << QStringList{"-4"} << QString() << QByteArray() << 2
                             << QByteArray("Traceroute command not found");
    // The tool's answer is the one that would reach the target, so status 2 can come only from the
    // version it reports, not from the trace itself.
    QTest::newRow("a method the tool cannot do")
        << QStringList{"-4", "-M", "tcp"} << kReached
        << QByteArray("traceroute (GNU inetutils) 2.4\n") << 2
        << QByteArray("This traceroute (GNU inetutils) has no TCP method");
}

void TestReportMode::exit_statuses() {
    QFETCH(QStringList, args);
    QFETCH(QString, tool);
    QFETCH(QByteArray, version);
    QFETCH(int, status);
    QFETCH(QByteArray, verdict);
    // The missing tool is tested first because that row has an empty version too; the other way
    // round, an empty script would be installed as the tool.
    if (tool.isEmpty())
        tools->hide_system_tools();
    else if (version.isEmpty())
        tools->install(QStringLiteral("traceroute"), tool);
    else
        tools->install_tool(QStringLiteral("traceroute"), version, tool);
    // The options stand between --report and the target, so a row such as "-c", "2" keeps its
    // value next to it.
    const Ran ran = run(QStringList{QStringLiteral("--report")} + args +
                        QStringList{QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, status);
    QVERIFY2(ran.out.contains(verdict), ran.out.constData());
}

// The messages name the first reason for refusal only, and each ends with its line feed, so the
// wording is checked up to the end of the line.
void TestReportMode::refused_targets_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("a bare number") << QStringList{"--report", "5"}
                                   << QByteArray("vantorra: '5' is not an address or host name\n");
    QTest::newRow("hex and a short form")
        << QStringList{"--report=csv", "-c", "2", "0x7f.1"}
        << QByteArray("vantorra: '0x7f.1' is not an address or host name\n");
    QTest::newRow("IPv4 for an IPv6 address")
        << QStringList{"--report", "-4", "::1"}
        << QByteArray("vantorra: ::1 is an IPv6 address; choose IPv6 or Auto-detect\n");
    QTest::newRow("IPv6 for an IPv4 address")
        << QStringList{"--report=json", "-6", "127.0.0.1"}
        << QByteArray("vantorra: 127.0.0.1 is an IPv4 address; choose IPv4 or Auto-detect\n");
    // One refused target of several: none is traced.
    QTest::newRow("the second of two")
        << QStringList{"--report", "10.0.0.9", "5"}
        << QByteArray("vantorra: '5' is not an address or host name\n");
    QTest::newRow("the third of three, over IPv4")
        << QStringList{"--report=csv", "-4", "-c", "2", "10.0.0.9", "10.0.0.8", "::1"}
        << QByteArray("vantorra: ::1 is an IPv6 address; choose IPv6 or Auto-detect\n");
}

// The installed tool would reach the target. Status 2 with no output and no tool run therefore
// shows that the arguments were refused before a trace began, even when an earlier target on the
// line was a good one.
void TestReportMode::refused_targets() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, said);
    tools->install(QStringLiteral("traceroute"), kReached);
    const Ran ran = run(args);
    QCOMPARE(ran.status, 2);
    // Compared by its beginning, since a usage error may be followed by more text. Errors that
    // must stand alone are compared whole in other tests.
    QVERIFY2(ran.err.startsWith(said), ran.err.constData());
    QCOMPARE(ran.out, QByteArray());
    QVERIFY(!tools->tool_ran());
}

void TestReportMode::to_a_file() {
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    // The folder is fresh, so a file found at this path can only come from the run below.
    const QString path = dir.filePath(QStringLiteral("route.json"));
    const Ran ran = run({QStringLiteral("--report=json"), QStringLiteral("-o"), path,
                         QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.out, QByteArray());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("target").toString(),
             QStringLiteral("10.0.0.9"));
}

void TestReportMode::progress_lines_on_a_terminal_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("lines"); // patterns, each of a whole line
    const QStringList one{"10.0.0.9"};
    const QStringList two{"10.0.0.11", "10.0.0.12"};
    const auto hop = [](const QString &whose, int n, const QString &address, const char *name,
                        const char *rtt) {
        return QRegularExpression::escape(
            QStringLiteral("%1%2  %3  %4  %5").arg(whose).arg(n).arg(address, name, rtt));
    };
    QTest::newRow("a line a hop")
        << QStringList{} << one
        << QStringList{hop("", 1, "10.0.0.1", "r1.lab", "0.5 ms"),
                       hop("", 2, "10.0.0.9", "t.lab", "1.5 ms")};
    // Round 2 may have begun by the time round 1 shows, or not.
    const auto done = [](int round) {
        // The percent sign at the end has no digit after it, so arg() leaves it as it is and fills
        // in the round number alone.
        return QRegularExpression::escape(
            QString::fromUtf8(" | \u2713 Round %1: Traceroute completed - 2 hops | destination "
                              "loss 0.0 %")
                .arg(round));
    };
    const auto rounds = [done](const QString &whose) {
        // Two patterns, one for each round. The part in parentheses is left unescaped so that it
        // works as an optional group; the text around it goes through escape() or has no special
        // characters.
        return QStringList{QRegularExpression::escape(whose) +
                               QString::fromUtf8("1 of 2 rounds ended( \u00b7 round 2 under way)?") +
                               done(1),
                           QRegularExpression::escape(whose) +
                               QStringLiteral("2 of 2 rounds ended") + done(2)};
    };
    QTest::newRow("a line a round") << QStringList{"-n", "-c", "2"} << one << rounds("");
    // Of several, each line says whose it is; each target's come in their order.
    QStringList hops;
    // Listed target by target, although the program may mix the lines of two traces. The test
    // sorts that out by prefix and compares the order within each target.
    for (const QString &target : two)
        hops << hop(target + ": ", 1, "10.0.0.1", "r1.lab", "0.5 ms")
             << hop(target + ": ", 2, target, "t.lab", "1.5 ms");
    QTest::newRow("two targets, a line a hop") << QStringList{} << two << hops;
    QTest::newRow("two targets, a line a round")
        << QStringList{"-n", "-c", "2"} << two
        << rounds(two.at(0) + ": ") + rounds(two.at(1) + ": ");
}

void TestReportMode::progress_lines_on_a_terminal() {
    // script(1) gives the program a terminal for its standard error (and output).
    QFETCH(QStringList, args);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, lines);
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("needs script (util-linux) for a terminal");
    // The prefix with the target's name is expected only when there is more than one target.
    const bool several = targets.size() > 1;
    if (several)
        install_courses(*tools, "linux", QList<Course>(targets.size(), Course::Reached));
    else
        tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    // The report goes to a file because the terminal takes standard output and standard error
    // together; otherwise the report's lines would be counted among the progress lines.
    QStringList command{QStringLiteral(VANTORRA_PROGRAM), QStringLiteral("--report"),
                        QStringLiteral("-o"), dir.filePath(QStringLiteral("r.txt")),
                        QStringLiteral("-4")};
    command << args << targets;
    // script hands its command to a shell as one string, so each word is quoted to reach the
    // program unchanged, whatever the temporary folder is called.
    for (QString &word : command)
        word = FakeTools::shell_quote(word);
    QProcess program;
    program.setProcessEnvironment(environment());
    // With -e, script ends with the program's exit status, which the check below relies on; -q
    // keeps its own messages out of the output, and /dev/null takes the recording it would
    // otherwise leave in a file.
    program.start(script, {QStringLiteral("-qec"), command.join(QLatin1Char(' ')),
                           QStringLiteral("/dev/null")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    // A terminal turns each line feed into a carriage return and a line feed, so the carriage
    // returns are taken out before the lines are split.
    const QString shown = QString::fromUtf8(program.readAllStandardOutput()).remove('\r');
    const QStringList said = shown.split('\n', Qt::SkipEmptyParts);
    // The total is compared first: a line that begins with no target's prefix would be left out by
    // the filters below and go unnoticed.
    QCOMPARE(said.size(), lines.size());
    for (const QString &target : targets) {
        const QString whose = several ? target + QStringLiteral(": ") : QString();
        // Lines of different targets may come in any mixture, so each target's are picked out
        // first. With one target the prefix is empty and the pattern matches every line.
        const QStringList its_said = said.filter(QRegularExpression(
            QStringLiteral("^") + QRegularExpression::escape(whose)));
        // Escaped twice because the expected lines are patterns already: a dot of the address
        // stands in them as a backslash and a dot, and both of those have to be matched literally.
        const QStringList its_lines = lines.filter(QRegularExpression(
            QStringLiteral("^") + QRegularExpression::escape(QRegularExpression::escape(whose))));
        QCOMPARE(its_said.size(), its_lines.size());
        for (qsizetype i = 0; i < its_said.size(); ++i) {
            // Anchored at both ends, so a line with extra text before or after the expected one
            // does not match.
            const QRegularExpression line(QRegularExpression::anchoredPattern(its_lines.at(i)));
            QVERIFY2(line.match(its_said.at(i)).hasMatch(), qPrintable(its_said.at(i)));
        }
    }
}

// The folders in the path do not exist, so the error is ENOENT. The tool must not have run: the
// program has to find out that it cannot write before it spends time on a trace.
void TestReportMode::to_a_file_that_cannot_be_written() {
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no/such/folder/route.txt"));
    const Ran ran =
        run({QStringLiteral("--report"), QStringLiteral("-o"), path, QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, 2);
    // One line: it is no usage error, so no pointer to --help follows.
    QCOMPARE(ran.err, "vantorra: cannot write " + path.toLocal8Bit() + ": " +
                          QByteArray(std::strerror(ENOENT)) + '\n');
    QVERIFY(!tools->tool_ran());
}

// The exit status is 128 plus the signal's number, as shells give it: 128 + 15 = 143 for SIGTERM
// and 128 + 2 = 130 for SIGINT.
void TestReportMode::a_signal_stops_it_with_what_was_done_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
}

void TestReportMode::a_signal_stops_it_with_what_was_done() {
    QFETCH(int, signal);
    QFETCH(int, status);
    // The tool prints hop 1 and then waits for a release that this test does not give, so hop 2
    // cannot arrive and the report has exactly one hop when the signal comes.
    tools->install(QStringLiteral("traceroute"),
                   kHeader + QStringLiteral("echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\n"
                                            "wait_release\necho ' 2  t.lab (10.0.0.9)  1 ms'\n"));
    QProcess program;
    start(program,
          {QStringLiteral("--report=json"), QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QVERIFY(program.waitForStarted());
    // The signal is held back until the tool is running; sent earlier, it would find no trace to
    // stop and no hop to report.
    QTRY_VERIFY_WITH_TIMEOUT(tools->tool_ran(), 15000);
    QTest::qWait(300); // hop 1 has reached the run
    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(15000));
    // A process that the signal itself had ended would show as a crash. A normal exit means the
    // program caught the signal, wrote its report and then left.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QJsonObject root = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    QCOMPARE(root.value("verdict").toString(), QStringLiteral("Traceroute cancelled by user"));
    QCOMPARE(root.value("hops").toArray().size(), 1);
    // The tool was ended with it.
    QTRY_VERIFY(!FakeTools::process_alive(tools->recorded_pid()));
}

// The header column lists what the report must say of the settings even though no trace ran: "-m
// 12 -w 2" has to appear as "12" and "2", and settings not given as their defaults.
void TestReportMode::a_name_that_does_not_resolve_data() {
    QTest::addColumn<QStringList>("args"); // FILE: a file in a fresh folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");     // what the resolver said, as the window's pane has it
    QTest::addColumn<QStringList>("header"); // family, max_hops, timeout
    const QString unknown = QStringLiteral("Name or service not known");
    const QStringList defaults{"Auto-detect", "30", "5"};
    QTest::newRow("text") << QStringList{"--report"} << "nonexistent.invalid" << unknown
                          << defaults;
    QTest::newRow("csv") << QStringList{"--report=csv"} << "nonexistent.invalid" << unknown
                         << defaults;
    QTest::newRow("json") << QStringList{"--report=json"} << "nonexistent.invalid" << unknown
                          << defaults;
    QTest::newRow("text to a file, settings")
        << QStringList{"--report", "-o", "FILE", "-m", "12", "-w", "2"} << "nonexistent.invalid"
        << unknown << QStringList{"Auto-detect", "12", "2"};
    // The rounds asked for change none of the three header fields compared here, so the defaults
    // are expected.
    QTest::newRow("json to a file, rounds")
        << QStringList{"--report=json", "-o", "FILE", "-c", "3", "-n"} << "nonexistent.invalid"
        << unknown << defaults;
    // No resolver is asked: the name has no form it could be asked in.
    QTest::newRow("a space in the name") << QStringList{"--report"} << "a b"
                                         << "not a valid host name" << defaults;
}

void TestReportMode::a_name_that_does_not_resolve() {
    // The lookup is this test's own: no name is ever looked up by the system.
    QFETCH(QStringList, args);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QFETCH(QStringList, header);
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("route"));
    // The pattern is anchored, so only an argument that is exactly FILE is replaced, not one that
    // merely contains it.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), path);
    // Shared, so that the names noted by the lookup function, or by a copy of it, end up in the
    // list this test reads at the end.
    auto asked = std::make_shared<QStringList>();
    // Notes the name and answers with no address and a reason, as a resolver does for an unknown
    // name.
    const FamilyLookupFn refuse = [asked](const QByteArray &name) {
        asked->append(QString::fromLatin1(name));
        return FamilyLookup{{}, QStringLiteral("Name or service not known")};
    };
    // One second is taken off because a start time given in whole seconds can lie before the
    // moment it stands for: 12:00:05.700 written as 12:00:05 would seem to be earlier than a clock
    // read at 12:00:05.600.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // Goes through run_report_here() and not run(), since a lookup function cannot be handed to a
    // separate process.
    const ReportRun ran = run_report_here(args + QStringList{target}, refuse);
    QCOMPARE(ran.status, 2);
    // As the window's pane says it, on one line.
    QCOMPARE(QString::fromUtf8(ran.err),
             QStringLiteral("vantorra: Cannot resolve %1: %2\n").arg(target, reason));
    const std::optional<QByteArray> written = written_report(ran.out, args, path);
    QVERIFY(written);
    const QByteArray &report = *written;
    const QStringList fields = header_fields(report);
    QCOMPARE(fields.size(), 6);
    QCOMPARE(fields.at(0), target);
    QCOMPARE(fields.mid(1, 3), header);
    const QDateTime started = QDateTime::fromString(fields.at(4), Qt::ISODate);
    QVERIFY2(started.isValid() && started >= before, qPrintable(fields.at(4)));
    // The report's verdict leaves the resolver's reason out; the line on standard error has both.
    QCOMPARE(fields.at(5), QStringLiteral("Cannot resolve %1").arg(target));
    QVERIFY(!tools->tool_ran());
    // For "a b" the list must be empty. For the other names it must hold the target once, so a
    // second lookup of the same name would fail here.
    QCOMPARE(*asked, reason == QLatin1String("not a valid host name") ? QStringList{}
                                                                      : QStringList{target});
}

void TestReportMode::a_trace_that_cannot_run_says_why() {
    // Whatever kept the trace from running is said on standard error too, once.
    tools->hide_system_tools();
    const Ran ran =
        run({QStringLiteral("--report"), QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.err,
             QByteArray("vantorra: Traceroute command not found. Please install traceroute.\n"));
    // The report is still written, with the reason as its verdict, so a reader of the output alone
    // learns why there are no hops.
    QVERIFY(ran.out.contains("Verdict:   Traceroute command not found"));
}

void TestReportMode::dash_is_standard_output() {
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    QProcess program;
    // The program works in an empty folder, so a file called "-" would turn up there if the dash
    // were taken for a file name.
    program.setWorkingDirectory(dir.path());
    start(program, {QStringLiteral("--report=json"), QStringLiteral("-o"), QStringLiteral("-"),
                    QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QJsonObject root = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    QCOMPARE(root.value("verdict").toString(), QStringLiteral("Traceroute completed - 2 hops"));
    // Hidden entries are listed too, so a temporary file left behind would be found as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{});
}

void TestReportMode::a_full_standard_output_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("text") << QStringList{"--report"};
    QTest::newRow("json") << QStringList{"--report=json"};
    // Naming the dash must fail in the same way, and with the same message, as naming no output.
    QTest::newRow("-o -") << QStringList{"--report=csv", "-o", "-"};
    QTest::newRow("rounds") << QStringList{"--report", "-n", "-c", "2"};
}

void TestReportMode::a_full_standard_output() {
    // Standard output is /dev/full, which takes no byte: the report is not written, and
    // the program says so.
    QFETCH(QStringList, args);
    if (!is_character_device("/dev/full"))
        QSKIP("needs /dev/full");
    tools->install(QStringLiteral("traceroute"), long_trace());
    const Ran ran = run(args + QStringList{QStringLiteral("-4"), QStringLiteral("10.0.0.9")}, [] {
        // Opened for reading too, so that the open neither creates nor truncates anything.
        const int full = ::open("/dev/full", O_RDWR);
        // If the open fails, standard output stays the pipe to the test; the report is then
        // written and the comparison with status 2 fails.
        if (full >= 0) {
            ::dup2(full, STDOUT_FILENO);
            ::close(full);
        }
    });
    // Checked again after the run: a program that replaced the device with an ordinary file would
    // have broken it for the whole system.
    QVERIFY(is_character_device("/dev/full"));
    QCOMPARE(ran.status, 2);
    // One line with the system's reason; no pointer to --help, which is for usage errors.
    QCOMPARE(ran.err,
             "vantorra: cannot write the report: " + QByteArray(std::strerror(ENOSPC)) + '\n');
}

void TestReportMode::a_file_past_the_size_limit() {
    // A file size limit fails every write past it, as a full disk does, for root as well.
    tools->install(QStringLiteral("traceroute"), long_trace());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("route.txt"));
    {
        // The inner block closes the file, and so flushes it, before the program starts; otherwise
        // the old text might still be in this process's buffer.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old report\n");
    }
    const Ran ran = run({QStringLiteral("--report"), QStringLiteral("-o"), path,
                         QStringLiteral("-4"), QStringLiteral("10.0.0.9")},
                        [] {
                            // By default the signal for going past the limit kills the process.
                            // Ignored, the write fails with EFBIG instead, which is the error the
                            // program has to report. An ignored signal stays ignored across exec,
                            // so setting it here is enough.
                            std::signal(SIGXFSZ, SIG_IGN);
                            const rlimit limit{1024, 1024};
                            ::setrlimit(RLIMIT_FSIZE, &limit);
                        });
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.err, "vantorra: cannot write " + path.toLocal8Bit() + ": " +
                          QByteArray(std::strerror(EFBIG)) + '\n');
    // Nothing of the report, and no temporary file beside the old one.
    QFile old(path);
    // The old content must be whole: a program that emptied the file before writing would have
    // lost it by the time the write failed.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old report\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"route.txt"});
}

void TestReportMode::a_device_is_written_in_place() {
    // A device node of this test's own, like /dev/full: a report renamed over it would
    // replace the device.
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    const QByteArray node = dir.filePath(QStringLiteral("full")).toLocal8Bit();
    // On Linux, device 1, 7 is the one behind /dev/full, so each write to this node fails with
    // ENOSPC. Making a node takes privileges, hence the skip.
    if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("cannot make a device node here (needs root)");
    const Ran ran =
        run({QStringLiteral("--report"), QStringLiteral("-o"), QString::fromLocal8Bit(node),
             QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QVERIFY(is_character_device(node.constData()));
    QVERIFY(is_character_device("/dev/full"));
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.err,
             "vantorra: cannot write " + node + ": " + QByteArray(std::strerror(ENOSPC)) + '\n');
    // QDir::System is needed for device nodes to be listed at all. The node must be the single
    // entry, so a temporary file beside it would fail the test.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"full"});
}

void TestReportMode::a_pipe_is_written_in_place() {
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    const QByteArray fifo = dir.filePath(QStringLiteral("route")).toLocal8Bit();
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // Its reader is there first, so that the program's open does not wait.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // A failed QCOMPARE or QVERIFY returns from the test at once; the guard closes the descriptor
    // on those ways out too.
    const auto close_reader = qScopeGuard([reader] { ::close(reader); });
    // No one reads the pipe while run() waits, so the report has to fit into the pipe's buffer. A
    // longer one would block the program until run() gave up after 30 seconds.
    const Ran ran =
        run({QStringLiteral("--report=json"), QStringLiteral("-o"), QString::fromLocal8Bit(fifo),
             QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.err, QByteArray());
    QByteArray got(65536, '\0');
    // The program has ended, so what it wrote is waiting in the pipe and one read fetches it. A
    // result of 0 means nothing was written, and -1 an error.
    const ssize_t n = ::read(reader, got.data(), got.size());
    QVERIFY(n > 0);
    // Cuts off the zero bytes after the report, which would make the JSON parser fail.
    got.truncate(n);
    QCOMPARE(QJsonDocument::fromJson(got).object().value("target").toString(),
             QStringLiteral("10.0.0.9"));
    struct stat st = {};
    // The path must still be a pipe: a report renamed over it would have left an ordinary file.
    QVERIFY(::lstat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"route"});
}

void TestReportMode::check_several(const QByteArray &document, const QByteArray &err,
                                   const QStringList &targets, const QList<Course> &courses,
                                   bool rounds) {
    // A failed check returns from this helper alone and not from the test that called it, so
    // callers make it their last step.
    const QList<QStringList> reports = reports_of_several(document);
    QCOMPARE(reports.size(), targets.size());
    // The expected lines are built from the verdicts in the document, so standard error must
    // repeat a failed trace's verdict word for word, after its target.
    QStringList said_expected;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        QCOMPARE(reports.at(i).at(0), targets.at(i));
        const QString verdict = reports.at(i).at(5);
        // Rounds change the expected beginning only for a target that is reached: "Completed " in
        // place of "Traceroute completed". The other two courses begin alike for single traces and
        // rounds.
        const char *begins = courses.at(i) == Course::NotReached ? "Destination not reached"
                             : courses.at(i) == Course::Fails   ? "Traceroute failed"
                             : rounds                           ? "Completed "
                                                                : "Traceroute completed";
        QVERIFY2(verdict.startsWith(QLatin1String(begins)), qPrintable(verdict));
        if (courses.at(i) == Course::Fails)
            said_expected << QStringLiteral("vantorra: %1: %2").arg(targets.at(i), verdict);
    }
    // In the order the traces ended.
    QStringList said = QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts);
    // Both lists are sorted because failed traces may end in any order; just which lines were
    // written, and how often, is compared.
    said.sort();
    said_expected.sort();
    QCOMPARE(said, said_expected);
    QVERIFY(err.isEmpty() || err.endsWith('\n'));
    // The CSV document has its second table, after a blank line, when rounds were asked for, and
    // must not have it otherwise.
    if (document.startsWith("target,"))
        QCOMPARE(document.contains("\r\n\r\ntarget,hop,round,time,rtt_ms,responder\r\n"), rounds);
}

void TestReportMode::several_targets_data() {
    QTest::addColumn<QStringList>("args"); // FILE: a file in a fresh folder
    QTest::addColumn<QList<Course>>("courses");
    QTest::addColumn<int>("status");
    using C = Course;
    // The same nine cases for each of the three formats, so an exit status or an order of reports
    // that held in one format alone would show up.
    for (const char *format : {"--report", "--report=csv", "--report=json"}) {
        // 0 when every one is reached; 1 when one is not; 2 when one cannot run, over 1.
        QTest::addRow("%s, two reached", format)
            << QStringList{format} << QList<C>{C::Reached, C::Reached} << 0;
        QTest::addRow("%s, two, the first not reached", format)
            << QStringList{format} << QList<C>{C::NotReached, C::Reached} << 1;
        QTest::addRow("%s, two, the second fails", format)
            << QStringList{format} << QList<C>{C::Reached, C::Fails} << 2;
        QTest::addRow("%s, three reached", format)
            << QStringList{format} << QList<C>{C::Reached, C::Reached, C::Reached} << 0;
        QTest::addRow("%s, three, the last not reached", format)
            << QStringList{format} << QList<C>{C::Reached, C::Reached, C::NotReached} << 1;
        QTest::addRow("%s, three, one fails and one not reached", format)
            << QStringList{format} << QList<C>{C::NotReached, C::Fails, C::Reached} << 2;
        // Rounds with names on would ask this machine's resolver for the fake addresses' names.
        QTest::addRow("%s, three in rounds, one not reached", format)
            << QStringList{format, "-n", "-c", "2"}
            << QList<C>{C::Reached, C::NotReached, C::Reached} << 1;
        QTest::addRow("%s, two in rounds, the first fails", format)
            << QStringList{format, "-n", "-c", "2"} << QList<C>{C::Fails, C::Reached} << 2;
        QTest::addRow("%s, three to a file", format)
            << QStringList{format, "-o", "FILE"} << QList<C>{C::Reached, C::Fails, C::Reached}
            << 2;
    }
}

void TestReportMode::several_targets() {
    QFETCH(QStringList, args);
    QFETCH(QList<Course>, courses);
    QFETCH(int, status);
    // The row gives the courses only; the addresses follow from their number and are then used as
    // the program's arguments.
    const QStringList targets = install_courses(*tools, "linux", courses);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("routes"));
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), path);
    const Ran ran = run(args + targets);
    QCOMPARE(ran.status, status);
    const std::optional<QByteArray> document = written_report(ran.out, args, path);
    QVERIFY(document);
    // The rounds' table is expected exactly when the row's arguments hold "-c".
    check_several(*document, ran.err, targets, courses, args.contains(QStringLiteral("-c")));
}

void TestReportMode::several_targets_on_each_platform_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<Course>>("courses");
    QTest::addColumn<int>("status");
    using C = Course;
    // Each platform goes through all three formats, with one of the exit statuses 0, 1 and 2 for
    // each.
    for (const char *platform : {"linux", "windows"}) {
        QTest::addRow("%s, text, reached", platform)
            << platform << "text" << QList<C>{C::Reached, C::Reached, C::Reached} << 0;
        QTest::addRow("%s, csv, not reached", platform)
            << platform << "csv" << QList<C>{C::Reached, C::NotReached} << 1;
        QTest::addRow("%s, json, fails", platform)
            << platform << "json" << QList<C>{C::NotReached, C::Reached, C::Fails} << 2;
    }
}

void TestReportMode::several_targets_on_each_platform() {
    QFETCH(QString, platform);
    QFETCH(QString, format);
    QFETCH(QList<Course>, courses);
    QFETCH(int, status);
    const QStringList targets = install_courses(*tools, platform, courses);
    // The arguments are parsed in this process, the program's name first as in a real command
    // line, because the platform is set on the result and not by an option.
    CommandLine command = parse_command_line(
        QStringList{QStringLiteral("vantorra"), QStringLiteral("--report=") + format} + targets);
    // On a refused command line the failure shows the parser's own message.
    QVERIFY2(command.action == CommandLine::Action::Report, qPrintable(command.text));
    // Set after parsing and before the run. It has to match the platform given to
    // install_courses(), or the program would look for another tool than the fake one.
    command.settings.platform = platform;
    // Addresses need no lookup.
    const ReportRun ran = run_report_here(command, [](const QByteArray &) {
        return FamilyLookup{{}, QStringLiteral("asked")};
    });
    QCOMPARE(ran.status, status);
    check_several(ran.out, ran.err, targets, courses, false);
}

void TestReportMode::several_targets_keep_their_own_pace() {
    // The first target's tools wait on a gate in every round: the others' rounds begin on their
    // seconds and end all the same, and its own rounds begin on theirs, side by side.
    const QStringList targets{"10.0.0.31", "10.0.0.32", "10.0.0.33"};
    // Calls several_courses() directly, as this test chooses its own addresses and needs the Held
    // course for the first target.
    tools->install(QStringLiteral("traceroute"),
                   several_courses("linux", targets,
                                   {Course::Held, Course::Reached, Course::Reached}));
    QProcess program;
    start(program, QStringList{"--report=json", "-n", "-c", "3"} + targets);
    QVERIFY(program.waitForStarted());
    // Counts whole lines equal to the target. A file that does not exist yet counts as 0, since
    // the condition is asked again and again from before the first tool has run.
    const auto runs_of = [this](const QString &target) {
        QFile runs(tools->file(QStringLiteral("runs")));
        if (!runs.open(QIODevice::ReadOnly))
            return qsizetype(0);
        return QString::fromUtf8(runs.readAll()).split('\n').count(target);
    };
    // Every round of every target has begun, the first's still held in its first.
    QTRY_VERIFY_WITH_TIMEOUT(runs_of(targets.at(0)) == 3 && runs_of(targets.at(1)) == 3 &&
                                 runs_of(targets.at(2)) == 3,
                             20000);
    // The program must still be waiting for the first target. Had it ended by now, the gate would
    // not have held anything and the test would prove nothing.
    QVERIFY(program.state() == QProcess::Running);
    // Three tools, one for each round of the first target, wait on this same gate, so one opening
    // lets them all finish.
    tools->open_gate(1);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    const QJsonArray reports =
        QJsonDocument::fromJson(program.readAllStandardOutput()).object().value("reports").toArray();
    QCOMPARE(reports.size(), 3);
    QList<QList<QDateTime>> begun; // each target's rounds, when they began
    for (int i = 0; i < 3; ++i) {
        const QJsonObject report = reports.at(i).toObject();
        QCOMPARE(report.value("target").toString(), targets.at(i));
        QList<QDateTime> times;
        // The rounds' times are read from hop 1, which every round of every target answers here.
        for (const auto &round :
             report.value("hops").toArray().at(0).toObject().value("rounds").toArray())
            times << QDateTime::fromString(round.toObject().value("time").toString(),
                                           Qt::ISODateWithMs);
        // Makes sure the indexes 1 and 2 exist. For a first round at 0 ms, the second must begin
        // at 950 ms or later and the third at 1950 ms or later.
        QCOMPARE(times.size(), 3);
        // Each on its own second from the first, never sooner (a timer may fire a little early;
        // the times are to the millisecond).
        for (int k = 1; k < 3; ++k)
            QVERIFY2(times.at(0).msecsTo(times.at(k)) >= 1000 * k - 50,
                     qPrintable(times.at(k).toString(Qt::ISODateWithMs)));
        begun << times;
    }
    // Side by side, not one after another: every first round began before any second one.
    for (const QList<QDateTime> &a : begun) {
        // Were the targets traced in turn, the second target's first round would begin after the
        // first target's second one, and this would fail. Comparing a target with itself holds in
        // any case.
        for (const QList<QDateTime> &b : begun)
            QVERIFY(a.at(0) < b.at(1));
    }
}

void TestReportMode::several_targets_stopped_by_a_signal_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("runs"); // each target's tool runs before the signal
    // Each tool stays in its hop 2 until ended.
    QTest::newRow("single traces, SIGTERM") << QStringList{} << int(SIGTERM) << 143 << 1;
    // Rounds without end, which only a signal ends.
    QTest::newRow("rounds without end, SIGINT")
        << QStringList{"-n", "-c", "0"} << int(SIGINT) << 130 << 2;
}

void TestReportMode::several_targets_stopped_by_a_signal() {
    // Every trace is stopped, and the document holds what each had done.
    QFETCH(QStringList, options);
    QFETCH(int, signal);
    QFETCH(int, status);
    // Turned into a file size below: 1 run for each of 2 targets waits for 20 bytes, and 2 runs
    // for 40.
    QFETCH(int, runs);
    const QStringList targets{"10.0.0.41", "10.0.0.42"};
    // Like the tool of the single trace stopped by a signal, it prints hop 1 and waits for a
    // release that does not come. It notes its target first, so the test can see how many runs
    // have begun.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("for t; do :; done\necho \"$t\" >> \"$FAKE_DIR/runs\"\n"
                                  "echo \"traceroute to $t ($t), 30 hops max\"\n"
                                  "echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\nwait_release\n"
                                  "echo \" 2  t.lab ($t)  1 ms\"\n"));
    QProcess program;
    start(program, QStringList{"--report=json"} + options + targets);
    QVERIFY(program.waitForStarted());
    // Each line of `runs` is one of the targets, 10 bytes with its line end.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile(tools->file(QStringLiteral("runs"))).size() >= 10 * runs * targets.size(), 15000);
    QTest::qWait(300); // hop 1 has reached both runs
    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    // Being stopped by a signal is no failure to run, so no line about a target is expected here.
    QCOMPARE(program.readAllStandardError(), QByteArray());
    const QJsonArray reports =
        QJsonDocument::fromJson(program.readAllStandardOutput()).object().value("reports").toArray();
    QCOMPARE(reports.size(), 2);
    // The last check of the loop covers both rows: for single traces the number of rounds is
    // missing or 0, and 0 >= 1 is false like !options.isEmpty(); for rounds it must be at least 2.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject report = reports.at(i).toObject();
        QCOMPARE(report.value("target").toString(), targets.at(i));
        QCOMPARE(report.value("verdict").toString(), QStringLiteral("Traceroute cancelled by user"));
        QCOMPARE(report.value("hops").toArray().size(), 1);
        // Over rounds, every round begun is counted.
        QCOMPARE(report.value("rounds").toInt(0) >= runs, !options.isEmpty());
    }
    // Every tool was ended with its trace.
    QTRY_VERIFY(!FakeTools::process_alive(tools->recorded_pid()));
}

// Sets up a QCoreApplication and no GUI, so the tests themselves need no display either. The
// include after it is needed because a class with Q_OBJECT is declared in a source file and not in
// a header.
QTEST_GUILESS_MAIN(TestReportMode)
#include "test_report_mode.moc"
