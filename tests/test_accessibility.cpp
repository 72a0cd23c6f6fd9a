// SPDX-License-Identifier: GPL-3.0-or-later
// The window from the keyboard and through a screen reader: labels and their controls, the
// tab order, accessible names, the latency column in words, and texts that read on the
// selection.
#include "engine/figures/contrast.h"
#include "support/fake_tools.h"
#include "support/text_pens.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"
#include "window/theme/theme.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <memory>

// Drives a shown window with fake trace tools and checks what its accessible interfaces, focus
// chain and painted cells give. A fresh window and set of tools surround each data row, so every
// one starts from an idle window. The tests that trace install a shell script as traceroute, click
// the start button, wait until it is enabled again and then look at the window. The methods ending
// in _data supply the rows for the test of the same name; the contrast tests among them exercise
// the colour functions alone.
class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void labels_name_their_controls();
    void tab_follows_the_layout();
    void the_progress_bar();
    void latency_in_words_data();
    void latency_in_words();
    void rounds_read_as_shown();
    void contrast_ratio_data();
    void contrast_ratio();
    void readable_on_data();
    void readable_on();
    void selected_rows_read_data();
    void selected_rows_read();

private:
    // Declared before the window, so that implicit destruction also takes the window first, the
    // order cleanup() keeps.
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

void TestAccessibility::init() {
    tools = std::make_unique<FakeTools>();
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    // With no interval between rounds, the two-round tests need not sit out a pause.
    window->round_interval_ms = 0;
    window->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window->show();
    // A failure here makes Qt Test skip the test function, so no test runs on a window that did
    // not show.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// A check that fails mid-trace can leave the window with a fake tool still running, so the window
// goes before the tools.
void TestAccessibility::cleanup() {
    window.reset();
    tools.reset();
}

// Checks the names from both ends: from a list of controls with the names expected of them, then
// from each label ending in a colon to its buddy. In the second pass "Max Hops:" loses its colon
// and has to equal the buddy's accessible name.
void TestAccessibility::labels_name_their_controls() {
    const QList<std::pair<QWidget *, QString>> controls{
        {window->target_input, "Target"},
        {window->ip_version_combo, "IP Version"},
        {window->max_hops_spin, "Max Hops"},
        {window->timeout_spin, "Timeout (s)"},
        {window->rounds_spin, "Rounds"},
        {window->method_combo, "Method"},
        {window->port_spin, "Port"},
        {window->resolve_check, "Resolve Hostnames"},
        {window->start_btn, "Start Traceroute"},
    };
    for (const auto &[control, name] : controls) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(face, qPrintable(name));
        // (On Linux a combo box's name is its value, as Qt gives it; its label comes through
        // the "labelled by" relation below.)
        if (!qobject_cast<QComboBox *>(control))
            QCOMPARE(face->text(QAccessible::Name), name);
        if (!qobject_cast<QAbstractButton *>(control)) // a button is named by its text
            QCOMPARE(control->accessibleName(), name);
    }
    // Each label is its control's buddy, and its text is kept as it stands: no mnemonic.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->text().endsWith(QLatin1Char(':')))
            continue;
        // Stops the test here when there is no buddy, as the lines below dereference it.
        QVERIFY2(label->buddy(), qPrintable(label->text()));
        QVERIFY(!label->text().contains(QLatin1Char('&')));
        QCOMPARE(label->buddy()->accessibleName(), label->text().chopped(1));
        // A screen reader finds the label from its control.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label->buddy());
        // A control may have several label relations; one that leads back to this label is enough.
        bool labelled = false;
        for (const auto &relation : face->relations(QAccessible::Label))
            labelled = labelled || relation.first->object() == label;
        QVERIFY2(labelled, qPrintable(label->text()));
    }
}

