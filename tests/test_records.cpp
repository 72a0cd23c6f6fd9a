// SPDX-License-Identifier: GPL-3.0-or-later
// A series' record and the files opened again: a record written as a series runs reads back to
// the figures the series showed, whole or cut by a crash; bad files say their first fault; the
// records' folder is pruned; --report --from gives the report a series gave at its end.
#include "engine/cli/command_line.h"
#include "engine/records/opened_results.h"
#include "engine/records/series_recorder.h"
#include "engine/run/trace_run.h"
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"
#include "support/report_here.h"
#include "support/results_check.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Rounds with losses, a hop answered by two routers in one round and by another in the next,
// an annotation, and the destination's loss.
const QList<QStringList> kRounds{
    {QStringLiteral(" 1  10.0.0.1  0.105 ms"), QStringLiteral(" 2  10.0.0.2  1.000 ms"),
     QStringLiteral(" 3  10.0.0.9  2.012 ms")},
    {QStringLiteral(" 1  10.0.0.1  0.2 ms"), QStringLiteral(" 2  *"),
     QStringLiteral(" 3  10.0.0.9  2.5 ms")},
    {QStringLiteral(" 1  10.0.0.1  0.3 ms"), QStringLiteral(" 2  10.0.0.3  1.2 ms"),
     QStringLiteral(" 3  10.0.0.9  2.2 ms")},
    {QStringLiteral(" 1  10.0.0.1  0.25 ms"), QStringLiteral(" 2  10.0.0.2  1.1 ms 10.0.0.3  1.3 ms"),
     QStringLiteral(" 3  10.0.0.9  2.1 ms")},
    {QStringLiteral(" 1  *"), QStringLiteral(" 2  10.0.0.3  1.4 ms !H"), QStringLiteral(" 3  *")},
    {QStringLiteral(" 1  10.0.0.1  0.11 ms"), QStringLiteral(" 2  10.0.0.2  0.9 ms"),
     QStringLiteral(" 3  10.0.0.9  2.0 ms")},
};

// Settings for a run against the fake tool's destination. As the tests use it, 1 gives a single
// trace, a larger number a series, and 0 a series that goes on until Stop. The interval is 0 so
// that the rounds need no pause between them.
TraceSettings series(int rounds) {
    TraceSettings s;
    s.target = QStringLiteral("10.0.0.9");
    s.ip_version = QStringLiteral("IPv4");
    s.rounds = rounds;
    s.interval_ms = 0;
    s.platform = QStringLiteral("linux");
    return s;
}

// The report as bytes. Comparing two runs through it also covers the order of the keys and how the
// numbers are written, not the values alone.
QByteArray json_report(const TraceRun &run) {
    return write_report(run.report(), ReportFormat::Json);
}

// What the window is told last of a run's rows and pane.
struct Shown {
    // The slots hold this object's address while the connections belong to the run, so a Shown
    // must stay where it was made for as long as its run can send signals. It must also exist
    // before start() or show_opened(), since a signal sent earlier is not sent again.
    explicit Shown(TraceRun &run) {
        QObject::connect(&run, &TraceRun::statistics_synced, &run,
                         [this](const QList<HopStats> &h) { hops = h; });
        // A later line for the same index replaces the one before it, so the map ends with the
        // last line told for each index.
        QObject::connect(&run, &TraceRun::statistics_line, &run,
                         [this](const QList<HopStats> &, int index, const HopDetail &line) {
                             latest[index] = line;
                         });
        // The detail is copied at the signal, so a change made to the row afterwards does not show
        // here.
        QObject::connect(&run, &TraceRun::hop_added, &run,
                         [this](const HopRowRef &row) { rows.append(row->detail()); });
        QObject::connect(&run, &TraceRun::paragraph, &run,
                         [this](const QString &t) { paragraphs.append(t); });
        QObject::connect(&run, &TraceRun::trace_launched, &run,
                         [this](bool r) { launched.append(r); });
        QObject::connect(&run, &TraceRun::round_ended, &run,
                         [this](int number, bool) { last_round = number; });
        QObject::connect(&run, &TraceRun::finished, &run, [this](bool ok, const QString &v) {
            // Counted rather than flagged: a run that finished twice would fail a check for 1, and
            // a test that starts one run three times can wait for 1, 2 and 3 in turn.
            ++finished;
            success = ok;
            verdict = v;
        });
    }
    QList<HopStats> hops;
    QMap<int, HopDetail> latest;
    QList<HopDetail> rows;
    QStringList paragraphs;
    // One entry a launch: true when the run is shown in rounds, false for a single trace.
    // Comparing the whole list also catches a launch told twice.
    QList<bool> launched;
    int last_round = 0;
    int finished = 0;
    bool success = false;
    QString verdict;
};

// The figures of two lists of hops are the same to the last bit.
void compare_figures(const QList<HopStats> &a, const QList<HopStats> &b) {
    // The sizes come first because a failed QCOMPARE returns from this function, which keeps b[i]
    // below within its list. It returns from this function only: the test is marked as failed, but
    // its caller goes on to its next line.
    QCOMPARE(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        QCOMPARE(a[i].hop, b[i].hop);
        QCOMPARE(a[i].sent, b[i].sent);
        QCOMPARE(a[i].lost, b[i].lost);
        QCOMPARE(a[i].times.count(), b[i].times.count());
        QCOMPARE(a[i].times.mean(), b[i].times.mean());
        QCOMPARE(a[i].times.stdev(), b[i].times.stdev());
        QCOMPARE(a[i].times.last(), b[i].times.last());
        QCOMPARE(a[i].most_seen, b[i].most_seen);
        QCOMPARE(a[i].annotation, b[i].annotation);
        // The same guard for the inner loop: without equal counts, b's responders could be read
        // past their end. Responders are compared by position, so their order has to agree too.
        QCOMPARE(a[i].responders.size(), b[i].responders.size());
        for (qsizetype k = 0; k < a[i].responders.size(); ++k) {
            QCOMPARE(a[i].responders[k].address, b[i].responders[k].address);
            QCOMPARE(a[i].responders[k].name, b[i].responders[k].name);
            QCOMPARE(a[i].responders[k].answers(), b[i].responders[k].answers());
            QCOMPARE(a[i].responders[k].times.mean(), b[i].responders[k].times.mean());
        }
    }
}

