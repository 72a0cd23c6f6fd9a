// SPDX-License-Identifier: GPL-3.0-or-later
// Names over rounds: a series runs its tool with numeric output and finds each responder's
// name itself, once, off the calling thread, with the lookup it is given. A lookup that never
// answers holds no round up. A single trace keeps the tool's own names.
#include "engine/run/responder_names.h"
#include "engine/run/trace_run.h"
#include "support/fake_tools.h"
#include "window/frame/vantorra.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Builds the shell script that stands in for the tool. Each run appends its arguments to all_args
// and ends that line, so a series of three rounds leaves three lines there and all_args() returns
// three entries. The script then prints a header and the given hop lines.
QString tool_body(const QStringList &lines) {
    // Every run's arguments on a line of "all_args".
    QString body = QStringLiteral("printf '%s ' \"$@\" >> \"$FAKE_DIR/all_args\"\n"
                                  "echo >> \"$FAKE_DIR/all_args\"\n") +
                   FakeTools::emit_bytes("traceroute to 10.0.0.9 (10.0.0.9), 30 hops max\n") +
                   QLatin1Char('\n');
    // The newline passed to emit_bytes belongs to the tool's output; the one after it ends the
    // shell command.
    for (const QString &line : lines)
        body += FakeTools::emit_bytes(line.toUtf8() + '\n') + QLatin1Char('\n');
    return body;
}

// As the tool prints them with numeric output, and without.
const QStringList kNumeric{QStringLiteral(" 1  10.0.0.1  0.1 ms"),
                           QStringLiteral(" 2  10.0.0.2  0.2 ms"),
                           QStringLiteral(" 3  10.0.0.9  0.3 ms")};
const QStringList kNamed{QStringLiteral(" 1  r1.tool (10.0.0.1)  0.1 ms"),
                         QStringLiteral(" 2  r2.tool (10.0.0.2)  0.2 ms"),
                         QStringLiteral(" 3  far.tool (10.0.0.9)  0.3 ms")};

// A lookup that names 10.0.0.1 and 10.0.0.9 (not 10.0.0.2), counts its calls per address and,
// while closed, blocks every call until opened.
struct FakeLookup {
    // Held through a shared_ptr by the fixture and by each function fn() hands out, because a
    // blocked lookup can still be running on its thread after the fixture has moved on to a new
    // FakeLookup.
    struct State {
        // Guards calls, closed and threads. The gate is a semaphore and needs no lock.
        QMutex mutex;
        // Raised before the wait at the gate, so a blocked lookup already counts as asked.
        QHash<QString, int> calls;
        QSemaphore gate{1000000};
        // open() leaves this set: later calls still pass through the gate, but find permits there.
        bool closed = false;
        QList<QPointer<QThread>> threads; // each call's, which deletes itself once ended
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    NameLookupFn fn() const {
        // The shared_ptr is captured by value, which keeps the State alive for as long as a copy
        // of this function exists.
        return [s = state](const QString &address) {
            bool wait = false;
            {
                // The lock ends with this block, before the wait. If a blocked call kept it,
                // further lookups and the test's own calls() would hang on the mutex.
                const QMutexLocker lock(&s->mutex);
                ++s->calls[address];
                s->threads.append(QThread::currentThread());
                wait = s->closed;
            }
            if (wait)
                s->gate.acquire();
            if (address == QLatin1String("10.0.0.1"))
                return QStringLiteral("gw.test");
            if (address == QLatin1String("10.0.0.9"))
                return QStringLiteral("far.test");
            // An empty string means no name was found; the rows then go on showing the address.
            return QString();
        };
    }
    // Takes all the permits, so the next acquire() blocks. Call it before any lookup has started:
    // a thread taking a permit between available() and acquire() would leave this call waiting for
    // one that is gone.
    void close() {
        const QMutexLocker lock(&state->mutex);
        state->closed = true;
        state->gate.acquire(state->gate.available());
    }
    // Harmless when the gate was never closed and when called twice, as happens when a test opens
    // it and cleanup() does so again: the permits just add up.
    void open() { state->gate.release(1000000); }
    // A QPointer turns null when its thread object is deleted. With no lookup made the list is
    // empty and the answer is true at once.
    bool threads_gone() const {
        const QMutexLocker lock(&state->mutex);
        return std::all_of(state->threads.cbegin(), state->threads.cend(),
                           [](const QPointer<QThread> &t) { return t.isNull(); });
    }
    QHash<QString, int> calls() const {
        const QMutexLocker lock(&state->mutex);
        return state->calls;
    }
};

// Zero rounds means the series goes on until stop(). The interval of 0 ms lets rounds follow each
// other without a pause, which keeps the tests short.
TraceSettings settings(int rounds, bool resolve, const QString &platform = "linux") {
    TraceSettings s;
    s.target = QStringLiteral("10.0.0.9");
    s.ip_version = QStringLiteral("IPv4");
    s.rounds = rounds;
    s.interval_ms = 0;
    s.resolve = resolve;
    s.platform = platform;
    return s;
}

QStringList hostnames(const QList<HopStats> &hops) {
    QStringList out;
    for (const HopStats &h : hops)
        out << hop_row_texts(h).hostname;
    return out;
}

} // namespace