// Walks the focus chain between each neighbouring pair of the list, starting at the earlier
// control, and passes over only widgets that take no focus or are children of that control.
// Another focusable widget in between ends the walk and fails the check, so a control added to the
// window has to be added here at its place.
void TestAccessibility::tab_follows_the_layout() {
    const QList<QWidget *> expected{
        window->target_input, window->ip_version_combo, window->max_hops_spin,
        window->timeout_spin, window->rounds_spin,      window->resolve_check,
        window->method_combo, window->port_spin,        window->start_btn,
        window->stop_btn,     window->clear_btn,        window->results_table,
        window->raw_output};
    for (int i = 1; i < expected.size(); ++i) {
        QWidget *next = expected.at(i - 1)->nextInFocusChain();
        // Past a control's own inner widgets (a spin box's line edit).
        while (next && next != expected.at(i) && next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        // The loop above also stops at an inner widget that does take focus; this one leaves it
        // behind because its parent is the control just passed.
        while (next && next->parentWidget() == expected.at(i - 1))
            next = next->nextInFocusChain();
        QVERIFY2(next == expected.at(i), qPrintable(expected.at(i)->objectName()));
    }
}

// One accessible interface is kept and read both before and after the trace, so its description
// has to follow the bar's state and not be fixed when the interface is made.
void TestAccessibility::the_progress_bar() {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(window->progress_bar);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Progress"));
    QCOMPARE(face->text(QAccessible::Description), QStringLiteral("Ready"));
    // What it shows as a trace goes on.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  t (10.0.0.9)  0.1 ms'\n"));
    window->target_input->setText(QStringLiteral("10.0.0.9"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    // The enabled button marks the end of the trace; QTRY_VERIFY keeps events running until then,
    // for 5 s by default. This relies on the click having disabled the button before it returns,
    // or the wait would pass at once.
    QTRY_VERIFY(window->start_btn->isEnabled());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Complete"));
    QCOMPARE(face->text(QAccessible::Description), QStringLiteral("Complete"));
}

void TestAccessibility::latency_in_words_data() {
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QString>("lines"); // what the tool prints
    QTest::addColumn<QStringList>("words");
    const QString header =
        QStringLiteral("echo 'traceroute to 10.0.0.9 (10.0.0.9), 30 hops max'\n");
    // The average is (0.011 + 0.010 + 0.054) / 3 = 0.025, and the three stars of hop 2 are three
    // lost probes.
    QTest::newRow("a single trace")
        << 1
        << header + QStringLiteral("echo ' 1  r1 (10.0.0.1)  0.011 ms  0.010 ms  0.054 ms'\n"
                                   "echo ' 2  * * *'\n")
        << QStringList{"best 0.010 ms, average 0.025 ms, worst 0.054 ms, 0 lost",
                       "no answer, 3 lost"};
    // The script prints the same lines in both rounds, so the counts add up. Hop 1 loses one probe
    // a round, 2 in all, and averages (0.011 + 0.054) / 2 = 0.0325, which reads 0.033; hop 2 loses
    // 3 + 3 = 6.
    QTest::newRow("rounds") << 2
                            << header + QStringLiteral(
                                            "echo ' 1  r1 (10.0.0.1)  0.011 ms  *  0.054 ms'\n"
                                            "echo ' 2  * * *'\n")
                            << QStringList{
                                   "best 0.011 ms, average 0.033 ms, worst 0.054 ms, 2 lost",
                                   "no answer, 6 lost"};
}

// Expects the same words by three ways: the delegate's tooltip while accessibility is off, the
// cell's item roles once it is on, and the table's accessible cell. A second trace then runs with
// accessibility on from its start.
void TestAccessibility::latency_in_words() {
    QFETCH(int, rounds);
    QFETCH(QString, lines);
    QFETCH(QStringList, words);
    tools->install(QStringLiteral("traceroute"), lines);
    window->rounds_spin->setValue(rounds);
    window->target_input->setText(QStringLiteral("10.0.0.9"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_VERIFY(window->start_btn->isEnabled());
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), words.size());
    const int column = window->latency_column();
    // While no screen reader listens, a single trace's rows do without the cell, and the
    // delegate gives the tooltip from the row's hop.
    QVERIFY(!QAccessible::isActive());
    for (int row = 0; row < words.size(); ++row) {
        const QRect cell = table->visualRect(table->model()->index(row, column));
        QHelpEvent tip(QEvent::ToolTip, cell.center(),
                       table->viewport()->mapToGlobal(cell.center()));
        // The event goes straight to the delegate, so neither a pointer movement nor the tooltip
        // delay plays a part.
        QVERIFY(table->itemDelegateForColumn(column)->helpEvent(
            &tip, table, QStyleOptionViewItem(), table->model()->index(row, column)));
        QTRY_COMPARE(QToolTip::text(), words.at(row));
        QToolTip::hideText();
    }
    // A screen reader begins to listen: every row gets its words.
    QAccessible::setActive(true);
    // The switch is process-wide. The guard turns it off even when a failed check returns early;
    // otherwise the next data row would fail its check that accessibility is inactive.
    const auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
    for (int row = 0; row < words.size(); ++row) {
        const QModelIndex cell = table->model()->index(row, column);
        QCOMPARE(cell.data(Qt::AccessibleTextRole).toString(), words.at(row));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), words.at(row));
        // As a screen reader reads it, through the table's accessible cell.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(table);
        QVERIFY(face && face->tableInterface());
        QAccessibleInterface *reader = face->tableInterface()->cellAt(row, column);
        QVERIFY(reader);
        QCOMPARE(reader->text(QAccessible::Name), words.at(row));
    }
    // Rows that come while it listens have their words from the start.
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_VERIFY(window->start_btn->isEnabled());
    QCOMPARE(table->model()->index(0, column).data(Qt::AccessibleTextRole).toString(),
             words.at(0));
}

void TestAccessibility::rounds_read_as_shown() {
    // Over rounds, a hop's lost probe reads "*" as the cell shows it, and the chart reads
    // its title; the bar reads the count of rounds it shows.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'traceroute to 10.0.0.9 (10.0.0.9), 30 hops max'\n"
                                  "echo ' 1  r1 (10.0.0.1)  0.011 ms'\n"
                                  "echo ' 2  *'\n"
                                  "echo ' 3  t (10.0.0.9)  0.054 ms'\n"));
    window->rounds_spin->setValue(2);
    window->target_input->setText(QStringLiteral("10.0.0.9"));
    QAccessible::setActive(true);
    const auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(window->progress_bar);
    QVERIFY(bar);
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    // Compared without waiting: the text has to be there as soon as the click returns, and a later
    // read could already find another round under way.
    QCOMPARE(bar->text(QAccessible::Description),
             QString::fromUtf8("0 of 2 rounds ended \u00b7 round 1 under way"));
    QAccessibleInterface *chart = QAccessible::queryAccessibleInterface(window->history_chart);
    QVERIFY(chart);
    QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("Latency History"));
    QCOMPARE(chart->text(QAccessible::Description),
             QString::fromUtf8("0 of 2 rounds ended \u00b7 round 1 under way"));
    QTRY_VERIFY(window->start_btn->isEnabled());

    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), 3);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(table);
    QVERIFY(face && face->tableInterface());
    // Row 1 is hop 2, whose only probe is lost in both rounds.
    QAccessibleInterface *rtt = face->tableInterface()->cellAt(1, Vantorra::RttColumn);
    QVERIFY(rtt);
    QCOMPARE(rtt->text(QAccessible::Name), QStringLiteral("*"));
    QCOMPARE(face->tableInterface()->cellAt(0, Vantorra::RttColumn)->text(QAccessible::Name),
             QStringLiteral("0.011 ms"));
    // Selecting a hop turns the chart's description from the count of rounds to that hop, through
    // the interface fetched while the trace was running.
    table->selectRow(1);
    QCOMPARE(chart->text(QAccessible::Description), QStringLiteral("Hop 2 - no answer"));
}

