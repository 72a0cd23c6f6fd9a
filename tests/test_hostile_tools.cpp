// SPDX-License-Identifier: GPL-3.0-or-later
// Broken and hostile trace tools: whatever they do, one verdict, no child left, bounded memory.

#include "engine/parse/line_splitter.h"
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"
#include "support/messages.h"
#include "support/records.h"
#include "support/worker_run.h"
#include "window/frame/vantorra.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Resident memory of this process, in KiB.
qint64 resident_kib() {
    // Text files under /proc report a size of 0, so the whole content is taken with readAll(). The
    // scan returns at the VmRSS line; if there is none, the result is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For "VmRSS:     5120 kB", mid(6) drops the label, trimmed() the padding, and the first
        // word, 5120, is the figure.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Every tool writes its process id to `pids`, so that a test can check none is left.
const QString kLogPid = QStringLiteral("echo $$ >> \"$FAKE_DIR/pids\"\n");

// Reads back the file that kLogPid appends to. If no tool has written it, the list is empty. The
// empty piece after the last line end is skipped, so it does not count as process 0.
QList<qint64> logged_pids(const FakeTools &tools) {
    QFile in(tools.file(QStringLiteral("pids")));
    QList<qint64> pids;
    if (in.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : in.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                pids << line.trimmed().toLongLong();
        }
    }
    return pids;
}

// An empty list gives false too, so the tests compare the number of logged ids before they rely on
// this answer.
bool any_alive(const QList<qint64> &pids) {
    for (qint64 pid : pids) {
        if (FakeTools::process_alive(pid))
            return true;
    }
    return false;
}

} // namespace

// Each test installs a shell script as traceroute and drives it through a bare worker (Run) or
// through the real window. init() and cleanup() also run around each data row, so a row starts
// with its own tools and an empty message list.
class TestHostileTools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void odd_bytes_data();
    void odd_bytes();
    void endless_line();
    void killed_halfway_data();
    void killed_halfway();
    void closes_output_but_runs_on();
    void ignores_termination_signal();
    void rapid_start_stop_cycles();
    void lingering_silent_tools_end_with_the_window();

private:
    std::unique_ptr<FakeTools> tools;
};

void TestHostileTools::initTestCase() {
    Messages::install();
}

void TestHostileTools::init() {
    // Cleared first, so that a message from an earlier test cannot fail this one in cleanup().
    Messages::all().clear();
    tools = std::make_unique<FakeTools>();
}

void TestHostileTools::cleanup() {
    // The tools go before the messages are read, so that whatever is logged during their removal
    // is checked as well.
    tools.reset();
    for (const QString &m : Messages::all()) {
        // Qt warns with "Destroyed while" when a QThread or QProcess object is deleted while its
        // thread or child still runs. Any other message that begins with QProcess fails the test
        // too.
        QVERIFY2(!m.contains(QLatin1String("Destroyed while")) &&
                     !m.startsWith(QLatin1String("QProcess")),
                 qPrintable(m));
    }
}

void TestHostileTools::odd_bytes_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("hostname");
    // Each undecodable byte becomes one U+FFFD, so the two bytes after the h give two of them in
    // the expected host name. The banner is no hop line and must not add a row.
    QTest::newRow("not valid in the local encoding")
        << QByteArray("\xff\xfe\x80 banner\n 1  h\xff\xfe (10.0.0.1)  1.0 ms\n")
        << QString::fromUtf8("h\uFFFD\uFFFD");
    QTest::newRow("NUL bytes") << QByteArray("\0\0\n 1  a\0b (10.0.0.1)  1.0 ms\n", 28)
                               << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The escape sequence and the bell stand on a line of their own; the \x01 inside the host name
    // must come through unchanged.
    QTest::newRow("control characters")
        << QByteArray("\x1b[31m\x07\n 1  a\x01 (10.0.0.1)  1.0 ms\n") << QStringLiteral("a\x01");
}

void TestHostileTools::odd_bytes() {
    QFETCH(QByteArray, output);
    QFETCH(QString, hostname);
    tools->install(QStringLiteral("traceroute"), FakeTools::emit_bytes(output));
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    QVERIFY(run.finish());
    QVERIFY(run.recorder.verdict_is_single_and_last());
    QCOMPARE(run.recorder.message(), QStringLiteral("Traceroute completed - 1 hops"));
    QCOMPARE(run.recorder.hops().size(), 1);
    QCOMPARE(run.recorder.hops().at(0).hostname, hostname);
    QCOMPARE(run.recorder.hops().at(0).address, QStringLiteral("10.0.0.1"));
}

