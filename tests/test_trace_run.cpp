// SPDX-License-Identifier: GPL-3.0-or-later
// The course of a trace without a window: a run driven against fake tools, its signals read.
#include "engine/run/trace_run.h"
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

#include <memory>

#include <sys/socket.h>

namespace {

// Everything a run says, in order, one line of text each ("status:...", "round:2", ...).
class RunLog : public QObject {
public:
    // The log is the context object of each connection, so they all end when it is destroyed. Run
    // and log live in one thread, so a slot runs inside the emit and the events stand in the order
    // the run emitted them. The log must exist before start(), or the first events are lost.
    explicit RunLog(TraceRun *run) {
        const auto note = [this](const QString &event) {
            events << event;
        };
        connect(run, &TraceRun::status_changed, this,
                [note](const QString &t) { note(QStringLiteral("status:") + t); });
        // A bool goes through arg() as an integer, so the event reads "running:1" or "running:0";
        // the other flags in this log are written the same way.
        connect(run, &TraceRun::running_changed, this,
                [note](bool r) { note(QStringLiteral("running:%1").arg(r)); });
        connect(run, &TraceRun::progress_changed, this, [note](int v, const QString &t) {
            note(QStringLiteral("progress:%1:%2").arg(v).arg(t));
        });
        connect(run, &TraceRun::tracing_progress, this,
                [note](int p) { note(QStringLiteral("tracing:%1").arg(p)); });
        connect(run, &TraceRun::paragraph, this,
                [note](const QString &t) { note(QStringLiteral("paragraph:") + t); });
        connect(run, &TraceRun::output, this,
                [note](const QString &t) { note(QStringLiteral("output:") + t); });
        connect(run, &TraceRun::rows_cleared, this, [note] { note(QStringLiteral("cleared")); });
        connect(run, &TraceRun::trace_launched, this,
                [note](bool rounds) { note(QStringLiteral("launched:%1").arg(rounds)); });
        connect(run, &TraceRun::worker_started, this,
                [note](TracerouteWorker *) { note(QStringLiteral("worker")); });
        // Besides the event, a copy of the record is kept, so that a test can look at the address
        // and host name as they were when the row was added.
        connect(run, &TraceRun::hop_added, this, [this, note](const HopRowRef &hop) {
            rows << hop->record();
            note(QStringLiteral("hop:%1").arg(hop->record().hop));
        });
        // The number noted is the hop's own, taken from the list at the index, not the index
        // itself: the first row of a route gives "line:1".
        connect(run, &TraceRun::statistics_line, this,
                [note](const QList<HopStats> &hops, int index, const HopDetail &) {
                    note(QStringLiteral("line:%1").arg(hops[index].hop));
                });
        connect(run, &TraceRun::statistics_synced, this, [note](const QList<HopStats> &hops) {
            note(QStringLiteral("synced:%1").arg(hops.size()));
        });
        connect(run, &TraceRun::round_started, this,
                [note](int n) { note(QStringLiteral("round:%1").arg(n)); });
        // The kind has a space in it, "round end", which keeps it apart from "round" when events
        // are picked by kind.
        connect(run, &TraceRun::round_ended, this, [note](int n, bool reached) {
            note(QStringLiteral("round end:%1:%2").arg(n).arg(reached));
        });
        connect(run, &TraceRun::rounds_counted, this,
                [note](const QString &t) { note(QStringLiteral("count:") + t); });
        connect(run, &TraceRun::round_summary, this,
                [note](const QString &t) { note(QStringLiteral("summary:") + t); });
        // The counter goes up here for wait_finished() to poll. It is a count rather than a flag
        // so that a course that ended twice shows as 2.
        connect(run, &TraceRun::finished, this, [this, note](bool success, const QString &verdict) {
            ++finished;
            note(QStringLiteral("finished:%1:%2").arg(success).arg(verdict));
        });
    }

    // The events of one kind, without their kind.
    QStringList of(const QString &kind) const {
        // The colon is part of the match, so "round" does not pick up "round end:1:1". Events
        // without a colon, "cleared" and "worker", cannot be found this way and are counted in
        // `events` directly. From "progress:0:Starting..." the kind "progress" leaves
        // "0:Starting...".
        QStringList out;
        for (const QString &e : events) {
            if (e.startsWith(kind + QLatin1Char(':')))
                out << e.mid(kind.size() + 1);
        }
        return out;
    }
    QString last(const QString &kind) const {
        const QStringList all = of(kind);
        // With no event of the kind the result is an empty string, which a test cannot tell from
        // an event whose text was empty.
        return all.isEmpty() ? QString() : all.last();
    }

    // The full record, kept for checks of order across kinds, such as what comes between
    // "running:0" and "finished".
    QStringList events;
    QList<HopRecord> rows;
    int finished = 0;
};

QString header(const QString &target) {
    // The result is a piece of shell script, not the header itself: the "\n" inside the literal is
    // printed by the tool, the one added at the end closes the shell command. Both %1 are filled
    // by the one arg() call.
    return FakeTools::emit_bytes(
               QStringLiteral("traceroute to %1 (%1), 30 hops max, 60 byte packets\n")
                   .arg(target)
                   .toUtf8()) +
           QLatin1Char('\n');
}

// A tool that prints the header and these hop lines, then exits with `status`.
QString tool_body(const QString &target, const QStringList &lines, int status = 0) {
    // The script grows by one printing command for a line, so the hop lines leave the tool in list
    // order after the header. With kReached the run reads three lines: the header, hop 1 and hop
    // 2.
    QString body = header(target);
    for (const QString &line : lines)
        body += FakeTools::emit_bytes(line.toUtf8() + '\n') + QLatin1Char('\n');
    // The exit status is the script's last command, so the tool has printed all its lines before
    // it ends with it.
    return body + QStringLiteral("exit %1\n").arg(status);
}

const QStringList kReached{QStringLiteral(" 1  r1.lab (10.0.0.1)  0.1 ms  0.2 ms  0.3 ms"),
                           QStringLiteral(" 2  target.lab (10.0.0.9)  1.0 ms  1.5 ms  2.0 ms")};

// By default one plain trace. More than one round gives a series, and 0 a series that runs until
// Stop. The fixed IPv4 keeps the name lookup out of the way: tests that want a lookup set
// "Auto-detect" themselves. An interval of 0 leaves no pause between one round and the next.
TraceSettings settings_for(const QString &target, int rounds = 1) {
    TraceSettings s;
    s.target = target;
    s.ip_version = QStringLiteral("IPv4");
    s.rounds = rounds;
    s.interval_ms = 0;
    s.platform = QStringLiteral("linux");
    return s;
}

// A tool that numbers its runs ($n, from 1; its process id in "pid_$n"), prints the header and
// these hop lines, then holds its end until the test opens gate $n.
QString gated_rounds(const QStringList &lines) {
    // The tool finds its number through a file: without "runs" the count is 0 and the first tool
    // becomes 1, the next reads 1 and becomes 2. The number is read and then written back, so this
    // relies on the tools starting one after another. "pid_$n" is written once the number is
    // taken, which lets a test wait for that file to know that tool n is up.
    QString body = QStringLiteral("n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
                                  "echo $n > \"$FAKE_DIR/runs\"\n"
                                  "echo $$ > \"$FAKE_DIR/pid_$n\"\n") +
                   header(QStringLiteral("10.0.0.9"));
    for (const QString &line : lines)
        body += FakeTools::emit_bytes(line.toUtf8() + '\n') + QLatin1Char('\n');
    // "run $n" comes after the hop lines and before the wait, so a round's output holds the mark
    // of exactly one tool, and a test can see whether two outputs were mixed.
    return body + QStringLiteral("echo \"run $n\"\nwait_gate $n\n");
}

// A tool that prints the header and round k's hop lines in its k-th run (the last round's
// from then on), then exits 0.
QString rounds_of(const QList<QStringList> &rounds) {
    // The run number comes from the same kind of counter file as in gated_rounds(), but no gate
    // holds the tool: it prints the lines of its round and exits.
    QString body = QStringLiteral("n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
                                  "echo $n > \"$FAKE_DIR/runs\"\n") +
                   header(QStringLiteral("10.0.0.9")) + QStringLiteral("case $n in\n");
    // Rounds are numbered from 1 as the counter is, so the lines of round k are at k - 1.
    for (int k = 1; k <= rounds.size(); ++k) {
        // The last round becomes the catch-all arm. Two rounds give the arms "1)" and "*)", so
        // runs 2, 3 and later print the second list. It has to stay last, since a shell takes the
        // first arm that matches.
        body += k == rounds.size() ? QStringLiteral("*)\n") : QStringLiteral("%1)\n").arg(k);
        for (const QString &line : rounds.at(k - 1))
            body += FakeTools::emit_bytes(line.toUtf8() + '\n') + QLatin1Char('\n');
        body += QStringLiteral(";;\n");
    }
    return body + QStringLiteral("esac\nexit 0\n");
}

// qWait() runs the event loop, without which no process output, timer or queued signal would reach
// the run. It returns at once if the run has already finished, so it cannot wait for a second end:
// a test that starts twice has to wait for the counter to reach 2. False means that the time ran
// out.
bool wait_finished(const RunLog &log, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (log.finished == 0 && clock.elapsed() < ms)
        QTest::qWait(5);
    return log.finished > 0;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and calls init() and cleanup()
// around each of them and around each row of a "_data" table. No run, log or fake tool is
// therefore shared between two tests or two rows.
class TestTraceRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void single_trace_data();
    void single_trace();
    void three_rounds();
    void rounds_count_text_data();
    void rounds_count_text();
    void one_count_everywhere_as_rounds_end_out_of_order();
    void a_lost_probe_reads_a_star_a_probe_data();
    void a_lost_probe_reads_a_star_a_probe();
    void endless_rounds_until_stop();
    void stop_between_rounds();
    void stop_during_lookup();
    void a_new_start_outlives_the_stopped_trace();
    void lookup_data();
    void lookup();
    void missing_tool();
    void verdicts_data();
    void verdicts();
    void refused_targets_data();
    void refused_targets();
    void targets_by_family_data();
    void targets_by_family();
    void clear_keeps_the_running_status();
    void rounds_in_flight_show_in_round_order();
    void rounds_in_flight_are_bounded();
    void a_silent_tail_ends_a_round_and_the_rows();
    void rows_end_at_the_destination();
    void stop_with_rounds_in_flight();
    void rounds_begun_before_clear_do_not_count();
    void the_method_goes_everywhere_data();
    void the_method_goes_everywhere();

private:
    // The three depend on one another in this order: the run starts the fake tools, and the log
    // listens to the run. Members are destroyed in reverse order of declaration, which matches the
    // order in cleanup().
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<TraceRun> run;
    std::unique_ptr<RunLog> log;
};

// The log is attached before the test body can call start(), so it hears the run from its first
// signal.
void TestTraceRun::init() {
    tools = std::make_unique<FakeTools>();
    run = std::make_unique<TraceRun>();
    log = std::make_unique<RunLog>(run.get());
}

void TestTraceRun::cleanup() {
    // The log goes first, so nothing is recorded while the run is taken down. The tools go last,
    // because a worker may still be running one of them until the run is gone. This also clears up
    // after a test that returned early on a failed check with its tools still held.
    log.reset();
    run.reset(); // ends every worker still running
    tools.reset();
}

// The same two-hop route in the words of two tools: Linux puts the address in round brackets and
// ends lines with "\n", Windows puts it in square brackets after the times and ends lines with
// "\r\n". The test expects the same hops and the same verdict from both.
void TestTraceRun::single_trace_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("hostnames");
    QTest::newRow("linux") << "linux" << tool_body(QStringLiteral("10.0.0.9"), kReached)
                           << QStringList{"r1.lab", "target.lab"};
    QTest::newRow("windows") << "windows"
                             << FakeTools::emit_bytes(
                                    "\r\nTracing route to target.lab [10.0.0.9]\r\n"
                                    "over a maximum of 30 hops:\r\n\r\n"
                                    "  1    <1 ms    <1 ms    <1 ms  r1.lab [10.0.0.1]\r\n"
                                    "  2     1 ms     2 ms     1 ms  target.lab [10.0.0.9]\r\n"
                                    "\r\nTrace complete.\r\n")
                             << QStringList{"r1.lab", "target.lab"};
}

