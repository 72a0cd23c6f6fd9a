// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/tool_kind.h"
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"
#include "support/records.h"
#include "support/signal_recorder.h"
#include "support/worker_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// The rule line that closes the three header lines a run shows before any tool output;
// headers_come_first compares it with the third raw event, so length, character and the trailing
// newline must all match the worker's.
const QString kSeparator = QString(60, QLatin1Char('-')) + QLatin1Char('\n');

// Reads the file unconverted, with no QIODevice::Text, so carriage returns in a recorded run reach
// the test as recorded. A file that cannot be opened ends the whole program through qFatal: an
// empty array would be a valid table value here, since some tables use an empty version to mean
// that no such text exists. FIXTURE_DIR has to be a string literal macro, because it is joined to
// the "/" at compile time.
QByteArray fixture(const QString &name) {
    QFile file(QStringLiteral(FIXTURE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The lines of a recorded run as the pane gets them: trimmed, without empty ones.
QStringList pane_lines(const QByteArray &output) {
    QStringList lines;
    // Splitting at LF is enough for CRLF recordings too, since trimmed() takes the CR left at the
    // end. A recording with lone CRs would come out as one line. For example "  1  a\r\n\r\n 2
    // b\n" gives "1  a\n" and "2  b\n".
    for (const QByteArray &line : output.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines << QString::fromLocal8Bit(line.trimmed()) + QLatin1Char('\n');
    }
    return lines;
}

// Keeps the order of arrival and any repeats, so a hop reported twice, or out of order, makes a
// comparison with the expected list fail.
QList<int> hop_numbers(const SignalRecorder &recorder) {
    QList<int> hops;
    for (const HopRecord &r : recorder.hops())
        hops << r.hop;
    return hops;
}

// What a traceroute that is none of the known ones says to --version.
const QByteArray kUnknownVersion("traceroute: illegal option -- -\n"
                                 "usage: traceroute [-adDeFInrSvx] host\n");

} // namespace

// Runs TracerouteWorker against shell scripts that take the place of the system's trace tools, and
// checks the signals it sends. A typical test installs a script in tools, builds a Run, starts it,
// waits in finish() and then reads the recorder: raw lines, hop rows, progress and one closing
// verdict. Options on the worker are set between building the Run and starting it. The platform is
// a plain argument, so the Windows paths are tested with a script named as the Windows tool. A
// failed check returns from the test function, and cleanup still follows.
class TestTracerouteWorker : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every row of a table, not once for each function, so a
    // row cannot see scripts or recorded arguments left by the row before it.
    void init();
    void cleanup();

    // Qt Test pairs the functions by name: the one ending in _data fills the table, then the other
    // runs once for each row and reads its columns with QFETCH. Column names and types must agree
    // in both.
    void command_lines_data();
    void command_lines();
    void progress_arithmetic_data();
    void progress_arithmetic();

    void headers_come_first_data();
    void headers_come_first();
    void multi_hop_trace_data();
    void multi_hop_trace();
    void line_endings_data();
    void line_endings();
    void verdicts_data();
    void verdicts();
    void missing_tool();
    void tool_not_executable();
    void stop_acts_while_tool_is_silent_data();
    void stop_acts_while_tool_is_silent();
    void stop_after_last_line_cancels();
    void abort_ends_a_silent_tool_at_once();
    void target_reaches_tool_as_one_argument();
    void dash_target_is_refused_data();
    void dash_target_is_refused();
    void tool_kinds_data();
    void tool_kinds();
    void inetutils_refuses_ipv6_before_it_runs();
    void busybox_without_ipv6_data();
    void busybox_without_ipv6();
    void early_rows_follow_the_dialect_data();
    void early_rows_follow_the_dialect();
    void a_line_comes_as_one_piece_data();
    void a_line_comes_as_one_piece();
    void a_silent_tail_ends_the_tool_data();
    void a_silent_tail_ends_the_tool();
    void probe_methods_data();
    void probe_methods();

private:
    // Replaced for every row. A Run is a local of the test function, so it is gone before cleanup
    // takes the scripts away.
    std::unique_ptr<FakeTools> tools;
};

void TestTracerouteWorker::init() {
    tools = std::make_unique<FakeTools>();
}

void TestTracerouteWorker::cleanup() {
    tools.reset();
}

void TestTracerouteWorker::command_lines_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("resolve");
    QTest::addColumn<QString>("expected");

    // The wait is given in seconds, 5 in all these rows, but tracert takes milliseconds, so 5
    // becomes 5000 on Windows and stays 5 elsewhere.
    QTest::newRow("windows v6") << "windows"
                                << "IPv6" << true << "tracert -6 -h 30 -w 5000";
    QTest::newRow("windows v4") << "windows"
                                << "IPv4" << true << "tracert -4 -h 30 -w 5000";
    // Any family other than exactly "IPv6" falls to IPv4, so Auto-detect yields -4 when it reaches
    // this function unresolved.
    QTest::newRow("windows other family") << "windows"
                                          << "Auto-detect" << true << "tracert -4 -h 30 -w 5000";
    QTest::newRow("windows numeric") << "windows"
                                     << "IPv6" << false << "tracert -6 -d -h 30 -w 5000";
    QTest::newRow("linux v6") << "linux"
                              << "IPv6" << true << "traceroute -6 -m 30 -w 5";
    QTest::newRow("linux v4") << "linux"
                              << "IPv4" << true << "traceroute -4 -m 30 -w 5";
    // The comparison is case-sensitive: "ipv6" is treated like any unknown family and gives -4.
    QTest::newRow("linux lower-case ipv6 is not IPv6")
        << "linux"
        << "ipv6" << true << "traceroute -4 -m 30 -w 5";
    QTest::newRow("linux numeric") << "linux"
                                   << "IPv4" << false << "traceroute -4 -n -m 30 -w 5";
    QTest::newRow("freebsd v6") << "freebsd"
                                << "IPv6" << true << "traceroute -6 -m 30 -w 5";
    // On Darwin the family picks the program instead of a -4 or -6 option: traceroute for IPv4,
    // traceroute6 for IPv6. The probe method is named with -P udp for IPv4 alone.
    QTest::newRow("darwin v4") << "darwin"
                               << "IPv4" << true << "traceroute -m 30 -w 5 -P udp";
    QTest::newRow("darwin v6") << "darwin"
                               << "IPv6" << true << "traceroute6 -m 30 -w 5";
    QTest::newRow("darwin v6 numeric") << "darwin"
                                       << "IPv6" << false << "traceroute6 -n -m 30 -w 5";
}

void TestTracerouteWorker::command_lines() {
    QFETCH(QString, platform);
    QFETCH(QString, family);
    QFETCH(bool, resolve);
    QFETCH(QString, expected);
    // The vector starts with the program and holds no target; the worker puts the target after it.
    // Joining with blanks is good enough here because none of the arguments contains one.
    QCOMPARE(build_command(platform, family, 30, 5, resolve).join(' '), expected);
}

void TestTracerouteWorker::progress_arithmetic_data() {
    QTest::addColumn<int>("hop");
    QTest::addColumn<int>("max_hops");
    QTest::addColumn<int>("expected");
    // 7 / 30 * 100 is 23.33, and the fraction is dropped.
    QTest::newRow("7 of 30") << 7 << 30 << 23;
    QTest::newRow("30 of 30") << 30 << 30 << 100;
    // This row fixes the arithmetic and not just the rounding. 29 * 100 / 50 in integers would be
    // 58, but in floating point 29 / 50 * 100 comes out just under 58 and truncates to 57.
    // Rewriting the formula in integers would break it.
    QTest::newRow("29 of 50 truncates") << 29 << 50 << 57;
    QTest::newRow("1 of 64") << 1 << 64 << 1;
    // A hop past the limit is not capped at 100: 40 / 30 * 100 is 133.33, reported as 133.
    QTest::newRow("beyond the limit") << 40 << 30 << 133;
    // A limit of zero must not lead to a division by zero; the result is 0.
    QTest::newRow("no limit, no hop") << 0 << 0 << 0;
    // One hundred times this hop does not fit in an int, so the result has to stop at the largest
    // int instead of wrapping or being converted out of range.
    QTest::newRow("huge hop") << 2147483647 << 1 << 2147483647;
}

