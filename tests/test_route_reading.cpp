// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says the figures over rounds mean: a router that limits its replies, dimmed,
// and where loss begins, in the table; the paths the rounds took, in a tab beside the chart;
// the route's changes marked on the chart.

#include "engine/figures/contrast.h"
#include "engine/tools/tool_command.h"
#include "support/fake_tools.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"
#include "window/paths/paths_view.h"
#include "window/theme/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// A line the fake tool prints, as Linux's tool ends its lines or as tracert does.
QString say(const QString &text, bool windows) {
    return windows ? QStringLiteral("printf '%s\\r\\n' '%1'\n").arg(text)
                   : QStringLiteral("echo '%1'\n").arg(text);
}

// The start of a fake tool that counts its runs in the file "runs" ($n is this run's number),
// and its header.
QString count_run(bool windows = false) {
    return QStringLiteral("n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
                          "echo $n > \"$FAKE_DIR/runs\"\n") +
           (windows ? say({}, true) +
                          say(QStringLiteral("Tracing route to 10.77.9.2 over a maximum of 30 "
                                             "hops:"),
                              true) +
                          say({}, true)
                    : say(QStringLiteral("traceroute to 10.77.9.2 (10.77.9.2), 30 hops max, 60 "
                                         "byte packets"),
                          false));
}
const QString kCountRun = count_run();

// A hop line of run $n: the hop answers from `address` in `hop` ms, except in the runs `silent`
// (a shell pattern such as "2|4") when its probe is lost.
QString hop_line(int hop, const QString &address, const QString &silent = {},
                 bool windows = false) {
    const QString answer =
        windows ? say(QStringLiteral("  %1     %1 ms     %1 ms     %1 ms  %2").arg(hop).arg(address),
                      true)
                : say(QStringLiteral(" %1  %2  %1.000 ms").arg(hop).arg(address), false);
    if (silent.isEmpty())
        return answer;
    const QString lost =
        windows ? say(QStringLiteral("  %1     *        *        *     Request timed out.").arg(hop),
                      true)
                : say(QStringLiteral(" %1  *").arg(hop), false);
    return QStringLiteral("case $n in %1) %2 ;; *) %3 ;; esac\n")
        .arg(silent, lost.trimmed(), answer.trimmed());
}

// Rounds 1 to 4 go through 10.77.1.2 at hop 2 (silent in round 2, which is no change), rounds
// 5 and 6 through 10.77.2.2.
QString changing_route(bool windows = false) {
    return count_run(windows) + hop_line(1, QStringLiteral("10.77.0.2"), {}, windows) +
           QStringLiteral("if [ $n -le 4 ]; then\n") +
           hop_line(2, QStringLiteral("10.77.1.2"), QStringLiteral("2"), windows) +
           QStringLiteral("else\n") + hop_line(2, QStringLiteral("10.77.2.2"), {}, windows) +
           QStringLiteral("fi\n") + hop_line(3, QStringLiteral("10.77.9.2"), {}, windows) +
           (windows ? say({}, true) + say(QStringLiteral("Trace complete."), true) : QString());
}

QString limiter_text(const QString &pct) {
    return pct + QStringLiteral(" % of this router's replies are missing, but later hops lose "
                                "none: the router limits its replies; traffic passes");
}

QString begins_text(const QString &pct) {
    return QStringLiteral("Loss begins here and carries to the destination: ") + pct +
           QStringLiteral(" %");
}

} // namespace

class TestRouteReading : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loss_cells_say_what_the_loss_means_data();
    void loss_cells_say_what_the_loss_means();
    void dimmed_loss_reads_on_the_rows();
    void the_chart_and_the_paths_are_two_tabs();
    void the_paths_tab_lists_each_path_data();
    void the_paths_tab_lists_each_path();
    void the_chart_marks_the_change();
    void tab_reaches_the_page_shown();

private:
    void run_rounds(const QString &script, int rounds);
    bool idle() const { return window->start_btn->isEnabled() && !window->stop_btn->isEnabled(); }
    QTabWidget *tabs() const {
        return window->findChild<QTabWidget *>(QStringLiteral("history_tabs"));
    }

    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

