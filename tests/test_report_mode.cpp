// SPDX-License-Identifier: GPL-3.0-or-later
// The program run with --report: no window, no display, a report on standard output or in a
// file, and an exit status that says how the trace went. Runs the built program against fake
// tools.
#include "support/fake_tools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString kHeader = QStringLiteral("echo 'traceroute to 10.0.0.9 (10.0.0.9), 30 hops max'\n");
const QString kReached = kHeader + QStringLiteral("echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\n"
                                                  "echo ' 2  t.lab (10.0.0.9)  1.5 ms'\n");
const QString kNotReached = kHeader + QStringLiteral("echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\n"
                                                     "echo ' 2  * * *'\n");

struct Ran {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestReportMode : public QObject {
    Q_OBJECT

private slots:
    void init() { tools = std::make_unique<FakeTools>(); }
    void cleanup() { tools.reset(); }
    void formats_data();
    void formats();
    void exit_statuses_data();
    void exit_statuses();
    void to_a_file();
    void progress_lines_on_a_terminal_data();
    void progress_lines_on_a_terminal();
    void to_a_file_that_cannot_be_written();
    void a_signal_stops_it_with_what_was_done_data();
    void a_signal_stops_it_with_what_was_done();

private:
    // The program with no display to open: a window would fail to start.
    static QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), QString());
        return env;
    }
    static void start(QProcess &program, const QStringList &args) {
        program.setProcessEnvironment(environment());
        program.start(QStringLiteral(VANTORRA_PROGRAM), args);
    }
    static Ran run(const QStringList &args) {
        QProcess program;
        start(program, args);
        Ran ran;
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished();
            return ran;
        }
        ran.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        ran.out = program.readAllStandardOutput();
        ran.err = program.readAllStandardError();
        return ran;
    }

    std::unique_ptr<FakeTools> tools;
};

void TestReportMode::formats_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("text") << "--report" << QByteArray("Vantorra trace report\nTarget:    10.0.0.9");
    QTest::newRow("csv") << "--report=csv" << QByteArray("hop,address,hostname,rtt,");
    QTest::newRow("json") << "--report=json" << QByteArray("{");
}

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
    if (option.endsWith(QLatin1String("json"))) {
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(ran.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(root.value("family").toString(), QStringLiteral("IPv4"));
    }
}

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
    QTest::newRow("rounds, not reached")
        << QStringList{"-4", "-n", "-c", "2"} << kNotReached << QByteArray() << 1
        << QByteArray("Destination not reached - 0 of 2 rounds");
    QTest::newRow("no tool") << QStringList{"-4"} << QString() << QByteArray() << 2
                             << QByteArray("Traceroute command not found");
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
    if (tool.isEmpty())
        tools->hide_system_tools();
    else if (version.isEmpty())
        tools->install(QStringLiteral("traceroute"), tool);
    else
        tools->install_tool(QStringLiteral("traceroute"), version, tool);
    const Ran ran = run(QStringList{QStringLiteral("--report")} + args +
                        QStringList{QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, status);
    QVERIFY2(ran.out.contains(verdict), ran.out.constData());
}

void TestReportMode::to_a_file() {
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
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
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("a line a hop") << QStringList{}
                                  << QStringList{"1  10.0.0.1  r1.lab  0.5 ms",
                                                 "2  10.0.0.9  t.lab  1.5 ms"};
    QTest::newRow("a line a round")
        << QStringList{"-n", "-c", "2"}
        << QStringList{QString::fromUtf8(
                           "\u2713 Round 1 of 2: Traceroute completed - 2 hops | destination loss "
                           "0.0 %"),
                       QString::fromUtf8(
                           "\u2713 Round 2 of 2: Traceroute completed - 2 hops | destination loss "
                           "0.0 %")};
}

void TestReportMode::progress_lines_on_a_terminal() {
    // script(1) gives the program a terminal for its standard error (and output).
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("needs script (util-linux) for a terminal");
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    QStringList command{QStringLiteral(VANTORRA_PROGRAM), QStringLiteral("--report"),
                        QStringLiteral("-o"), dir.filePath(QStringLiteral("r.txt")),
                        QStringLiteral("-4")};
    command << args << QStringLiteral("10.0.0.9");
    for (QString &word : command)
        word = FakeTools::shell_quote(word);
    QProcess program;
    program.setProcessEnvironment(environment());
    program.start(script, {QStringLiteral("-qec"), command.join(QLatin1Char(' ')),
                           QStringLiteral("/dev/null")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QString shown = QString::fromUtf8(program.readAllStandardOutput()).remove('\r');
    QCOMPARE(shown.split('\n', Qt::SkipEmptyParts), lines);
}

void TestReportMode::to_a_file_that_cannot_be_written() {
    tools->install(QStringLiteral("traceroute"), kReached);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no/such/folder/route.txt"));
    const Ran ran =
        run({QStringLiteral("--report"), QStringLiteral("-o"), path, QStringLiteral("10.0.0.9")});
    QCOMPARE(ran.status, 2);
    const QList<QByteArray> lines = ran.err.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith("vantorra: cannot write " + path.toLocal8Bit() + ": "),
             lines.at(0).constData());
    QVERIFY(lines.at(0).size() > path.size() + 25); // the system's reason follows
    QCOMPARE(lines.at(1), QByteArray("Try 'vantorra --help'."));
    QVERIFY(!tools->tool_ran());
}

void TestReportMode::a_signal_stops_it_with_what_was_done_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
}

void TestReportMode::a_signal_stops_it_with_what_was_done() {
    QFETCH(int, signal);
    QFETCH(int, status);
    tools->install(QStringLiteral("traceroute"),
                   kHeader + QStringLiteral("echo ' 1  r1.lab (10.0.0.1)  0.5 ms'\n"
                                            "wait_release\necho ' 2  t.lab (10.0.0.9)  1 ms'\n"));
    QProcess program;
    start(program,
          {QStringLiteral("--report=json"), QStringLiteral("-4"), QStringLiteral("10.0.0.9")});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(tools->tool_ran(), 15000);
    QTest::qWait(300); // hop 1 has reached the run
    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QJsonObject root = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
    QCOMPARE(root.value("verdict").toString(), QStringLiteral("Traceroute cancelled by user"));
    QCOMPARE(root.value("hops").toArray().size(), 1);
    // The tool was ended with it.
    QTRY_VERIFY(!FakeTools::process_alive(tools->recorded_pid()));
}

QTEST_GUILESS_MAIN(TestReportMode)
#include "test_report_mode.moc"