void TestTracerouteWorker::progress_arithmetic() {
    QFETCH(int, hop);
    QFETCH(int, max_hops);
    QFETCH(int, expected);
    QCOMPARE(TracerouteWorker::progress_percent(hop, max_hops), expected);
}

void TestTracerouteWorker::headers_come_first_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("executing");
    QTest::newRow("linux") << "linux"
                           << "IPv4"
                           << "[*] Executing: traceroute -4 -m 12 -w 2 host.lab\n";
    QTest::newRow("linux v6") << "linux"
                              << "IPv6"
                              << "[*] Executing: traceroute -6 -m 12 -w 2 host.lab\n";
    QTest::newRow("windows") << "windows"
                             << "IPv6"
                             << "[*] Executing: tracert -6 -h 12 -w 2000 host.lab\n";
}

void TestTracerouteWorker::headers_come_first() {
    QFETCH(QString, platform);
    QFETCH(QString, family);
    QFETCH(QString, executing);
    // The script prints one hop line in the Linux layout on both platforms. That is enough, as
    // this test looks at the headers and the arguments and not at the parsed hop.
    tools->install(FakeTools::tool_for(platform),
                   QStringLiteral("echo ' 1  r1.lab (10.77.0.2)  1.0 ms'"));

    Run run(QStringLiteral("host.lab"), family, 12, 2, true, platform);
    QCOMPARE(run.worker->platform_key(), platform);
    run.start();
    QVERIFY(run.finish());

    // Checked before the loop because at() must not be called with an index past the end. If the
    // worker gave up early, the test fails here with a clear message.
    QVERIFY(run.recorder.events.size() >= 3);
    // The kinds are checked on the full event list, not just on raw(): a progress or hop event
    // slipping in between the headers would be invisible in raw().
    for (int i = 0; i < 3; ++i)
        QCOMPARE(run.recorder.events.at(i).kind, QStringLiteral("raw"));
    const QStringList raw = run.recorder.raw();
    QCOMPARE(raw.at(0), executing);
    // The header shows the family as it was passed in, beside the target.
    QCOMPARE(raw.at(1), QStringLiteral("[*] Target: host.lab (%1)\n").arg(family));
    QCOMPARE(raw.at(2), kSeparator);
    // The tool got exactly the vector the first header shows.
    QCOMPARE(FakeTools::tool_for(platform) + QLatin1Char(' ') + tools->recorded_args().join(' ') +
                 '\n',
             executing.mid(15));
    QVERIFY(run.recorder.verdict_is_single_and_last());
}

void TestTracerouteWorker::multi_hop_trace_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("max_hops");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QList<int>>("hops");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<QString>("message");

    // The progress follows from hop and limit: with 10 hops allowed, hop 3 gives 30. The silent
    // router still counts as a hop and still moves the progress.
    QTest::newRow("linux, silent router")
        << "linux"
        << "linux_lab_v4_silent_router.txt" << 10 << 0 << QList<int>{1, 2, 3, 4, 5}
        << QList<int>{10, 20, 30, 40, 50} << "Traceroute completed - 5 hops";
    // With a limit of 7 the fractions are dropped: hop 2 is 28.57 and gives 28, hop 6 is 85.71 and
    // gives 85, hop 7 gives 100. The tool exits with status 0 here, so the failure must come from
    // the hops and not from the status.
    QTest::newRow("linux, unreachable target")
        << "linux"
        << "linux_lab_v4_unreachable.txt" << 7 << 0 << QList<int>{1, 2, 3, 4, 5, 6, 7}
        << QList<int>{14, 28, 42, 57, 71, 85, 100} << "Destination not reached - 7 hops";
    QTest::newRow("windows") << "windows"
                             << "windows_tracert.txt" << 30 << 0 << QList<int>{1, 2, 3, 4, 5}
                             << QList<int>{3, 6, 10, 13, 16} << "Traceroute completed - 5 hops";
}

void TestTracerouteWorker::multi_hop_trace() {
    QFETCH(QString, platform);
    QFETCH(QString, fixture);
    QFETCH(int, max_hops);
    QFETCH(int, exit_code);
    QFETCH(QList<int>, hops);
    QFETCH(QList<int>, progress);
    QFETCH(QString, message);

    const QString path = QStringLiteral(FIXTURE_DIR "/") + fixture;
    // The script replays the recording with cat and then exits with the row's status. The path is
    // quoted for the shell, so a build directory with blanks in its name works.
    tools->install(
        FakeTools::tool_for(platform),
        QStringLiteral("cat %1\nexit %2").arg(FakeTools::shell_quote(path)).arg(exit_code));
    Run run(QStringLiteral("target.lab"), QStringLiteral("IPv4"), max_hops, 1, true, platform);
    run.start();
    QVERIFY(run.finish());

    // Every non-empty line reaches the pane trimmed, in order, and nothing else does.
    QCOMPARE(run.tool_lines(), pane_lines(::fixture(fixture)));
    QCOMPARE(hop_numbers(run.recorder), hops);
    QCOMPARE(run.recorder.progress(), progress);
    QCOMPARE(run.recorder.message(), message);
    // Ties the flag to the text: success must be set exactly when the message says the trace
    // completed.
    QCOMPARE(run.recorder.success(), message.startsWith(QStringLiteral("Traceroute completed")));
    QVERIFY(run.recorder.verdict_is_single_and_last());

    // Each hop record is followed by its progress report.
    const auto &events = run.recorder.events;
    // Looking one event ahead stays in range because the check above has shown that the last event
    // is the verdict, so a hop event cannot be last.
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i).kind == QLatin1String("hop"))
            QCOMPARE(events.at(i + 1).kind, QStringLiteral("progress"));
    }
}

void TestTracerouteWorker::line_endings_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("lines");

    // What each row must produce, however its bytes were ended, padded or cut: two trimmed lines,
    // each with a single LF put back.
    const QStringList two{QStringLiteral("1  a (10.0.0.1)  1.0 ms\n"),
                          QStringLiteral("2  b (10.0.0.2)  2.0 ms\n")};
    QTest::newRow("LF") << FakeTools::emit_bytes(
                               "1  a (10.0.0.1)  1.0 ms\n2  b (10.0.0.2)  2.0 ms\n")
                        << two;
    QTest::newRow("CRLF") << FakeTools::emit_bytes(
                                 "1  a (10.0.0.1)  1.0 ms\r\n2  b (10.0.0.2)  2.0 ms\r\n")
                          << two;
    // A lone CR ends a line too, so a reader that splits at LF alone would deliver one long line
    // here and find at most one hop.
    QTest::newRow("CR") << FakeTools::emit_bytes(
                               "1  a (10.0.0.1)  1.0 ms\r2  b (10.0.0.2)  2.0 ms\r")
                        << two;
    // The pause lets the CR arrive in one read and the LF in a later one. The late LF belongs to
    // the line already ended and must not give a line of its own.
    QTest::newRow("CRLF split across reads")
        << FakeTools::emit_bytes("1  a (10.0.0.1)  1.0 ms\r") + "\nsleep 0.3\n" +
               FakeTools::emit_bytes("\n2  b (10.0.0.2)  2.0 ms\r\n")
        << two;
    QTest::newRow("line split across reads")
        << FakeTools::emit_bytes("1  a (10.0.") + "\nsleep 0.3\n" +
               FakeTools::emit_bytes("0.1)  1.0 ms\n2  b (10.0.0.2)  2.0 ms\n")
        << two;
    // The last hop has no newline behind it, so what is still held when the tool ends has to be
    // treated as a line, or hop 2 would be lost.
    QTest::newRow("last line without terminator")
        << FakeTools::emit_bytes("1  a (10.0.0.1)  1.0 ms\n2  b (10.0.0.2)  2.0 ms") << two;
    // Lines of nothing but white space vanish, and the tab in front and the blanks behind the
    // first hop are cut off, leaving the same two lines.
    QTest::newRow("blank and padded lines")
        << FakeTools::emit_bytes(
               "\n   \n\t1  a (10.0.0.1)  1.0 ms   \r\n\r\n\n2  b (10.0.0.2)  2.0 ms\n\n")
        << two;
}