void TestTraceRun::single_trace() {
    QFETCH(QString, platform);
    QFETCH(QString, body);
    QFETCH(QStringList, hostnames);
    // The platform in the settings decides which tool is called, so the fake one has to be
    // installed under that platform's name and print that platform's format.
    tools->install(FakeTools::tool_for(platform), body);
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"));
    s.platform = platform;
    // The limit is what progress is measured against: hop 1 of 20 is 5 %, hop 2 of 20 is 10 %, the
    // two values expected from "tracing" below.
    s.max_hops = 20;
    // start() returns while the trace is still going on. No event loop has run between here and
    // the checks that follow, so the events they find were emitted inside start() itself.
    QVERIFY(run->start(s));
    QVERIFY(run->running());
    QVERIFY(!run->start(s)); // one trace at a time
    QCOMPARE(log->events.mid(0, 5), (QStringList{"cleared", "progress:0:Starting...", "running:1",
                                                 "launched:0", "worker"}));
    // The status is the one opening event outside the five compared above: it follows them, still
    // within start().
    QCOMPARE(log->last("status"), QStringLiteral("Tracing route to 10.0.0.9..."));
    QVERIFY(run->worker());

    QVERIFY(wait_finished(*log));
    const QString verdict = QStringLiteral("Traceroute completed - 2 hops");
    QCOMPARE(log->of("hop"), (QStringList{"1", "2"}));
    QCOMPARE(log->rows.at(0).address, QStringLiteral("10.0.0.1"));
    QCOMPARE(log->rows.at(1).hostname, hostnames.at(1));
    // Progress of the hop limit, a line at a time; then the verdict, in this order.
    QCOMPARE(log->of("tracing"), (QStringList{"5", "10"}));
    // The closing events are compared as one slice from "running:0" to the end of the log, so an
    // extra event among them, or after "finished", fails the test. If the event is missing the
    // index is -1, which the next check catches.
    const qsizetype end = log->events.indexOf(QStringLiteral("running:0"));
    QVERIFY(end > 0);
    QCOMPARE(log->events.mid(end),
             (QStringList{"running:0", "progress:100:Complete",
                          QString::fromUtf8("status:\u2713 ") + verdict,
                          QStringLiteral("paragraph:\n[+] ") + verdict + QLatin1Char('\n'),
                          QStringLiteral("finished:1:") + verdict}));
    QVERIFY(!run->running());
    QVERIFY(!run->rounds_mode());
    QVERIFY(!tools->recorded_args().contains(QStringLiteral("-q"))); // the tool's own count

    // A single trace reports its hops with the probes of each, three here, and leaves the figures
    // over rounds empty. Its round count is 0, not 1, and that is how the report tells it from a
    // series.
    const TraceReport report = run->report();
    QCOMPARE(report.target, QStringLiteral("10.0.0.9"));
    QCOMPARE(report.family, QStringLiteral("IPv4"));
    QCOMPARE(report.max_hops, 20);
    QCOMPARE(report.verdict, verdict);
    QCOMPARE(report.hops.size(), 2);
    QCOMPARE(report.hops.at(1).record.hostname, hostnames.at(1));
    QCOMPARE(report.hops.at(0).probes.size(), 3);
    QCOMPARE(report.rounds, 0);
    QVERIFY(report.statistics.isEmpty());
}

