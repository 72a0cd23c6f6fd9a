// SPDX-License-Identifier: GPL-3.0-or-later
// The window over rounds: a series of runs of a fake tool, its statistics table, its pane and
// progress, and how it ends.

#include "engine/run/trace_run.h"
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"
#include "support/messages.h"
#include "window/cells/latency_delegate.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"
#include "window/table/results_table.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The start of a fake tool that counts its runs in the file "runs": $n is this run's number.
const QString kCountRun =
    QStringLiteral("n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
                   "echo $n > \"$FAKE_DIR/runs\"\n");

// Counts its runs in the file "runs" and prints the trace of run $n: hop 1 always answers,
// hop 2 loses its second probe every third run, the target answers the first two runs only.
// `after` runs once the trace is printed ("wait_gate $n" holds the run's end).
QString recorded_rounds(const QString &after = {}) {
    return kCountRun +
           QStringLiteral(
               "echo 'traceroute to 10.77.3.2 (10.77.3.2), 30 hops max, 60 byte packets'\n"
               "echo ' 1  r1.lab (10.77.0.2)  0.400 ms  0.300 ms  0.200 ms'\n"
               "if [ $((n % 3)) -eq 0 ]; then\n"
               "  echo ' 2  r2.lab (10.77.1.2)  1.000 ms *  3.000 ms'\n"
               "else\n"
               "  echo ' 2  r2.lab (10.77.1.2)  1.000 ms  2.000 ms  3.000 ms'\n"
               "fi\n"
               "if [ $n -le 2 ]; then\n"
               "  echo ' 3  target.lab (10.77.3.2)  5.000 ms  5.000 ms  5.000 ms'\n"
               "else\n"
               "  echo ' 3  * * *'\n"
               "fi\n") +
           after;
}

const QStringList kRoundsColumns{"Hop",   "IP Address", "Hostname", "RTT",  "Loss %",
                                 "Sent",  "Last",       "Avg",      "Best", "Worst",
                                 "StDev", "Latency",    "History",  "AS",   "Country"};

} // namespace

class TestRounds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rounds_spin_box();
    void five_rounds_run_and_stop_by_themselves();
    void round_lines_progress_and_pacing();
    void one_count_in_the_bar_the_status_and_the_chart();
    void a_lost_probe_reads_one_star();
    void endless_rounds_until_stop();
    void stop_mid_round();
    void no_round_reaches_the_destination();
    void hop_missing_from_a_round_gets_its_row_in_place();
    void the_row_past_the_destination_goes();
    void one_round_again_restores_the_columns();
    void columns_fit_at_1000_by_800_data();
    void columns_fit_at_1000_by_800();
    void small_windows_data();
    void small_windows();
    void the_chart_yields_first();
    void tab_leaves_the_table_data();
    void tab_leaves_the_table();
    void several_responders_data();
    void several_responders();
    void pane_keeps_the_last_lines();
    void closing_ends_every_round_in_flight();