void TestTracerouteWorker::line_endings() {
    QFETCH(QString, body);
    QFETCH(QStringList, lines);
    tools->install(QStringLiteral("traceroute"), body);
    Run run(QStringLiteral("target.lab"), QStringLiteral("IPv4"));
    run.start();
    QVERIFY(run.finish());
    QCOMPARE(run.tool_lines(), lines);
    QCOMPARE(run.recorder.hops().size(), 2);
    // The line texts alone would not prove that a rejoined line was also parsed as a whole; the
    // address does.
    QCOMPARE(run.recorder.hops().at(0).address, QStringLiteral("10.0.0.1"));
    QVERIFY(run.recorder.verdict_is_single_and_last());
}

void TestTracerouteWorker::verdicts_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");

    QTest::newRow("destination reached")
        << "linux"
        << "10.0.0.3" << QByteArray(" 1  a (10.0.0.1)  1 ms\n 3  c (10.0.0.3)  1 ms\n") << 0 << true
        << "Traceroute completed - 3 hops";
    // Two lines but 12 hops: the message quotes the number of the last hop.
    QTest::newRow("last hop counts, not the number of lines")
        << "linux"
        << "10.0.0.12" << QByteArray(" 1  a (10.0.0.1)  1 ms\n12  l (10.0.0.12)  1 ms\n") << 0
        << true << "Traceroute completed - 12 hops";
    // Hop 9 comes first and hop 4 last, and the message says 4. Keeping a running maximum would
    // say 9.
    QTest::newRow("last hop is assigned, not the largest")
        << "linux"
        << "10.0.0.4" << QByteArray(" 9  a (10.0.0.9)  1 ms\n 4  d (10.0.0.4)  1 ms\n") << 0 << true
        << "Traceroute completed - 4 hops";
    // The target is a name here, and the tool's first line gives the address it stands for, which
    // is the address hop 1 answers from.
    QTest::newRow("destination from the header")
        << "linux"
        << "c.lab"
        << QByteArray("traceroute to c.lab (10.0.0.3), 30 hops max\n 1  c.lab (10.0.0.3)  1 ms\n")
        << 0 << true << "Traceroute completed - 1 hops";
    // Status 0 with no hop lines counts as completed, with 0 hops. The same lack of hops with a
    // failing status takes the failure path, as the rows with an unknown host show.
    QTest::newRow("no hops, status 0")
        << "linux"
        << "x" << QByteArray("traceroute to x (10.0.0.1), 30 hops max\n") << 0 << true
        << "Traceroute completed - 0 hops";
    // The hop at the target outweighs exit status 1.
    QTest::newRow("reached despite a failure status")
        << "linux"
        << "10.0.0.1" << QByteArray(" 1  a (10.0.0.1)  1 ms\n") << 1 << true
        << "Traceroute completed - 1 hops";
    // Status 0 does not make this a success: there are hops, none of them is the target, so the
    // verdict is that it was not reached. The silent hop 2 is counted.
    QTest::newRow("silence to the limit")
        << "linux"
        << "10.0.0.9" << QByteArray(" 1  a (10.0.0.1)  1 ms\n 2  * * *\n") << 0 << false
        << "Destination not reached - 2 hops";
    QTest::newRow("a hop says why")
        << "linux"
        << "10.77.9.9"
        << QByteArray(" 1  r1.lab (10.77.1.2)  0.1 ms\n"
                      " 2  target.lab (10.77.4.2)  0.025 ms !N  0.010 ms !N  0.010 ms !N\n")
        << 0 << false << "Destination not reached - 2 hops (network unreachable at hop 2)";
    // With no hops and a failing status the message quotes the tool. Of the two lines it printed,
    // the last one is used, not the first.
    QTest::newRow("no hops, the tool's reason")
        << "linux"
        << "x" << QByteArray("x: Name or service not known\nCannot handle \"host\" cmdline arg\n")
        << 2 << false
        << "Traceroute failed or no hops detected: Cannot handle \"host\" cmdline arg";
    // The quoted reason must be free of the CR that ends the Windows line.
    QTest::newRow("windows, unknown host")
        << "windows"
        << "nohost" << QByteArray("Unable to resolve target system name nohost.\r\n") << 1 << false
        << "Traceroute failed or no hops detected: Unable to resolve target system name nohost.";
    QTest::newRow("windows, hops")
        << "windows"
        << "10.0.0.1" << QByteArray("  1    <1 ms    <1 ms    <1 ms  10.0.0.1\r\n") << 0 << true
        << "Traceroute completed - 1 hops";
}

void TestTracerouteWorker::verdicts() {
    QFETCH(QString, platform);
    QFETCH(QString, target);
    QFETCH(QByteArray, output);
    QFETCH(int, exit_code);
    QFETCH(bool, success);
    QFETCH(QString, message);
    // The exit is a command of its own after the output, so the status is the row's and not that
    // of the printing command.
    tools->install(FakeTools::tool_for(platform),
                   FakeTools::emit_bytes(output) + QStringLiteral("\nexit %1").arg(exit_code));
    Run run(target, QStringLiteral("IPv4"), 30, 5, true, platform);
    run.start();
    QVERIFY(run.finish());
    QCOMPARE(run.recorder.success(), success);
    QCOMPARE(run.recorder.message(), message);
    QVERIFY(run.recorder.verdict_is_single_and_last());
}

void TestTracerouteWorker::missing_tool() {
    for (const QString &platform : {QStringLiteral("linux"), QStringLiteral("windows")}) {
        // Called again in each round because both platforms share the one FakeTools that init
        // made; a real tool on the machine would otherwise be found and run.
        tools->hide_system_tools();
        Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"), 30, 5, true, platform);
        run.start();
        QVERIFY(run.finish());
        // Three headers and the verdict. The headers are shown even though there is nothing to
        // run, unlike a refused target, which yields the verdict alone.
        QCOMPARE(run.recorder.events.size(), 4);
        QCOMPARE(run.recorder.raw().size(), 3);
        QVERIFY(!run.recorder.success());
        QCOMPARE(run.recorder.message(),
                 QStringLiteral("Traceroute command not found. Please install traceroute."));
    }
}