// With an interval of 0 and a tool that exits at once, each round ends before the next begins.
// This is why the progress texts below name one round at a time and can be compared as a fixed
// list.
void TestTraceRun::three_rounds() {
    tools->install(QStringLiteral("traceroute"), tool_body(QStringLiteral("10.0.0.9"), kReached));
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"), 3)));
    QVERIFY(wait_finished(*log));
    QVERIFY(run->rounds_mode());
    QCOMPARE(log->of("launched"), QStringList{"1"});
    QCOMPARE(log->of("round"), (QStringList{"1", "2", "3"}));
    QCOMPARE(log->of("round end"), (QStringList{"1:1", "2:1", "3:1"}));
    // Each round is a new worker with a process of its own, so three rounds announce three
    // workers.
    QCOMPARE(log->events.count(QStringLiteral("worker")), 3);
    QVERIFY(log->of("hop").isEmpty()); // rows are statistics over rounds
    QCOMPARE(log->of("line"), (QStringList{"1", "2", "1", "2", "1", "2"}));
    QVERIFY(log->of("tracing").isEmpty()); // progress counts rounds
    // The bar counts the rounds ended and names the one under way.
    QCOMPARE(
        log->of("progress"),
        (QStringList{"0:Starting...", "0:0 of 3 rounds ended \u00b7 round 1 under way",
                     "33:1 of 3 rounds ended", "33:1 of 3 rounds ended \u00b7 round 2 under way",
                     "66:2 of 3 rounds ended", "66:2 of 3 rounds ended \u00b7 round 3 under way",
                     "100:3 of 3 rounds ended", "100:Complete"}));
    // One probe per hop and round.
    QCOMPARE(tools->recorded_args().mid(tools->recorded_args().size() - 3),
             (QStringList{"-q", "1", "10.0.0.9"}));
    // The first heading has no newline before it, the later ones do: it sets a round apart from
    // the text of the round before. The rounds' own verdicts carry no newlines, unlike the closing
    // one of a run.
    const QStringList paragraphs = log->of("paragraph");
    QCOMPARE(paragraphs.first(), QStringLiteral("[*] Round 1 of 3\n"));
    QVERIFY(paragraphs.contains(QStringLiteral("\n[*] Round 2 of 3\n")));
    QVERIFY(paragraphs.contains(QStringLiteral("[+] Traceroute completed - 2 hops")));
    const QString verdict = QStringLiteral("Completed 3 rounds - destination reached in 3 of 3");
    QCOMPARE(log->events.last(), QStringLiteral("finished:1:") + verdict);
    QCOMPARE(log->last("status"), QString::fromUtf8("\u2713 ") + verdict);
    // A round's status has three parts: the count, the round's own verdict, and the destination's
    // loss so far.
    QVERIFY(log->of("status").contains(
        QString::fromUtf8("2 of 3 rounds ended | \u2713 Round 2: Traceroute completed - 2 hops | "
                          "destination loss 0.0 %")));

    const TraceReport report = run->report();
    QCOMPARE(report.rounds, 3);
    QCOMPARE(report.verdict, verdict);
    QCOMPARE(report.statistics.size(), 2);
    // The figures count the probes the tool printed, not those it was asked for: the command line
    // says "-q 1", but the fake prints three times a hop, so three rounds give 9. The best of 1.0,
    // 1.5 and 2.0 ms is 1.0.
    QCOMPARE(report.statistics.at(1).sent, qint64(9));
    QCOMPARE(report.statistics.at(1).lost, qint64(0));
    QCOMPARE(report.statistics.at(1).times.best(), 1.0);
    // Each hop's latest line beside its figures.
    QCOMPARE(report.hops.size(), 2);
    QCOMPARE(report.hops.at(1).record.address, QStringLiteral("10.0.0.9"));
}

// The rounds under way are those from ended + 1 to begun. With 3 ended and 5 begun that is 4 to 5,
// shown as a range; with 3 and 4 it is round 4 alone; with equal numbers the second half of the
// text is left out.
void TestTraceRun::rounds_count_text_data() {
    QTest::addColumn<int>("ended");
    QTest::addColumn<int>("begun");
    QTest::addColumn<int>("total"); // 0: until Stop
    QTest::addColumn<QString>("text");
    QTest::newRow("none begun") << 0 << 0 << 10 << "0 of 10 rounds ended";
    QTest::newRow("the first under way")
        << 0 << 1 << 10 << "0 of 10 rounds ended \u00b7 round 1 under way";
    QTest::newRow("two under way")
        << 3 << 5 << 10 << "3 of 10 rounds ended \u00b7 rounds 4\u20135 under way";
    QTest::newRow("the last under way")
        << 9 << 10 << 10 << "9 of 10 rounds ended \u00b7 round 10 under way";
    QTest::newRow("all ended") << 10 << 10 << 10 << "10 of 10 rounds ended";
    // With a total the word stays "rounds" even for one: "1 of 2 rounds ended". The singular
    // belongs to the form without a total, two rows below.
    QTest::newRow("one of two") << 1 << 1 << 2 << "1 of 2 rounds ended";
    QTest::newRow("until Stop") << 3 << 4 << 0 << "3 rounds ended \u00b7 round 4 under way";
    QTest::newRow("until Stop, one ended") << 1 << 1 << 0 << "1 round ended";
    QTest::newRow("until Stop, none ended")
        << 0 << 2 << 0 << "0 rounds ended \u00b7 rounds 1\u20132 under way";
}

void TestTraceRun::rounds_count_text() {
    QFETCH(int, ended);
    QFETCH(int, begun);
    QFETCH(int, total);
    QFETCH(QString, text);
    // The function is static and needs no running trace: the text depends on the three numbers
    // alone.
    QCOMPARE(TraceRun::rounds_count_text(ended, begun, total), text);
}

void TestTraceRun::one_count_everywhere_as_rounds_end_out_of_order() {
    // Three rounds side by side, whose tools end last first: at every signal the bar, the
    // status and the count given for the chart say the same rounds ended and under way.
    tools->install(QStringLiteral("traceroute"), gated_rounds(kReached));
    // Disagreements are collected and judged at the end, so a failure lists all the signals at
    // which the texts differed, not just the first.
    QStringList disagreements;
    QString bar;
    QString status;
    QString count;
    int checked = 0;
    // The bar must equal the count, while the status need only contain it, since it has the target
    // before it or the round's verdict after it. What is compared is the last text each signal
    // brought, so the check is of use only at a moment when all three have been brought up to
    // date.
    const auto check = [&](const char *signal) {
        if (!run->running() || bar == QLatin1String("Starting..."))
            return; // before the first count, and the verdict after the last
        // Counted so that the test can show the check was made. If the early return above took
        // every call, the list of disagreements would be empty too.
        ++checked;
        if (bar != count || !status.contains(count))
            disagreements << QStringLiteral("%1: bar '%2', status '%3', count '%4'")
                                 .arg(QLatin1String(signal), bar, status, count);
    };
    // The status comes last of the three; a round's start and end come after them.
    connect(run.get(), &TraceRun::progress_changed, this,
            [&](int, const QString &text) { bar = text; });
    connect(run.get(), &TraceRun::rounds_counted, this, [&](const QString &text) { count = text; });
    // The new text is stored before the check, or the status would be compared one step late.
    connect(run.get(), &TraceRun::status_changed, this, [&](const QString &text) {
        status = text;
        check("status");
    });
    connect(run.get(), &TraceRun::round_started, this, [&] { check("round start"); });
    connect(run.get(), &TraceRun::round_ended, this, [&] { check("round end"); });
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"), 3);
    // With the gates shut no tool can end, so rounds that begin 50 ms apart must overlap.
    s.interval_ms = 50;
    QVERIFY(run->start(s));
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round"), (QStringList{"1", "2", "3"}), 15000);
    // The signal for round 3 says that it has begun, not that its tool has come as far as taking a
    // number. Once "pid_3" is there, all three numbers are given out and each gate holds the round
    // it is meant for.
    QTRY_VERIFY(QFile::exists(tools->file(QStringLiteral("pid_3"))));
    tools->open_gate(3);
    tools->open_gate(2);
    QTest::qWait(300); // rounds 3 and 2 have ended, and wait for round 1
    // Two tools have ended, but the count still says 0: a round counts as ended when it is shown,
    // and rounds 2 and 3 cannot be shown before round 1.
    QCOMPARE(log->last("progress"),
             QString::fromUtf8("0:0 of 3 rounds ended \u00b7 rounds 1\u20133 under way"));
    tools->open_gate(1);
    QVERIFY(wait_finished(*log));
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join('\n')));
    QCOMPARE(checked, 12); // six statuses, three starts and three ends

    // The %1 is the round number, filled in below. Round 1 ends first in this order although its
    // tool ended last, so its line still has rounds 2 and 3 under way.
    const QString done = QStringLiteral(" | \u2713 Round %1: Traceroute completed - 2 hops | "
                                        "destination loss 0.0 %");
    const QStringList summaries{
        QStringLiteral("1 of 3 rounds ended \u00b7 rounds 2\u20133 under way") + done.arg(1),
        QStringLiteral("2 of 3 rounds ended \u00b7 round 3 under way") + done.arg(2),
        QStringLiteral("3 of 3 rounds ended") + done.arg(3)};
    // Seven texts: one for each round begun, one for each round ended, and the verdict. The check
    // above saw six of them, as the run is no longer running when the verdict comes.
    QCOMPARE(
        log->of("status"),
        (QStringList{
            "Tracing route to 10.0.0.9... 0 of 3 rounds ended \u00b7 round 1 under way",
            "Tracing route to 10.0.0.9... 0 of 3 rounds ended \u00b7 rounds 1\u20132 under way",
            "Tracing route to 10.0.0.9... 0 of 3 rounds ended \u00b7 rounds 1\u20133 under way",
            summaries.at(0), summaries.at(1), summaries.at(2),
            "\u2713 Completed 3 rounds - destination reached in 3 of 3"}));
    // One summary a round, as it shows.
    QCOMPARE(log->of("summary"), summaries);
    QCOMPARE(log->of("count"),
             (QStringList{"0 of 3 rounds ended \u00b7 round 1 under way",
                          "0 of 3 rounds ended \u00b7 rounds 1\u20132 under way",
                          "0 of 3 rounds ended \u00b7 rounds 1\u20133 under way",
                          "1 of 3 rounds ended \u00b7 rounds 2\u20133 under way",
                          "2 of 3 rounds ended \u00b7 round 3 under way", "3 of 3 rounds ended"}));
    // The count outlives the run: it can still be asked for after the verdict has replaced it in
    // the status.
    QCOMPARE(run->rounds_text(), QStringLiteral("3 of 3 rounds ended"));
}