private:
    void start(int rounds, const QString &target = QStringLiteral("10.77.3.2"));
    bool idle() const { return window->start_btn->isEnabled() && !window->stop_btn->isEnabled(); }
    int runs() const;
    QString cell(int row, int column) const {
        const QTableWidgetItem *item = window->results_table->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    QStringList figures(int row) const; // Loss %, Sent, Last, Avg, Best, Worst, StDev
    QString pane() const { return window->raw_output->toPlainText(); }

    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

void TestRounds::initTestCase() {
    Messages::install();
}

void TestRounds::init() {
    Messages::all().clear();
    tools = std::make_unique<FakeTools>();
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    // No interval: each round begins as the one before it ends, one at a time.
    window->round_interval_ms = 0;
    window->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestRounds::cleanup() {
    window.reset();
    tools.reset();
    for (const QString &m : Messages::all())
        QVERIFY2(!m.contains(QLatin1String("Destroyed while")), qPrintable(m));
}

void TestRounds::start(int rounds, const QString &target) {
    window->rounds_spin->setValue(rounds);
    window->target_input->setText(target);
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
}

int TestRounds::runs() const {
    // The tool rewrites the file as it starts ("echo $n > runs"): read between its truncating
    // and its writing, the file is empty for a moment, which is no count.
    for (int attempt = 0; attempt < 200; ++attempt) {
        QFile in(tools->file(QStringLiteral("runs")));
        if (!in.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = in.readAll().trimmed();
        if (!text.isEmpty())
            return text.toInt();
        QTest::qSleep(1);
    }
    return 0;
}

QStringList TestRounds::figures(int row) const {
    QStringList out;
    for (int column = Vantorra::LossColumn; column <= Vantorra::StdevColumn; ++column)
        out << cell(row, column);
    return out;
}

void TestRounds::rounds_spin_box() {
    QSpinBox *spin = window->rounds_spin;
    QCOMPARE(spin->objectName(), QStringLiteral("rounds_spin"));
    QCOMPARE(spin->value(), 1);
    QCOMPARE(spin->minimum(), 0);
    QCOMPARE(spin->maximum(), 9999);
    spin->setValue(0);
    QCOMPARE(spin->text(), QString::fromUtf8("\u221E"));
    spin->setValue(10000);
    QCOMPARE(spin->value(), 9999);
    // Right after the timeout, with its label, before the resolve check box.
    auto *row = qobject_cast<QBoxLayout *>(
        window->timeout_spin->parentWidget()->layout()->itemAt(1)->layout());
    QVERIFY(row);
    const int timeout = row->indexOf(window->timeout_spin);
    QVERIFY(row->itemAt(timeout + 1)->spacerItem());
    auto *label = qobject_cast<QLabel *>(row->itemAt(timeout + 2)->widget());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Rounds:"));
    QCOMPARE(row->itemAt(timeout + 3)->widget(), spin);
    QVERIFY(row->itemAt(timeout + 4)->spacerItem());
    QCOMPARE(row->indexOf(window->resolve_check), timeout + 5);
}

void TestRounds::five_rounds_run_and_stop_by_themselves() {
    tools->install(QStringLiteral("traceroute"), recorded_rounds());
    int inserted = 0;
    connect(
        window->results_table->model(), &QAbstractItemModel::rowsInserted,
        [&inserted](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
    // Updated in place, the latency cell must be told to paint again: it has figures of its own.
    int latency_changes = 0;
    connect(window->results_table->model(), &QAbstractItemModel::dataChanged,
            [&latency_changes](const QModelIndex &from, const QModelIndex &to) {
                latency_changes += from.column() <= Vantorra::RoundsLatencyColumn &&
                                   to.column() >= Vantorra::RoundsLatencyColumn;
            });
    start(5);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QCOMPARE(runs(), 5);

    // One row per hop, made once and updated in place round after round.
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(inserted, 3);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, kRoundsColumns);
    QVERIFY(table->isColumnHidden(Vantorra::RttColumn));
    QCOMPARE(cell(0, 1), QStringLiteral("10.77.0.2"));
    QCOMPARE(cell(0, 2), QStringLiteral("r1.lab"));
    QCOMPARE(figures(0), (QStringList{"0.0", "15", "0.20", "0.30", "0.20", "0.40", "0.08"}));
    // One probe in 15 lost (round 3); 14 times averaging 2.0 ms.
    QCOMPARE(figures(1), (QStringList{"6.7", "15", "3.00", "2.00", "1.00", "3.00", "0.85"}));
    // Answered in rounds 1 and 2, silent in 3 to 5: the row keeps the responder it had.
    QCOMPARE(cell(2, 1), QStringLiteral("10.77.3.2"));
    QCOMPARE(figures(2), (QStringList{"60.0", "15", "5.00", "5.00", "5.00", "5.00", "0.00"}));
    // The RTT column's text, the latest round's, is the tooltip, with the responders.
    QCOMPARE(table->item(2, 3)->text(), QStringLiteral("* * *"));
    QCOMPARE(table->item(1, Vantorra::AddressColumn)->toolTip(),
             QStringLiteral("Last round: 1.000 / 2.000 / 3.000 ms\n"
                            "10.77.1.2 (r2.lab)  100.0 % of answers  avg 2.00 ms"));
    // Hop 2's loss carries on to the target, which loses more: loss begins there.
    QCOMPARE(table->item(1, Vantorra::LossColumn)->toolTip(),
             QStringLiteral("Loss begins here and carries to the destination: 60.0 %"));
    // The latency column draws the figures over all rounds.
    const auto summary = table->item(1, Vantorra::RoundsLatencyColumn)
                             ->data(LatencyDelegate::summary_role)
                             .value<LatencySummary>();
    QCOMPARE(summary.answered, 14);
    QCOMPARE(summary.best, 1.0);
    QCOMPARE(summary.worst, 3.0);
    QCOMPARE(summary.lost, QStringLiteral("6.7 % lost"));
    QVERIFY(latency_changes >= 15);
    QCOMPARE(table->itemDelegateForColumn(Vantorra::RoundsLatencyColumn), window->latency_delegate);
    QVERIFY(!table->itemDelegateForColumn(Vantorra::LossColumn));

    const QString verdict = QStringLiteral("Completed 5 rounds - destination reached in 2 of 5");
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2713 ") + verdict);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Complete"));
    QCOMPARE(window->progress_bar->value(), 100);
    QVERIFY(pane().endsWith(QStringLiteral("\n\n[+] ") + verdict + QLatin1Char('\n')));

    // What Save writes: the figures and the responders, and each hop's latest line.
    const TraceReport report = window->report();
    QCOMPARE(report.rounds, 5);
    QCOMPARE(report.verdict, verdict);
    QCOMPARE(report.statistics.size(), 3);
    QCOMPARE(report.statistics.at(1).lost, 1);
    QCOMPARE(report.hops.size(), 3);
    QCOMPARE(report.hops.at(2).record, HopRecord::timeout(3));
}

void TestRounds::round_lines_progress_and_pacing() {
    // Each run holds its end until the test opens its gate; a round begins every second
    // whether or not the ones before it have ended.
    tools->install(QStringLiteral("traceroute"), recorded_rounds(QStringLiteral("wait_gate $n\n")));
    window->round_interval_ms = 1000;
    QElapsedTimer clock;
    clock.start();
    start(3);
    // The bar counts the rounds ended, and names those under way.
    QCOMPARE(window->progress_bar->text(),
             QString::fromUtf8("0 of 3 rounds ended \u00b7 round 1 under way"));
    QCOMPARE(window->progress_bar->value(), 0);
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8(
                 "Tracing route to 10.77.3.2... 0 of 3 rounds ended \u00b7 round 1 under way"));
    QTRY_COMPARE(runs(), 1);
    // A round counts once its tool has ended.
    QTest::qWait(200);
    QCOMPARE(window->results_table->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        window->progress_bar->text(),
        QString::fromUtf8("0 of 3 rounds ended \u00b7 rounds 1\u20132 under way"), 5000);
    QVERIFY2(clock.elapsed() >= 990, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(window->progress_bar->value(), 0);
    QVERIFY(!pane().contains(QStringLiteral("Round 2")));

    tools->open_gate(1);
    // Round 1 shows: its verdict and the destination's loss so far.
    QTRY_VERIFY(window->status_bar->currentMessage().startsWith(
        QString::fromUtf8("1 of 3 rounds ended \u00b7 round")));
    QVERIFY(window->status_bar->currentMessage().endsWith(
        QString::fromUtf8(" under way | \u2713 Round 1: Traceroute completed - 3 hops | "
                          "destination loss 0.0 %")));
    QCOMPARE(window->progress_bar->value(), 33);
    QCOMPARE(cell(2, Vantorra::SentColumn), QStringLiteral("3"));
    QVERIFY(!idle());
    QTRY_COMPARE_WITH_TIMEOUT(
        window->progress_bar->text(),
        QString::fromUtf8("1 of 3 rounds ended \u00b7 rounds 2\u20133 under way"), 5000);
    QVERIFY2(clock.elapsed() >= 1990, qPrintable(QString::number(clock.elapsed())));
    tools->open_gate(2);
    QTRY_COMPARE(window->progress_bar->value(), 66);
    tools->open_gate(3);
    QTRY_VERIFY(idle());

    // Each round opens with its line, before the tool's own header.
    const QString text = pane();
    int at = 0;
    for (int k = 1; k <= 3; ++k) {
        const int round = text.indexOf(QStringLiteral("[*] Round %1 of 3\n").arg(k), at);
        QVERIFY2(round >= at, qPrintable(QString::number(k)));
        const int executing = text.indexOf(QStringLiteral("[*] Executing: traceroute"), round);
        QVERIFY(executing > round);
        at = executing;
    }
    QVERIFY(text.startsWith(QStringLiteral("[*] Round 1 of 3\n[*] Executing: ")));
    QVERIFY(text.contains(QStringLiteral("0 ms\n\n[+] Traceroute completed - 3 hops\n\n"
                                         "[*] Round 2 of 3\n[*] Executing: ")));
    QVERIFY(
        text.endsWith(QStringLiteral("\n3  * * *\n\n[-] Destination not reached - 3 hops\n\n"
                                     "[*] Loss: 33.3 % to the destination, beginning at hop 2 "
                                     "(10.77.1.2)\n\n"
                                     "[+] Completed 3 rounds - destination reached in 2 of 3\n")));
}

void TestRounds::one_count_in_the_bar_the_status_and_the_chart() {
    // Three rounds side by side, whose tools end last first: whenever the run says anything,
    // the bar, the status bar and the chart's empty state count the same rounds.
    tools->install(QStringLiteral("traceroute"), recorded_rounds(QStringLiteral("wait_gate $n\n")));
    window->round_interval_ms = 100;
    auto *run = window->findChild<TraceRun *>();
    QVERIFY(run);
    QStringList disagreements;
    int checked = 0;
    const auto check = [&] {
        const HistoryChart *chart = window->history_chart;
        if (!chart || !run->running())
            return;
        ++checked;
        const QString bar = window->progress_bar->text();
        const QString status = window->status_bar->currentMessage();
        if (chart->waiting_text() != bar || !status.contains(bar))
            disagreements << QStringLiteral("bar '%1', status '%2', chart '%3'")
                                 .arg(bar, status, chart->waiting_text());
    };
    // After the window's own handlers, which were connected first.
    connect(run, &TraceRun::status_changed, this, check);
    connect(run, &TraceRun::round_started, this, check);
    connect(run, &TraceRun::round_ended, this, check);
    start(3);
    QTRY_COMPARE(runs(), 3);
    // None has ended: an empty table, and the chart says so in the bar's words.
    const QString none = QString::fromUtf8("0 of 3 rounds ended \u00b7 rounds 1\u20133 under way");
    QCOMPARE(window->progress_bar->text(), none);
    QCOMPARE(window->results_table->rowCount(), 0);
    QCOMPARE(window->history_chart->chart().hop, 0);
    QCOMPARE(window->history_chart->waiting_text(), none);
    QVERIFY(window->status_bar->currentMessage().endsWith(none));
    tools->open_gate(3);
    tools->open_gate(2);
    QTest::qWait(300); // rounds 3 and 2 have ended, and wait for round 1
    QCOMPARE(window->progress_bar->text(), none);
    QCOMPARE(window->results_table->rowCount(), 0);
    tools->open_gate(1);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join('\n')));
    QCOMPARE(checked, 12); // six statuses, three starts and three ends
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Complete"));
    QCOMPARE(window->history_chart->waiting_text(), QStringLiteral("3 of 3 rounds ended"));

    // Cleared: the chart has no hop again and says the count as it stands.
    QTest::mouseClick(window->clear_btn, Qt::LeftButton);
    QCOMPARE(window->history_chart->chart().hop, 0);
    QCOMPARE(window->history_chart->accessibleDescription(), QStringLiteral("3 of 3 rounds ended"));
}