// The tests work at three levels: ResponderNames alone, a TraceRun on top of it, and the whole
// window. All take their names from the fixture's lookup, so no real name service is asked.
class TestResponderNames : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void the_tool_of_a_series_gives_addresses_data();
    void the_tool_of_a_series_gives_addresses();
    void a_series_shows_the_names_the_lookup_found();
    void a_lookup_that_never_answers_holds_no_round_up();
    void a_single_trace_keeps_the_tools_names();
    void each_address_is_looked_up_once_a_few_at_a_time();
    void a_reset_drops_the_answers_to_come();
    void the_window_shows_the_names_over_rounds();
    void the_window_closes_while_a_lookup_waits();

private:
    QStringList all_args() const;
    bool finish(TraceRun &run);
    std::unique_ptr<FakeTools> tools;
    FakeLookup lookup;
};

void TestResponderNames::init() {
    tools = std::make_unique<FakeTools>();
    // A new State, with counts at zero and the gate open. Threads of an earlier test would still
    // hold the old one.
    lookup = FakeLookup{};
}

// The order matters: without open() first, a lookup blocked by the test would never end and
// threads_gone() would stay false until the wait times out.
void TestResponderNames::cleanup() {
    lookup.open(); // lets a blocked lookup's thread end
    // and waits until each has deleted itself, which takes the event loop: a thread still
    // there when the program exits would be reported as leaked.
    QTRY_VERIFY(lookup.threads_gone());
    tools.reset();
}

// Gives an empty list while the file does not exist, so a test can poll it before the tool has run
// for the first time.
QStringList TestResponderNames::all_args() const {
    QFile in(tools->file(QStringLiteral("all_args")));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool TestResponderNames::finish(TraceRun &run) {
    bool done = false;
    connect(&run, &TraceRun::finished, this, [&done] { done = true; });
    // Runs the event loop until the signal has come, and gives false after 20 seconds. The callers
    // connect here after start() has returned, so they count on finished arriving through the
    // event loop.
    return QTest::qWaitFor([&done] { return done; }, 20000);
}

// The flag is expected when names are off or when the trace is not a single one. With names on, 1
// round runs without -n, while 3 rounds, or 0 for until stopped, run with it. Windows has -d for
// the same purpose.
void TestResponderNames::the_tool_of_a_series_gives_addresses_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("resolve");
    QTest::addColumn<QString>("numeric"); // the tool's flag for it
    QTest::addColumn<bool>("given");
    QTest::newRow("a single trace, names on") << "linux" << 1 << true << "-n" << false;
    QTest::newRow("a single trace, names off") << "linux" << 1 << false << "-n" << true;
    QTest::newRow("rounds, names on") << "linux" << 3 << true << "-n" << true;
    QTest::newRow("rounds, names off") << "linux" << 3 << false << "-n" << true;
    QTest::newRow("until stopped, names on") << "linux" << 0 << true << "-n" << true;
    QTest::newRow("macOS rounds, names on") << "darwin" << 2 << true << "-n" << true;
    QTest::newRow("Windows rounds, names on") << "windows" << 2 << true << "-d" << true;
    QTest::newRow("Windows single trace") << "windows" << 1 << true << "-d" << false;
}