// The text of a hop's times has as many stars as the tool printed. A lone "*" is not filled up to
// three, and three are not cut to one because the trace is a series.
void TestTraceRun::a_lost_probe_reads_a_star_a_probe_data() {
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QString>("line"); // hop 2's
    QTest::addColumn<QString>("rtt");
    QTest::newRow("rounds, one probe lost") << 2 << " 2  *"
                                            << "*";
    QTest::newRow("rounds, a tool that sent three") << 2 << " 2  * * *"
                                                    << "* * *";
    QTest::newRow("a single trace, three lost") << 1 << " 2  * * *"
                                                << "* * *";
    QTest::newRow("rounds, one answered") << 2 << " 2  t.lab (10.0.0.9)  1.5 ms"
                                          << "1.5 ms";
}

void TestTraceRun::a_lost_probe_reads_a_star_a_probe() {
    // Over rounds a hop is sent one probe a round: a lost one is one "*".
    QFETCH(int, rounds);
    QFETCH(QString, line);
    QFETCH(QString, rtt);
    tools->install(QStringLiteral("traceroute"),
                   tool_body(QStringLiteral("10.0.0.9"),
                             {QStringLiteral(" 1  r1.lab (10.0.0.1)  0.1 ms"), line}));
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"), rounds)));
    QVERIFY(wait_finished(*log));
    const TraceReport report = run->report();
    // A silent hop 2 still makes a row. Without it the index below would be out of range.
    QCOMPARE(report.hops.size(), 2);
    QCOMPARE(report.hops.at(1).record.rtt, rtt);
}

// A total of 0 means that no round is the last, so the tools come and go until stop(). Waiting for
// three begun rounds shows that the series goes on by itself.
void TestTraceRun::endless_rounds_until_stop() {
    tools->install(QStringLiteral("traceroute"), tool_body(QStringLiteral("10.0.0.9"), kReached));
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"), 0)));
    QTRY_VERIFY_WITH_TIMEOUT(log->of("round").size() >= 3, 15000);
    // The first progress event is "Starting...", the second is the first count. Without a total
    // there is no "of" in the text and nothing to take a share of, so the bar stands at 0.
    QCOMPARE(log->of("progress").at(1),
             QString::fromUtf8("0:0 rounds ended \u00b7 round 1 under way"));
    // The run gives up its running state, its status and its progress inside stop(). The end of
    // the course may come later, when the tool of the round under way has gone, hence the wait for
    // "finished" below. A progress of -1 goes with every end that is not a success.
    run->stop();
    QVERIFY(!run->running());
    QCOMPARE(log->last("status"), QStringLiteral("Traceroute stopped"));
    QCOMPARE(log->last("progress"), QStringLiteral("-1:Stopped"));
    QVERIFY(wait_finished(*log));
    // The number is taken after the end and compared again after 200 ms of event loop, time in
    // which a timer left running would begin another round.
    const int rounds = static_cast<int>(log->of("round").size());
    QTest::qWait(200);
    // Nothing starts after Stop, and the course ends once.
    QCOMPARE(log->of("round").size(), rounds);
    QCOMPARE(log->finished, 1);
    QCOMPARE(log->last("finished"), QStringLiteral("0:") + TracerouteWorker::kCancelledMessage);
    QCOMPARE(run->report().verdict, TracerouteWorker::kCancelledMessage);
    // The third round had begun but may still have been under way at Stop. The report counts it
    // all the same.
    QVERIFY(run->report().rounds >= 3);
}

void TestTraceRun::stop_between_rounds() {
    // No tool runs while the next round waits: the run itself says the series was stopped.
    tools->install(QStringLiteral("traceroute"), tool_body(QStringLiteral("10.0.0.9"), kReached));
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"), 5);
    // A minute is far longer than the test takes, so stop() is sure to come while the run waits
    // for round 2.
    s.interval_ms = 60000;
    QVERIFY(run->start(s));
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round end").size(), 1, 15000);
    run->stop();
    // There is no worker whose end could be waited for, so "finished" must come from within
    // stop(): no event loop runs between the two lines.
    QCOMPARE(log->finished, 1);
    QCOMPARE(log->last("paragraph"),
             QStringLiteral("\n[-] ") + TracerouteWorker::kCancelledMessage + QLatin1Char('\n'));
    QCOMPARE(log->last("status"), QStringLiteral("Traceroute stopped"));
    QCOMPARE(run->report().verdict, TracerouteWorker::kCancelledMessage);
    QCOMPARE(run->report().rounds, 1);
    // The one full round stays in the report, with hop 1's three probes.
    QCOMPARE(run->report().statistics.at(0).sent, qint64(3));
}

void TestTraceRun::stop_during_lookup() {
    tools->install(QStringLiteral("traceroute"), tool_body(QStringLiteral("10.0.0.9"), kReached));
    // The gate is shared, not a plain local, because the lookup function keeps its own copy and
    // may still be blocked in it when the test function has returned.
    auto gate = std::make_shared<QSemaphore>();
    // The lookup has to run in another thread than start(): it blocks on the gate, and start()
    // must come back while it does.
    run->family_lookup = [gate](const QByteArray &) {
        gate->acquire(); // a resolver that takes its time
        return FamilyLookup{{AF_INET}, {}};
    };
    const auto let_go = qScopeGuard([gate] { gate->release(); }); // whatever this test finds
    TraceSettings s = settings_for(QStringLiteral("router.lab"));
    s.ip_version = QStringLiteral("Auto-detect");
    QVERIFY(run->start(s));
    // This is the whole log, not a slice. Until the family is known there is no "launched" and no
    // "worker", and the first progress text is "Resolving..." instead of "Starting...".
    QCOMPARE(log->events, (QStringList{"cleared", "progress:0:Resolving...", "running:1",
                                       "status:Resolving router.lab..."}));
    QVERIFY(run->running());
    // As between rounds, no tool is there to end, so the course is over when stop() returns, even
    // though the resolver has not answered.
    run->stop();
    QVERIFY(!run->running());
    QCOMPARE(log->finished, 1);
    QCOMPARE(log->last("finished"), QStringLiteral("0:") + TracerouteWorker::kCancelledMessage);
    QCOMPARE(log->last("status"), QStringLiteral("Traceroute stopped"));
    // The answer that comes later starts nothing.
    const QStringList before = log->events;
    // The resolver answers now. The wait lets its result come through the event loop, where a run
    // that did not drop it would start the tool. The guard releases the gate once more at the end,
    // which does no harm as a semaphore just counts.
    gate->release();
    QTest::qWait(300);
    QCOMPARE(log->events, before);
    QVERIFY(!tools->tool_ran());
}