// The lists of hops must agree before the loop starts, since the hop pointers taken in it are used
// without a check for null.
void compare_history(const RoundHistory &a, const RoundHistory &b) {
    QCOMPARE(a.hops(), b.hops());
    QCOMPARE(a.first_round(), b.first_round());
    QCOMPARE(a.latest_round(), b.latest_round());
    for (int hop : a.hops()) {
        const HopHistory *x = a.hop(hop);
        const HopHistory *y = b.hop(hop);
        QCOMPARE(x->samples.size(), y->samples.size());
        for (size_t i = 0; i < x->samples.size(); ++i) {
            QCOMPARE(x->samples[i].round, y->samples[i].round);
            QCOMPARE(x->samples[i].lost(), y->samples[i].lost());
            // A lost sample has no round trip to compare. That both samples are lost, or both
            // answered, is settled by the line before.
            if (!x->samples[i].lost())
                QCOMPARE(x->samples[i].rtt_ms, y->samples[i].rtt_ms);
            // The responder and the start time are asked of the history each sample belongs to.
            // What is compared is the address and time they lead to, not the way a sample refers
            // to them.
            QCOMPARE(x->responder(x->samples[i]), y->responder(y->samples[i]));
            QCOMPARE(a.started(x->samples[i]), b.started(y->samples[i]));
        }
    }
}