namespace {

// QRgb is a plain unsigned int, so it can be a test column without being registered as a type.
// This unpacks it for the contrast functions and drops the alpha.
Rgb rgb(QRgb colour) {
    return {qRed(colour), qGreen(colour), qBlue(colour)};
}

} // namespace

// The ratios follow (lighter + 0.05) / (darker + 0.05) on relative luminance: white and black give
// 1.05 / 0.05 = 21. The last column is the luminance of the first colour only, so swapping a pair
// keeps the ratio but changes that column.
void TestAccessibility::contrast_ratio_data() {
    QTest::addColumn<QRgb>("a");
    QTest::addColumn<QRgb>("b");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("luminance_a");
    QTest::newRow("black on white") << qRgb(0, 0, 0) << qRgb(255, 255, 255) << 21.0 << 0.0;
    QTest::newRow("white on black, the same")
        << qRgb(255, 255, 255) << qRgb(0, 0, 0) << 21.0 << 1.0;
    QTest::newRow("a colour on itself")
        << qRgb(0xcc, 0x33, 0x33) << qRgb(0xcc, 0x33, 0x33) << 1.0 << 0.1544;
    // On black each primary shows its own weight in the luminance: for red, (0.2126 + 0.05) / 0.05
    // = 5.252.
    QTest::newRow("pure red") << qRgb(255, 0, 0) << qRgb(0, 0, 0) << 5.252 << 0.2126;
    QTest::newRow("pure green") << qRgb(0, 255, 0) << qRgb(0, 0, 0) << 15.304 << 0.7152;
    QTest::newRow("pure blue") << qRgb(0, 0, 255) << qRgb(0, 0, 0) << 2.444 << 0.0722;
    // The grey that is the least to read on white, and the one just short of it.
    QTest::newRow("#767676 on white")
        << qRgb(0x76, 0x76, 0x76) << qRgb(255, 255, 255) << 4.542 << 0.1812;
    QTest::newRow("#777777 on white")
        << qRgb(0x77, 0x77, 0x77) << qRgb(255, 255, 255) << 4.478 << 0.1845;
    // The table's texts on the accent's red.
    QTest::newRow("white on the accent")
        << qRgb(255, 255, 255) << qRgb(0xcc, 0x33, 0x33) << 5.134 << 1.0;
    QTest::newRow("light grey on the accent")
        << qRgb(0xe0, 0xe0, 0xe0) << qRgb(0xcc, 0x33, 0x33) << 3.886 << 0.7454;
    QTest::newRow("the timeout grey on the accent")
        << qRgb(150, 150, 150) << qRgb(0xcc, 0x33, 0x33) << 1.734 << 0.3049;
}