void TestTracerouteWorker::tool_not_executable() {
    tools->hide_system_tools();
    // The last argument leaves the script without the right to execute. The file exists, so this
    // must be reported as an error in starting it and not as a missing command.
    tools->install(QStringLiteral("traceroute"), QStringLiteral("echo never"), false);
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    QVERIFY(run.finish());
    QVERIFY(!run.recorder.success());
    QVERIFY2(run.recorder.message().startsWith(QStringLiteral("Error: ")),
             qPrintable(run.recorder.message()));
    // "Error: " has 7 characters, so this demands some reason behind it. The wording comes from
    // outside the worker and is therefore not compared.
    QVERIFY(run.recorder.message().size() > 7);
    QCOMPARE(run.recorder.raw().size(), 3);
    QVERIFY(run.recorder.verdict_is_single_and_last());
}

void TestTracerouteWorker::stop_acts_while_tool_is_silent_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("late");
    // The line the script prints after it has been told to end, in the layout of its platform, so
    // that the right parser would accept it if it were ever passed on.
    QTest::newRow("linux") << "linux" << QByteArray(" 2  b (10.0.0.2)  2.0 ms\n");
    QTest::newRow("windows") << "windows"
                             << QByteArray("  2     2 ms     2 ms     2 ms  10.0.0.2\r\n");
}

void TestTracerouteWorker::stop_acts_while_tool_is_silent() {
    QFETCH(QString, platform);
    QFETCH(QByteArray, late);
    // Prints one hop, then stays silent for as long as the test wants; told to end, it prints
    // one more hop line before it goes.
    tools->install(FakeTools::tool_for(platform),
                   QStringLiteral("trap '%1; exit 0' TERM\n").arg(FakeTools::emit_bytes(late)) +
                       FakeTools::emit_bytes(" 1  a (10.0.0.1)  1.0 ms\n") + "\nwait_release\n");
    Run run(QStringLiteral("10.0.0.3"), QStringLiteral("IPv4"), 30, 5, true, platform);
    run.start();
    // Waiting for the first hop shows that the script is running and has printed what it will
    // before the wait. Stopping earlier could hit a tool that had not started, which is another
    // case.
    QTRY_COMPARE_WITH_TIMEOUT(run.recorder.hops().size(), 1, 10000);
    const qint64 pid = tools->recorded_pid();
    // Without this the check at the end, that the process is gone, could pass for a process that
    // never ran.
    QVERIFY(FakeTools::process_alive(pid));

    run.worker->stop();
    // The tool is never released: the verdict comes from the stop alone.
    QVERIFY(run.finish());
    QVERIFY(!run.recorder.success());
    QCOMPARE(run.recorder.message(), QStringLiteral("Traceroute cancelled by user"));
    QVERIFY(run.recorder.verdict_is_single_and_last());
    // What the tool printed after the stop was neither passed on nor parsed.
    QCOMPARE(run.tool_lines().size(), 1);
    // The script does print hop 2 in its trap, in a form that parses, so a count of 2 here or in
    // the line above would mean that output is still handled after a stop.
    QCOMPARE(run.recorder.hops().size(), 1);
    QCOMPARE(run.recorder.progress().size(), 1);
    QVERIFY(!FakeTools::process_alive(pid));
}

void TestTracerouteWorker::stop_after_last_line_cancels() {
    // The single hop is the target itself, so the trace would be a success if it were judged by
    // its hops. A stop made while the tool is still running has to win over that.
    tools->install(QStringLiteral("traceroute"),
                   FakeTools::emit_bytes(" 1  a (10.0.0.1)  1.0 ms\n") + "\nwait_release\n");
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.recorder.hops().size(), 1, 10000);
    const qint64 pid = tools->recorded_pid();
    run.worker->stop();
    QVERIFY(run.finish());
    QVERIFY(!run.recorder.success());
    QCOMPARE(run.recorder.message(), QStringLiteral("Traceroute cancelled by user"));
    QVERIFY(!FakeTools::process_alive(pid));
}

void TestTracerouteWorker::abort_ends_a_silent_tool_at_once() {
    // Ignores the termination signal too: abort must not depend on the tool's goodwill.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("trap '' TERM\n") +
                       FakeTools::emit_bytes(" 1  a (10.0.0.1)  1.0 ms\n") + "\nwait_release\n");
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    QTRY_COMPARE_WITH_TIMEOUT(run.recorder.hops().size(), 1, 10000);
    const qint64 pid = tools->recorded_pid();
    run.worker->abort();
    // Joins the worker's thread directly, with a limit, instead of going through finish(). An
    // ignored TERM means that the script can be ended only by a signal it cannot catch.
    QVERIFY(run.worker->wait(5000));
    // The verdict was sent from the worker's thread while this one was blocked in wait(), so it
    // may still be queued. It reaches the recorder when the events are processed here.
    QCoreApplication::processEvents();
    QCOMPARE(run.recorder.message(), QStringLiteral("Traceroute cancelled by user"));
    QVERIFY(run.recorder.verdict_is_single_and_last());
    QVERIFY(!FakeTools::process_alive(pid));
}

void TestTracerouteWorker::target_reaches_tool_as_one_argument() {
    for (const QString &platform : {QStringLiteral("linux"), QStringLiteral("windows")}) {
        tools->install(FakeTools::tool_for(platform), QStringLiteral("exit 0"));
        // A path inside the fake tools' own directory that does not exist yet. If a shell ever
        // read the target, one of the touch commands in it would create the file.
        const QString marker = tools->file(QStringLiteral("injected"));
        const QString target =
            QStringLiteral("a b;touch %1 $(touch %1) `touch %1` | & \"'*").arg(marker);
        Run run(target, QStringLiteral("IPv4"), 30, 5, true, platform);
        run.start();
        QVERIFY(run.finish());
        const QStringList args = tools->recorded_args();
        QVERIFY(!args.isEmpty());
        // One argument, unchanged, with its blanks, quotes and wildcard. A command line split at
        // blanks would leave just a piece of the target here.
        QCOMPARE(args.last(), target);
        // The two sizes agree because build_command counts the program but no target, while the
        // recorded arguments count the target but not the program. A target split in two would
        // make the list longer.
        QCOMPARE(args.size(), build_command(platform, "IPv4", 30, 5, true).size());
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(run.recorder.raw().at(1), QStringLiteral("[*] Target: %1 (IPv4)\n").arg(target));
    }
}

void TestTracerouteWorker::dash_target_is_refused_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("message");
    // Passed on, this would be read by the tool as the option -f and not as a place to trace.
    QTest::newRow("an option") << "-f 3 10.0.0.1"
                               << "IPv4"
                               << "Error: A target cannot begin with '-'.";
    // No dash in this one: a short form of an address is also refused, since it is neither a full
    // address nor accepted as a host name.
    QTest::newRow("no address") << "127.1"
                                << "IPv4"
                                << "Error: '127.1' is not an address or host name";
    // A literal address fixes its own family. It is refused when the other family was chosen, in
    // both directions, instead of leaving the tool to fail with a message of its own.
    QTest::newRow("an IPv6 address over IPv4")
        << "::1"
        << "IPv4"
        << "Error: ::1 is an IPv6 address; choose IPv6 or Auto-detect";
    QTest::newRow("an IPv4 address over IPv6")
        << "10.0.0.1"
        << "IPv6"
        << "Error: 10.0.0.1 is an IPv4 address; choose IPv4 or Auto-detect";
}

// Whoever starts it, a worker never hands the tool a target it would misread.
void TestTracerouteWorker::dash_target_is_refused() {
    QFETCH(QString, target);
    QFETCH(QString, family);
    QFETCH(QString, message);
    tools->install(QStringLiteral("traceroute"), QStringLiteral("echo ' 1  a (10.0.0.1)  1 ms'"));
    Run run(target, family);
    run.start();
    QVERIFY(run.finish());
    // The verdict is the only event: the check comes before the headers, so the pane never shows a
    // command that was not run.
    QCOMPARE(run.recorder.events.size(), 1);
    QVERIFY(!run.recorder.success());
    QCOMPARE(run.recorder.message(), message);
    QVERIFY(!tools->tool_ran());
}