// Replaces a file that is already there, and gives false when it cannot be opened or fewer bytes
// are taken than given. It makes no folder: the one in `path` must exist.
bool write_file(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A record written line by line as a series would: rounds with a loss, two responders and a
// name, a Clear after the second, and the last line when `ended`.
QByteArray synthetic_record(bool ended) {
    // The lines come out as header, round 1, round 2, Clear, round 3, round 4 and, if asked for,
    // the end: seven lines, or six without the end. Tests that damage a line by its index, or
    // expect a line number in a message, rely on this order.
    RecordSettings s;
    s.target = QStringLiteral("10.0.0.9");
    s.family = QStringLiteral("IPv4");
    s.rounds = 4;
    // A fixed instant instead of the current time, so that each call gives the same bytes. Round n
    // starts n seconds after it, which puts the Clear, at 2.5 s, between the starts of rounds 2
    // and 3, and the end, at 6 s, after round 4.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1798804800000, Qt::UTC);
    QByteArray out = record_header_line(s, QStringLiteral("traceroute"), t0, t0.addMSecs(5));
    for (int n = 1; n <= 4; ++n) {
        RecordedRound r;
        r.number = n;
        r.started = t0.addMSecs(1000 * n);
        r.success = true;
        r.message = QStringLiteral("Trace complete");
        // Hop 1 answers once in every round, with a time that tells the rounds apart: 1.5 ms in
        // round 1, 2.5 ms in round 2, up to 4.5 ms in round 4.
        HopDetail first{{1, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"),
                         QStringLiteral("0.5 ms")},
                        {Probe{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"), 0.5 + n, {}}},
                        {}};
        // Hop 2 is lost in rounds 1 and 3, and answered by two routers in rounds 2 and 4, the
        // second of them with an annotation. A default Probe stands for the lost one.
        HopDetail second{HopRecord::timeout(2), {Probe{}}, {}};
        if (n % 2 == 0)
            second = HopDetail{{2, QStringLiteral("10.0.0.2"), QStringLiteral("r2.lab"),
                                QStringLiteral("1.0 ms 1.2 ms")},
                               {Probe{QStringLiteral("10.0.0.2"), QStringLiteral("r2.lab"), 1.0, {}},
                                Probe{QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.3"), 1.2,
                                      QStringLiteral("!H")}},
                               QStringLiteral("!H")};
        // The events are in the order a round would tell them. The continuation has a probe but an
        // empty record, so it names no hop and has to follow the line it continues, here that of
        // hop 2.
        r.events = {{RoundEvent::Kind::destination, {}, QStringLiteral("10.0.0.9")},
                    {RoundEvent::Kind::line, first, {}},
                    {RoundEvent::Kind::line, second, {}},
                    {RoundEvent::Kind::continuation,
                     HopDetail{{}, {Probe{QStringLiteral("10.0.0.4"), QStringLiteral("x"), 3.0, {}}}, {}},
                     {}}};
        // The name "gw" is written with round 1 alone. Later rounds have the address without it,
        // so a reader has to keep the names it met earlier, even past the Clear.
        out += record_line(record_round_json(
            r, n == 1 ? QHash<QString, QString>{{QStringLiteral("10.0.0.1"), QStringLiteral("gw")}}
                      : QHash<QString, QString>{}));
        if (n == 2)
            out += record_line(record_clear_json(t0.addMSecs(2500)));
    }
    // Without this line the record looks like that of a series that was cut off: its rounds are
    // there, but it has no verdict.
    if (ended)
        out += record_line(record_end_json(t0.addSecs(6), true,
                                           QStringLiteral("Completed 4 rounds - destination reached in 4 of 4"),
                                           {}));
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and runs a test once for each row that the slot of the
// same name ending in _data adds. init() and cleanup() go around every such run, so rows share
// neither files nor fake tools.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void a_series_reads_back_as_it_ran();
    void from_gives_the_report_saved_at_the_end_data();
    void from_gives_the_report_saved_at_the_end();
    void a_record_cut_anywhere_in_its_last_line_data();
    void a_record_cut_anywhere_in_its_last_line();
    void a_cut_record_says_so_in_the_pane();
    void bad_files_say_their_first_fault_data();
    void bad_files_say_their_first_fault();
    void files_that_cannot_be_read();
    void from_a_bad_file_is_one_line_and_status_2();
    void from_on_the_command_line_data();
    void from_on_the_command_line();
    void pruning_data();
    void pruning();
    void a_new_record_prunes_the_folder();
    void file_names_data();
    void file_names();
    void a_folder_that_cannot_be_written_leaves_the_trace_going();
    void only_a_series_is_recorded();
    void a_single_trace_report_opens_with_its_rows();
    void a_multi_target_report_opens_its_first();
    void a_series_killed_mid_way_opens_with_what_it_showed();

private:
    // Runs a series of kRounds with a Clear after round 3, recorded in `folder`, to its end.
    void run_series(TraceRun &run, Shown &shown, const QString &folder);
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<QTemporaryDir> dir;
};

// A failed check here makes Qt Test skip the test function, so no test runs without a folder to
// write in.
void TestRecords::init() {
    tools = std::make_unique<FakeTools>();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Qt Test calls this after a failed test as well. Resetting the QTemporaryDir removes the folder
// with the records and reports written into it.
void TestRecords::cleanup() {
    tools.reset();
    dir.reset();
}

// The tool, the record's folder and the name lookup are all in place before start(), so they hold
// from the first round on. A check that fails in here leaves this helper only, and the calling
// test goes on with whatever the run had reached.
void TestRecords::run_series(TraceRun &run, Shown &shown, const QString &folder) {
    install_round_tool(*tools, QStringLiteral("10.0.0.9"), kRounds);
    run.set_record_folder(folder);
    // A name found for a responder goes into the record with the rounds.
    run.name_lookup = [](const QString &address) {
        return address == QLatin1String("10.0.0.2") ? QStringLiteral("r2.lab") : QString();
    };
    QObject::connect(
        &run, &TraceRun::round_ended, &run,
        [&run](int number) {
            // The connection is queued, so clear() runs from the event loop once the run is done
            // with its own handling of round 3, not in the middle of the signal. `run` is captured
            // by reference and is also the context object, so the slot cannot outlive it.
            if (number == 3)
                run.clear();
        },
        Qt::QueuedConnection);
    // As many rounds as kRounds has, six, so that each scripted round is traced once: the loss,
    // the two routers in one round, the annotation and the lost destination all get into the
    // record.
    TraceSettings s = series(int(kRounds.size()));
    s.resolve = true;
    QVERIFY(run.start(s));
    QTRY_COMPARE_WITH_TIMEOUT(shown.finished, 1, 30000);
}

// Goes the full way round: a live series writes its record, the record is read, and a second run
// shows what was read. The two runs are then compared in what they signalled and in what they
// hold, so a figure dropped in writing, reading or replaying makes a check fail.
void TestRecords::a_series_reads_back_as_it_ran() {
    TraceRun live;
    Shown was(live);
    run_series(live, was, dir->filePath(QStringLiteral("sessions")));
    QVERIFY(was.success);
    const QString path = live.record_path();
    QVERIFY(path.startsWith(dir->filePath(QStringLiteral("sessions/"))));
    QVERIFY(path.endsWith(QLatin1String("-10.0.0.9.jsonl")));
    // schema_fault gives an empty string when the file fits its schema. Comparing with that,
    // instead of testing a bool, prints the fault itself when the check fails.
    QCOMPARE(schema_fault({path}), QString());

    const OpenedResults opened = open_results(path);
    QVERIFY2(opened.ok(), qPrintable(opened.error));
    QCOMPARE(opened.kind, OpenedResults::Kind::record);
    // The first line names the location database the owners came from, as the report does.
    const QJsonObject source = opened.owners_source.toObject();
    // Checked first because a key missing from a QJsonObject reads as an empty string, which could
    // pass for an empty path or vendor in the comparisons that follow.
    QVERIFY2(!source.isEmpty(), "no owners_source");
    QCOMPARE(source.value(QStringLiteral("path")).toString(), live.report().owners_source->path);
    QCOMPARE(source.value(QStringLiteral("vendor")).toString(),
             live.report().owners_source->vendor);
    QCOMPARE(opened.round_count(), int(kRounds.size()));
    QCOMPARE(opened.clears.size(), size_t(1));
    QVERIFY(!opened.partial_tail);
    QCOMPARE(opened.verdict, was.verdict);
    QCOMPARE(opened.tool, QStringLiteral("traceroute"));
    QCOMPARE(opened.names.value(QStringLiteral("10.0.0.2")), QStringLiteral("r2.lab"));

    TraceRun again;
    Shown shown(again);
    // Nothing below waits for the event loop, so show_opened() has to have sent its signals by the
    // time it returns. The run is not running afterwards, though it has said launched and finished
    // once each, as a live series does.
    QVERIFY(again.show_opened(opened));
    QVERIFY(!again.running());
    QCOMPARE(shown.launched, QList<bool>{true});
    QCOMPARE(shown.finished, 1);
    QCOMPARE(shown.verdict, was.verdict);
    QCOMPARE(shown.success, was.success);
    QCOMPARE(shown.last_round, was.last_round);
    // The rows, their latest lines and every round's sample, as the series showed them.
    compare_figures(shown.hops, was.hops);
    QCOMPARE(shown.latest, was.latest);
    compare_history(again.round_history(), live.round_history());
    // Both reports are taken after the Clear, so their equality also shows that the replay applied
    // it at the same point as the live series did.
    QCOMPARE(json_report(again), json_report(live));
    QCOMPARE(again.rounds_text(), live.rounds_text());
    QVERIFY(shown.paragraphs.contains(
        QStringLiteral("[*] Opened %1: 10.0.0.9, 6 rounds, from %2 to %3\n")
            .arg(path, opened.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")),
                 opened.ended.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")))));

    // Start traces the same target as it was asked.
    const TraceSettings s = again.opened_settings();
    QCOMPARE(s.target, QStringLiteral("10.0.0.9"));
    QCOMPARE(s.rounds, int(kRounds.size()));
    QCOMPARE(s.interval_ms, 0);
    QCOMPARE(s.ip_version, QStringLiteral("IPv4"));
    QVERIFY(s.resolve);
    // The fallback is the value that is not expected: a method missing from the settings would
    // read as Tcp and fail here instead of passing unnoticed.
    QCOMPARE(s.method.value_or(ProbeMethod::Tcp), ProbeMethod::Udp);
}

// A record is turned into all three formats. A saved report is opened as well, to show that
// reading a JSON report and writing it again gives the same bytes.
void TestRecords::from_gives_the_report_saved_at_the_end_data() {
    QTest::addColumn<bool>("from_record");
    QTest::addColumn<QString>("format");
    QTest::newRow("record, json") << true << "json";
    QTest::newRow("record, text") << true << "text";
    QTest::newRow("record, csv") << true << "csv";
    QTest::newRow("report, json") << false << "json";
}

void TestRecords::from_gives_the_report_saved_at_the_end() {
    QFETCH(bool, from_record);
    QFETCH(QString, format);
    TraceRun live;
    Shown was(live);
    run_series(live, was, dir->filePath(QStringLiteral("sessions")));
    // Any name other than json and text means CSV here, so a new format in the rows needs a case
    // of its own.
    const ReportFormat f = format == QLatin1String("json")   ? ReportFormat::Json
                           : format == QLatin1String("text") ? ReportFormat::Text
                                                             : ReportFormat::Csv;
    const QByteArray saved = write_report(live.report(), f);
    const QString report_path = dir->filePath(QStringLiteral("saved.json"));
    // The JSON report is written and checked against its schema in every row, though the command
    // reads it only when from_record is false.
    QVERIFY(write_file(report_path, json_report(live)));
    QCOMPARE(schema_fault({report_path}), QString());

    const QString from = from_record ? live.record_path() : report_path;
    const ReportRun ran = run_report_here(
        {QStringLiteral("--report=") + format, QStringLiteral("--from"), from}, {});
    // The error text is compared before the status, so that a failure shows what the command said
    // and not just a number.
    QCOMPARE(QString::fromUtf8(ran.err), QString());
    QCOMPARE(ran.status, 0);
    QCOMPARE(QString::fromUtf8(ran.out), QString::fromUtf8(saved));
    if (format == QLatin1String("json")) {
        const QString out_path = dir->filePath(QStringLiteral("again.json"));
        QVERIFY(write_file(out_path, ran.out));
        QCOMPARE(schema_fault({out_path}), QString());
    }
}

// With the end line present, a cut inside it costs no round, and all four are read. Without it the
// last line is round 4, so a cut there leaves three.
void TestRecords::a_record_cut_anywhere_in_its_last_line_data() {
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("whole_rounds");
    QTest::newRow("cut in the last line") << true << 4;
    QTest::newRow("cut in the last round") << false << 3;
}

void TestRecords::a_record_cut_anywhere_in_its_last_line() {
    QFETCH(bool, ended);
    QFETCH(int, whole_rounds);
    const QByteArray whole = synthetic_record(ended);
    const QString path = dir->filePath(QStringLiteral("whole.jsonl"));
    QVERIFY(write_file(path, whole));
    QCOMPARE(schema_fault({path}), QString());
    // The record ends in a line feed, so the search starts one byte before it and finds the feed
    // that ends the line before the last. In "a\nbc\n", 5 bytes long, it starts at 3, finds the
    // feed at 1 and gives 2, where "bc" begins.
    const qsizetype last_start = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    // Runs from one byte of the last line up to all of it but its final byte and line feed. The
    // closing brace is therefore missing at every cut, and what is left cannot be whole JSON.
    for (qsizetype cut = last_start + 1; cut < whole.size() - 1; ++cut) {
        const OpenedResults opened = read_results(whole.left(cut), path);
        QVERIFY2(opened.ok(), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(opened.error)));
        QVERIFY2(opened.partial_tail, qPrintable(QString::number(cut)));
        QCOMPARE(opened.round_count(), whole_rounds);
        QCOMPARE(opened.verdict, QString());
        // The Clear is in a line of its own after round 2, ahead of the cut, so it must come
        // through whichever way the last line is broken.
        QCOMPARE(opened.clears, std::vector<int>{2});
    }
    // Cut at a line's end, with or without its line feed, nothing is partial.
    for (const qsizetype cut : {last_start, whole.size() - 1, whole.size()}) {
        const OpenedResults opened = read_results(whole.left(cut), path);
        QVERIFY2(opened.ok(), qPrintable(opened.error));
        QVERIFY(!opened.partial_tail);
    }
    const OpenedResults full = read_results(whole, path);
    QCOMPARE(full.round_count(), ended ? 4 : 4);
    QCOMPARE(full.names.value(QStringLiteral("10.0.0.1")), QStringLiteral("gw"));
}

void TestRecords::a_cut_record_says_so_in_the_pane() {
    const QByteArray whole = synthetic_record(false);
    const QString path = dir->filePath(QStringLiteral("cut.jsonl"));
    // The record has no end line, so the 20 bytes taken off are the tail of round 4's line. Rounds
    // 1 to 3 stay whole.
    QVERIFY(write_file(path, whole.left(whole.size() - 20)));
    const OpenedResults opened = open_results(path);
    QVERIFY2(opened.ok(), qPrintable(opened.error));
    TraceRun run;
    Shown shown(run);
    QVERIFY(run.show_opened(opened));
    QCOMPARE(shown.paragraphs.filter(QStringLiteral("partial line")).size(), 1);
    QVERIFY(shown.paragraphs.filter(QStringLiteral("[*] Opened ")).first().contains(
        QStringLiteral(": 10.0.0.9, 3 rounds, from ")));
    QCOMPARE(shown.finished, 1);
    // A record without its end line has no outcome to show. The run still finishes, once, but not
    // as a success.
    QVERIFY(!shown.success);
    // Rounds 3 and 4 counted after the Clear: round 3 alone here, its first hop once.
    QCOMPARE(shown.hops.size(), 2);
    QCOMPARE(shown.hops[0].sent, 1);
    // The name came with round 1, whose figures the Clear removed. Names belong to the whole
    // record, so it still applies to round 3's answer.
    QCOMPARE(shown.hops[0].responders[0].name, QStringLiteral("gw"));
}

void TestRecords::bad_files_say_their_first_fault_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");
    const QByteArray record = synthetic_record(true);
    // The record ends in a line feed, so split() gives an empty piece after the last line. The
    // mid(0, size - 1) calls below drop that piece, and join() puts the final feed back.
    const QList<QByteArray> lines = record.split('\n');
    const auto join = [](const QList<QByteArray> &l) { return l.join('\n') + '\n'; };
    QTest::newRow("empty") << QByteArray() << "not JSON (";
    QTest::newRow("text") << QByteArray("hello\n") << "not JSON (";
    QTest::newRow("an array") << QByteArray("[1, 2]") << "not a Vantorra report or record";
    QTest::newRow("another program's JSON")
        << QByteArray("{\"name\": \"x\", \"version\": 3}") << "not a Vantorra report or record";
    QTest::newRow("another program's JSON Lines")
        << QByteArray("{\"a\": 1}\n{\"b\": 2}\n") << "not a Vantorra report or record";
    // The keys are those of a report, but the number in the schema is another one, which is enough
    // for the file to be refused.
    QTest::newRow("another schema")
        << QByteArray("{\"schema\": \"vantorra-report/9\", \"target\": \"x\", \"hops\": [], "
                      "\"verdict\": \"\"}")
        << "not a Vantorra report or record";
    QTest::newRow("a report without hops")
        << QByteArray("{\"schema\": \"vantorra-report/1\", \"target\": \"x\", \"family\": \"IPv4\", "
                      "\"max_hops\": 30, \"timeout_s\": 5, \"resolve\": true, \"method\": \"UDP\", "
                      "\"port\": null, \"started\": null, \"verdict\": \"v\"}")
        << "not a Vantorra report or record";
    QTest::newRow("a report with a bad hop")
        << QByteArray("{\"schema\": \"vantorra-report/1\", \"target\": \"x\", \"family\": \"IPv4\", "
                      "\"max_hops\": 30, \"timeout_s\": 5, \"resolve\": true, \"method\": \"UDP\", "
                      "\"port\": null, \"started\": null, \"verdict\": \"v\", \"hops\": [{\"hop\": 1}]}")
        << "hop 1 of the report is not a hop";
    QTest::newRow("no reports") << QByteArray("{\"schema\": \"vantorra-report/1\", \"reports\": []}")
                                << "the report holds no trace";
    QList<QByteArray> bad_header = lines;
    bad_header[0] = "{\"schema\":\"vantorra-record/1\",\"settings\":{}}";
    QTest::newRow("a record's bad first line") << join(bad_header.mid(0, 3))
                                               << "line 1 is not a record's first line";
    QList<QByteArray> not_a_round = lines.mid(0, lines.size() - 1);
    not_a_round.insert(2, "{\"x\": 1}");
    QTest::newRow("line 3 is no round") << join(not_a_round) << "line 3 is not a round";
    QList<QByteArray> not_json = lines.mid(0, lines.size() - 1);
    not_json[1] = "garbage";
    QTest::newRow("line 2 is not JSON") << join(not_json) << "line 2 is not a round";
    QList<QByteArray> bad_probe = lines.mid(0, lines.size() - 1);
    bad_probe[1].replace("\"ip\":", "\"ip\":7,\"x\":");
    QTest::newRow("a probe that is not one") << join(bad_probe) << "line 2 is not a round";
    QList<QByteArray> backwards = lines.mid(0, lines.size() - 1);
    backwards.swapItemsAt(1, 2);
    QTest::newRow("rounds out of order") << join(backwards) << "line 3 is not a round";
    QList<QByteArray> after_end = lines.mid(0, lines.size() - 1);
    after_end.append(lines[1]);
    QTest::newRow("a round after the end")
        << join(after_end) << QStringLiteral("line %1 comes after the series' end").arg(after_end.size());
}

void TestRecords::bad_files_say_their_first_fault() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    const QString path = dir->filePath(QStringLiteral("bad.jsonl"));
    QVERIFY(write_file(path, bytes));
    const OpenedResults opened = open_results(path);
    QVERIFY(!opened.ok());
    // `error` is the path, a colon and the fault, ready to be printed; `fault` has no path. The
    // rows give only the start of the fault, since a JSON parser's own words may follow, as after
    // "not JSON (".
    QVERIFY2(opened.error.startsWith(path + QStringLiteral(": ") + fault), qPrintable(opened.error));
    QVERIFY(opened.fault.startsWith(fault));
    QVERIFY(!opened.error.contains(QLatin1Char('\n')));
    // Nothing of it shows.
    TraceRun run;
    Shown shown(run);
    QVERIFY(!run.show_opened(opened));
    QVERIFY(shown.paragraphs.isEmpty() && shown.launched.isEmpty());
}

void TestRecords::files_that_cannot_be_read() {
    const QString missing = dir->filePath(QStringLiteral("missing.json"));
    OpenedResults opened = open_results(missing);
    QCOMPARE(opened.error, missing + QStringLiteral(": No such file or directory"));
    // A folder instead of a file. Only the path at the start is compared, as the reason after it
    // is left to the system.
    opened = open_results(dir->path());
    QVERIFY(!opened.ok());
    QVERIFY2(opened.error.startsWith(dir->path() + QStringLiteral(": ")), qPrintable(opened.error));
}

void TestRecords::from_a_bad_file_is_one_line_and_status_2() {
    const QString path = dir->filePath(QStringLiteral("bad.json"));
    QVERIFY(write_file(path, "{\"a\": 1}"));
    const ReportRun ran = run_report_here({QStringLiteral("--report"), QStringLiteral("--from"), path}, {});
    QCOMPARE(ran.status, 2);
    QCOMPARE(QString::fromUtf8(ran.err),
             QStringLiteral("vantorra: %1: not a Vantorra report or record\n").arg(path));
    // Nothing goes to the standard output, so a script that redirects it does not take an error
    // for a report.
    QCOMPARE(ran.out, QByteArray());
}

// An empty `usage` marks arguments that are accepted. Otherwise it is a part of the message that
// must come, and `from` is not looked at.
void TestRecords::from_on_the_command_line_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("usage");
    QTest::newRow("json to a file") << QStringList{"--report=json", "--from", "a.jsonl", "-o", "b.json"}
                                    << "a.jsonl" << "";
    QTest::newRow("text, from=") << QStringList{"--report", "--from=a.json"} << "a.json" << "";
    QTest::newRow("without --report") << QStringList{"--from", "a.json"} << ""
                                      << "--from goes with --report";
    QTest::newRow("with a target") << QStringList{"--report", "--from", "a.json", "10.0.0.9"} << ""
                                   << "--from traces nothing: no target goes with it";
    QTest::newRow("empty") << QStringList{"--report", "--from="} << "" << "--from needs a file";
}

void TestRecords::from_on_the_command_line() {
    QFETCH(QStringList, args);
    QFETCH(QString, from);
    QFETCH(QString, usage);
    // The parser gets the list as a program does, with the program's name first, so the rows give
    // only what follows it.
    const CommandLine command = parse_command_line(QStringList{QStringLiteral("vantorra")} + args);
    if (usage.isEmpty()) {
        QCOMPARE(command.action, CommandLine::Action::Report);
        QCOMPARE(command.from, from);
    } else {
        QCOMPARE(command.action, CommandLine::Action::Usage);
        QVERIFY2(command.text.contains(usage), qPrintable(command.text));
    }
}

void TestRecords::pruning_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("kept");
    // Eight records of 100 bytes, newest last.
    QTest::newRow("by count") << 5 << qint64(1 << 20) << 5;
    // Three records make 300 bytes, and a fourth would make 400, over the limit of 350.
    QTest::newRow("by size") << 100 << qint64(350) << 3;
    // The limit itself is allowed: four records make exactly 400 bytes and all four stay.
    QTest::newRow("size exactly") << 100 << qint64(400) << 4;
    // Both limits apply and the tighter one decides: 350 bytes would leave three records, the
    // count leaves two.
    QTest::newRow("both") << 2 << qint64(350) << 2;
    QTest::newRow("nothing to do") << 100 << qint64(1 << 20) << 8;
}

void TestRecords::pruning() {
    QFETCH(int, records);
    QFETCH(qint64, bytes);
    QFETCH(int, kept);
    QDir folder(dir->path());
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        // The date leads the name, so sorting by name is sorting by age: 20270101 is the oldest
        // and 20270108 the newest.
        names << QStringLiteral("2027010%1-120000-host.jsonl").arg(i + 1);
        QVERIFY(write_file(folder.filePath(names.last()), QByteArray(100, 'x')));
    }
    // What is not a record stays whatever it weighs.
    QVERIFY(write_file(folder.filePath(QStringLiteral("notes.jsonl")), QByteArray(1000, 'x')));
    QVERIFY(write_file(folder.filePath(QStringLiteral("20270101-120000-x.json")), "x"));
    SeriesRecorder::prune(folder.path(), records, bytes);
    QStringList left = folder.entryList({QStringLiteral("2027*.jsonl")}, QDir::Files, QDir::Name);
    // The newest must be the ones left. With 3 kept, mid(5) gives the records of the 6th, 7th and
    // 8th.
    QCOMPARE(left, names.mid(8 - kept));
    QVERIFY(folder.exists(QStringLiteral("notes.jsonl")));
    QVERIFY(folder.exists(QStringLiteral("20270101-120000-x.json")));

    // The record being written stays, however much it weighs, and counts first.
    QVERIFY(write_file(folder.filePath(names.first()), QByteArray(100, 'x')));
    // At 100 bytes, the record named last in the call is already over the limit of 50. It stays
    // all the same, and because its size counts first there is no room for any other, although the
    // count would allow two.
    SeriesRecorder::prune(folder.path(), 2, 50, folder.filePath(names.first()));
    left = folder.entryList({QStringLiteral("2027*.jsonl")}, QDir::Files, QDir::Name);
    QCOMPARE(left, QStringList{names.first()});
}

void TestRecords::a_new_record_prunes_the_folder() {
    QDir folder(dir->path());
    for (int i = 1; i <= 5; ++i)
        QVERIFY(write_file(folder.filePath(QStringLiteral("2020010%1-120000-old.jsonl").arg(i)), "{}\n"));
    SeriesRecorder recorder(folder.path());
    // Set before begin(), which is what prunes the folder. The new record counts among the three,
    // so two of the five old ones stay.
    recorder.most_records = 3;
    RecordSettings s;
    s.target = QStringLiteral("10.0.0.9");
    QVERIFY2(recorder.begin(s, QStringLiteral("traceroute"), QDateTime::currentDateTimeUtc(),
                            QDateTime::currentDateTimeUtc()),
             qPrintable(recorder.error()));
    const QStringList left = folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    QCOMPARE(left.size(), 3);
    QCOMPARE(left.mid(0, 2), (QStringList{QStringLiteral("20200104-120000-old.jsonl"),
                                          QStringLiteral("20200105-120000-old.jsonl")}));
    // Its name starts with the current date, later than the 2020 of the others, so it sorts last.
    QCOMPARE(QFileInfo(recorder.path()).fileName(), left.last());
    // A second in the same second and target gets a name of its own.
    SeriesRecorder second(folder.path());
    QVERIFY(second.begin(s, QStringLiteral("traceroute"), QDateTime::currentDateTimeUtc(), {}));
    QVERIFY(second.path() != recorder.path());
}

void TestRecords::file_names_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::newRow("host") << "example.org" << "20270101-120405-example.org.jsonl";
    QTest::newRow("IPv4") << "10.0.0.9" << "20270101-120405-10.0.0.9.jsonl";
    // Characters that do not belong in a file name become one underscore each: the two colons give
    // two, and the percent sign one.
    QTest::newRow("IPv6") << "fe80::1%eth0" << "20270101-120405-fe80__1_eth0.jsonl";
    // The slashes are replaced, so the target cannot lead out of the folder, and so is a dot at
    // the start, which would make a hidden file. The second dot stays, hence "_._a_b_c".
    QTest::newRow("path") << "../a/b c" << "20270101-120405-_._a_b_c.jsonl";
    QTest::newRow("unicode") << QStringLiteral("b\u00fccher.de") << "20270101-120405-b_cher.de.jsonl";
}