void TestRounds::a_lost_probe_reads_one_star() {
    // One probe a hop and round: the lost one reads "*" in the RTT cell, for a screen reader
    // and in every cell's tooltip.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'traceroute to 10.77.3.2 (10.77.3.2), 30 hops max'\n"
                                  "echo ' 1  r1.lab (10.77.0.2)  0.4 ms'\n"
                                  "echo ' 2  *'\n"
                                  "echo ' 3  t.lab (10.77.3.2)  1.0 ms'\n"));
    start(2);
    QTRY_VERIFY(idle());
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(cell(1, Vantorra::RttColumn), QStringLiteral("*"));
    QCOMPARE(table->item(1, Vantorra::LossColumn)->toolTip(),
             QStringLiteral("Last round: *\nNo answer"));
    QCOMPARE(table->item(0, Vantorra::RttColumn)->text(), QStringLiteral("0.4 ms"));
    QCOMPARE(window->report().hops.at(1).record.rtt, QStringLiteral("*"));
    QCOMPARE(window->history_chart->chart().hop, 3);
    table->selectRow(1);
    QCOMPARE(window->history_chart->chart().title, QStringLiteral("Hop 2 - no answer"));
}

void TestRounds::endless_rounds_until_stop() {
    tools->install(QStringLiteral("traceroute"), recorded_rounds());
    start(0);
    // Six rounds shown, as the window says them; by then the tool has run six times at least.
    QTRY_VERIFY_WITH_TIMEOUT(pane().contains(QStringLiteral("[*] Round 6\n")), 60000);
    QVERIFY(runs() >= 6);
    const QString count = window->progress_bar->text();
    QVERIFY2(QRegularExpression(QString::fromUtf8("\\A[0-9]+ rounds? ended( \u00b7 rounds? [0-9]+"
                                                  "(\u2013[0-9]+)? under way)?\\z"))
                 .match(count)
                 .hasMatch(),
             qPrintable(count));
    QVERIFY(!idle());

    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    QVERIFY(idle());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Traceroute stopped"));
    QTRY_VERIFY(pane().endsWith(QStringLiteral("\n\n[-] Traceroute cancelled by user\n")));
    const int ran = runs();
    QTest::qWait(300);
    QCOMPARE(runs(), ran);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    QCOMPARE(pane().count(QStringLiteral("cancelled by user")), 1);
}