void TestTraceRun::a_new_start_outlives_the_stopped_trace() {
    // Stopped, then started again on a name: the stopped trace's cancelled verdict comes while
    // the name is looked up, and must not end the new trace.
    tools->install(QStringLiteral("traceroute"),
                   header(QStringLiteral("10.0.0.9")) + QStringLiteral("wait_release\n"));
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"))));
    QTRY_VERIFY_WITH_TIMEOUT(!log->of("output").isEmpty(), 15000);
    auto gate = std::make_shared<QSemaphore>();
    run->family_lookup = [gate](const QByteArray &) {
        gate->acquire();
        return FamilyLookup{{AF_INET}, {}};
    };
    const auto let_go = qScopeGuard([gate] { gate->release(); });
    // Nothing runs between stop() and the next start(), so the first tool's end cannot have been
    // handled yet. That is the state this test is about: an old worker still on its way out while
    // a new course begins.
    run->stop();
    TraceSettings s = settings_for(QStringLiteral("target.lab"));
    s.ip_version = QStringLiteral("Auto-detect");
    QVERIFY(run->start(s));
    // The stopped course ends as the new one begins.
    QCOMPARE(log->finished, 1);
    QCOMPARE(log->last("finished"), QStringLiteral("0:") + TracerouteWorker::kCancelledMessage);
    // From here on the log must stand still: the lookup is held by the gate, and the old worker's
    // verdict belongs to a course that has already finished.
    const qsizetype started = log->events.size();
    QTest::qWait(500); // the old tool has ended by now, and its verdict would have come
    QVERIFY(run->running());
    QCOMPARE(log->events.mid(started), QStringList{});
    QCOMPARE(log->last("status"), QStringLiteral("Resolving target.lab..."));
    // The second trace runs the same script and would hold at the same place. Releasing the tool
    // before the lookup answers lets it pass straight through.
    tools->release();
    gate->release();
    // wait_finished() would return at once here, as the stopped course has already counted one
    // end.
    QTRY_COMPARE_WITH_TIMEOUT(log->finished, 2, 15000);
    // The tool prints a header and no hop lines, so the completed trace has 0 hops.
    QCOMPARE(log->last("finished"), QStringLiteral("1:Traceroute completed - 0 hops"));
}

// The first family in the answer is the one taken: IPv6 before IPv4 gives an IPv6 trace. An empty
// "family" marks the row that fails, and lookup() takes its other branch by it.
void TestTraceRun::lookup_data() {
    QTest::addColumn<QList<int>>("families");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("family");
    QTest::newRow("IPv6 first") << QList<int>{AF_INET6, AF_INET} << ""
                                << "IPv6";
    QTest::newRow("IPv4 only") << QList<int>{AF_INET} << ""
                               << "IPv4";
    QTest::newRow("does not resolve") << QList<int>{} << "Name or service not known"
                                      << "";
}

void TestTraceRun::lookup() {
    QFETCH(QList<int>, families);
    QFETCH(QString, error);
    QFETCH(QString, family);
    tools->install(QStringLiteral("traceroute"), tool_body(QStringLiteral("10.0.0.9"), kReached));
    // The function stands in for the system's resolver. A wrong name gets an answer with no family
    // and an error of its own, so the mistake shows up as a failed lookup with "unexpected name"
    // in it.
    run->family_lookup = [families, error](const QByteArray &name) {
        // Only the target's own name is looked up, and never by the system.
        if (name != "target.lab")
            return FamilyLookup{{}, QStringLiteral("unexpected name")};
        return FamilyLookup{std::vector<int>(families.begin(), families.end()), error};
    };
    TraceSettings s = settings_for(QStringLiteral("target.lab"));
    s.ip_version = QStringLiteral("Auto-detect");
    s.max_hops = 12;
    s.timeout = 3;
    // One second early, so that a start time kept in whole seconds would still compare as later.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QVERIFY(run->start(s));
    QVERIFY(wait_finished(*log));
    if (family.isEmpty()) {
        const QString verdict = QStringLiteral("Cannot resolve target.lab");
        QCOMPARE(log->of("paragraph"),
                 QStringList{"[-] Cannot resolve target.lab: Name or service not known\n"});
        // The reason the resolver gave is kept in the failure and in the paragraph. The verdict,
        // the status and the "finished" event have the short form without it.
        QCOMPARE(run->lookup_failure(),
                 QStringLiteral("Cannot resolve target.lab: Name or service not known"));
        // The report holds what was asked, when, and the verdict.
        const TraceReport report = run->report();
        QCOMPARE(report.target, QStringLiteral("target.lab"));
        // No family was found, so the report keeps the choice as it was made. In the rows that
        // resolve it holds the family detected instead.
        QCOMPARE(report.family, QStringLiteral("Auto-detect"));
        QCOMPARE(report.max_hops, 12);
        QCOMPARE(report.timeout, 3);
        QCOMPARE(report.method, QStringLiteral("UDP"));
        QVERIFY(report.started >= before);
        QCOMPARE(report.verdict, verdict);
        QCOMPARE(log->last("status"), QString::fromUtf8("\u2717 ") + verdict);
        QCOMPARE(log->last("progress"), QStringLiteral("-1:Failed"));
        QCOMPARE(log->last("finished"), QStringLiteral("0:") + verdict);
        QVERIFY(!log->events.contains(QStringLiteral("worker")));
        QVERIFY(!tools->tool_ran());
        QVERIFY(!run->running());
        return;
    }
    QCOMPARE(log->of("paragraph").first(),
             QStringLiteral("[*] Auto-detected IP version: %1\n").arg(family));
    QCOMPARE(run->report().family, family);
    QVERIFY(run->report().started >= before);
    QCOMPARE(run->lookup_failure(), QString());
    // The family found has to reach the tool as its first argument, or the tool would choose one
    // for itself.
    QCOMPARE(tools->recorded_args().first(),
             family == QLatin1String("IPv6") ? QStringLiteral("-6") : QStringLiteral("-4"));
}

void TestTraceRun::missing_tool() {
    // A traceroute installed on the machine would otherwise be found and really run.
    tools->hide_system_tools(); // and installs none
    // start() still returns true: a missing tool is not a refusal of the settings but a failure of
    // the course, and it is told through the verdict.
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"))));
    QVERIFY(wait_finished(*log));
    const QString verdict =
        QStringLiteral("Traceroute command not found. Please install traceroute.");
    QCOMPARE(log->last("finished"), QStringLiteral("0:") + verdict);
    QCOMPARE(log->last("progress"), QStringLiteral("-1:Failed"));
    QCOMPARE(log->last("status"), QString::fromUtf8("\u2717 ") + verdict);
    QCOMPARE(run->report().verdict, verdict);
    QVERIFY(run->report().hops.isEmpty());
}

void TestTraceRun::verdicts_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("progress");
    const QString target = QStringLiteral("10.0.0.9");
    // Hop 2 answers with "!N", network unreachable, and is not the target. The route ends there,
    // which gives the reason in brackets of the single trace's verdict.
    const QStringList refused{
        QStringLiteral(" 1  r1.lab (10.0.0.1)  0.1 ms  0.1 ms  0.1 ms"),
        QStringLiteral(" 2  r2.lab (10.0.0.2)  0.025 ms !N  0.010 ms !N  0.010 ms !N")};
    QTest::newRow("completed") << tool_body(target, kReached) << 1 << true
                               << "Traceroute completed - 2 hops"
                               << "100:Complete";
    QTest::newRow("not reached")
        << tool_body(target, refused) << 1 << false
        << "Destination not reached - 2 hops (network unreachable at hop 2)"
        << "-1:Not reached";
    // The tool writes to its error output and prints no hop, so its own message becomes part of
    // the verdict, and the bar says "Failed" rather than "Not reached".
    QTest::newRow("tool failed")
        << QStringLiteral("echo 'traceroute: cannot open the socket' >&2\nexit 1\n") << 1 << false
        << "Traceroute failed or no hops detected: traceroute: cannot open the socket"
        << "-1:Failed";
    QTest::newRow("rounds reached") << tool_body(target, kReached) << 2 << true
                                    << "Completed 2 rounds - destination reached in 2 of 2"
                                    << "100:Complete";
    QTest::newRow("rounds not reached")
        << tool_body(target, refused) << 2 << false << "Destination not reached - 0 of 2 rounds"
        << "-1:Not reached";
    // Failed in every round, it never traced: its reason, not "not reached".
    QTest::newRow("rounds of a tool that fails")
        << QStringLiteral("echo 'traceroute: cannot open the socket' >&2\nexit 1\n") << 2 << false
        << "Traceroute failed or no hops detected: traceroute: cannot open the socket"
        << "-1:Failed";
    // The counter file makes the script act differently by run: run 1 fails before it prints a
    // hop, run 2 traces up to the unreachable hop. One real trace is enough for the series to be
    // judged by its destination, and the failed round still counts in "0 of 2".
    QTest::newRow("rounds, one failed and one not reached")
        << QStringLiteral("n=$(cat \"$FAKE_DIR/n\" 2>/dev/null || echo 0); n=$((n+1)); "
                          "echo $n > \"$FAKE_DIR/n\"\n"
                          "if [ $n -eq 1 ]; then echo 'no socket' >&2; exit 1; fi\n") +
               tool_body(target, refused)
        << 2 << false << "Destination not reached - 0 of 2 rounds"
        << "-1:Not reached";
    // "Error: " is just the start of the verdict, as the rest is the system's wording. verdicts()
    // knows this row by that text and makes the tool impossible to start, so the body here is not
    // run.
    QTest::newRow("rounds of a tool that cannot run")
        << QStringLiteral("exit 0\n") << 3 << false << "Error: "
        << "-1:Failed";
}