// The leading :: is needed, as inside the class the plain name means this test method. The
// tolerances leave room for the rounding in the table, which has ratios to three decimals and
// luminances to four.
void TestAccessibility::contrast_ratio() {
    QFETCH(QRgb, a);
    QFETCH(QRgb, b);
    QFETCH(double, ratio);
    QFETCH(double, luminance_a);
    QVERIFY2(std::abs(::contrast_ratio(rgb(a), rgb(b)) - ratio) < 0.005,
             qPrintable(QString::number(::contrast_ratio(rgb(a), rgb(b)))));
    QVERIFY(std::abs(::contrast_ratio(rgb(b), rgb(a)) - ratio) < 0.005);
    QVERIFY2(std::abs(relative_luminance(rgb(a)) - luminance_a) < 0.0005,
             qPrintable(QString::number(relative_luminance(rgb(a)))));
}

// The two greys on white bracket the limit: #767676, at 4.542, is kept, while #777777, at 4.478,
// gives way to black. On the accent, white reaches 5.134 and black only about 4.09, so texts
// replaced there become white.
void TestAccessibility::readable_on_data() {
    QTest::addColumn<QRgb>("text");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("shown");
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    const QRgb accent = qRgb(0xcc, 0x33, 0x33);
    QTest::newRow("light grey on the dark rows: kept")
        << qRgb(0xe0, 0xe0, 0xe0) << qRgb(0x1a, 0x1a, 0x1a) << qRgb(0xe0, 0xe0, 0xe0);
    QTest::newRow("#767676 on white: kept")
        << qRgb(0x76, 0x76, 0x76) << white << qRgb(0x76, 0x76, 0x76);
    QTest::newRow("#777777 on white: black") << qRgb(0x77, 0x77, 0x77) << white << black;
    QTest::newRow("red on the accent: white") << accent << accent << white;
    QTest::newRow("green on the accent: white") << qRgb(100, 200, 100) << accent << white;
    QTest::newRow("yellow on the accent: white") << qRgb(200, 200, 100) << accent << white;
    QTest::newRow("light grey on the accent: white") << qRgb(0xe0, 0xe0, 0xe0) << accent << white;
    QTest::newRow("white on yellow: black") << white << qRgb(255, 255, 0) << black;
    // White on this blue comes to about 3.7 and black to about 5.7, so a background that looks
    // dark can still call for black.
    QTest::newRow("white on a mid blue: black") << white << qRgb(0x30, 0x8c, 0xc6) << black;
}