void TestTracerouteWorker::tool_kinds_data() {
    QTest::addColumn<QByteArray>("version"); // empty: no traceroute, only tracepath
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("resolve");
    // The full command with program and target, compared with the header and with the arguments
    // the script recorded.
    QTest::addColumn<QString>("executing");
    // A line the worker adds above the tool's output for some kinds of tool; an empty one means
    // that no such line may appear.
    QTest::addColumn<QString>("note");
    QTest::addColumn<Records>("hops");
    QTest::addColumn<QString>("message");

    // inetutils prints "addr (name)": the address column must still get the address.
    QTest::newRow("inetutils names")
        << fixture("version_inetutils.txt") << "inetutils_lab_v4.txt"
        << "IPv4" << true << "traceroute --resolve-hostnames -m 10 -w 1 -M udp target.lab" << QString()
        << Records{
               rec(1, "10.77.0.2", "r1.lab", "0.009 / 0.005 / 0.003 ms"),
               rec(2, "10.77.1.2", "r2.lab", "0.005 / 0.004 / 0.004 ms"),
               rec(3, "10.77.2.2", "r3.lab", "0.004 / 0.003 / 0.003 ms"),
               rec(4, "10.77.3.2", "r4.lab", "0.004 / 0.004 / 0.004 ms"),
               rec(5, "10.77.4.2", "target.lab", "0.003 / 0.004 / 0.004 ms"),
           }
        << "Traceroute completed - 5 hops";
    // The option works the opposite way round from Linux: inetutils gets --resolve-hostnames when
    // names are wanted and nothing when they are not, where Linux gets -n. Without names the name
    // column repeats the address. The silent hop 2 keeps its place as a timeout row.
    QTest::newRow("inetutils numeric, silent router")
        << fixture("version_inetutils.txt") << "inetutils_lab_v4_numeric_silent_router.txt"
        << "IPv4" << false << "traceroute -m 10 -w 1 -M udp target.lab" << QString()
        << Records{
               rec(1, "10.77.0.2", "10.77.0.2", "0.008 / 0.002 / 0.002 ms"),
               HopRecord::timeout(2),
               rec(3, "10.77.2.2", "10.77.2.2", "0.006 / 0.002 / 0.002 ms"),
               rec(4, "10.77.3.2", "10.77.3.2", "0.002 / 0.002 / 0.002 ms"),
               rec(5, "10.77.4.2", "10.77.4.2", "0.002 / 0.002 / 0.002 ms"),
           }
        << "Traceroute completed - 5 hops";
    // BusyBox takes -6 like the Linux tool and, in this row, gets no option for the method. The
    // addresses are kept as the tool prints them.
    QTest::newRow("busybox v6") << fixture("version_busybox.txt") << "busybox_lab_v6.txt"
                                << "IPv6" << true << "traceroute -6 -m 10 -w 1 target.lab"
                                << QString()
                                << Records{
                                       rec(1, "fd77::2", "r1.lab", "0.013 / 0.005 / 0.007 ms"),
                                       rec(2, "fd77:0:0:1::2", "r2.lab", "0.004 / 0.015 / 0.008 ms"),
                                       rec(3, "fd77:0:0:2::2", "r3.lab", "0.004 / 0.006 / 0.006 ms"),
                                       rec(4, "fd77:0:0:3::2", "r4.lab", "0.004 / 0.007 / 0.008 ms"),
                                       rec(5, "fd77:0:0:4::2", "target.lab", "0.004 / 0.006 / 0.006 ms"),
                                   }
                                << "Traceroute completed - 5 hops";
    // Hop 1 has two lines and one row; tracepath names no destination address, so its
    // "reached" is what completes a trace to a name.
    QTest::newRow("tracepath v4 names")
        << QByteArray() << "tracepath_lab_v4_both.txt"
        << "IPv4" << true << "tracepath -4 -b -m 10 target.lab"
        << QString::fromLatin1(kTracepathTimeoutNote)
        << Records{
               rec(1, "10.77.0.2", "r1.lab", "0.274 ms"),
               rec(2, "10.77.1.2", "r2.lab", "0.105 ms"),
               rec(3, "10.77.2.2", "r3.lab", "0.045 ms"),
               rec(4, "10.77.3.2", "r4.lab", "0.035 ms"),
               rec(5, "10.77.4.2", "target.lab", "0.046 ms"),
           }
        << "Traceroute completed - 5 hops";
    // Numeric output uses -n where the row above has -b. There is no -w in the command, although
    // the run asks for a wait of 1 second, and each hop has a single time instead of three.
    QTest::newRow("tracepath v6 numeric, no reply")
        << QByteArray() << "tracepath_lab_v6_numeric_silent_router.txt"
        << "IPv6" << false << "tracepath -6 -n -m 10 target.lab"
        << QString::fromLatin1(kTracepathTimeoutNote)
        << Records{
               rec(1, "fd77::2", "fd77::2", "0.080 ms"),
               HopRecord::timeout(2),
               rec(3, "fd77:0:0:2::2", "fd77:0:0:2::2", "0.165 ms"),
               rec(4, "fd77:0:0:3::2", "fd77:0:0:3::2", "0.050 ms"),
               rec(5, "fd77:0:0:4::2", "fd77:0:0:4::2", "0.043 ms"),
           }
        << "Traceroute completed - 5 hops";
    // A tool that is not recognised is still run, with the options of the Linux one, and the note
    // above its output says so.
    QTest::newRow("unknown runs with the Linux options")
        << kUnknownVersion << "linux_lab_v4.txt"
        << "IPv4" << true << "traceroute -4 -m 10 -w 1 target.lab"
        << QString::fromLatin1(kUnknownToolNote)
        << Records{
               rec(1, "10.77.0.2", "r1.lab", "0.440 / 0.378 / 0.364 ms"),
               rec(2, "10.77.1.2", "r2.lab", "0.351 / 0.316 / 0.301 ms"),
               rec(3, "10.77.2.2", "r3.lab", "0.287 / 0.253 / 0.236 ms"),
               rec(4, "10.77.3.2", "r4.lab", "0.220 / 0.186 / 0.168 ms"),
               rec(5, "10.77.4.2", "target.lab", "0.151 / 0.120 / 0.101 ms"),
           }
        << "Traceroute completed - 5 hops";
}