void TestRounds::stop_mid_round() {
    // The second run prints hop 1 and then waits for good.
    tools->install(QStringLiteral("traceroute"),
                   kCountRun +
                       QStringLiteral("echo ' 1  r1.lab (10.77.0.2)  0.4 ms  0.3 ms  0.2 ms'\n"
                                      "[ $n -ge 2 ] && sleep 30\n"
                                      "echo ' 2  t.lab (10.77.3.2)  1.0 ms  1.0 ms  1.0 ms'\n"));
    start(5);
    QTRY_COMPARE(cell(0, Vantorra::SentColumn), QStringLiteral("3"));
    QTRY_COMPARE(runs(), 2);
    QTest::qWait(300); // the second run's hop line has come, and waits for its round's end
    const qint64 pid = tools->recorded_pid();
    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    QVERIFY(idle());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    QTRY_VERIFY(pane().endsWith(QStringLiteral("\n\n[-] Traceroute cancelled by user\n")));
    QTRY_VERIFY(!FakeTools::process_alive(pid));
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Traceroute stopped"));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    // The stopped round counts what came, and no hop is charged for the line it never printed.
    QCOMPARE(figures(0).mid(0, 2), (QStringList{"0.0", "6"}));
    QCOMPARE(figures(1).mid(0, 2), (QStringList{"0.0", "3"}));
    QTest::qWait(200);
    QCOMPARE(runs(), 2);
    QVERIFY(!pane().contains(QStringLiteral("Round 3")));
}

void TestRounds::no_round_reaches_the_destination() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'traceroute to 10.77.3.2 (10.77.3.2), 30 hops max'\n"
                                  "echo ' 1  r1.lab (10.77.0.2)  0.4 ms  0.3 ms  0.2 ms'\n"
                                  "echo ' 2  * * *'\n"));
    start(2);
    QTRY_VERIFY(idle());
    const QString verdict = QStringLiteral("Destination not reached - 0 of 2 rounds");
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2717 ") + verdict);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Not reached"));
    QVERIFY(pane().endsWith(QStringLiteral("\n\n[-] ") + verdict + QLatin1Char('\n')));
    // A silent hop: every probe lost, no responder, no times.
    QCOMPARE(cell(1, 1), QStringLiteral("*"));
    QCOMPARE(figures(1), (QStringList{"100.0", "6", "-", "-", "-", "-", "-"}));
    QCOMPARE(window->results_table->item(1, 1)->foreground().color(), QColor(150, 150, 150));
}