void TestTraceRun::verdicts() {
    QFETCH(QString, body);
    QFETCH(int, rounds);
    QFETCH(bool, success);
    QFETCH(QString, verdict);
    QFETCH(QString, progress);
    if (verdict == QLatin1String("Error: ")) {
        // A tool that is there but cannot be started: an unreadable interpreter.
        tools->install(QStringLiteral("traceroute"), body);
        // Only the interpreter line is changed, in the same file. Truncating keeps the file's
        // permissions, so the tool is still found as an executable, and it is its start that
        // fails.
        QFile script(tools->file(QStringLiteral("traceroute")));
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QByteArray text = script.readAll().replace("#!/bin/sh", "#!/nonexistent/sh");
        script.close();
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(text);
        script.close();
    } else {
        tools->install(QStringLiteral("traceroute"), body);
    }
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"), rounds)));
    QVERIFY(wait_finished(*log));
    // A failing series, too, ends once, whatever the number of rounds that failed in it.
    QCOMPARE(log->finished, 1);
    const QString got = log->last("finished");
    if (verdict == QLatin1String("Error: ")) {
        // The launcher's own words follow; a tool that cannot run ends the series at once.
        QVERIFY2(got.startsWith(QStringLiteral("0:Error: ")), qPrintable(got));
        // Three rounds were asked for and one begun: a tool that cannot be started would fail in
        // the same way again.
        QCOMPARE(log->of("round"), QStringList{"1"});
    } else {
        QCOMPARE(got, QStringLiteral("%1:%2").arg(success).arg(verdict));
        QCOMPARE(log->last("status"),
                 (success ? QString::fromUtf8("\u2713 ") : QString::fromUtf8("\u2717 ")) + verdict);
        QCOMPARE(run->report().verdict, verdict);
    }
    QCOMPARE(log->last("progress"), progress);
    QVERIFY(!run->running());
}

void TestTraceRun::refused_targets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("empty") << ""
                           << "Please enter a target IP address or hostname.";
    // The expected text comes from the function that words it, so this row checks that the run
    // passes that refusal on unchanged.
    QTest::newRow("an option") << "-f" << target_refusal(QStringLiteral("-f"));
    QTest::newRow("a name") << "target.lab"
                            << "";
}

void TestTraceRun::refused_targets() {
    QFETCH(QString, target);
    QFETCH(QString, refusal);
    QCOMPARE(TraceRun::refusal(target), refusal);
    if (refusal.isEmpty())
        return;
    QVERIFY(!refusal.isEmpty());
    tools->install(QStringLiteral("traceroute"), tool_body(QStringLiteral("10.0.0.9"), kReached));
    // A refused start leaves the run as it was. The log stays empty, without even a "cleared", so
    // rows already shown would not be lost to a mistyped target.
    QVERIFY(!run->start(settings_for(target)));
    QVERIFY(log->events.isEmpty());
    QVERIFY(!run->running());
}

// The rows cross kinds of target with the three choices of family. A name goes with any family, an
// address only with its own or with Auto-detect, and a malformed address with none.
void TestTraceRun::targets_by_family_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("ip_version");
    QTest::addColumn<QString>("refusal"); // empty: it is traced
    const QString v4 = QStringLiteral("IPv4");
    const QString v6 = QStringLiteral("IPv6");
    const QString any = QStringLiteral("Auto-detect");
    const auto not_an_address = [](const char *target) {
        return QStringLiteral("'%1' is not an address or host name").arg(QLatin1String(target));
    };
    for (const QString &version : {v4, v6, any}) {
        for (const char *target : {"5", "127.1", "0x7f.1", "017.1.2.3", "999.1.1.1", "1.2.3.4.5"})
            QTest::addRow("%s over %s", target, qPrintable(version))
                << target << version << not_an_address(target);
        // A name may begin with a digit: "1e100.lab" must not be taken for a malformed number.
        for (const char *target : {"router.lab", "1e100.lab"})
            QTest::addRow("%s over %s", target, qPrintable(version)) << target << version << "";
    }
    const QString v6_refused = QStringLiteral("%1 is an IPv6 address; choose IPv6 or Auto-detect");
    const QString v4_refused = QStringLiteral("%1 is an IPv4 address; choose IPv4 or Auto-detect");
    for (const char *target : {"::1", "fd77::2", "::ffff:127.0.0.1"}) {
        QTest::addRow("%s over IPv4", target) << target << v4 << v6_refused.arg(target);
        QTest::addRow("%s over IPv6", target) << target << v6 << "";
        QTest::addRow("%s, detected", target) << target << any << "";
    }
    // A zone is for the resolver, which only the IPv6 trace asks.
    QTest::newRow("a zone over IPv4") << "fe80::1%lo" << v4 << v6_refused.arg("fe80::1%lo");
    QTest::newRow("a zone over IPv6") << "fe80::1%lo" << v6 << "";
    for (const char *target : {"127.0.0.1", "10.0.0.9"}) {
        QTest::addRow("%s over IPv6", target) << target << v6 << v4_refused.arg(target);
        QTest::addRow("%s over IPv4", target) << target << v4 << "";
        QTest::addRow("%s, detected", target) << target << any << "";
    }
    // The reasons that do not depend on the family come first.
    QTest::newRow("empty over IPv6") << "" << v6 << "Please enter a target IP address or hostname.";
    // "-1" could be refused as an option or as a malformed address. The option rule has to win,
    // since the tool would read such a target as a switch.
    QTest::newRow("an option over IPv6") << "-1" << v6 << "A target cannot begin with '-'.";
}

void TestTraceRun::targets_by_family() {
    QFETCH(QString, target);
    QFETCH(QString, ip_version);
    QFETCH(QString, refusal);
    TraceSettings s = settings_for(target);
    s.ip_version = ip_version;
    // The form that takes the settings knows the family, so it can refuse more than the form that
    // is given the target alone.
    QCOMPARE(TraceRun::refusal(s), refusal);
    tools->install(QStringLiteral("traceroute"), tool_body(target, kReached));
    int lookups = 0;
    // Counts the lookups and answers IPv4, so an Auto-detect trace on a name can go on. The answer
    // itself is not what this test checks.
    run->family_lookup = [&lookups](const QByteArray &) {
        ++lookups;
        return FamilyLookup{{AF_INET}, {}};
    };
    if (!refusal.isEmpty()) {
        QVERIFY(!run->start(s));
        QVERIFY(log->events.isEmpty());
        QVERIFY(!run->running());
        QCOMPARE(lookups, 0);
        QVERIFY(!tools->tool_ran());
        return;
    }
    QVERIFY(run->start(s));
    QVERIFY(wait_finished(*log));
    QVERIFY(tools->tool_ran());
    QCOMPARE(tools->recorded_args().constLast(), target);
    // Only a name, and only for Auto-detect, is looked up.
    const bool looked_up = ip_version == QLatin1String("Auto-detect") && !numeric_family(target);
    QCOMPARE(lookups, looked_up ? 1 : 0);
}

void TestTraceRun::clear_keeps_the_running_status() {
    // The tool prints hop 1 and holds, which gives the test a point in mid-trace to call clear().
    // Hop 2 comes after the release.
    tools->install(QStringLiteral("traceroute"),
                   header(QStringLiteral("10.0.0.9")) +
                       FakeTools::emit_bytes(kReached.at(0).toUtf8() + '\n') +
                       QStringLiteral("\nwait_release\n") +
                       FakeTools::emit_bytes(kReached.at(1).toUtf8() + '\n'));
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"))));
    QTRY_COMPARE_WITH_TIMEOUT(log->of("hop").size(), 1, 15000);
    // Both events come from within clear(). The status is said again because the trace goes on,
    // and the text of a running trace must not give way to the ready one.
    run->clear();
    QCOMPARE(log->events.mid(log->events.size() - 2),
             (QStringList{"cleared", "status:Tracing route to 10.0.0.9..."}));
    tools->release();
    QVERIFY(wait_finished(*log));
    // The report holds what came after Clear.
    QCOMPARE(run->report().hops.size(), 1);
    // The report's first hop is hop 2: hop 1 went with Clear, and its row is not brought back by
    // the lines that follow.
    QCOMPARE(run->report().hops.at(0).record.hop, 2);
    run->clear();
    // With no trace running, the same call goes back to the ready status.
    QCOMPARE(log->last("status"), TraceRun::ready_status());
    QVERIFY(run->report().hops.isEmpty());
}