void TestTracerouteWorker::tool_kinds() {
    QFETCH(QByteArray, version);
    QFETCH(QString, fixture);
    QFETCH(QString, family);
    QFETCH(bool, resolve);
    QFETCH(QString, executing);
    QFETCH(QString, note);
    QFETCH(Records, hops);
    QFETCH(QString, message);

    // Needed for the choice of program: with a real traceroute in reach, the tracepath rows would
    // not get as far as tracepath.
    tools->hide_system_tools();
    const QString path = QStringLiteral(FIXTURE_DIR "/") + fixture;
    const QString body = QStringLiteral("cat %1").arg(FakeTools::shell_quote(path));
    // An empty version stands for a machine without traceroute, so just tracepath is installed and
    // the worker has to fall back to it.
    const QString program =
        version.isEmpty() ? QStringLiteral("tracepath") : QStringLiteral("traceroute");
    tools->install_tool(program, version, body);
    if (version.isEmpty()) {
        // Notes how it was asked to run the tool, then runs the fake one.
        tools->install(QStringLiteral("stdbuf"),
                       QStringLiteral("printf '%s\\n' \"$*\" > \"$FAKE_DIR/stdbuf_args\"\n"
                                      "shift; tool=$1; shift; exec \"$FAKE_DIR/$tool\" \"$@\""));
    }

    Run run(QStringLiteral("target.lab"), family, 10, 1, resolve);
    run.start();
    QVERIFY(run.finish());
    if (version.isEmpty()) {
        // Line-buffered under stdbuf, but shown as the tracepath command it runs.
        QFile stdbuf_args(tools->file(QStringLiteral("stdbuf_args")));
        QVERIFY(stdbuf_args.open(QIODevice::ReadOnly));
        // The script wrote down all its arguments before dropping -oL, so the expected text is
        // that option followed by the very command the header shows. The program name is part of
        // it, as stdbuf is told what to run.
        QCOMPARE(QString::fromUtf8(stdbuf_args.readAll()),
                 QStringLiteral("-oL ") + executing + '\n');
    }

    const QStringList raw = run.recorder.raw();
    QVERIFY(raw.size() >= 3);
    QCOMPARE(raw.at(0), QStringLiteral("[*] Executing: ") + executing + QLatin1Char('\n'));
    // The tool ran with the vector shown, and only once: asking its kind is not a run.
    QCOMPARE(program + QLatin1Char(' ') + tools->recorded_args().join(' '), executing);
    // The note is not in the recording, so it is put in front by hand. Its place also matters: it
    // must come before the first line of the tool.
    QStringList expected = pane_lines(::fixture(fixture));
    if (!note.isEmpty())
        expected.prepend(note + QLatin1Char('\n'));
    QCOMPARE(run.tool_lines(), expected);

    // Compares whole rows, so address, name and times all have to land in the right columns, which
    // is where the output formats differ.
    QCOMPARE(run.recorder.hops(), hops);
    QCOMPARE(run.recorder.message(), message);
    QCOMPARE(run.recorder.success(), message.startsWith(QStringLiteral("Traceroute completed")));
    QVERIFY(run.recorder.verdict_is_single_and_last());
    // Every row comes after its line and before its progress.
    const auto &events = run.recorder.events;
    // Looking back and ahead by one stays in range: the headers come before any hop and the
    // verdict after the last. For a hop printed on several lines the row still has to stand
    // directly behind one of them.
    for (int i = 0; i < events.size(); ++i) {
        if (events.at(i).kind == QLatin1String("hop")) {
            QCOMPARE(events.at(i - 1).kind, QStringLiteral("raw"));
            QCOMPARE(events.at(i + 1).kind, QStringLiteral("progress"));
        }
    }
}

void TestTracerouteWorker::inetutils_refuses_ipv6_before_it_runs() {
    // The body is what would be reported if the tool were run, a misleading complaint about an
    // unknown host. The version text alone has to lead to the refusal.
    tools->install_tool(QStringLiteral("traceroute"), fixture("version_inetutils.txt"),
                        QStringLiteral("echo 'traceroute: unknown host'; exit 1"));
    Run run(QStringLiteral("target.lab"), QStringLiteral("IPv6"));
    run.start();
    QVERIFY(run.finish());
    QCOMPARE(run.recorder.events.size(), 1);
    QVERIFY(!run.recorder.success());
    QCOMPARE(
        run.recorder.message(),
        QStringLiteral(
            "This traceroute (GNU inetutils) cannot trace IPv6; install the traceroute package"));
    // Reading the version starts the script too, but that is not counted as a run; just a call to
    // trace would be.
    QVERIFY(!tools->tool_ran());
}

void TestTracerouteWorker::busybox_without_ipv6_data() {
    QTest::addColumn<QString>("complaint");
    // The wording depends on the C library whose option parser complains. Both must be recognised,
    // or the user would see a raw usage text in place of the advice.
    QTest::newRow("glibc") << "traceroute: invalid option -- '6'";
    QTest::newRow("musl") << "traceroute: unrecognized option: 6";
}

void TestTracerouteWorker::busybox_without_ipv6() {
    QFETCH(QString, complaint);
    // What a BusyBox built without IPv6 does with "-6": complains, shows its usage, fails.
    tools->install_tool(QStringLiteral("traceroute"), fixture("version_busybox.txt"),
                        QStringLiteral("{ echo %1; echo 'BusyBox v1.35.0 multi-call binary.'; "
                                       "echo 'Usage: traceroute [-46Flnrv] HOST'; } >&2; exit 1")
                            .arg(FakeTools::shell_quote(complaint)));
    Run run(QStringLiteral("target.lab"), QStringLiteral("IPv6"));
    run.start();
    QVERIFY(run.finish());
    // The complaint was written to standard error, so this also shows that error output reaches
    // the pane. value(0) gives an empty string if there is no line, which fails the comparison
    // without reading past the end.
    QCOMPARE(run.tool_lines().value(0), complaint + QLatin1Char('\n'));
    QVERIFY(!run.recorder.success());
    QCOMPARE(run.recorder.message(),
             QStringLiteral(
                 "This traceroute (BusyBox) cannot trace IPv6; install the traceroute package"));
    // Unlike inetutils, this tool is really run: the attempt with -6 is what reveals that IPv6 is
    // not supported.
    QCOMPARE(tools->recorded_args().value(0), QStringLiteral("-6"));
}

void TestTracerouteWorker::early_rows_follow_the_dialect_data() {
    QTest::addColumn<QByteArray>("version"); // empty: tracepath
    QTest::addColumn<QByteArray>("before");  // printed before the tool waits, ending mid-line
    QTest::addColumn<QByteArray>("after");
    // The rows shown early for an unfinished line. They are told apart from the final rows in the
    // last column.
    QTest::addColumn<Records>("previews");
    QTest::addColumn<QList<int>>("hops");

    // The header line is complete and hop 1 stops after its first time, so the early row holds
    // 0.009 ms alone. The second time comes after the gate is opened, and the final list still has
    // hop 1 once.
    QTest::newRow("inetutils: the address column gets the address")
        << fixture("version_inetutils.txt")
        << QByteArray(
               "traceroute to t.lab (10.0.0.1), 30 hops max\n  1   10.0.0.1 (r1.lab)  0.009ms")
        << QByteArray("  0.005ms\n") << Records{rec(1, "10.0.0.1", "r1.lab", "0.009 ms")}
        << QList<int>{1};
    // A second line of hop 1 that pauses must not show a second row for it.
    QTest::newRow("tracepath: a hop's later line is no new row")
        << QByteArray() << QByteArray(" 1:  10.0.0.1  0.1ms\n 1:  10.0.0.1")
        << QByteArray("  0.2ms\n 2:  10.0.0.2  0.3ms reached\n") << Records{} << QList<int>{1, 2};
}

void TestTracerouteWorker::early_rows_follow_the_dialect() {
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(Records, previews);
    QFETCH(QList<int>, hops);
    tools->hide_system_tools();
    // Cutting the output at a gate, not at a sleep, leaves the test in charge of when the rest of
    // the line comes.
    tools->install_tool(
        version.isEmpty() ? QStringLiteral("tracepath") : QStringLiteral("traceroute"), version,
        FakeTools::emit_bytes(before) + "\nwait_gate 1\n" + FakeTools::emit_bytes(after));
    Run run(QStringLiteral("10.0.0.2"), QStringLiteral("IPv4"));
    Records previewed;
    int partials = 0;
    // With the recorder as context the lambda runs in the recorder's thread and not in the
    // worker's, so the plain list and the plain counter below need no lock.
    QObject::connect(run.worker.get(), &TracerouteWorker::hop_preview, &run.recorder,
                     [&previewed](const HopDetail &detail) { previewed.append(detail.record); });
    QObject::connect(run.worker.get(), &TracerouteWorker::raw_partial, &run.recorder,
                     [&partials](const QString &) { ++partials; });
    run.start();
    // The gate may be opened only after the unfinished line has been shown. Opened sooner, both
    // halves could arrive in one read, and no early row would be due.
    QTRY_VERIFY_WITH_TIMEOUT(partials > 0, 10000);
    tools->open_gate(1);
    QVERIFY(run.finish());
    // For tracepath this list stays empty even though a partial text was shown, which is what
    // separates showing the text early from showing a row early.
    QCOMPARE(previewed, previews);
    QCOMPARE(hop_numbers(run.recorder), hops);
}