void TestRounds::hop_missing_from_a_round_gets_its_row_in_place() {
    // The first run never prints hop 2; the second prints all three.
    tools->install(QStringLiteral("traceroute"),
                   kCountRun +
                       QStringLiteral("echo ' 1  r1.lab (10.77.0.2)  1.0 ms  1.0 ms  1.0 ms'\n"
                                      "[ $n -ge 2 ] && echo ' 2  r2.lab (10.77.1.2)  2.0 ms  "
                                      "2.0 ms  2.0 ms'\n"
                                      "echo ' 3  t.lab (10.77.3.2)  3.0 ms  3.0 ms  3.0 ms'\n"));
    start(2);
    QTRY_VERIFY(idle());
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(cell(row, 0), QString::number(row + 1));
    // Its first round's three probes count as lost.
    QCOMPARE(cell(1, 1), QStringLiteral("10.77.1.2"));
    QCOMPARE(figures(1), (QStringList{"50.0", "6", "2.00", "2.00", "2.00", "2.00", "0.00"}));
    QCOMPARE(figures(2), (QStringList{"0.0", "6", "3.00", "3.00", "3.00", "3.00", "0.00"}));
    QCOMPARE(table->item(1, Vantorra::RttColumn)->text(), QStringLiteral("2.0 / 2.0 / 2.0 ms"));
}

void TestRounds::the_row_past_the_destination_goes() {
    // The first run loses the target's reply at hop 3 and gets its answer at hop 4; the later
    // runs find it at hop 3, each held at its end until the test opens its gate.
    tools->install(QStringLiteral("traceroute"),
                   kCountRun + QStringLiteral("echo ' 1  r1.lab (10.77.0.2)  1.0 ms'\n"
                                              "echo ' 2  r2.lab (10.77.1.2)  2.0 ms'\n"
                                              "if [ $n -eq 1 ]; then\n"
                                              "  echo ' 3  *'\n"
                                              "  echo ' 4  target.lab (10.77.3.2)  4.0 ms'\n"
                                              "else\n"
                                              "  echo ' 3  target.lab (10.77.3.2)  3.0 ms'\n"
                                              "  wait_gate $n\n"
                                              "fi\n"));
    start(3);
    QTableWidget *table = window->results_table;
    // After round 1 there is no telling a lost reply from a silent router.
    QTRY_COMPARE(window->progress_bar->value(), 33);
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(cell(2, Vantorra::AddressColumn), QStringLiteral("*"));
    QCOMPARE(cell(3, Vantorra::AddressColumn), QStringLiteral("10.77.3.2"));
    tools->open_gate(2);
    tools->open_gate(3);
    QTRY_VERIFY(idle());
    // Hop 4's row went with the round that found the target at hop 3, and its round counts
    // there: the lost reply and the answer one TTL on.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(cell(2, 0), QStringLiteral("3"));
    QCOMPARE(cell(2, Vantorra::AddressColumn), QStringLiteral("10.77.3.2"));
    QCOMPARE(cell(2, Vantorra::LossColumn), QStringLiteral("25.0"));
    QCOMPARE(cell(2, Vantorra::SentColumn), QStringLiteral("4"));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Completed 3 rounds - destination reached in 3 of 3"));
    // The pane shows what the tool printed.
    QVERIFY(pane().contains(QStringLiteral("\n4  target.lab (10.77.3.2)  4.0 ms\n")));
}

void TestRounds::one_round_again_restores_the_columns() {
    tools->install(QStringLiteral("traceroute"), recorded_rounds());
    start(2);
    QTRY_VERIFY(idle());
    QCOMPARE(window->results_table->columnCount(), kRoundsColumns.size());

    start(1);
    QTRY_VERIFY(idle());
    QTableWidget *table = window->results_table;
    QCOMPARE(table->columnCount(), 7);
    QStringList headers;
    for (int c = 0; c < 7; ++c)
        headers << table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers,
             (QStringList{"Hop", "IP Address", "Hostname", "RTT", "Latency", "AS", "Country"}));
    QVERIFY(!table->isColumnHidden(Vantorra::RttColumn));
    QCOMPARE(table->itemDelegateForColumn(Vantorra::LatencyColumn), window->latency_delegate);
    QCOMPARE(table->horizontalHeader()->sectionSize(0), 60);
    QVERIFY(table->horizontalHeader()->sectionSize(3) >= 150);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(cell(0, 3), QStringLiteral("0.400 / 0.300 / 0.200 ms"));
    QCOMPARE(window->report().rounds, 0);
    QVERIFY(window->report().statistics.isEmpty());
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2717 Destination not reached - 3 hops"));

    // The pane keeps everything of a single trace again.
    window->raw_output->clear();
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("seq -f 'line %g' 1 10500\necho ' 1  a (10.0.0.1)  1 ms'"));
    start(1);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QVERIFY(window->raw_output->document()->blockCount() > 10500);
    QVERIFY(pane().contains(QStringLiteral("\nline 1\n")));
}