void TestResponderNames::the_tool_of_a_series_gives_addresses() {
    QFETCH(QString, platform);
    QFETCH(int, rounds);
    QFETCH(bool, resolve);
    QFETCH(QString, numeric);
    QFETCH(bool, given);
    // The script is installed under the platform's tool name but prints the same Linux-style lines
    // for all of them, since this test looks at nothing but the arguments.
    tools->install(FakeTools::tool_for(platform), tool_body(kNumeric));
    TraceRun run;
    run.name_lookup = lookup.fn();
    QVERIFY(run.start(settings(rounds, resolve, platform)));
    if (rounds == 0) {
        // A series without a set end has to be stopped by the test. Waiting for two runs first
        // means the flag is checked beyond the first round.
        QTRY_VERIFY_WITH_TIMEOUT(all_args().size() >= 2, 20000);
        run.stop();
    }
    QVERIFY(finish(run));
    const QStringList runs = all_args();
    // Without this check an empty list would skip the loop below and the test would pass having
    // seen no run.
    QVERIFY(!runs.isEmpty());
    for (const QString &line : runs) {
        const QStringList args = line.split(' ', Qt::SkipEmptyParts);
        // The line was split into words, so the flag must match a whole argument and not a part of
        // one.
        QVERIFY2(args.contains(numeric) == given, qPrintable(line));
    }
}

void TestResponderNames::a_series_shows_the_names_the_lookup_found() {
    tools->install(QStringLiteral("traceroute"), tool_body(kNumeric));
    TraceRun run;
    run.name_lookup = lookup.fn();
    QList<HopStats> synced;
    QList<HopDetail> lines;
    connect(&run, &TraceRun::statistics_synced, this,
            [&synced](const QList<HopStats> &hops) { synced = hops; });
    connect(&run, &TraceRun::statistics_line, this,
            [&lines](const QList<HopStats> &, int, const HopDetail &line) { lines << line; });
    QVERIFY(run.start(settings(3, true)));
    QVERIFY(finish(run));
    // The rows name their responders as the lookup did; 10.0.0.2 has no name.
    const QStringList named{"gw.test", "10.0.0.2", "far.test"};
    // Lookups answer on their own threads, so a name may come after the run has finished; hence
    // the wait here. The report is taken after it and must hold the same names.
    QTRY_COMPARE(hostnames(synced), named);
    const TraceReport report = run.report();
    QCOMPARE(hostnames(report.statistics), named);
    // The found name is added beside the address and does not replace it.
    QCOMPARE(report.statistics.at(0).responders.at(0).name, QStringLiteral("gw.test"));
    QCOMPARE(report.statistics.at(0).responders.at(0).address, QStringLiteral("10.0.0.1"));
    QCOMPARE(report.hops.size(), 3);
    // The latest hops kept in the report are named too, both in the record and in each probe, with
    // the address standing in where there is no name.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(report.hops.at(i).record.hostname, named.at(i));
        QCOMPARE(report.hops.at(i).probes.at(0).hostname, named.at(i));
    }
    // The latest lines shown after the names came carry them too.
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const HopDetail &line) {
        return line.record.hostname == QLatin1String("far.test");
    }));
    QCOMPARE(report.resolve, true); // the report says names were on
}