void TestTracerouteWorker::a_line_comes_as_one_piece_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("pauses"); // the last hop is written in part first, then ended
    // Whole recordings written in one go: many lines can arrive in one read, and each must still
    // form a piece of its own.
    QTest::newRow("linux") << "linux" << fixture("linux_lab_v4_silent_router.txt") << false;
    QTest::newRow("windows") << "windows" << fixture("windows_tracert.txt") << false;
    QTest::newRow("linux, a line shown early")
        << "linux"
        << QByteArray("traceroute to t.lab (10.0.0.2), 30 hops max\n"
                      " 1  r1.lab (10.0.0.1)  0.4 ms  0.3 ms  0.3 ms\n"
                      " 2  t.lab (10.0.0.2)  0.5 ms")
        << true;
}

void TestTracerouteWorker::a_line_comes_as_one_piece() {
    // A receiver that passes the worker's signals to another thread passes them on when a
    // piece of output ends: every signal of a line must come before that end, and nothing
    // may be left waiting for an end that never comes.
    QFETCH(QString, platform);
    QFETCH(QByteArray, output);
    QFETCH(bool, pauses);
    QString script = FakeTools::emit_bytes(output);
    if (pauses)
        script += QStringLiteral("\nwait_gate 1\n") + FakeTools::emit_bytes("  0.4 ms  0.4 ms\n");
    tools->install(FakeTools::tool_for(platform), script);
    Run run(QStringLiteral("t.lab"), QStringLiteral("IPv4"), 30, 1, true, platform);
    TracerouteWorker *w = run.worker.get();

    // Recorded in the worker's thread, as the signals are emitted.
    struct Emitted {
        QString kind;
        // What handling_output() said at the moment of the signal; it cannot be found out
        // afterwards.
        bool in_piece;
    };
    // Filled in the worker's thread without a lock and read here after finish() has returned.
    // Reading it while the run is going on would be a data race.
    QList<Emitted> seen;
    // Atomic because, unlike the list, it is polled from this thread while the worker is counting
    // up.
    std::atomic<int> partials{0};
    const auto note = [&seen, w](const char *kind) {
        seen.append({QLatin1String(kind), w->handling_output()});
    };
    // The signals carry different arguments; taking the signal as auto and connecting a lambda
    // without parameters lets one helper serve them all. The direct connection is essential: a
    // queued call would ask handling_output() later than the signal was sent, and the answer would
    // no longer belong to it.
    const auto watch = [w, note](auto signal, const char *kind) {
        QObject::connect(
            w, signal, w, [note, kind] { note(kind); }, Qt::DirectConnection);
    };
    watch(&TracerouteWorker::raw_output, "raw");
    watch(&TracerouteWorker::hop_detail, "detail");
    watch(&TracerouteWorker::hop_result, "hop");
    watch(&TracerouteWorker::progress, "progress");
    watch(&TracerouteWorker::raw_partial, "partial");
    watch(&TracerouteWorker::hop_preview, "preview");
    watch(&TracerouteWorker::finished_signal, "verdict");
    watch(&TracerouteWorker::output_handled, "end");
    QObject::connect(
        w, &TracerouteWorker::raw_partial, w, [&partials] { ++partials; }, Qt::DirectConnection);
    run.start();
    if (pauses) {
        // Makes sure that the unfinished line was shown as a piece of its own before the rest is
        // let through, which the count of pieces below relies on.
        QTRY_VERIFY_WITH_TIMEOUT(partials.load() > 0, 10000);
        tools->open_gate(1);
    }
    QVERIFY(run.finish());

    int pieces = 0, hops = 0;
    bool open = false; // a piece has begun and not ended
    // Walks the signals with one bit of state. A usual hop line reads raw, detail, hop, progress,
    // end: raw opens the piece, the next three need it open, and end closes it. Two ends in a row,
    // or a row before its text, fail.
    for (const Emitted &e : seen) {
        if (e.kind == QLatin1String("end")) {
            QVERIFY2(open, "an end without a piece");
            open = false;
            ++pieces;
            continue;
        }
        // The headers and the verdict are on their own, never held for an end.
        if (!e.in_piece) {
            // A signal outside any piece while one is still open would overtake the signals that a
            // receiver is holding back until the end.
            QVERIFY2(!open, qPrintable(e.kind + QStringLiteral(" outside a piece left open")));
            QVERIFY(e.kind == QLatin1String("raw") || e.kind == QLatin1String("verdict"));
            continue;
        }
        // A piece begins with its text; its row, progress and early row are within it.
        const bool begins = e.kind == QLatin1String("raw") || e.kind == QLatin1String("partial");
        // Works in both directions: text must open a piece and may not come inside one, and
        // anything else must find one open.
        QCOMPARE(begins, !open);
        open = true;
        hops += e.kind == QLatin1String("hop") ? 1 : 0;
    }
    QVERIFY2(!open, "the last piece never ended");
    QCOMPARE(seen.last().kind, QStringLiteral("verdict"));
    // One piece for each line of the tool and for the line shown early.
    QCOMPARE(pieces, static_cast<int>(run.tool_lines().size()) + (pauses ? 1 : 0));
    // The signals seen directly and those the recorder received must agree in number, so no row
    // was lost between the threads.
    QCOMPARE(hops, static_cast<int>(run.recorder.hops().size()));
    QVERIFY(hops > 0);
}

void TestTracerouteWorker::a_silent_tail_ends_the_tool_data() {
    // The number of silent hops in a row after which the worker ends the tool; 0 turns this off.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("then_waits"); // the tool would wait, then print one more hop
    QTest::addColumn<QString>("verdict");
    const QString answer = QStringLiteral(" %1  r%1.lab (10.0.0.%1)  0.5 ms");
    const QString silent = QStringLiteral(" %1  *");
    // Both ends are included, so path(silent, 2, 6) is five lines.
    const auto path = [&](const QString &pattern, int from, int to) {
        QStringList out;
        for (int hop = from; hop <= to; ++hop)
            out << pattern.arg(hop);
        return out;
    };
    // Hops 2 to 6 are the five silent ones, and the tool is ended at the fifth. The message counts
    // up to hop 6, the last line printed.
    QTest::newRow("five silent after an answer") << 5 << path(answer, 1, 1) + path(silent, 2, 6)
                                                 << true << "Destination not reached - 6 hops";
    // No answer is needed first: the count runs from hop 1 and the tool is ended at hop 5.
    QTest::newRow("silent from the first hop")
        << 5 << path(silent, 1, 5) << true << "Destination not reached - 5 hops";
    // Four silent hops stay below the limit of 5, so the tool goes on and hop 6 answers from the
    // address given in the first line. Ending one hop too early would turn this into a failure.
    QTest::newRow("four silent, then the target")
        << 5 << path(answer, 1, 1) + path(silent, 2, 5) + QStringList{" 6  t.lab (10.0.0.9)  1 ms"}
        << false << "Traceroute completed - 6 hops";
    // Six silent hops would exceed the limit of the other rows. With 0 the tool is left to finish
    // by itself and all 7 hops are reported.
    QTest::newRow("without a limit") << 0 << path(answer, 1, 1) + path(silent, 2, 7) << false
                                     << "Destination not reached - 7 hops";
}