void TestRounds::columns_fit_at_1000_by_800_data() {
    // The widest texts each column must hold, in whatever font the table has here.
    using Samples = QMap<int, QStringList>;
    QTest::addColumn<int>("rounds");
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<bool>("country"); // over rounds shown from the header's menu
    const QStringList addresses{"10.77.100.200", "fd77:0:0:12::2", "2001:db8:77:12::2"};
    const QStringList names{"router-12.lab.example"};
    const QStringList countries{"DE", "ZZ"};
    // The AS's number whole; its name may elide.
    QTest::newRow("one trace") << 1 << Samples{{Vantorra::HopColumn, {"30"}},
                                               {Vantorra::AddressColumn, addresses},
                                               {Vantorra::HostnameColumn, names},
                                               {Vantorra::AsColumn, {"AS64501", "AS399999"}},
                                               {Vantorra::CountryColumn, countries},
                                               {Vantorra::RttColumn, {"0.523 / 0.431 / 0.390 ms"}},
                                               {Vantorra::LatencyColumn, {"3 lost"}}}
                               << false;
    QTest::newRow("rounds") << 2
                            << Samples{{Vantorra::HopColumn, {"30"}},
                                       {Vantorra::AddressColumn,
                                        {"10.77.100.200 +2", "fd77:0:0:12::2 +1"}},
                                       {Vantorra::HostnameColumn, names},
                                       {Vantorra::LossColumn, {"100.0"}},
                                       {Vantorra::SentColumn, {"9999", "99999"}},
                                       {Vantorra::LastColumn, {"999.9", "9999.9"}},
                                       {Vantorra::AvgColumn, {"999.9", "9999.9"}},
                                       {Vantorra::BestColumn, {"999.9"}},
                                       {Vantorra::WorstColumn, {"999.9", "9999.9"}},
                                       {Vantorra::StdevColumn, {"999.9"}},
                                       {Vantorra::RoundsLatencyColumn, {"100.0 % lost"}},
                                       {Vantorra::RoundsAsColumn, {"AS64501", "AS399999"}},
                                       {Vantorra::RoundsCountryColumn, countries}}
                            << false;
    // With the country shown too, the names may be cut, but not the AS's number.
    QTest::newRow("rounds, the country shown")
        << 2
        << Samples{{Vantorra::HopColumn, {"30"}},
                   {Vantorra::AddressColumn, {"10.77.100.200"}},
                   {Vantorra::LossColumn, {"100.0"}},
                   {Vantorra::SentColumn, {"99999"}},
                   {Vantorra::LastColumn, {"9999.9"}},
                   {Vantorra::RoundsLatencyColumn, {"100.0 % lost"}},
                   {Vantorra::RoundsAsColumn, {"AS64501 +1", "AS399999 +1"}},
                   {Vantorra::RoundsCountryColumn, countries}}
        << true;
}

void TestRounds::columns_fit_at_1000_by_800() {
    using Samples = QMap<int, QStringList>;
    QFETCH(int, rounds);
    QFETCH(Samples, samples);
    QFETCH(bool, country);
    if (country)
        qobject_cast<ResultsTable *>(window->results_table)->set_hidden_columns(true, {});
    tools->install(QStringLiteral("traceroute"), recorded_rounds());
    start(rounds);
    QCOMPARE(window->results_table->isColumnHidden(Vantorra::RoundsCountryColumn),
             rounds > 1 && !country);
    QTRY_VERIFY(idle());
    QCOMPARE(window->size(), QSize(1000, 800));
    QTableWidget *table = window->results_table;
    QHeaderView *header = table->horizontalHeader();
    const QFontMetrics cells = table->fontMetrics();
    const QFontMetrics titles = header->fontMetrics();
    int total = 0;
    for (int c = 0; c < table->columnCount(); ++c) {
        if (table->isColumnHidden(c))
            continue;
        const int section = header->sectionSize(c);
        total += section;
        const QString title = table->horizontalHeaderItem(c)->text();
        QVERIFY2(titles.horizontalAdvance(title) + 8 <= section, qPrintable(title));
        // And as the style draws it, in the style sheet's font and padding.
        QVERIFY2(header->sectionSizeHint(c) <= section,
                 qPrintable(QStringLiteral("%1: %2 > %3")
                                .arg(title)
                                .arg(header->sectionSizeHint(c))
                                .arg(section)));
        for (const QString &text : samples.value(c))
            QVERIFY2(cells.horizontalAdvance(text) + 8 <= section,
                     qPrintable(title + QLatin1String(": ") + text));
    }
    // All of it in view: no column is pushed out to the right.
    QVERIFY2(total <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(total).arg(table->viewport()->width())));
    QVERIFY(!table->horizontalScrollBar()->isVisible());
}

void TestRounds::small_windows_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rows"); // whole rows in view at the least
    QTest::newRow("800x600") << QSize(800, 600) << 4;
    QTest::newRow("900x700") << QSize(900, 700) << 6;
}