void TestRecords::file_names() {
    QFETCH(QString, target);
    QFETCH(QString, name);
    const QDateTime at(QDate(2027, 1, 1), QTime(12, 4, 5), Qt::UTC);
    QCOMPARE(SeriesRecorder::file_name(at, target), name);
}

void TestRecords::a_folder_that_cannot_be_written_leaves_the_trace_going() {
    // A file where the folder would be: no user, root included, can make it a folder.
    const QString blocker = dir->filePath(QStringLiteral("file"));
    QVERIFY(write_file(blocker, "x"));
    install_round_tool(*tools, QStringLiteral("10.0.0.9"), kRounds);
    TraceRun run;
    Shown shown(run);
    run.set_record_folder(blocker + QStringLiteral("/sessions"));
    QVERIFY(run.start(series(3)));
    QTRY_COMPARE_WITH_TIMEOUT(shown.finished, 1, 30000);
    QVERIFY(shown.success);
    const QStringList notes = shown.paragraphs.filter(QStringLiteral("[!] The series is not recorded: "));
    // Said once for the series, not once for each of its three rounds.
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(blocker), qPrintable(notes.first()));
    QCOMPARE(run.record_path(), QString());
    QCOMPARE(shown.last_round, 3);
}

void TestRecords::only_a_series_is_recorded() {
    install_round_tool(*tools, QStringLiteral("10.0.0.9"), kRounds);
    const QString folder = dir->filePath(QStringLiteral("sessions"));
    TraceRun run;
    Shown shown(run);
    // Without a folder, as report mode runs, and for a single trace, nothing is written.
    QVERIFY(run.start(series(2)));
    QTRY_COMPARE_WITH_TIMEOUT(shown.finished, 1, 30000);
    run.set_record_folder(folder);
    QVERIFY(run.start(series(1)));
    QTRY_COMPARE_WITH_TIMEOUT(shown.finished, 2, 30000);
    // Either is right: no folder made at all, or one with nothing in it.
    QVERIFY(!QDir(folder).exists() || QDir(folder).isEmpty());
    QCOMPARE(run.record_path(), QString());
    // Until Stop: recorded, and ended by Stop.
    shown.last_round = 0;
    QVERIFY(run.start(series(0)));
    // The earlier runs left their round number in last_round. Without the reset before start(),
    // this wait could be over before the new series had ended a round.
    QTRY_VERIFY_WITH_TIMEOUT(shown.last_round >= 2, 30000);
    run.stop();
    // The record is opened only after finished has come, since its last line, with the verdict of
    // a stopped series, belongs to the end of the run.
    QTRY_COMPARE_WITH_TIMEOUT(shown.finished, 3, 30000);
    const OpenedResults opened = open_results(run.record_path());
    QVERIFY2(opened.ok(), qPrintable(opened.error));
    QCOMPARE(opened.verdict, TracerouteWorker::kCancelledMessage);
    QCOMPARE(opened.settings.rounds, 0);
    // At least two, not exactly two: another round may end between the wait being met and Stop
    // taking effect.
    QVERIFY2(opened.round_count() >= 2, qPrintable(QString::number(opened.round_count())));
    QCOMPARE(schema_fault({run.record_path()}), QString());
}