void TestTracerouteWorker::a_silent_tail_ends_the_tool() {
    // Past the path's end every hop is silent: the tool is ended after a few of them, and the
    // trace ends as it would have, with the lines it printed.
    QFETCH(int, limit);
    QFETCH(QStringList, lines);
    QFETCH(bool, then_waits);
    QFETCH(QString, verdict);
    QString script = FakeTools::emit_bytes("traceroute to t.lab (10.0.0.9), 30 hops max\n");
    for (const QString &line : lines)
        script += QLatin1Char('\n') + FakeTools::emit_bytes(line.toUtf8() + '\n');
    // Nothing in this test releases the script, so finish() can succeed only if the worker ends
    // the tool. Hop 99 would show up in the count and in the message if the tool were let run on.
    if (then_waits)
        script += QStringLiteral("\nwait_release\n") +
                  FakeTools::emit_bytes(" 99  r99.lab (10.0.0.99)  0.5 ms\n");
    tools->install(QStringLiteral("traceroute"), script);
    Run run(QStringLiteral("t.lab"), QStringLiteral("IPv4"));
    // Both settings go in before start(). One probe for each hop matches the single star on the
    // silent lines.
    run.worker->set_probes_per_hop(1);
    run.worker->end_after_silent_hops(limit);
    run.start();
    QVERIFY(run.finish());
    QCOMPARE(run.recorder.message(), verdict);
    // One row for each line of the path, silent ones included; the first line of the output is not
    // a hop.
    QCOMPARE(run.recorder.hops().size(), lines.size());
    QVERIFY(run.recorder.verdict_is_single_and_last());
    QVERIFY(!FakeTools::process_alive(tools->recorded_pid()));
    // The last three arguments show that the number of probes reaches the tool as -q 1, directly
    // in front of the target.
    QCOMPARE(tools->recorded_args().mid(tools->recorded_args().size() - 3),
             (QStringList{"-q", "1", "t.lab"}));
}

void TestTracerouteWorker::probe_methods_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("version"); // what the tool says to --version
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("runs"); // the tool is started
    QTest::addColumn<QString>("verdict");
    // Just the tail of the arguments, ending right before the target, so a row names as much as it
    // wants to prove.
    QTest::addColumn<QStringList>("options"); // the tool's arguments before the target
    const QByteArray linux_tool = FakeTools::linux_version_text();
    const QString reached = QStringLiteral("echo 'traceroute to t.lab (10.0.0.9), 30 hops max'\n"
                                           "echo ' 1  t.lab (10.0.0.9)  0.5 ms'\n");
    // The Linux tool's own words where the system refuses it the method's socket.
    const QString refused =
        QStringLiteral("echo 'You do not have enough privileges to use this traceroute method.'\n"
                       "echo 'socket: Operation not permitted'\nexit 1\n");
    QTest::newRow("icmp") << "linux" << linux_tool << "ICMP" << reached << true
                          << "Traceroute completed - 1 hops" << QStringList{"-w", "5", "-I"};
    // The TCP method brings its port along, 443, as well as the option -T.
    QTest::newRow("tcp") << "linux" << linux_tool << "TCP" << reached << true
                         << "Traceroute completed - 1 hops"
                         << QStringList{"-w", "5", "-T", "-p", "443"};
    // The tool's own words are replaced by advice that fits the method: ICMP and TCP print the
    // same refusal here but need different remedies.
    QTest::newRow("icmp refused by the system")
        << "linux" << linux_tool << "ICMP" << refused << true
        << "Traceroute failed: the ICMP method needs ping sockets for this user "
           "(net.ipv4.ping_group_range) or root"
        << QStringList{"-I"};
    QTest::newRow("tcp refused by the system")
        << "linux" << linux_tool << "TCP" << refused << true
        << "Traceroute failed: the TCP method needs root, or the cap_net_raw capability on "
           "traceroute"
        << QStringList{"-p", "443"};
    // Same output and status as the two rows above, but the UDP method has no advice of its own,
    // so the general message with the tool's last line is used. No option is added either: the
    // target follows straight after -w 5.
    QTest::newRow("udp: the tool's own words")
        << "linux" << linux_tool << "UDP" << refused << true
        << "Traceroute failed or no hops detected: socket: Operation not permitted"
        << QStringList{"-w", "5"};
    // What the tool cannot do is known from its version text, so it is refused without being run.
    QTest::newRow("inetutils has no tcp")
        << "linux" << fixture("version_inetutils.txt") << "TCP" << reached << false
        << "This traceroute (GNU inetutils) has no TCP method; choose another method"
        << QStringList{};
    QTest::newRow("busybox of debian has no icmp")
        << "linux" << fixture("version_busybox.txt") << "ICMP" << reached << false
        << "This traceroute (BusyBox) has no ICMP method; choose another method" << QStringList{};
    // BusyBox is judged by the usage text it prints, not by its name: here the list of flags
    // contains I, so ICMP is accepted and passed as -I.
    QTest::newRow("busybox that offers icmp")
        << "linux"
        << QByteArray("traceroute: unrecognized option '--version'\n"
                      "BusyBox v1.36.1 (2024-01-01) multi-call binary.\n\n"
                      "Usage: traceroute [-46FIlnrv] [-f 1ST_TTL] [-m MAXTTL] [-q PROBES]\n")
        << "ICMP" << reached << true << "Traceroute completed - 1 hops"
        << QStringList{"-w", "5", "-I"};
    QTest::newRow("tracert has icmp alone")
        << "windows" << QByteArray() << "UDP" << reached << false
        << "tracert probes with ICMP only; choose ICMP" << QStringList{};
}

void TestTracerouteWorker::probe_methods() {
    QFETCH(QString, platform);
    QFETCH(QByteArray, version);
    QFETCH(QString, method);
    QFETCH(QString, body);
    QFETCH(bool, runs);
    QFETCH(QString, verdict);
    QFETCH(QStringList, options);
    // The Windows row gives no version text, so the plain script is installed without an answer to
    // that question.
    if (version.isEmpty())
        tools->install(FakeTools::tool_for(platform), body);
    else
        tools->install_tool(FakeTools::tool_for(platform), version, body);
    Run run(QStringLiteral("t.lab"), QStringLiteral("IPv4"), 30, 5, true, platform);
    // The result is dereferenced without a check, so the names in the table must be ones that
    // method_named knows.
    run.worker->set_method(*method_named(method));
    run.start();
    QVERIFY(run.finish());
    QCOMPARE(run.recorder.message(), verdict);
    // A trace that was never started may not be called a success.
    QVERIFY(!run.recorder.success() || runs);
    QCOMPARE(tools->tool_ran(), runs);
    if (!runs) {
        QCOMPARE(run.recorder.events.size(), 1); // refused before anything was shown
        return;
    }
    const QStringList args = tools->recorded_args();
    // The 1 skips the target at the end. For ICMP the seven arguments are -4 -m 30 -w 5 -I t.lab,
    // so with three options the slice starts at 7 - 1 - 3 = 3 and gives -w 5 -I.
    QCOMPARE(args.mid(args.size() - 1 - options.size(), options.size()), options);
    // The tool's own lines stay in the pane above the verdict.
    if (body.contains(QLatin1String("privileges")))
        QVERIFY(run.tool_lines().contains(QStringLiteral("socket: Operation not permitted\n")));
}

// Creates a QCoreApplication and no graphical one: the tests need an event loop for signals queued
// between threads, but no display.
QTEST_GUILESS_MAIN(TestTracerouteWorker)
#include "test_traceroute_worker.moc"