void TestRounds::small_windows() {
    QFETCH(QSize, size);
    QFETCH(int, rows);
    QCOMPARE(window->minimumSize(), QSize(800, 600));
    tools->install(QStringLiteral("traceroute"), recorded_rounds());
    start(2);
    QTRY_VERIFY(idle());
    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    QApplication::processEvents();
    // Every part fits at its least size: none is squeezed below it, so none is cut.
    const QSize least = window->minimumSizeHint();
    QVERIFY2(least.width() <= size.width() && least.height() <= size.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
    const QList<QWidget *> settings{window->ip_version_combo, window->max_hops_spin,
                                    window->timeout_spin,     window->rounds_spin,
                                    window->resolve_check,    window->method_combo,
                                    window->port_spin,        window->target_input};
    for (QWidget *control : settings) {
        QVERIFY2(control->width() >= control->minimumSizeHint().width(),
                 qPrintable(control->objectName()));
        QVERIFY2(control->geometry().right() < control->parentWidget()->contentsRect().right(),
                 qPrintable(control->objectName()));
    }
    // "Resolve Hostnames" whole, and each setting clear of the next label.
    QVERIFY(window->resolve_check->width() >= window->resolve_check->sizeHint().width());
    for (QWidget *control : settings) {
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible() && label->parentWidget() == control->parentWidget())
                QVERIFY2(!label->geometry().intersects(control->geometry()),
                         qPrintable(label->text() + QLatin1String(" / ") + control->objectName()));
        }
    }
    // The column titles whole, and every column in view.
    QTableWidget *table = window->results_table;
    QHeaderView *header = table->horizontalHeader();
    int total = 0;
    for (int c = 0; c < table->columnCount(); ++c) {
        if (table->isColumnHidden(c))
            continue;
        total += header->sectionSize(c);
        const QString title = table->horizontalHeaderItem(c)->text();
        QVERIFY2(header->fontMetrics().horizontalAdvance(title) + 8 <= header->sectionSize(c),
                 qPrintable(title));
    }
    QVERIFY2(total <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(total).arg(table->viewport()->width())));
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    // The rows, and the chart's plot.
    const int shown = table->viewport()->height() / table->rowHeight(0);
    QVERIFY2(shown >= rows, qPrintable(QString::number(shown)));
    QVERIFY(window->history_chart->isVisible());
    const QRect plot = window->history_chart->plot_area();
    QVERIFY2(plot.height() >= 10 && plot.width() >= 10,
             qPrintable(QStringLiteral("%1 x %2").arg(plot.width()).arg(plot.height())));
}

void TestRounds::the_chart_yields_first() {
    tools->install(QStringLiteral("traceroute"), recorded_rounds());
    start(2);
    QTRY_VERIFY(idle());
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("results_splitter"));
    QCOMPARE(splitter->count(), 3);
    QVERIFY(splitter->widget(1)->isAncestorOf(window->history_chart));
    const QList<int> before = splitter->sizes();
    window->resize(1000, 760);
    QTRY_COMPARE(window->size(), QSize(1000, 760));
    const QList<int> after = splitter->sizes();
    // The chart had room to spare: the table and the pane keep theirs.
    QVERIFY2(after[1] < before[1], qPrintable(QString::number(after[1])));
    QCOMPARE(after[0], before[0]);
    QCOMPARE(after[2], before[2]);
    // At the least size the chart has its least height, and its handle can collapse it; the
    // table and the pane keep theirs.
    window->resize(800, 600);
    QTRY_COMPARE(window->size(), QSize(800, 600));
    QCOMPARE(splitter->sizes()[1], splitter->widget(1)->minimumSizeHint().height());
    QVERIFY(splitter->isCollapsible(1));
    QVERIFY(!splitter->isCollapsible(0));
    QVERIFY(!splitter->isCollapsible(2));
}

void TestRounds::tab_leaves_the_table_data() {
    QTest::addColumn<int>("rounds");
    QTest::newRow("one trace: to the pane") << 1;
    QTest::newRow("rounds: to the chart, then the pane") << 2;
}

void TestRounds::tab_leaves_the_table() {
    QFETCH(int, rounds);
    tools->install(QStringLiteral("traceroute"), recorded_rounds());
    start(rounds);
    QTRY_VERIFY(idle());
    QTableWidget *table = window->results_table;
    QVERIFY(table->rowCount() > 1);
    table->setFocus();
    table->setCurrentCell(0, 0);
    QTRY_COMPARE(QApplication::focusWidget(), table);
    // The arrows move within the table.
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(QApplication::focusWidget(), table);
    QList<QWidget *> after_table;
    if (rounds != 1)
        after_table << window->history_chart;
    after_table << window->raw_output << window->target_input;
    for (QWidget *next : after_table) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Back again with Shift+Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), window->raw_output);
}

void TestRounds::several_responders_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QStringList>("lines"); // a run's hop line for hop 1, per run
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tooltip");

    const QString two =
        QStringLiteral(" 1  a.lab (10.0.0.1)  5.0 ms b.lab (10.0.0.2)  6.0 ms  7.0 ms");
    QTest::newRow("one line, one round: the first responder")
        << "linux" << 1 << QStringList{two} << "10.0.0.1"
        << "10.0.0.1 (a.lab)  33.3 % of answers  avg 5.00 ms\n"
           "10.0.0.2 (b.lab)  66.7 % of answers  avg 6.50 ms";
    QTest::newRow("one line, rounds: the most seen")
        << "linux" << 2 << QStringList{two, two} << "10.0.0.2 +1"
        << "Last round: 5.0 / 6.0 / 7.0 ms\n"
           "10.0.0.1 (a.lab)  33.3 % of answers  avg 5.00 ms\n"
           "10.0.0.2 (b.lab)  66.7 % of answers  avg 6.50 ms";
    QTest::newRow("a change between rounds")
        << "linux" << 3
        << QStringList{" 1  a.lab (10.0.0.1)  1.0 ms  1.0 ms  1.0 ms",
                       " 1  b.lab (10.0.0.2)  3.0 ms  3.0 ms  3.0 ms",
                       " 1  b.lab (10.0.0.2)  3.0 ms  3.0 ms  3.0 ms"}
        << "10.0.0.2 +1"
        << "Last round: 3.0 / 3.0 / 3.0 ms\n"
           "10.0.0.1 (a.lab)  33.3 % of answers  avg 1.00 ms\n"
           "10.0.0.2 (b.lab)  66.7 % of answers  avg 3.00 ms";
    QTest::newRow("continuation lines (BSD, macOS)")
        << "darwin" << 2
        << QStringList{" 1  a.lab (10.0.0.1)  1.0 ms\n    b.lab (10.0.0.2)  2.0 ms  2.0 ms",
                       " 1  a.lab (10.0.0.1)  1.0 ms\n    b.lab (10.0.0.2)  2.0 ms  2.0 ms"}
        << "10.0.0.2 +1"
        << "Last round: 1.0 ms\n"
           "10.0.0.1 (a.lab)  33.3 % of answers  avg 1.00 ms\n"
           "10.0.0.2 (b.lab)  66.7 % of answers  avg 2.00 ms";
}