void TestRouteReading::init() {
    tools = std::make_unique<FakeTools>();
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    window->round_interval_ms = 0;
    window->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window->resolve_check->setChecked(false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestRouteReading::cleanup() {
    window.reset();
    tools.reset();
}

void TestRouteReading::run_rounds(const QString &script, int rounds) {
    tools->install(FakeTools::tool_for(window->platform_key), script);
    window->rounds_spin->setValue(rounds);
    window->target_input->setText(QStringLiteral("10.77.9.2"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 30000);
}

void TestRouteReading::loss_cells_say_what_the_loss_means_data() {
    QTest::addColumn<QString>("script");
    // Per row, what its Loss % says (empty: the row's own tooltip, as every cell of it has).
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QList<int>>("dimmed"); // the rows whose Loss % is dimmed

    const QString ok = QString();
    QTest::newRow("hop 2 limits its replies")
        << kCountRun + hop_line(1, QStringLiteral("10.77.0.2")) +
               hop_line(2, QStringLiteral("10.77.1.2"), QStringLiteral("3|6")) +
               hop_line(3, QStringLiteral("10.77.9.2"))
        << QStringList{ok, limiter_text(QStringLiteral("33.3")), ok} << QList<int>{1};
    QTest::newRow("real loss from hop 3 on")
        << kCountRun + hop_line(1, QStringLiteral("10.77.0.2")) +
               hop_line(2, QStringLiteral("10.77.1.2")) +
               hop_line(3, QStringLiteral("10.77.2.2"), QStringLiteral("3|6")) +
               hop_line(4, QStringLiteral("10.77.9.2"), QStringLiteral("3|6"))
        << QStringList{ok, ok, begins_text(QStringLiteral("33.3")), ok} << QList<int>{};
    // Hop 2's loss is less than the later hops', but it carries on: loss begins there, and the
    // destination's loss is what carries.
    QTest::newRow("loss begins at hop 2 and grows")
        << kCountRun + hop_line(1, QStringLiteral("10.77.0.2")) +
               hop_line(2, QStringLiteral("10.77.1.2"), QStringLiteral("3")) +
               hop_line(3, QStringLiteral("10.77.2.2"), QStringLiteral("3|6")) +
               hop_line(4, QStringLiteral("10.77.9.2"), QStringLiteral("3|6"))
        << QStringList{ok, begins_text(QStringLiteral("33.3")), ok, ok} << QList<int>{};
    // Hop 2 limits its replies, hop 3 loses none, loss begins at hop 4; at the destination less
    // is lost than at hop 4, and that is what carries.
    QTest::newRow("both, loss begins past a limiter")
        << kCountRun + hop_line(1, QStringLiteral("10.77.0.2")) +
               hop_line(2, QStringLiteral("10.77.1.2"), QStringLiteral("2|4")) +
               hop_line(3, QStringLiteral("10.77.2.2")) +
               hop_line(4, QStringLiteral("10.77.3.2"), QStringLiteral("3|6")) +
               hop_line(5, QStringLiteral("10.77.9.2"), QStringLiteral("3"))
        << QStringList{ok, limiter_text(QStringLiteral("33.3")), ok,
                       begins_text(QStringLiteral("16.7")), ok}
        << QList<int>{1};
}

void TestRouteReading::loss_cells_say_what_the_loss_means() {
    QFETCH(QString, script);
    QFETCH(QStringList, readings);
    QFETCH(QList<int>, dimmed);
    run_rounds(script, 6);
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), readings.size());
    QAccessible::setActive(true);
    const auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(table);
    QVERIFY(face && face->tableInterface());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *loss = table->item(row, Vantorra::LossColumn);
        const QString own = table->item(row, Vantorra::HopColumn)->toolTip();
        QVERIFY(own.startsWith(QLatin1String("Last round: ")));
        const QString &reading = readings[row];
        QCOMPARE(loss->toolTip(), reading.isEmpty() ? own : reading);
        // A screen reader hears the reading where there is one, else the figure.
        QAccessibleInterface *cell = face->tableInterface()->cellAt(row, Vantorra::LossColumn);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), reading.isEmpty() ? loss->text() : reading);
        const bool dim = dimmed.contains(row);
        QCOMPARE(loss->foreground().color() == theme::dimmed, dim);
    }
}

void TestRouteReading::dimmed_loss_reads_on_the_rows() {
    // Dimmer than the text and apart from a real loss's yellow, yet readable on either of the
    // table's rows (a selected row's text is made readable on the accent anyway).
    const auto rgb = [](const QColor &c) { return Rgb{c.red(), c.green(), c.blue()}; };
    for (const QColor &row : {QColor(0x1a, 0x1a, 0x1a), QColor(0x22, 0x22, 0x22)}) {
        const double dimmed = contrast_ratio(rgb(theme::dimmed), rgb(row));
        QVERIFY2(dimmed >= kReadableContrast, qPrintable(QString::number(dimmed)));
        QVERIFY(dimmed < contrast_ratio(rgb(theme::text), rgb(row)));
        QVERIFY(dimmed < contrast_ratio(rgb(theme::yellow), rgb(row)));
    }
}

void TestRouteReading::the_chart_and_the_paths_are_two_tabs() {
    QVERIFY(!tabs());
    run_rounds(changing_route(), 2);
    QTabWidget *pages = tabs();
    QVERIFY(pages);
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->tabText(0), QStringLiteral("Latency History"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Paths"));
    QCOMPARE(pages->widget(0), window->history_chart);
    QCOMPARE(pages->widget(1), window->paths_view);
    // The chart shows first, between the table and the pane.
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(window->history_chart->isVisible());
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("results_splitter"));
    QVERIFY(splitter);
    QCOMPARE(splitter->widget(1), pages);
    // A single trace afterwards hides them both.
    run_rounds(changing_route(), 1);
    QVERIFY(!pages->isVisible());
}

void TestRouteReading::the_paths_tab_lists_each_path_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("linux") << "linux";
    QTest::newRow("windows") << "windows";
}