void TestRecords::a_single_trace_report_opens_with_its_rows() {
    install_round_tool(*tools, QStringLiteral("10.0.0.9"), kRounds);
    TraceRun live;
    Shown was(live);
    QVERIFY(live.start(series(1)));
    QTRY_COMPARE_WITH_TIMEOUT(was.finished, 1, 30000);
    const QString path = dir->filePath(QStringLiteral("single.json"));
    QVERIFY(write_file(path, json_report(live)));
    QCOMPARE(schema_fault({path}), QString());
    const OpenedResults opened = open_results(path);
    QVERIFY2(opened.ok(), qPrintable(opened.error));
    QVERIFY(!opened.rounds_mode());
    TraceRun again;
    Shown shown(again);
    QVERIFY(again.show_opened(opened));
    // False, as the live single trace has no rounds. Its hops come through hop_added as rows,
    // which is why `rows` is compared here and not `hops`.
    QCOMPARE(shown.launched, QList<bool>{false});
    QCOMPARE(shown.rows.size(), was.rows.size());
    for (qsizetype i = 0; i < shown.rows.size(); ++i)
        QCOMPARE(shown.rows[i].record, was.rows[i].record);
    QCOMPARE(QString::fromUtf8(json_report(again)), QString::fromUtf8(json_report(live)));
    QCOMPARE(shown.verdict, was.verdict);
    QVERIFY(was.success);
    QCOMPARE(shown.success, was.success);
    QCOMPARE(again.opened_settings().rounds, 1);
}