void TestRounds::several_responders() {
    QFETCH(QString, platform);
    QFETCH(int, rounds);
    QFETCH(QStringList, lines);
    QFETCH(QString, address);
    QFETCH(QString, tooltip);
    window->platform_key = platform;
    QString cases;
    for (int i = 0; i < lines.size(); ++i)
        cases += QStringLiteral("%1) printf '%s\\n' %2 ;;\n")
                     .arg(i + 1)
                     .arg(FakeTools::shell_quote(lines.at(i)));
    tools->install(QStringLiteral("traceroute"),
                   kCountRun + QStringLiteral("case $n in\n%1esac\n").arg(cases));
    start(rounds, QStringLiteral("10.0.0.9"));
    QTRY_VERIFY(idle());
    QCOMPARE(runs(), rounds);
    QCOMPARE(window->results_table->rowCount(), 1);
    QCOMPARE(cell(0, 1), address);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(window->results_table->item(0, c)->toolTip(), tooltip);
    // The saved results name every responder.
    const QByteArray json = write_report(window->report(), ReportFormat::Json);
    QVERIFY(json.contains("\"10.0.0.2\""));
    QVERIFY(json.contains("\"10.0.0.1\""));
}

void TestRounds::pane_keeps_the_last_lines() {
    // A first round of 10,500 lines, then a hop line in two pieces.
    tools->install(
        QStringLiteral("traceroute"),
        kCountRun + QStringLiteral("if [ $n -eq 1 ]; then seq -f 'line %g' 1 10500; exit 0; fi\n") +
            FakeTools::emit_bytes(" 1  r1.lab (10.77.0.2)  0.704 ms") +
            QStringLiteral("\nwait_gate 1\n") + FakeTools::emit_bytes("  0.012 ms  0.006 ms\n"));
    start(2);
    QTextDocument *document = window->raw_output->document();
    QTRY_VERIFY_WITH_TIMEOUT(pane().contains(QStringLiteral("line 10500\n")), 20000);
    QVERIFY(document->blockCount() <= 10000);
    QVERIFY(!pane().contains(QStringLiteral("[*] Round 1 of 2")));
    QVERIFY(!pane().contains(QStringLiteral("line 100\n")));
    // A round's output shows whole once it has ended: nothing of the paused line yet.
    QTRY_COMPARE(runs(), 2);
    QTest::qWait(300);
    QVERIFY(!pane().contains(QStringLiteral("r1.lab")));
    QVERIFY(!pane().contains(QStringLiteral("[*] Round 2 of 2")));

    tools->open_gate(1);
    QTRY_VERIFY(idle());
    QVERIFY(document->blockCount() <= 10000);
    QVERIFY(pane().contains(QStringLiteral("[*] Round 2 of 2\n")));
    QVERIFY(
        pane().contains(QStringLiteral("\n1  r1.lab (10.77.0.2)  0.704 ms  0.012 ms  0.006 ms\n")));
    QCOMPARE(pane().count(QStringLiteral("r1.lab")), 1);
    QCOMPARE(cell(0, Vantorra::SentColumn), QStringLiteral("3"));
}

void TestRounds::closing_ends_every_round_in_flight() {
    // Rounds a few milliseconds apart whose tools never end: several run side by side.
    tools->install(QStringLiteral("traceroute"),
                   kCountRun + QStringLiteral("echo $$ > \"$FAKE_DIR/pid_$n\"\n"
                                              "echo ' 1  r1.lab (10.77.0.2)  0.4 ms'\n"
                                              "wait_release\n"));
    window->round_interval_ms = 50;
    start(0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tools->file(QStringLiteral("pid_3"))), 15000);
    window->close();
    // Closing waits for every tool to end, killing those that do not within its grace.
    int checked = 0;
    for (int n = 1; n <= runs(); ++n) {
        QFile pid(tools->file(QStringLiteral("pid_%1").arg(n)));
        if (!pid.open(QIODevice::ReadOnly))
            continue;
        QVERIFY2(!FakeTools::process_alive(pid.readAll().trimmed().toLongLong()),
                 qPrintable(QString::number(n)));
        ++checked;
    }
    QVERIFY(checked >= 3);
}

QTEST_MAIN(TestRounds)
#include "test_rounds.moc"
