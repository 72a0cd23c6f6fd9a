// SPDX-License-Identifier: GPL-3.0-or-later
// Each hop's rounds in the window: the history column's bars, the chart of the selected hop,
// what Stop, Clear and a single trace do to them, and copying the rows as shown.

#include "support/fake_tools.h"
#include "window/cells/history_delegate.h"
#include "window/cells/latency_delegate.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Counts its runs; run n prints one probe per hop: hop 1 always answers, hop 2 is lost in
// run 3 and has no line at all in run 4, the target (hop 3) is lost in run 3. Runs past 5
// wait for the test's release, so that a trace can be stopped with rounds on screen.
const QString kFiveRounds =
    QStringLiteral("n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
                   "echo $n > \"$FAKE_DIR/runs\"\n"
                   "echo 'traceroute to 10.77.3.2 (10.77.3.2), 30 hops max, 60 byte packets'\n"
                   "echo ' 1  r1.lab (10.77.0.2)  0.400 ms'\n"
                   "case $n in\n"
                   "  3) echo ' 2  *'; echo ' 3  *' ;;\n"
                   "  4) echo ' 3  target.lab (10.77.3.2)  5.000 ms' ;;\n"
                   "  *) echo \" 2  r2.lab (10.77.1.2)  $n.000 ms\"\n"
                   "     echo ' 3  target.lab (10.77.3.2)  5.000 ms' ;;\n"
                   "esac\n"
                   "if [ $n -gt 5 ]; then wait_release; fi\n");

// A cell's bars as text: an RTT, "*" lost, "-" a gap.
QStringList bar_texts(const QList<HistoryBar> &bars) {
    QStringList out;
    for (const HistoryBar &bar : bars) {
        out << (bar.kind == HistoryBar::Kind::gap    ? QStringLiteral("-")
                : bar.kind == HistoryBar::Kind::lost ? QStringLiteral("*")
                                                     : QString::number(bar.rtt_ms));
    }
    return out;
}

QStringList losses(const HopChart &chart) {
    QStringList out;
    for (const ChartPoint &point : chart.points)
        out << (point.lost ? QStringLiteral("*") : QString::number(point.rtt_ms));
    return out;
}

} // namespace

class TestHistoryView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nothing_for_it_until_rounds_start();
    void the_column_draws_each_hops_rounds();
    void the_chart_follows_the_selection();
    void stop_keeps_it_clear_empties_it();
    void a_single_trace_afterwards_hides_it();
    void copy_rows_copies_the_statistics_as_shown();

private:
    void start(int rounds);
    void run_five_rounds();
    bool idle() const { return window->start_btn->isEnabled(); }
    QList<HistoryBar> bars(int row) const;

    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