void TestHostileTools::endless_line() {
    // 20 MB without a line end, then a hop line.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("head -c 20000000 /dev/zero | tr '\\000' x\n"
                                  "printf '\\n 1  a (10.0.0.1)  1.0 ms\\n'\n"));
    // Taken before the run exists, so that the difference at the end includes whatever the run
    // still holds.
    const qint64 before = resident_kib();
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    QVERIFY(run.finish(60000));
    QVERIFY(run.recorder.verdict_is_single_and_last());
    const QStringList lines = run.tool_lines();
    QCOMPARE(lines.size(), 2);
    // The first line is cut at kDefaultMaxLine characters, then come the mark and one line end.
    // The rest of the 20 MB is dropped, and the splitter must find its way back to the hop line
    // after it.
    QCOMPARE(lines.at(0).size(),
             LineSplitter::kDefaultMaxLine + LineSplitter::kTruncatedMark.size() + 1);
    QVERIFY(lines.at(0).endsWith(QString::fromLatin1(LineSplitter::kTruncatedMark) + '\n'));
    // The tool wrote a space before the 1; the reported line has lost it.
    QCOMPARE(lines.at(1), QStringLiteral("1  a (10.0.0.1)  1.0 ms\n"));
    QCOMPARE(run.recorder.message(), QStringLiteral("Traceroute completed - 1 hops"));
#ifndef __SANITIZE_ADDRESS__
    // Nowhere near the 20 MB the tool wrote (AddressSanitizer keeps freed memory, so not there).
    QVERIFY2(resident_kib() - before < 8 * 1024,
             qPrintable(QString::number(resident_kib() - before)));
#else
    Q_UNUSED(before);
#endif
}

void TestHostileTools::killed_halfway_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    // A tool that dies by a signal still gives a success if a hop was read before. Without a hop,
    // as in the second row, the same death is a failure.
    QTest::newRow("after a hop") << " 1  a (10.0.0.1)  1.0 ms" << true
                                 << "Traceroute completed - 1 hops";
    QTest::newRow("before any hop") << "traceroute to x (10.0.0.1), 30 hops max" << false
                                    << "Traceroute failed or no hops detected";
}

void TestHostileTools::killed_halfway() {
    QFETCH(QString, before);
    QFETCH(bool, success);
    QFETCH(QString, message);
    // The text is shell-quoted because its parentheses would be syntax to the shell. $$ is the
    // script's own process id and SIGKILL cannot be trapped, so the last echo is never reached.
    tools->install(
        QStringLiteral("traceroute"),
        QStringLiteral("echo %1\nkill -KILL $$\necho never").arg(FakeTools::shell_quote(before)));
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    QVERIFY(run.finish());
    QVERIFY(run.recorder.verdict_is_single_and_last());
    QCOMPARE(run.recorder.success(), success);
    QCOMPARE(run.recorder.message(), message);
    QVERIFY(!run.recorder.raw().join(QString()).contains(QStringLiteral("never")));
}

// After the exec no writer is left on the tool's output, yet the process sleeps on for 60 s. End
// of output and end of process are thus far apart.
void TestHostileTools::closes_output_but_runs_on() {
    tools->install(
        QStringLiteral("traceroute"),
        QStringLiteral("echo ' 1  a (10.0.0.1)  1.0 ms'\nexec >/dev/null 2>&1\nsleep 60\n"));
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    // The limit is half the tool's sleep: a worker that waited for the tool to exit by itself
    // would fail here.
    QVERIFY(run.finish(30000));
    QVERIFY(run.recorder.verdict_is_single_and_last());
    QCOMPARE(run.recorder.message(), QStringLiteral("Traceroute completed - 1 hops"));
    QVERIFY(!FakeTools::process_alive(tools->recorded_pid()));
}

// The empty trap makes the shell ignore SIGTERM, and its child processes inherit that, so a polite
// request cannot end this tool.
void TestHostileTools::ignores_termination_signal() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("trap '' TERM\necho ' 1  a (10.0.0.1)  1.0 ms'\nwait_release\n"
                                  "echo ' 2  b (10.0.0.2)  2.0 ms'\nsleep 60\n"));
    Run run(QStringLiteral("10.0.0.1"), QStringLiteral("IPv4"));
    run.start();
    // Stop must come after hop 1 and while the tool waits; release() then lets it write hop 2 into
    // a run that is already stopped.
    QTRY_COMPARE(run.recorder.hops().size(), 1);
    run.worker->stop();
    tools->release();
    QVERIFY(run.finish());
    QCOMPARE(run.recorder.message(), QStringLiteral("Traceroute cancelled by user"));
    QVERIFY(run.recorder.verdict_is_single_and_last());
    QVERIFY(!FakeTools::process_alive(tools->recorded_pid()));
}