void TestRecords::a_multi_target_report_opens_its_first() {
    install_round_tool(*tools, QStringLiteral("10.0.0.9"), kRounds);
    TraceRun live;
    Shown was(live);
    QVERIFY(live.start(series(2)));
    QTRY_COMPARE_WITH_TIMEOUT(was.finished, 1, 30000);
    const QJsonObject one = QJsonDocument::fromJson(json_report(live)).object();
    QJsonObject other = one;
    // The second report differs from the first in its target alone, so the target read back tells
    // which of the two was opened.
    other.insert(QStringLiteral("target"), QStringLiteral("10.0.0.7"));
    const QByteArray both = json_with_schema_first(
        QJsonObject{{QStringLiteral("reports"), QJsonArray{one, other}}}, kReportSchema, true);
    const QString path = dir->filePath(QStringLiteral("both.json"));
    QVERIFY(write_file(path, both));
    QCOMPARE(schema_fault({path}), QString());
    const OpenedResults opened = open_results(path);
    QVERIFY2(opened.ok(), qPrintable(opened.error));
    QCOMPARE(opened.settings.target, QStringLiteral("10.0.0.9"));
    // A report keeps its rounds' figures, not the rounds: there are none to go through.
    int gone_through = 0;
    for_each_round(opened, [&gone_through](RecordedRound &) { ++gone_through; });
    QCOMPARE(gone_through, 0);
    TraceRun again;
    Shown shown(again);
    QVERIFY(again.show_opened(opened));
    QCOMPARE(json_report(again), json_report(live));
    // The history is compared even so: the samples by round are part of what the report keeps.
    compare_history(again.round_history(), live.round_history());
    // The paths view and the chart's marks read the run's routes.
    QCOMPARE(again.routes().paths().size(), live.routes().paths().size());
    QCOMPARE(again.routes().paths().first().hops, live.routes().paths().first().hops);
    QVERIFY(was.success);
    QCOMPARE(shown.success, was.success);
}