void TestTraceRun::rounds_in_flight_show_in_round_order() {
    // Rounds begin an interval apart while the earlier ones still run; the last to begin ends
    // first, yet every round shows, and counts, in round order.
    tools->install(QStringLiteral("traceroute"), gated_rounds(kReached));
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"), 3);
    s.interval_ms = 50;
    QVERIFY(run->start(s));
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round"), (QStringList{"1", "2", "3"}), 15000);
    QCOMPARE(log->last("progress"),
             QString::fromUtf8("0:0 of 3 rounds ended \u00b7 rounds 1\u20133 under way"));
    QTRY_VERIFY(QFile::exists(tools->file(QStringLiteral("pid_3"))));
    tools->open_gate(3);
    tools->open_gate(2);
    QTest::qWait(300); // rounds 2 and 3 have ended, and wait for round 1
    // Nothing at all of the two ended rounds may have shown: not their ends, not their output, not
    // their figures.
    QVERIFY(log->of("round end").isEmpty());
    QVERIFY(log->of("output").isEmpty());
    QVERIFY(log->of("line").isEmpty());
    tools->open_gate(1);
    QVERIFY(wait_finished(*log));
    QCOMPARE(log->of("round end"), (QStringList{"1:1", "2:1", "3:1"}));
    // Each round's output is one block after its line, never mixed with another's.
    const QStringList outputs = log->of("output");
    // One output event a round, although its text came in pieces while it was held back. The
    // command line and the "run" mark in each block show that the block is whole and belongs to
    // one tool.
    QCOMPARE(outputs.size(), 3);
    for (int k = 0; k < 3; ++k) {
        QVERIFY(outputs.at(k).contains(QStringLiteral("[*] Executing: traceroute")));
        QCOMPARE(outputs.at(k).count(QStringLiteral("run ")), 1);
    }
    QStringList paragraphs = log->of("paragraph");
    // Heading and verdict of a round stand together, in round order. If rounds showed as they
    // ended, round 3 would come before round 1.
    QCOMPARE(paragraphs.mid(0, 7),
             (QStringList{"[*] Round 1 of 3\n", "[+] Traceroute completed - 2 hops",
                          "\n[*] Round 2 of 3\n", "[+] Traceroute completed - 2 hops",
                          "\n[*] Round 3 of 3\n", "[+] Traceroute completed - 2 hops",
                          "\n[+] Completed 3 rounds - destination reached in 3 of 3\n"}));
    QCOMPARE(run->report().statistics.at(0).sent, qint64(9));
}

void TestTraceRun::rounds_in_flight_are_bounded() {
    // A 1 s timeout at a round every 500 ms: three rounds at most run at once, and the next
    // one due waits for one of them to end.
    tools->install(QStringLiteral("traceroute"), gated_rounds(kReached));
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"), 5);
    s.timeout = 1;
    s.interval_ms = 500;
    QVERIFY(run->start(s));
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round").size(), 3, 15000);
    // Rounds are due at about 0, 500, 1000 and 1500 ms. Round 3 has just begun, so 1300 ms later
    // the time of round 4 has passed, and only the bound can be holding it back.
    QTest::qWait(1300); // round 4 is due by now
    QCOMPARE(log->of("round").size(), 3);
    // The place is freed when the tool ends, not when its round is shown: round 4 begins while
    // round 2 still waits behind round 1, so no round has ended yet in the log.
    tools->open_gate(2); // ends, but shows only after round 1
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round").size(), 4, 15000);
    QVERIFY(log->of("round end").isEmpty());
    // Gates are opened ahead of need: tool 5 has not begun, and will find its gate open.
    for (int n = 1; n <= 5; ++n)
        tools->open_gate(n);
    QVERIFY(wait_finished(*log));
    QCOMPARE(log->of("round end").size(), 5);
    QCOMPARE(log->last("finished"),
             QStringLiteral("1:Completed 5 rounds - destination reached in 5 of 5"));
}

void TestTraceRun::a_silent_tail_ends_a_round_and_the_rows() {
    // A firewalled target: past the last router every hop is silent. Each round's tool is
    // ended after five of them, and the table ends one hop past the last router.
    QStringList lines{QStringLiteral(" 1  r1.lab (10.0.0.1)  0.5 ms")};
    // Hops 2 to 30 are silent, the rest of the default 30 hops, with one star each as in a series.
    for (int hop = 2; hop <= 30; ++hop)
        lines << QStringLiteral(" %1  *").arg(hop);
    QString body = header(QStringLiteral("10.0.0.9"));
    for (int i = 0; i < lines.size(); ++i) {
        body += FakeTools::emit_bytes(lines.at(i).toUtf8() + '\n') + QLatin1Char('\n');
        // Index 5 is hop 6, the fifth silent one after hop 1. The test never releases the tool, so
        // it can only finish if the run ends the tool itself after those five.
        if (i == 5)
            body += QStringLiteral("wait_release\n"); // hop 7 would never come
    }
    tools->install(QStringLiteral("traceroute"), body);
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"), 2)));
    QVERIFY(wait_finished(*log));
    QCOMPARE(log->last("finished"), QStringLiteral("0:Destination not reached - 0 of 2 rounds"));
    // The round's own verdict counts the 6 hops printed, while the table below keeps 2: hop 1, and
    // one silent hop to show where the answers stop. That hop has lost all its probes.
    QVERIFY(log->of("paragraph").contains(QStringLiteral("[-] Destination not reached - 6 hops")));
    const TraceReport report = run->report();
    QCOMPARE(report.statistics.size(), 2);
    QCOMPARE(report.statistics.at(1).hop, 2);
    QCOMPARE(report.statistics.at(1).loss_percent(), 100.0);
    QCOMPARE(report.hops.size(), 2);
    QCOMPARE(log->last("synced"), QStringLiteral("2"));
}

void TestTraceRun::rows_end_at_the_destination() {
    // The destination, hop 2, drops some of its replies: in rounds 1 and 3 the tool probes on
    // and it answers the next TTL. Round 1 cannot tell that from a silent router; round 2
    // finds it at hop 2, where hop 3's figures and rounds join it.
    const QString one = QStringLiteral(" 1  r1.lab (10.0.0.1)  0.1 ms");
    const QStringList lost_then_next{one, QStringLiteral(" 2  *"),
                                     QStringLiteral(" 3  target.lab (10.0.0.9)  1.5 ms")};
    const QStringList answered{one, QStringLiteral(" 2  target.lab (10.0.0.9)  1.0 ms")};
    // A copy of round 1 with another time at hop 3, so that the two late answers can be told apart
    // in the figures: 1.5 ms in round 1 and 2.0 ms in round 3.
    QStringList lost_again = lost_then_next;
    lost_again[2].replace(QStringLiteral("1.5"), QStringLiteral("2.0"));
    tools->install(QStringLiteral("traceroute"),
                   rounds_of({lost_then_next, answered, lost_again, answered}));
    QVERIFY(run->start(settings_for(QStringLiteral("10.0.0.9"), 4)));
    QVERIFY(wait_finished(*log));
    // Every round reached the destination, at one hop or the next.
    QCOMPARE(log->of("round end"), (QStringList{"1:1", "2:1", "3:1", "4:1"}));
    QCOMPARE(log->last("finished"),
             QStringLiteral("1:Completed 4 rounds - destination reached in 4 of 4"));
    // Round 3's answer at TTL 3 is hop 2's latest line; the row of hop 3 went in round 2.
    QCOMPARE(log->of("line"), (QStringList{"1", "2", "3", "1", "2", "1", "2", "2", "1", "2"}));
    // Row counts after each round. Round 1 shows three rows, since the target is known only at hop
    // 3; from round 2 on the table ends at hop 2.
    QCOMPARE(log->of("synced"), (QStringList{"3", "2", "2", "2"}));

    const TraceReport report = run->report();
    QCOMPARE(report.statistics.size(), 2);
    const HopStats &target = report.statistics.at(1);
    QCOMPARE(target.hop, 2);
    // Each lost reply is a loss of hop 2, each answer one TTL on a time of hop 2.
    QCOMPARE(target.sent, qint64(6));
    QCOMPARE(target.lost, qint64(2));
    QCOMPARE(target.times.count(), qint64(4));
    QCOMPARE(target.times.best(), 1.0);
    QCOMPARE(target.times.worst(), 2.0);
    QCOMPARE(target.times.last(), 1.0);
    QCOMPARE(target.responders.size(), 1);
    QCOMPARE(target.responders.at(0).address, QStringLiteral("10.0.0.9"));
    // The destination's loss after each round: hop 3's until round 2 finds it at hop 2.
    // The status says it again as each round begins: once each is enough here.
    QStringList losses;
    // The loss is hop 3's 0 of 1 after round 1. Then it is hop 2's with hop 3 merged in: 1 of 3 is
    // 33.3 %, 2 of 5 is 40.0 %, 2 of 6 is 33.3 % again. Just neighbours that are equal are
    // dropped, so the second 33.3 stays.
    for (const QString &status : log->of("status")) {
        if (!status.contains(QStringLiteral(" | destination loss ")))
            continue;
        const QString loss = status.section(QStringLiteral(" | destination loss "), 1);
        if (losses.isEmpty() || losses.last() != loss)
            losses << loss;
    }
    QCOMPARE(losses, (QStringList{"0.0 %", "33.3 %", "40.0 %", "33.3 %"}));
    QCOMPARE(report.hops.size(), 2);
    QCOMPARE(report.hops.at(1).record.hop, 2);
    QCOMPARE(report.hops.at(1).record.address, QStringLiteral("10.0.0.9"));

    // The history's hop 2 has each round answered, with the time that counted for it.
    QVERIFY(!report.history.hop(3));
    const HopHistory *rounds = report.history.hop(2);
    QVERIFY(rounds);
    QList<double> rtts;
    for (const RoundSample &sample : rounds->samples) {
        rtts << sample.rtt();
        QCOMPARE(rounds->responder(sample), QStringLiteral("10.0.0.9"));
    }
    // One time a round, in round order. Rounds 1 and 3 show the answer that came one TTL later and
    // not the star printed for hop 2.
    QCOMPARE(rtts, (QList<double>{1.5, 1.0, 2.0, 1.0}));
}