// The script's for loop leaves its last argument, the target, in $last. For final.lab it prints
// two hops and exits; for other targets it would run for about 10 s (200 lines, 0.05 s apart)
// unless it is stopped.
void TestHostileTools::rapid_start_stop_cycles() {
    // Each tool is silent between its lines; Stop always lands in such a gap.
    tools->install(
        QStringLiteral("traceroute"),
        kLogPid +
            QStringLiteral("for last; do :; done\n"
                           "if [ \"$last\" = final.lab ]; then\n"
                           "  echo ' 1  final-a (10.0.9.1)  1 ms'; echo ' 2  final-b (10.0.9.2)  2 "
                           "ms'; exit 0\n"
                           "fi\n"
                           "i=1; while [ $i -le 200 ]; do\n"
                           "  echo \" $i  cycle (10.0.0.$i)  1 ms\"; sleep 0.05; i=$((i + 1))\n"
                           "done\n"));
    auto window = std::make_unique<Vantorra>();
    window->show();
    window->ip_version_combo->setCurrentIndex(0);
    QList<QPointer<TracerouteWorker>> workers;
    for (int cycle = 0; cycle < 200; ++cycle) {
        window->target_input->setText(QStringLiteral("cycle.lab"));
        QTest::mouseClick(window->start_btn, Qt::LeftButton);
        // A QPointer turns null when its object is deleted, which lets the end of the test see
        // that the workers are gone.
        workers << window->worker;
        QTRY_VERIFY(window->results_table->rowCount() >= 1);
        QTest::mouseClick(window->stop_btn, Qt::LeftButton);
        // Checked without a wait: Stop must free the button at once, even if the old tool is still
        // ending.
        QVERIFY(window->start_btn->isEnabled());
    }

    window->target_input->setText(QStringLiteral("final.lab"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_VERIFY(window->start_btn->isEnabled());
    // Gives late output of the stopped tools time to arrive; a stray "cycle" row would then break
    // the count of 2.
    QTest::qWait(100);
    QCOMPARE(window->results_table->rowCount(), 2);
    QCOMPARE(window->results_table->item(0, 2)->text(), QStringLiteral("final-a"));
    QCOMPARE(window->results_table->item(1, 2)->text(), QStringLiteral("final-b"));

    // Every stopped worker has ended and been deleted, and so has every tool.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(workers.begin(), workers.end(),
                    [](const QPointer<TracerouteWorker> &w) { return w.isNull(); }),
        20000);
    const QList<qint64> pids = logged_pids(*tools);
    // 200 stopped tools and the final one. The count also shows that the check below does not pass
    // on an empty list.
    QCOMPARE(pids.size(), 201);
    QTRY_VERIFY(!any_alive(pids));
}

// These tools print one hop and then wait for a release that the test never gives, so it is
// closing the window that has to end them.
void TestHostileTools::lingering_silent_tools_end_with_the_window() {
    tools->install(QStringLiteral("traceroute"),
                   kLogPid + QStringLiteral("echo ' 1  a (10.0.0.1)  1.0 ms'\nwait_release\n"));
    auto window = std::make_unique<Vantorra>();
    window->show();
    window->ip_version_combo->setCurrentIndex(0);
    QList<QPointer<TracerouteWorker>> workers;
    for (int cycle = 0; cycle < 3; ++cycle) {
        window->target_input->setText(QStringLiteral("10.0.0.1"));
        QTest::mouseClick(window->start_btn, Qt::LeftButton);
        workers << window->worker;
        QTRY_COMPARE(window->results_table->rowCount(), 1);
        QTest::mouseClick(window->stop_btn, Qt::LeftButton); // the tool is silent: it lingers
    }
    QCOMPARE(logged_pids(*tools).size(), 3);
    // At least one tool must still live here, or the check after close() would prove nothing.
    QVERIFY(any_alive(logged_pids(*tools)));

    QVERIFY(window->close());
    // There is no retry: by the time close() returns, the tools must be gone.
    QVERIFY(!any_alive(logged_pids(*tools)));
    window.reset();
    for (const auto &w : workers)
        QVERIFY(w.isNull());
}

QTEST_MAIN(TestHostileTools)
#include "test_hostile_tools.moc"