void TestRecords::a_series_killed_mid_way_opens_with_what_it_showed() {
    // A program in rounds until Stop, which says after each round what its table shows: killed
    // once it has shown its fifth, its record opens with those rounds' figures.
    install_round_tool(*tools, QStringLiteral("10.0.0.9"), kRounds, 20);
    const QString folder = dir->filePath(QStringLiteral("sessions"));
    QProcess program;
    // The helper's errors go straight to the test's own error output, so its standard output has
    // nothing but the lines read below.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(RECORD_SERIES_HELPER), {folder});
    QVERIFY(program.waitForStarted());
    QMap<int, QByteArray> shown;
    QString record;
    QByteArray pending;
    // The macro evaluates its expression again at every try, so the lambda is called each time and
    // takes in what has arrived since.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            pending += program.readAllStandardOutput();
            // Takes whole lines only. A line still without its feed stays in `pending` for the
            // next read, and the loop's last clause removes each line together with its feed once
            // it is used.
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
                // "record " is 7 characters, and the path follows. After "round " the number
                // starts at 6 and runs to the next space: in "round 12 [...]" that space is at 8,
                // so the key is 12 and the text from 9 on is what was shown.
                const QByteArray line = pending.left(end);
                if (line.startsWith("record "))
                    record = QString::fromUtf8(line.mid(7));
                else if (line.startsWith("round "))
                    shown.insert(line.mid(6, line.indexOf(' ', 6) - 6).toInt(),
                                 line.mid(line.indexOf(' ', 6) + 1));
            }
            return shown.contains(5);
        }(),
        30000);
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(10000));
    // Confirms that the signal ended the helper. Had it exited by itself, the record could have
    // been closed in the ordinary way and the test would show nothing about a crash.
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QVERIFY(!record.isEmpty());

    OpenedResults opened = open_results(record);
    QVERIFY2(opened.ok(), qPrintable(opened.error));
    // The series may have recorded further rounds between showing its fifth and being killed. They
    // are dropped by keep_rounds(5) below, because the figures to compare with are those shown at
    // the fifth.
    QVERIFY(opened.round_count() >= 5);
    QCOMPARE(opened.verdict, QString());
    QCOMPARE(schema_fault({record}), QString()); // whole lines only, or the cut line left out
    // The first five rounds give what showed at the fifth.
    opened.keep_rounds(5);
    TraceRun again;
    QVERIFY(again.show_opened(opened));
    const QJsonObject opened_report = QJsonDocument::fromJson(json_report(again)).object();
    // Both sides are the array of hops as compact JSON, so they can be compared as bytes.
    QCOMPARE(QJsonDocument(opened_report.value(QStringLiteral("hops")).toArray()).toJson(QJsonDocument::Compact),
             shown.value(5));
    QCOMPARE(opened_report.value(QStringLiteral("rounds")).toInt(), 5);
}

// Makes a QCoreApplication, so the tests need no display but still have the event loop on which
// the runs' signals, the queued Clear and the waits depend. The .moc file is included because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