void TestTraceRun::stop_with_rounds_in_flight() {
    tools->install(QStringLiteral("traceroute"), gated_rounds(kReached));
    // A round a second, each held at its end: round 2 is in flight when round 1 ends, and
    // round 3 is not yet due.
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"), 0);
    s.interval_ms = 1000;
    QVERIFY(run->start(s));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tools->file(QStringLiteral("pid_2"))), 15000);
    QTest::qWait(200);   // its hop lines have come
    tools->open_gate(1); // one round ends before Stop and counts
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round end").size(), 1, 15000);
    // Taken just before Stop. It is 2 as a rule, but a slow machine may have begun a third round,
    // so the checks below are written in terms of it.
    const int begun = static_cast<int>(log->of("round").size());
    run->stop();
    QVERIFY(!run->running());
    QCOMPARE(log->last("status"), QStringLiteral("Traceroute stopped"));
    QCOMPARE(log->last("progress"), QStringLiteral("-1:Stopped"));
    QVERIFY(wait_finished(*log));
    QCOMPARE(log->finished, 1);
    QCOMPARE(log->last("paragraph"),
             QStringLiteral("\n[-] ") + TracerouteWorker::kCancelledMessage + QLatin1Char('\n'));
    QTest::qWait(300);
    QCOMPARE(log->of("round").size(), begun); // nothing begins after Stop
    // Every round's tool has ended.
    for (int n = 1; n <= begun; ++n) {
        QFile pid(tools->file(QStringLiteral("pid_%1").arg(n)));
        if (pid.open(QIODevice::ReadOnly))
            QTRY_VERIFY(!FakeTools::process_alive(pid.readAll().trimmed().toLongLong()));
    }
    // The stopped rounds count what came: their hop lines, not the hops they never printed.
    QCOMPARE(log->of("round end").size(), begun);
    QCOMPARE(log->last("status"), QStringLiteral("Traceroute stopped"));
    QCOMPARE(run->report().verdict, TracerouteWorker::kCancelledMessage);
    // (However slow the machine, round 1 counted whole; a round stopped before its lines
    // came counts none of them.)
    const qint64 sent = run->report().statistics.at(1).sent;
    // Three probes a round that had printed its lines: with two rounds begun and both read, 6.
    // Anything not a multiple of 3 would mean that a hop line was counted in part.
    QVERIFY2(sent >= 3 && sent <= 3 * begun && sent % 3 == 0, qPrintable(QString::number(sent)));
    QCOMPARE(run->report().statistics.at(0).sent, sent);
}

void TestTraceRun::rounds_begun_before_clear_do_not_count() {
    tools->install(QStringLiteral("traceroute"), gated_rounds(kReached));
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"), 3);
    s.interval_ms = 50;
    QVERIFY(run->start(s));
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round").size(), 3, 15000);
    tools->open_gate(1);
    QTRY_COMPARE_WITH_TIMEOUT(log->of("round end").size(), 1, 15000);
    // Round 1 has already been counted and is thrown away here. Rounds 2 and 3 began before the
    // call, so their probes must not fill the emptied table.
    run->clear(); // rounds 2 and 3 are under way
    tools->open_gate(2);
    tools->open_gate(3);
    QVERIFY(wait_finished(*log));
    // They show, and say whether they reached the destination, but their probes count nowhere.
    QCOMPARE(log->last("finished"),
             QStringLiteral("1:Completed 3 rounds - destination reached in 3 of 3"));
    // No round began after Clear, so the figures stay empty to the end, while the verdict still
    // knows all three rounds.
    QVERIFY(run->report().statistics.isEmpty());
    QCOMPARE(log->of("output").size(), 3);
}

// "options" holds the arguments that stand right before the target. UDP adds none of its own, so
// its row ends in the timeout, "-w 5", and a method option slipped in after it would fail the
// test.
void TestTraceRun::the_method_goes_everywhere_data() {
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("options"); // before the target
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("port"); // in the report
    QTest::newRow("icmp") << 1 << "ICMP" << QStringList{"-I"}
                          << "Tracing route to 10.0.0.9... (ICMP)" << 0;
    // All rows are given port 8443, but only TCP makes use of it. For the others it must not reach
    // the command line, and the report says 0.
    QTest::newRow("tcp") << 1 << "TCP" << QStringList{"-T", "-p", "8443"}
                         << "Tracing route to 10.0.0.9... (TCP)" << 8443;
    QTest::newRow("udp") << 1 << "UDP" << QStringList{"-w", "5"} << "Tracing route to 10.0.0.9..."
                         << 0;
    QTest::newRow("icmp rounds") << 2 << "ICMP" << QStringList{"-q", "1", "-I"}
                                 << QString::fromUtf8("Tracing route to 10.0.0.9... (ICMP) 0 of 2 "
                                                      "rounds ended \u00b7 round 1 under way")
                                 << 0;
}

void TestTraceRun::the_method_goes_everywhere() {
    QFETCH(int, rounds);
    QFETCH(QString, method);
    QFETCH(QStringList, options);
    QFETCH(QString, status);
    QFETCH(int, port);
    // Adds one line to "all_args" for each run, with a space after every argument. Appending keeps
    // the arguments of all the rounds, not just of the latest.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("printf '%s ' \"$@\" >> \"$FAKE_DIR/all_args\"; echo >> "
                                  "\"$FAKE_DIR/all_args\"\n") +
                       tool_body(QStringLiteral("10.0.0.9"), kReached));
    TraceSettings s = settings_for(QStringLiteral("10.0.0.9"), rounds);
    s.method = method_named(method);
    s.port = 8443;
    QVERIFY(run->start(s));
    QCOMPARE(log->of("status").first(), status);
    QVERIFY(wait_finished(*log));
    QCOMPARE(run->report().method, method);
    QCOMPARE(run->report().port, port);
    // Every round's tool probed so.
    QFile all(tools->file(QStringLiteral("all_args")));
    QVERIFY(all.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(all.readAll()).split('\n', Qt::SkipEmptyParts);
    // One line a run: a round without a tool, or a second tool in a round, would change the
    // number.
    QCOMPARE(runs.size(), rounds);
    // The closing space comes from the printf format above and belongs to the comparison: it shows
    // that the target is a whole argument and the last one.
    for (const QString &line : runs)
        QVERIFY2(line.endsWith(options.join(' ') + QStringLiteral(" 10.0.0.9 ")), qPrintable(line));
}

// The guiless main makes a QCoreApplication, whose event loop the processes and timers need, and
// asks for no display. The moc file has to be included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTraceRun)
#include "test_trace_run.moc"