void TestHistoryView::init() {
    tools = std::make_unique<FakeTools>();
    tools->install(QStringLiteral("traceroute"), kFiveRounds);
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    window->round_interval_ms = 0;
    window->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window->target_input->setText(QStringLiteral("10.77.3.2"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestHistoryView::cleanup() {
    if (tools)
        tools->release();
    window.reset();
    tools.reset();
}

void TestHistoryView::start(int rounds) {
    window->rounds_spin->setValue(rounds);
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
}

void TestHistoryView::run_five_rounds() {
    start(5);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QCOMPARE(window->results_table->rowCount(), 3);
}

QList<HistoryBar> TestHistoryView::bars(int row) const {
    QTableWidget *table = window->results_table;
    auto *delegate =
        qobject_cast<HistoryDelegate *>(table->itemDelegateForColumn(Vantorra::HistoryColumn));
    if (!delegate)
        return {};
    return delegate->bars(table->model()->index(row, Vantorra::HistoryColumn),
                          table->columnWidth(Vantorra::HistoryColumn));
}

void TestHistoryView::nothing_for_it_until_rounds_start() {
    QVERIFY(!window->history_chart);
    QVERIFY(!window->findChild<HistoryChart *>());
    start(1);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QVERIFY(!window->history_chart);
    QCOMPARE(window->results_table->columnCount(), Vantorra::CountryColumn + 1);

    start(2);
    QTRY_VERIFY(window->history_chart);
    QCOMPARE(window->history_chart->objectName(), QStringLiteral("history_chart"));
    // Below the table, above the pane.
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("results_splitter"));
    QVERIFY(splitter);
    QCOMPARE(splitter->count(), 3);
    QVERIFY(splitter->widget(1)->isAncestorOf(window->history_chart));
    QVERIFY(splitter->widget(0)->isAncestorOf(window->results_table));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QVERIFY(window->history_chart->isVisible());
    QVERIFY(window->history_chart->height() > 0);
}

void TestHistoryView::the_column_draws_each_hops_rounds() {
    run_five_rounds();
    QTableWidget *table = window->results_table;
    QCOMPARE(table->horizontalHeaderItem(Vantorra::HistoryColumn)->text(),
             QStringLiteral("History"));
    QCOMPARE(Vantorra::HistoryColumn, window->latency_column() + 1);
    // At least 16 rounds fit; each hop's five, oldest first.
    QVERIFY(table->columnWidth(Vantorra::HistoryColumn) >= 16 * HistoryDelegate::bar_pitch);
    QCOMPARE(bar_texts(bars(0)), (QStringList{"0.4", "0.4", "0.4", "0.4", "0.4"}));
    QCOMPARE(bar_texts(bars(1)), (QStringList{"1", "2", "*", "-", "5"}));
    QCOMPARE(bar_texts(bars(2)), (QStringList{"5", "5", "*", "5", "5"}));
    // On the latency column's scale (which reaches the slowest time, 5 ms or more).
    const double scale = window->latency_delegate->scale_ms();
    QVERIFY(scale >= 5);
    QCOMPARE(bars(2).at(0).height, 5 / scale);
    QCOMPARE(bars(2).at(2).height, 1.0);
    // A narrow cell holds the newest only.
    auto *delegate =
        qobject_cast<HistoryDelegate *>(table->itemDelegateForColumn(Vantorra::HistoryColumn));
    const int two = 2 * HistoryDelegate::margin + 2 * HistoryDelegate::bar_pitch;
    QCOMPARE(bar_texts(delegate->bars(table->model()->index(1, Vantorra::HistoryColumn), two)),
             (QStringList{"-", "5"}));
}

void TestHistoryView::the_chart_follows_the_selection() {
    run_five_rounds();
    HistoryChart *chart = window->history_chart;
    QVERIFY(chart);
    // No row selected: the hop the path ends at.
    QCOMPARE(chart->chart().hop, 3);
    QCOMPARE(chart->chart().title, QStringLiteral("Hop 3 - 10.77.3.2 (target.lab)"));
    QCOMPARE(losses(chart->chart()), (QStringList{"5", "5", "*", "5", "5"}));

    window->results_table->selectRow(1);
    QCOMPARE(chart->chart().hop, 2);
    QCOMPARE(chart->chart().title, QStringLiteral("Hop 2 - 10.77.1.2 (r2.lab)"));
    // The round without the hop has no point; the lost one is marked.
    QCOMPARE(losses(chart->chart()), (QStringList{"1", "2", "*", "5"}));
    QCOMPARE(chart->chart().points.back().round, 5);

    // The tool tip names the round nearest the pointer: at the right end, the latest.
    const QString tip = chart->tooltip_at(QPoint(chart->width() - 17, chart->height() / 2));
    QVERIFY2(tip.startsWith(QLatin1String("Round 5\n")), qPrintable(tip));
    QVERIFY2(tip.endsWith(QLatin1String("\n5 ms")), qPrintable(tip));
    QVERIFY(chart->tooltip_at(QPoint(0, 0)).isEmpty());

    window->results_table->clearSelection();
    QCOMPARE(chart->chart().hop, 3);
}

void TestHistoryView::stop_keeps_it_clear_empties_it() {
    start(0);
    // Five rounds shown, the sixth held: stopped with the history on screen.
    QTRY_COMPARE_WITH_TIMEOUT(
        window->history_chart ? window->history_chart->chart().points.size() : 0, 5, 20000);
    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    tools->release();
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QVERIFY(window->history_chart->isVisible());
    QVERIFY(window->history_chart->chart().points.size() >= 5);
    QCOMPARE(bar_texts(bars(2)).mid(0, 5), (QStringList{"5", "5", "*", "5", "5"}));

    QTest::mouseClick(window->clear_btn, Qt::LeftButton);
    QCOMPARE(window->results_table->rowCount(), 0);
    QCOMPARE(window->history_chart->chart().hop, 0);
    QVERIFY(window->history_chart->chart().points.isEmpty());
    QVERIFY(window->report().history.hops().isEmpty());
}

void TestHistoryView::a_single_trace_afterwards_hides_it() {
    run_five_rounds();
    QVERIFY(window->history_chart->isVisible());
    tools->release(); // the runs past the fifth go on
    start(1);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QVERIFY(!window->history_chart->isVisible());
    QCOMPARE(window->results_table->columnCount(), Vantorra::CountryColumn + 1);
    QVERIFY(!window->results_table->itemDelegateForColumn(Vantorra::HistoryColumn));
    // Rounds again: the same chart, shown.
    HistoryChart *chart = window->history_chart;
    start(2);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QCOMPARE(window->history_chart, chart);
    QVERIFY(chart->isVisible());
    QCOMPARE(chart->chart().points.size(), 2);
}

void TestHistoryView::copy_rows_copies_the_statistics_as_shown() {
    run_five_rounds();
    QTableWidget *table = window->results_table;
    table->setFocus();
    table->selectRow(2);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    QTest::keySequence(table, QKeySequence::Copy);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4); // two rows and the LF after the last
    QCOMPARE(lines[0], QStringLiteral("Hop\tIP Address\tHostname\tLoss %\tSent\tLast\tAvg\tBest\t"
                                      "Worst\tStDev"));
    // In table order, each field as the table shows it.
    for (int i = 0; i < 2; ++i) {
        const int row = i == 0 ? 0 : 2;
        QStringList shown;
        for (const int column :
             {int(Vantorra::HopColumn), int(Vantorra::AddressColumn), int(Vantorra::HostnameColumn),
              int(Vantorra::LossColumn), int(Vantorra::SentColumn), int(Vantorra::LastColumn),
              int(Vantorra::AvgColumn), int(Vantorra::BestColumn), int(Vantorra::WorstColumn),
              int(Vantorra::StdevColumn)})
            shown << table->item(row, column)->text();
        QCOMPARE(lines[i + 1], shown.join(QLatin1Char('\t')));
    }
    QCOMPARE(lines[2].section(QLatin1Char('\t'), 0, 4),
             QStringLiteral("3\t10.77.3.2\ttarget.lab\t20.0\t5"));
    QVERIFY(lines[3].isEmpty());
}

QTEST_MAIN(TestHistoryView)
#include "test_history_view.moc"