void TestResponderNames::a_lookup_that_never_answers_holds_no_round_up() {
    tools->install(QStringLiteral("traceroute"), tool_body(kNumeric));
    lookup.close();
    // Held by pointer so that the test can destroy the run while lookups are still blocked.
    auto run = std::make_unique<TraceRun>();
    run->name_lookup = lookup.fn();
    QVERIFY(run->start(settings(5, true)));
    // Every round is shown and counted while every lookup waits.
    QVERIFY(finish(*run));
    const TraceReport report = run->report();
    QCOMPARE(report.rounds, 5);
    QCOMPARE(report.verdict, QStringLiteral("Completed 5 rounds - destination reached in 5 of 5"));
    QCOMPARE(hostnames(report.statistics), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.9"}));
    // The times are the tool's alone.
    QCOMPARE(report.statistics.at(2).times.worst(), 0.3);
    QCOMPARE(report.statistics.at(2).times.best(), 0.3);
    // Each line of kNumeric has one probe, so five rounds make 5 sent for the hop, and a waiting
    // lookup must not count as a loss.
    QCOMPARE(report.statistics.at(2).sent, qint64(5));
    QCOMPARE(report.statistics.at(2).lost, qint64(0));
    // The hash has one key per address, so 3 means that all three hops were asked about.
    QTRY_COMPARE(lookup.calls().size(), 3); // asked, each once
    // A new trace and the run's end wait for none of them.
    QVERIFY(run->start(settings(2, true)));
    QVERIFY(finish(*run));
    // The gate is still closed here. A destructor that waited for its lookups would hang, as
    // open() is not called before cleanup().
    run.reset();
}

void TestResponderNames::a_single_trace_keeps_the_tools_names() {
    tools->install(QStringLiteral("traceroute"), tool_body(kNamed));
    TraceRun run;
    run.name_lookup = lookup.fn();
    QVERIFY(run.start(settings(1, true)));
    QVERIFY(finish(run));
    const TraceReport report = run.report();
    QCOMPARE(report.hops.size(), 3);
    QCOMPARE(report.hops.at(0).record.hostname, QStringLiteral("r1.tool"));
    QCOMPARE(report.hops.at(2).record.hostname, QStringLiteral("far.tool"));
    // Leaves a little time for an unwanted lookup to start before checking that there was none.
    QTest::qWait(50);
    QVERIFY(lookup.calls().isEmpty());
}

void TestResponderNames::each_address_is_looked_up_once_a_few_at_a_time() {
    lookup.close();
    ResponderNames names;
    names.reset(lookup.fn());
    QStringList found;
    connect(
        &names, &ResponderNames::name_found, this,
        [&found](const QString &address, const QString &name) { found << address + '=' + name; });
    QList<Probe> probes;
    for (int i = 1; i <= 9; ++i)
        probes << Probe{QStringLiteral("10.0.0.%1").arg(i), {}, 1.0, {}};
    probes << Probe{{}, {}, std::nullopt, {}}; // a lost probe names nobody
    names.ask(probes);
    // The first three addresses are asked for again while their answers are outstanding. The
    // counts further down must still be 1 for each.
    names.ask(probes.mid(0, 3));
    // With the gate closed no lookup ends, so the number of addresses asked stops at the limit.
    // The short wait and second check show that it holds there.
    QTRY_COMPARE(lookup.calls().size(), ResponderNames::kMostAtOnce);
    QTest::qWait(50);
    QCOMPARE(lookup.calls().size(), ResponderNames::kMostAtOnce); // the others wait their turn
    lookup.open();
    // As lookups end, the waiting addresses take their places until all nine have been asked.
    QTRY_COMPARE(lookup.calls().size(), 9);
    for (int calls : lookup.calls())
        QCOMPARE(calls, 1);
    // Seven of the nine addresses have no name, and no signal comes for them.
    QTRY_COMPARE(found.size(), 2);
    // The answers come from several threads in no fixed order.
    found.sort();
    QCOMPARE(found, (QStringList{"10.0.0.1=gw.test", "10.0.0.9=far.test"}));
    // Names replace the tool's where one was found, and only there.
    HopDetail line{{1, "10.0.0.1", "10.0.0.1", "1.0 ms"},
                   {Probe{"10.0.0.1", "10.0.0.1", 1.0, {}}, Probe{"10.0.0.2", "10.0.0.2", 2.0, {}}},
                   {}};
    line = names.named(line);
    QCOMPARE(line.record.hostname, QStringLiteral("gw.test"));
    QCOMPARE(line.probes.at(0).hostname, QStringLiteral("gw.test"));
    QCOMPARE(line.probes.at(1).hostname, QStringLiteral("10.0.0.2"));
}

void TestResponderNames::a_reset_drops_the_answers_to_come() {
    lookup.close();
    ResponderNames names;
    names.reset(lookup.fn());
    int found = 0;
    connect(&names, &ResponderNames::name_found, this, [&found] { ++found; });
    names.ask({Probe{"10.0.0.1", {}, 1.0, {}}});
    // Waits until the lookup is under way, so that the reset below meets an answer still to come
    // and not a request that has yet to start.
    QTRY_COMPARE(lookup.calls().value("10.0.0.1"), 1);
    names.reset(); // no lookup: nothing is asked from here
    names.ask({Probe{"10.0.0.9", {}, 1.0, {}}});
    lookup.open();
    // Time for the old answer to arrive. It must neither raise the signal nor be stored under its
    // address.
    QTest::qWait(100);
    QCOMPARE(found, 0);
    QVERIFY(names.name(QStringLiteral("10.0.0.1")).isEmpty());
    QCOMPARE(lookup.calls().value("10.0.0.9"), 0);
}

void TestResponderNames::the_window_shows_the_names_over_rounds() {
    tools->install(QStringLiteral("traceroute"), tool_body(kNumeric));
    Vantorra window(QStringLiteral("linux"));
    window.name_lookup = lookup.fn();
    window.round_interval_ms = 0;
    window.ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window.rounds_spin->setValue(2);
    window.target_input->setText(QStringLiteral("10.0.0.9"));
    // The test changes nothing about this box; it relies on names being on in a new window.
    QVERIFY(window.resolve_check->isChecked());
    QTest::mouseClick(window.start_btn, Qt::LeftButton);
    // Gives an empty text while the row does not exist yet, so the checks below can poll from the
    // start.
    const auto cell = [&window](int row) {
        const QTableWidgetItem *item = window.results_table->item(row, Vantorra::HostnameColumn);
        return item ? item->text() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(cell(0), QStringLiteral("gw.test"), 20000);
    QTRY_COMPARE(cell(2), QStringLiteral("far.test"));
    // Needs no wait of its own: this address has no name, so its cell shows the address before and
    // after the lookup.
    QCOMPARE(cell(1), QStringLiteral("10.0.0.2"));
    QTRY_VERIFY(window.start_btn->isEnabled());
    for (const QString &line : all_args())
        QVERIFY2(line.split(' ').contains(QStringLiteral("-n")), qPrintable(line));
}

void TestResponderNames::the_window_closes_while_a_lookup_waits() {
    tools->install(QStringLiteral("traceroute"), tool_body(kNumeric));
    lookup.close();
    auto window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    window->name_lookup = lookup.fn();
    window->round_interval_ms = 0;
    window->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window->rounds_spin->setValue(0); // until stopped
    window->target_input->setText(QStringLiteral("10.0.0.9"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    // All three lookups have started and are now blocked, so what follows happens with no name
    // answered.
    QTRY_COMPARE_WITH_TIMEOUT(lookup.calls().size(), 3, 20000);
    QTRY_VERIFY(all_args().size() >= 3); // the rounds go on meanwhile
    QCOMPARE(window->results_table->item(0, Vantorra::HostnameColumn)->text(),
             QStringLiteral("10.0.0.1"));
    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    QTRY_VERIFY(window->start_btn->isEnabled());
    // Neither the window's close nor its end waits for the lookups (they end in cleanup).
    QVERIFY(window->close());
    window.reset();
}

// Supplies main() with the application object that the window tests need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestResponderNames)
#include "test_responder_names.moc"