void TestRouteReading::the_paths_tab_lists_each_path() {
    QFETCH(QString, platform);
    const bool windows = platform == QLatin1String("windows");
    window->platform_key = platform;
    window->method_combo->setCurrentText(method_name(default_method(platform)));
    run_rounds(changing_route(windows), 6);
    PathsView *paths = window->paths_view;
    QVERIFY(paths);
    // Filled when it shows.
    tabs()->setCurrentWidget(paths);
    QTRY_COMPARE(paths->rowCount(), 2);
    const auto row = [paths](int r) {
        QStringList texts;
        for (int c = PathsView::PathColumn; c <= PathsView::AvgColumn; ++c) {
            if (c != PathsView::LastSeenColumn)
                texts << paths->item(r, c)->text();
        }
        return texts;
    };
    // The silent hop in round 2 matches the path it is on: 4 rounds of the first, 2 of the
    // second, none lost at the end, where every round took 3 ms.
    QCOMPARE(row(0), (QStringList{"10.77.0.2 > 10.77.1.2 > 10.77.9.2", "4", "66.7 %", "0.0",
                                  "3.00"}));
    QCOMPARE(row(1), (QStringList{"10.77.0.2 > 10.77.2.2 > 10.77.9.2", "2", "33.3 %", "0.0",
                                  "3.00"}));
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    for (int r = 0; r < 2; ++r)
        QVERIFY2(clock.match(paths->item(r, PathsView::LastSeenColumn)->text()).hasMatch(),
                 qPrintable(paths->item(r, PathsView::LastSeenColumn)->text()));
    QCOMPARE(paths->item(0, PathsView::RoundsColumn)->toolTip(),
             QStringLiteral("Seen in rounds 1 to 4"));
    QCOMPARE(paths->item(0, PathsView::PathColumn)->toolTip(),
             QStringLiteral("1  10.77.0.2\n2  10.77.1.2\n3  10.77.9.2"));

    // Clear empties it, and a new series starts it again.
    QTest::mouseClick(window->clear_btn, Qt::LeftButton);
    QTRY_COMPARE(paths->rowCount(), 0);
    run_rounds(changing_route(windows), 3);
    QTRY_COMPARE(paths->rowCount(), 1);
    QCOMPARE(paths->item(0, PathsView::RoundsColumn)->text(), QStringLiteral("3"));
    QCOMPARE(paths->item(0, PathsView::ShareColumn)->text(), QStringLiteral("100.0 %"));
}

void TestRouteReading::the_chart_marks_the_change() {
    run_rounds(changing_route(), 6);
    HistoryChart *chart = window->history_chart;
    QVERIFY(chart->isVisible());
    QTRY_COMPARE(chart->chart().points.size(), 6);
    const QList<HistoryChart::ChangeMark> marks = chart->change_marks();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].round, 5);
    const QRegularExpression words(QStringLiteral(
        "^Round 5 \\(\\d\\d:\\d\\d:\\d\\d\\): the route changed at hop 2: 10.77.1.2 > 10.77.2.2$"));
    QVERIFY2(words.match(marks[0].text).hasMatch(), qPrintable(marks[0].text));
    // The line is at round 5's point: as far across the plot as round 5 began into the span.
    const QRect plot = chart->plot_area();
    const HopChart &drawn = chart->chart();
    QCOMPARE(drawn.points[4].round, 5);
    const double share = double(drawn.points[4].time_ms - drawn.first_ms) /
                         double(drawn.last_ms - drawn.first_ms);
    const double expected = plot.left() + share * plot.width();
    QVERIFY2(std::abs(marks[0].x - expected) <= 1.0,
             qPrintable(QStringLiteral("%1, not %2").arg(marks[0].x).arg(expected)));
    // Hovering on it, or just beside it, shows the change; away from it, a round.
    for (int dx : {0, 3, -3})
        QCOMPARE(chart->tooltip_at(QPoint(marks[0].x + dx, plot.center().y())), marks[0].text);
    const QString round_one = chart->tooltip_at(QPoint(plot.left(), plot.center().y()));
    QVERIFY2(round_one.startsWith(QLatin1String("Round 1\n")), qPrintable(round_one));

    // Without a change in the series, no mark.
    run_rounds(kCountRun + hop_line(1, QStringLiteral("10.77.0.2")) +
                   hop_line(2, QStringLiteral("10.77.9.2")),
               3);
    QTRY_COMPARE(chart->chart().points.size(), 3);
    QVERIFY(chart->change_marks().isEmpty());
}

void TestRouteReading::tab_reaches_the_page_shown() {
    run_rounds(changing_route(), 2);
    tabs()->setCurrentWidget(window->paths_view);
    QTableWidget *table = window->results_table;
    table->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->paths_view);
    // Ctrl+Tab turns the page; Tab goes on to the pane.
    QTest::keyClick(window->paths_view, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs()->currentWidget(), window->history_chart);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->raw_output);
}

QTEST_MAIN(TestRouteReading)
#include "test_route_reading.moc"