void TestAccessibility::readable_on() {
    QFETCH(QRgb, text);
    QFETCH(QRgb, background);
    QFETCH(QRgb, shown);
    const Rgb got = ::readable_on(rgb(text), rgb(background));
    QCOMPARE(qRgb(got.red, got.green, got.blue), shown);
    // Holds the result to the limit itself as well, so a wrong colour entered in the table cannot
    // pass merely because the function returns the same one.
    QVERIFY(::contrast_ratio(got, rgb(background)) >= kReadableContrast);
}

// The latency and loss cells differ between a single trace and rounds, so the selection is painted
// for both.
void TestAccessibility::selected_rows_read_data() {
    QTest::addColumn<int>("rounds");
    QTest::newRow("a single trace") << 1;
    QTest::newRow("rounds") << 2;
}

// Selects each row in turn and measures its texts against the background through painted_row,
// which renders the table once to pixels and once to a device that notes pen colours. The latency
// cell's pixels are then searched for the bar's track.
void TestAccessibility::selected_rows_read() {
    QFETCH(int, rounds);
    // Every tone a row has: answered (green address, yellow times), silent (grey), refused
    // (red), and probes lost (a lost count in the latency column; over rounds a loss share).
    tools->install(
        QStringLiteral("traceroute"),
        QStringLiteral("echo 'traceroute to 10.0.0.9 (10.0.0.9), 30 hops max'\n"
                       "echo ' 1  r1 (10.0.0.1)  0.011 ms  0.010 ms  0.054 ms'\n"
                       "echo ' 2  * * *'\n"
                       "echo ' 3  r3 (10.0.0.3)  1.011 ms  *  900.054 ms'\n"
                       "echo ' 4  r4 (10.0.0.4)  2.011 ms !H  2.010 ms !H  2.054 ms !H'\n"
                       "echo ' 5  t (10.0.0.9)  0.011 ms  0.010 ms  0.054 ms'\n"));
    window->rounds_spin->setValue(rounds);
    window->target_input->setText(QStringLiteral("10.0.0.9"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_VERIFY(window->start_btn->isEnabled());
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), 5);
    // Focus can give the current cell a frame that tints it, which is why painted_row samples the
    // background in the second cell.
    table->setFocus();
    for (int row = 0; row < table->rowCount(); ++row) {
        table->selectRow(row);
        const PaintedRow painted = painted_row(*table, row);
        // Settled before the contrast, which would say nothing about selected rows if it were
        // measured on another colour.
        QCOMPARE(painted.background, QColor(0xcc, 0x33, 0x33));
        const QString unreadable = painted.unreadable();
        QVERIFY2(unreadable.isEmpty(),
                 qPrintable(QStringLiteral("row %1, ").arg(row + 1) + unreadable));
        // unreadable() is also empty when no text was caught, so a minimum count keeps the check
        // above from passing on nothing.
        QVERIFY2(painted.texts.size() >= 4, qPrintable(QString::number(painted.texts.size())));
        // The rows that lost probes have their lost count among them.
        const bool lost_count =
            std::any_of(painted.texts.cbegin(), painted.texts.cend(),
                        [](const auto &text) { return text.text.endsWith(QLatin1String("lost")); });
        // Rows 1 and 2 are hop 2, with three probes lost, and hop 3, with one. Hop 4's probes were
        // refused but came back with times, so they do not count as lost.
        QCOMPARE(lost_count, row == 1 || row == 2);
        // A hop that answered has its bar on a dark track, not on the selection's red, which
        // would hide a slow hop's red bar.
        const QImage cells = table->viewport()->grab().toImage();
        const QRect latency =
            table->visualRect(table->model()->index(row, window->latency_column()));
        int track = 0;
        for (int y = latency.top(); y <= latency.bottom(); ++y) {
            for (int x = latency.left(); x <= latency.right(); ++x)
                track += cells.pixelColor(x, y) == theme::track ? 1 : 0;
        }
        // Row 1 had no answer, so its cell must not hold a single track pixel; each other row
        // needs at least one that matches the colour exactly.
        QVERIFY2((track > 0) == (row != 1), qPrintable(QString::number(track)));
    }
}

// Supplies main() with the application object the widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
