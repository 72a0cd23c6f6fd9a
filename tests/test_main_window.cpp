// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cli/command_line.h"
#include "engine/run/trace_session.h"
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"
#include "support/messages.h"
#include "support/modal_catcher.h"
#include "support/records.h"
#include "window/cells/latency_delegate.h"
#include "window/frame/vantorra.h"
#include "window/start/entry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <memory>

#include <sys/socket.h>

namespace {

// A tool that answers per target, so that two traces in one test can tell their tools apart.
QString per_target(const QString &cases) {
    // The loop has an empty body; it runs over the script's arguments and leaves the final one,
    // the target, in the shell variable last. The arms passed in then choose the output by that
    // name, and a target that matches no arm prints nothing.
    return QStringLiteral("for last; do :; done\ncase \"$last\" in\n%1\nesac").arg(cases);
}

} // namespace

// Drives the window through its own controls while shell scripts stand in for the system's trace
// tool. A test installs a script, starts a trace, and polls with QTRY macros, because the tool's
// output reaches the window through the event loop. Scripts pause at numbered gates, so a test can
// look at a state in the middle of a trace before it lets the tool go on. The state is read from
// four places: the table, the text pane, the progress bar and the status bar.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initial_state();
    void the_save_dialog_shows_its_columns();
    void columns_on_resize();
    void full_trace_data();
    void full_trace();
    void failed_trace_without_hops();
    void auto_detect_ipv6_comes_first();
    void second_trace_keeps_first_text();
    void clear_during_trace();
    void stop_during_silent_tool();
    void stop_then_new_trace_ignores_old_worker();
    void close_during_silent_trace();
    void refused_targets_data();
    void refused_targets();
    void targets_by_family_data();
    void targets_by_family();
    void resolve_hostnames_data();
    void resolve_hostnames();
    void output_goes_to_the_end_of_the_pane();
    void pane_lines_keep_no_layouts();
    void flood_waits_for_the_window_and_arrives_whole();
    void window_ended_by_a_handler_of_its_trace();
    void early_row_for_an_unterminated_hop_line();
    void destination_not_reached();
    void started_from_the_command_line();
    void lookup_runs_off_the_gui_thread();
    void stop_during_lookup();
    void unresolvable_name();
    void close_during_lookup();

private:
    void start(const QString &target, bool press_return = false);
    void check_row(int row, const HopRecord &expected);
    bool idle() const;
    QString pane() const { return window->raw_output->toPlainText(); }

    // Declared before the window, so that it is destroyed after it: members go in reverse order.
    // cleanup() resets the two in that same order.
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

// Runs once, before the first window exists. init() empties the collected messages for each test
// and cleanup() searches them, so a warning is charged to the test that caused it.
void TestMainWindow::initTestCase() {
    Messages::install();
}

void TestMainWindow::init() {
    Messages::all().clear();
    tools = std::make_unique<FakeTools>();
    // The platform is named outright, so the expected commands do not depend on the machine the
    // tests run on. Tests for Windows overwrite platform_key afterwards.
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    window->show();
    // Waits until the window is really on screen, since several tests depend on its laid out sizes
    // and on clicks and keys sent to its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestMainWindow::cleanup() {
    // The window goes first, and with it what still runs on its behalf, while the scripts are
    // still in place. In tests that have already ended the window, this reset does nothing.
    window.reset();
    tools.reset();
    // Searched after the window is gone, because Qt gives this warning when a QThread object is
    // destroyed before its thread has finished. A test that passed its own checks still fails here
    // if it left such a thread behind.
    for (const QString &m : Messages::all())
        QVERIFY2(!m.contains(QLatin1String("Destroyed while")), qPrintable(m));
}

// Goes through the same input events as a user, by button or by Return. It does not wait for the
// trace: callers may check the running state right after it, and must poll for results.
void TestMainWindow::start(const QString &target, bool press_return) {
    window->target_input->setText(target);
    if (press_return)
        QTest::keyClick(window->target_input, Qt::Key_Return);
    else
        QTest::mouseClick(window->start_btn, Qt::LeftButton);
}

// All three controls have to agree. A window that has enabled Start but not yet disabled Stop
// counts as busy, so waiting for idle() also checks that the controls change together.
bool TestMainWindow::idle() const {
    return window->start_btn->isEnabled() && !window->stop_btn->isEnabled() &&
           window->target_input->isEnabled();
}

// Compares the first four columns of a row with a record, then its colours. The check macros
// return from this helper alone, so a caller goes on after a failure here, though the test is
// already marked as failed.
void TestMainWindow::check_row(int row, const HopRecord &expected) {
    QTableWidget *table = window->results_table;
    const QStringList texts{QString::number(expected.hop), expected.address, expected.hostname,
                            expected.rtt};
    for (int column = 0; column < 4; ++column) {
        QTableWidgetItem *item = table->item(row, column);
        // Stops before the item is used: a table cell that was never filled has no item, and the
        // lines below would follow a null pointer.
        QVERIFY(item);
        QCOMPARE(item->text(), texts.at(column));
        const bool centred = column == 0 || column == 3;
        // Compared in both directions: hop number and times must be centred, and address and name
        // must not be.
        QCOMPARE(item->textAlignment() == Qt::AlignCenter, centred);
    }
    // A row counts as timed out by either sign, a lone star for the address or three stars among
    // the times. A hop that lost one probe but answered another keeps its address and times, and
    // so its normal colours.
    const bool timeout =
        expected.address == QLatin1String("*") || expected.rtt.contains(QLatin1String("* * *"));
    if (timeout) {
        for (int column = 0; column < 4; ++column)
            QCOMPARE(table->item(row, column)->foreground().color(), QColor(150, 150, 150));
    } else {
        QCOMPARE(table->item(row, 1)->foreground().color(), QColor(100, 200, 100));
        QCOMPARE(table->item(row, 3)->foreground().color(), QColor(200, 200, 100));
        // Hop and name keep the table's own text colour.
        QVERIFY(!table->item(row, 0)->data(Qt::ForegroundRole).isValid());
        QVERIFY(!table->item(row, 2)->data(Qt::ForegroundRole).isValid());
    }
}

// Measures the columns of the save dialog's file list and checks that each is wide enough for a
// typical entry and that together they fit the view.
void TestMainWindow::the_save_dialog_shows_its_columns() {
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStringList texts; // what each column holds, as a cell shows it
    QList<int> sections;
    int viewport = 0;
    // ask_save_file() does not return while the dialog is open, so the measuring is queued
    // beforehand and runs inside the dialog's own event loop. The lambda can refer to local
    // variables because this function is still waiting in that call.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Queued before the view is looked up, so the dialog closes even when the lambda returns
        // early because there is no tree view.
        QTimer::singleShot(0, dialog, &QDialog::reject);
        auto *view = dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
        if (!view)
            return;
        // Hidden sections are left out, so the sizes gathered here are those the user sees; the
        // check for four of them below depends on that.
        for (int c = 0; c < view->header()->count(); ++c) {
            if (!view->header()->isSectionHidden(c))
                sections << view->header()->sectionSize(c);
        }
        viewport = view->viewport()->width();
        const QFontMetrics metrics = view->fontMetrics();
        // Each entry is a width in pixels written as a number, read back with toInt() below. The
        // name column also has to hold the file's icon, hence the added icon width.
        texts << QString::number(metrics.horizontalAdvance(QStringLiteral("trace-10.77.3.2.txt")) +
                                 view->iconSize().width())
              << QString::number(metrics.horizontalAdvance(QStringLiteral("1023 bytes")))
              << QString::number(metrics.horizontalAdvance(QStringLiteral("txt File")))
              << QString::number(metrics.horizontalAdvance(
                     QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)));
    });
    const Vantorra::SaveChoice choice =
        Vantorra::ask_save_file(window.get(), QStringLiteral("trace-10.77.3.2.txt"));
    // A rejected dialog must give an empty path, which is how the caller learns that nothing was
    // chosen.
    QVERIFY(choice.path.isEmpty());
    QCOMPARE(sections.size(), 4); // name, size, type, date
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        // Eight pixels are added to the text's width for the cell's margins. Text 100 pixels wide
        // needs a column of at least 108.
        QVERIFY2(texts[c].toInt() + 8 <= sections[c],
                 qPrintable(
                     QStringLiteral("column %1: %2 in %3").arg(c).arg(texts[c]).arg(sections[c])));
        total += sections[c];
    }
    // If the columns together were wider than the viewport, the last ones would be reached only by
    // scrolling sideways.
    QVERIFY2(total <= viewport, qPrintable(QStringLiteral("%1 > %2").arg(total).arg(viewport)));
}

void TestMainWindow::initial_state() {
    Vantorra &w = *window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Vantorra v1.0.0"));
    QCOMPARE(w.minimumSize(), QSize(800, 600));
    QCOMPARE(w.size(), QSize(1000, 800));
    // A size below the minimum is raised to it: asking for 400 x 300 gives 800 x 600.
    w.resize(400, 300);
    QCOMPARE(w.size(), QSize(800, 600));
    QVERIFY(w.worker.isNull());

    QCOMPARE(w.target_input->text(), QString());
    QCOMPARE(w.target_input->placeholderText(),
             QStringLiteral("Enter IP address or hostname (e.g., 8.8.8.8 or example.com)"));
    QCOMPARE(w.ip_version_combo->count(), 3);
    QCOMPARE(w.ip_version_combo->itemText(0), QStringLiteral("IPv4"));
    QCOMPARE(w.ip_version_combo->itemText(1), QStringLiteral("IPv6"));
    QCOMPARE(w.ip_version_combo->itemText(2), QStringLiteral("Auto-detect"));
    // Index 2 is Auto-detect. Tests that set index 0 choose IPv4, which spares them the family
    // lookup and its extra line in the pane.
    QCOMPARE(w.ip_version_combo->currentIndex(), 2);

    QCOMPARE(w.max_hops_spin->value(), 30);
    QCOMPARE(w.timeout_spin->value(), 5);
    // Values outside the range are clamped, not refused: 0 becomes 1 and 65 becomes 64. The
    // timeout below is held to 1 to 30 in the same way.
    w.max_hops_spin->setValue(0);
    QCOMPARE(w.max_hops_spin->value(), 1);
    w.max_hops_spin->setValue(65);
    QCOMPARE(w.max_hops_spin->value(), 64);
    w.timeout_spin->setValue(0);
    QCOMPARE(w.timeout_spin->value(), 1);
    w.timeout_spin->setValue(31);
    QCOMPARE(w.timeout_spin->value(), 30);

    QCOMPARE(w.resolve_check->text(), QStringLiteral("Resolve Hostnames"));
    QVERIFY(w.resolve_check->isChecked());

    QCOMPARE(w.start_btn->text(), QStringLiteral("Start Traceroute"));
    QCOMPARE(w.stop_btn->text(), QString::fromUtf8("\u2B1B Stop"));
    QCOMPARE(w.clear_btn->text(), QString::fromUtf8("\U0001F5D1 Clear"));
    for (QPushButton *b : {w.start_btn, w.stop_btn, w.clear_btn}) {
        QCOMPARE(b->minimumHeight(), 40);
        QVERIFY(b->font().bold());
        QCOMPARE(b->font().pointSize(), 12);
    }
    QVERIFY(idle());

    QCOMPARE(w.progress_bar->value(), 0);
    // The bar counts in percent, whatever the hop limit is.
    QCOMPARE(w.progress_bar->maximum(), 100);
    QCOMPARE(w.progress_bar->text(), QStringLiteral("Ready"));
    QVERIFY(w.progress_bar->isTextVisible());

    QCOMPARE(w.results_table->columnCount(), 7);
    QCOMPARE(w.results_table->rowCount(), 0);
    QStringList headers;
    for (int c = 0; c < 7; ++c)
        headers << w.results_table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers,
             (QStringList{"Hop", "IP Address", "Hostname", "RTT", "Latency", "AS", "Country"}));
    // As they show: whose network a hop is, beside its address and name.
    QStringList shown;
    // Maps each place on screen back to its column number. Place 3 shows column 5, AS, while RTT
    // is still column 3 though it is shown sixth. Code that reads cells therefore uses the column
    // numbers, which moving the sections leaves alone.
    for (int v = 0; v < 7; ++v)
        shown << headers[w.results_table->horizontalHeader()->logicalIndex(v)];
    QCOMPARE(shown,
             (QStringList{"Hop", "IP Address", "Hostname", "AS", "Country", "RTT", "Latency"}));
    QVERIFY(w.results_table->alternatingRowColors());
    QCOMPARE(w.results_table->selectionBehavior(), QAbstractItemView::SelectRows);

    QVERIFY(w.raw_output->isReadOnly());
    QCOMPARE(w.raw_output->toPlainText(), QString());
    // Room for a few lines; the table takes the height first.
    QVERIFY(w.raw_output->minimumHeight() >= 3 * w.raw_output->fontMetrics().lineSpacing());
    QCOMPARE(w.status_bar->currentMessage(), QStringLiteral("Quillmarsh | Ready"));

    // Every member widget can be found by its name.
    for (const char *name : {"target_input", "ip_version_combo", "max_hops_spin", "timeout_spin",
                             "resolve_check", "start_btn", "stop_btn", "clear_btn", "progress_bar",
                             "results_table", "raw_output", "status_bar", "results_splitter"})
        QVERIFY2(w.findChild<QWidget *>(QLatin1String(name)), name);
}

// Hop, RTT and Latency keep a fixed width, and address and name share what a wider window gives.
void TestMainWindow::columns_on_resize() {
    QHeaderView *header = window->results_table->horizontalHeader();
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
    QCOMPARE(header->sectionResizeMode(2), QHeaderView::Stretch);
    QCOMPARE(header->sectionResizeMode(3), QHeaderView::Fixed);
    QCOMPARE(header->sectionResizeMode(4), QHeaderView::Fixed);
    QCOMPARE(header->sectionSize(0), 60);
    // The RTT column is at least 150 wide and fits the widest times on one line, in whatever
    // font the table has here.
    const int rtt = header->sectionSize(3);
    QVERIFY(rtt >= 150);
    // The longest text the RTT column is expected to hold: three times with three digits before
    // the point, the unit and an annotation. Eight pixels are kept for the cell's margins.
    const QString widest = QStringLiteral("999.999 / 999.999 / 999.999 ms !N");
    QVERIFY(window->results_table->fontMetrics().horizontalAdvance(widest) < rtt - 8);
    // Taken before the resize, as the width that the stretched column has to exceed afterwards.
    const int middle = header->sectionSize(1);

    window->resize(1400, 800);
    // Polled, because the header takes its new width when the layout runs, which may be after
    // resize() has returned.
    QTRY_VERIFY(header->sectionSize(1) > middle);
    QCOMPARE(header->sectionSize(1), header->sectionSize(2));
    QCOMPARE(header->sectionSize(0), 60);
    QCOMPARE(header->sectionSize(3), rtt);
    // Maximised too, the times keep their one line.
    window->showMaximized();
    // A fixed wait, since the check is that the width stays the same and there is no new value to
    // poll for.
    QTest::qWait(50);
    QCOMPARE(header->sectionSize(3), rtt);
}

// In each row, lines holds what the tool prints and rows the record that the line at the same
// index must give, so the two lists need equal length. full_trace() also expects exactly three
// hops, in its percentages and in its verdict.
void TestMainWindow::full_trace_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("press_return");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Records>("rows");

    QTest::newRow("linux")
        << "linux" << false << "IPv4"
        << QStringList{" 1  r1.lab (10.77.0.2)  0.440 ms  0.378 ms  0.364 ms", " 2  * * *",
                       " 3  target.lab (10.77.2.2)  0.151 ms  0.120 ms  0.101 ms"}
        << Records{rec(1, "10.77.0.2", "r1.lab", "0.440 / 0.378 / 0.364 ms"), HopRecord::timeout(2),
                   rec(3, "10.77.2.2", "target.lab", "0.151 / 0.120 / 0.101 ms")};
    // Hop 2 loses its first probe, so its star is dropped and two times remain. Hop 3 is printed
    // without a name, and the address then fills the hostname column as well.
    QTest::newRow("linux ipv6, started with Return")
        << "linux" << true << "IPv6"
        << QStringList{" 1  r1.lab (fd77::2)  0.041 ms  0.010 ms  0.008 ms",
                       " 2  * r2.lab (fd77:0:0:1::2)  0.021 ms  0.011 ms",
                       " 3  fd77:0:0:2::2  0.022 ms  0.013 ms  0.012 ms"}
        << Records{rec(1, "fd77::2", "r1.lab", "0.041 / 0.010 / 0.008 ms"),
                   rec(2, "fd77:0:0:1::2", "r2.lab", "0.021 / 0.011 ms"),
                   rec(3, "fd77:0:0:2::2", "fd77:0:0:2::2", "0.022 / 0.013 / 0.012 ms")};
    // tracert puts the times before the address and the name before the brackets. A time of <1 ms
    // keeps its sign, so three of them are shown as <1 / <1 / <1 ms.
    QTest::newRow("windows") << "windows" << false << "IPv4"
                             << QStringList{"  1    <1 ms    <1 ms    <1 ms  r1.lab [10.77.0.2]",
                                            "  2     *        *        *     Request timed out.",
                                            "  3     1 ms     2 ms     1 ms  10.77.2.2"}
                             << Records{rec(1, "10.77.0.2", "r1.lab", "<1 / <1 / <1 ms"),
                                        HopRecord::timeout(2),
                                        rec(3, "10.77.2.2", "10.77.2.2", "1 / 2 / 1 ms")};
}

// Follows a whole trace hop by hop: each line must appear in the table, the pane and the progress
// bar while the tool is held at a gate, before the next line is let out.
void TestMainWindow::full_trace() {
    QFETCH(QString, platform);
    QFETCH(bool, press_return);
    QFETCH(QString, family);
    QFETCH(QStringList, lines);
    QFETCH(Records, rows);

    // Overwrites the platform the window was made with, so it has to come before start(), where
    // the command is put together.
    window->platform_key = platform;
    // tracert probes with ICMP alone; a window made for Windows offers it first.
    window->method_combo->setCurrentText(method_name(default_method(platform)));
    // The Windows tool ends its lines with CRLF; the window must give the same rows and pane text
    // for both kinds of line end.
    const QByteArray end = platform == QLatin1String("windows") ? "\r\n" : "\n";
    QString body;
    if (platform == QLatin1String("windows"))
        body += FakeTools::emit_bytes("\r\nTracing route to target.lab [10.77.2.2]\r\n"
                                      "over a maximum of 30 hops:\r\n\r\n") +
                QLatin1Char('\n');
    else if (family == QLatin1String("IPv6")) // the same address as the last hop, spelt longer
        body += FakeTools::emit_bytes("traceroute to target.lab (fd77:0:0:2:0:0:0:2), 30 hops "
                                      "max, 80 byte packets\n") +
                QLatin1Char('\n');
    else
        body += FakeTools::emit_bytes("traceroute to target.lab (10.77.2.2), 30 hops max, 60 "
                                      "byte packets\n") +
                QLatin1Char('\n');
    // After line i the script waits at gate i + 1, as gates are numbered from 1. Without the wait
    // the tool could print the next line before the checks on this one were done.
    for (int i = 0; i < lines.size(); ++i)
        body += FakeTools::emit_bytes(lines.at(i).toUtf8() + end) +
                QStringLiteral("\nwait_gate %1\n").arg(i + 1);
    if (platform == QLatin1String("windows"))
        body += FakeTools::emit_bytes("\r\nTrace complete.\r\n");
    tools->install(FakeTools::tool_for(platform), body);

    window->ip_version_combo->setCurrentText(family);
    // The spaces around the name are deliberate: the status text and the tool's last argument must
    // both come out without them.
    start(QStringLiteral("  target.lab  "), press_return);
    // Checked with no polling: the window has to enter its running state before the click or key
    // press returns.
    QVERIFY(!idle());
    QVERIFY(!window->worker.isNull());
    QCOMPARE(window->status_bar->currentMessage(),
             QStringLiteral("Tracing route to target.lab..."));

    // With the default limit of 30 hops these are hop * 100 / 30, rounded down: 3.3 gives 3, 6.7
    // gives 6, and hop 3 gives 10.
    const QList<int> percents{3, 6, 10};
    for (int i = 0; i < rows.size(); ++i) {
        QTRY_COMPARE(window->results_table->rowCount(), i + 1);
        check_row(i, rows.at(i));
        QCOMPARE(window->progress_bar->value(), percents.at(i));
        QCOMPARE(window->progress_bar->text(),
                 QStringLiteral("Tracing... %1%").arg(percents.at(i)));
        QVERIFY(pane().contains(lines.at(i).trimmed()));
        QVERIFY(!idle());
        // Opened last in the round, because from here on the tool may print and the values checked
        // above may change.
        tools->open_gate(i + 1);
    }

    QTRY_VERIFY(idle());
    QCOMPARE(window->results_table->rowCount(), rows.size());
    // The third hop had reached only 10 percent; the bar jumps to 100 because the trace has
    // completed, not because it used up its hop limit.
    QCOMPARE(window->progress_bar->value(), 100);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Complete"));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - 3 hops"));
    QVERIFY(pane().endsWith(QStringLiteral("\n\n[+] Traceroute completed - 3 hops\n")));

    // The tool got the trimmed target as its last argument, with the chosen family.
    const QStringList args = tools->recorded_args();
    QCOMPARE(args.last(), QStringLiteral("target.lab"));
    QCOMPARE(args.first(),
             family == QLatin1String("IPv6") ? QStringLiteral("-6") : QStringLiteral("-4"));
    // The command is the first text in the pane here. The family was chosen by hand, so no line
    // about detection comes before it.
    QVERIFY(
        pane().startsWith(QStringLiteral("[*] Executing: %1 ").arg(FakeTools::tool_for(platform))));
}

void TestMainWindow::failed_trace_without_hops() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'nohost.lab: Name or service not known'\nexit 2"));
    // IPv4 is chosen so that the name goes straight to the tool. With Auto-detect the window would
    // look the name up first and the tool's own error might never be seen.
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("nohost.lab"));
    QTRY_VERIFY(idle());
    QCOMPARE(window->progress_bar->value(), 0);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Failed"));
    // The tool's own reason goes with the verdict.
    const QString verdict = QStringLiteral(
        "Traceroute failed or no hops detected: nohost.lab: Name or service not known");
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2717 ") + verdict);
    // The tool's message stays in the pane as its output, besides being repeated in the verdict at
    // the end.
    QVERIFY(pane().contains(QStringLiteral("nohost.lab: Name or service not known\n")));
    QVERIFY(pane().endsWith(QStringLiteral("\n\n[-] ") + verdict + QLatin1Char('\n')));
    QCOMPARE(window->results_table->rowCount(), 0);
}

void TestMainWindow::auto_detect_ipv6_comes_first() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  ::1 (::1)  0.042 ms  0.007 ms  0.007 ms'"));
    QCOMPARE(window->ip_version_combo->currentText(), QStringLiteral("Auto-detect"));
    start(QStringLiteral("::1"));
    QTRY_VERIFY(idle());
    const QString text = pane();
    const int detected = text.indexOf(QStringLiteral("[*] Auto-detected IP version: IPv6"));
    const int executing = text.indexOf(QStringLiteral("[*] Executing: traceroute -6 "));
    // The detection line has to open the pane, ahead of the command whose -6 follows from it. An
    // index of 0 also rules out a missing line, for which indexOf() gives -1.
    QVERIFY(detected == 0);
    QVERIFY(executing > detected);
    QVERIFY(text.contains(QStringLiteral("[*] Target: ::1 (IPv6)")));
    QCOMPARE(tools->recorded_args().first(), QStringLiteral("-6"));
}

// Two traces in one window: the pane collects the text of both, while the table is emptied for the
// second.
void TestMainWindow::second_trace_keeps_first_text() {
    tools->install(
        QStringLiteral("traceroute"),
        per_target(QStringLiteral(
            "first.lab) echo 'traceroute to first.lab (10.0.0.1), 30 hops max';\n"
            "  echo ' 1  first-hop (10.0.0.1)  1.0 ms' ;;\n"
            "*) echo 'traceroute to second.lab (10.0.0.3), 30 hops max';\n"
            "  echo ' 1  second-hop (10.0.0.2)  2.0 ms'; echo ' 2  x (10.0.0.3)  3 ms' ;;")));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("first.lab"));
    QTRY_VERIFY(idle());
    start(QStringLiteral("second.lab"));
    QTRY_VERIFY(idle());
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - 2 hops"));

    const QString text = pane();
    const int first_hop = text.indexOf(QStringLiteral("first-hop"));
    const int first_verdict = text.indexOf(QStringLiteral("[+] Traceroute completed - 1 hops"));
    const int second_start =
        text.indexOf(QStringLiteral("[*] Executing: traceroute -4 -m 30 -w 5 second.lab"));
    // The four checks form a chain. indexOf() gives -1 for a missing text, so the first check
    // proves that the hop is there, and each later one proves both presence and order.
    QVERIFY(first_hop > 0);
    QVERIFY(first_verdict > first_hop);
    QVERIFY(second_start > first_verdict);
    QVERIFY(text.indexOf(QStringLiteral("second-hop")) > second_start);
    // The table shows only the second trace.
    QCOMPARE(window->results_table->rowCount(), 2);
    QCOMPARE(window->results_table->item(0, 2)->text(), QStringLiteral("second-hop"));
}

void TestMainWindow::clear_during_trace() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  a (10.0.0.1)  1.0 ms'\nwait_gate 1\n"
                                  "echo ' 2  b (10.0.0.2)  2.0 ms'\nwait_gate 2\n"));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.0.0.2"));
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    // Hop 1 of 30 is 3 percent. Clear must take this back to 0 without ending the trace.
    QCOMPARE(window->progress_bar->value(), 3);

    QTest::mouseClick(window->clear_btn, Qt::LeftButton);
    QCOMPARE(window->results_table->rowCount(), 0);
    QCOMPARE(pane(), QString());
    QCOMPARE(window->progress_bar->value(), 0);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Ready"));
    // The trace goes on, and the status bar keeps saying so.
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Tracing route to 10.0.0.2..."));
    QVERIFY(!idle());

    tools->open_gate(1);
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    // The first row now holds hop 2: rows are added as hops arrive, so after a clear the row index
    // no longer matches the hop number.
    QCOMPARE(window->results_table->item(0, 0)->text(), QStringLiteral("2"));
    // Progress follows the hop number, not the number of rows. One row is shown, yet hop 2 gives 6
    // percent.
    QCOMPARE(window->progress_bar->value(), 6);
    // The pane holds just the text that came after the clear, with the line's leading space
    // removed.
    QCOMPARE(pane(), QStringLiteral("2  b (10.0.0.2)  2.0 ms\n"));
    tools->open_gate(2);
    QTRY_VERIFY(idle());
    QCOMPARE(window->progress_bar->value(), 100);
}

void TestMainWindow::stop_during_silent_tool() {
    // The tool would print again only when the test lets it, which it never does.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 3  a (10.0.0.1)  1.0 ms'\nwait_gate 1\n"
                                  "echo ' 4  late (10.0.0.4)  4.0 ms'\nsleep 30\n"));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.0.0.9"));
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    const qint64 pid = tools->recorded_pid();
    // A QPointer turns null when its object is deleted, so the end of the test can tell that the
    // worker is gone without touching freed memory.
    QPointer<TracerouteWorker> worker = window->worker;

    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    // Stop returns at once, in the stopped state; the verdict has not come yet.
    QVERIFY(idle());
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Traceroute stopped"));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    // Hop 3 of 30 had brought the bar to 10 percent. Stopping keeps that value and changes only
    // the text.
    QCOMPARE(window->progress_bar->value(), 10);
    // The verdict is delivered through the event loop, which has not run since the click, so its
    // absence shows that Stop did not wait for the worker.
    QVERIFY(!pane().contains(QStringLiteral("cancelled")));

    // The worker ends the silent tool by itself; the end state is "stopped", not a failure.
    QTRY_VERIFY(pane().endsWith(QStringLiteral("\n\n[-] Traceroute cancelled by user\n")));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    QCOMPARE(window->progress_bar->value(), 10);
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Traceroute stopped"));
    QVERIFY(!window->status_bar->currentMessage().contains(QString::fromUtf8("\u2717")));
    QVERIFY(!pane().contains(QStringLiteral("late")));
    QCOMPARE(window->results_table->rowCount(), 1);
    QVERIFY(idle());
    // The worker is deleted once its thread has ended, and its tool is gone.
    QTRY_VERIFY(worker.isNull());
    QVERIFY(!FakeTools::process_alive(pid));
}

// Gates 1 and 3 hold the old tool and gate 2 the new one, so the test decides which of the two
// speaks. Anything from the old worker, whether already queued or still to come, must leave the
// new trace's table, pane and progress alone.
void TestMainWindow::stop_then_new_trace_ignores_old_worker() {
    tools->install(
        QStringLiteral("traceroute"),
        per_target(QStringLiteral(
            "old.lab) echo ' 1  old-hop (10.0.0.1)  1.0 ms'; wait_gate 1;\n"
            "  echo ' 2  old-queued (10.0.0.2)  2 ms'; echo ' 3  old-queued (10.0.0.3)  3 ms';\n"
            "  wait_gate 3; echo ' 4  old-late (10.0.0.4)  4 ms' ;;\n"
            "new.lab) echo 'traceroute to new.lab (10.0.1.2), 30 hops max';\n"
            "  echo ' 1  new-hop (10.0.1.1)  1.0 ms'; wait_gate 2;\n"
            "  echo ' 2  new-end (10.0.1.2)  2.0 ms' ;;")));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("old.lab"));
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    QPointer<TracerouteWorker> old_worker = window->worker;

    // The old tool prints two more hops while the window is busy: their signals wait in the
    // queue. Then Stop, and at once a new trace, before the queue is delivered.
    tools->open_gate(1);
    // Sleeps without running the event loop, so that what the old worker sends stays queued.
    // QTest::qWait() would deliver it and the case under test would not arise.
    QThread::msleep(500);
    // Stop and start are called directly, with no return to the event loop between them. The old
    // worker's queued signals therefore arrive when the new trace is already the current one.
    window->stop_traceroute();
    QVERIFY(old_worker && old_worker->isRunning()); // lingers: its tool is silent again
    window->target_input->setText(QStringLiteral("new.lab"));
    window->start_traceroute();
    QVERIFY(window->worker != old_worker);

    QTRY_VERIFY(pane().contains(QStringLiteral("new-hop")));
    // One row, though old hops 2 and 3 were in the queue: had they been let through, there would
    // be more.
    QCOMPARE(window->results_table->rowCount(), 1);
    QCOMPARE(window->results_table->item(0, 2)->text(), QStringLiteral("new-hop"));
    QVERIFY(!pane().contains(QStringLiteral("old-queued")));
    QCOMPARE(window->progress_bar->value(), 3);

    // The old tool wakes up once more: its stop ends it, and its verdict changes nothing.
    tools->open_gate(3);
    QTRY_VERIFY(old_worker.isNull());
    // Gives anything the old worker left behind time to arrive before the checks that nothing has
    // changed.
    QTest::qWait(50);
    QCOMPARE(window->results_table->rowCount(), 1);
    QVERIFY(!pane().contains(QStringLiteral("old-late")));
    QVERIFY(!pane().contains(QStringLiteral("cancelled")));
    QVERIFY(!idle());
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Tracing route to new.lab..."));
    // Still the new trace's hop 1. Hop 4 of the old tool would have made it 13.
    QCOMPARE(window->progress_bar->value(), 3);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Tracing... 3%"));

    tools->open_gate(2);
    QTRY_VERIFY(idle());
    QCOMPARE(window->results_table->rowCount(), 2);
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - 2 hops"));
}

// The script ignores SIGTERM and then falls silent, so neither a polite request nor further output
// can bring it to an end.
void TestMainWindow::close_during_silent_trace() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("trap '' TERM\necho ' 1  a (10.0.0.1)  1.0 ms'\nwait_release\n"));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.0.0.9"));
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    const qint64 pid = tools->recorded_pid();
    QVERIFY(FakeTools::process_alive(pid));
    QPointer<TracerouteWorker> worker = window->worker;

    // The tool ignores the request to end: closing kills it rather than wait for it.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    // Once close() returns, the thread has finished but the worker object still exists. The order
    // matters, because a QThread must not be destroyed while it is running.
    QVERIFY(worker && !worker->isRunning());
    QVERIFY(!FakeTools::process_alive(pid));
    // Destroying the window is what deletes the worker here; the check below needs no polling for
    // it.
    window.reset();
    QVERIFY(worker.isNull());
}

void TestMainWindow::refused_targets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << ""
                           << "Please enter a target IP address or hostname.";
    // Spaces and tabs are trimmed before the check, so a target made of them is refused as an
    // empty one.
    QTest::newRow("white space") << "   \t "
                                 << "Please enter a target IP address or hostname.";
    // The tool would take a leading dash as an option, not as a target. The next row shows that
    // spaces in front of it do not hide it.
    QTest::newRow("option") << "-n"
                            << "A target cannot begin with '-'.";
    QTest::newRow("option after spaces") << "  --help 10.0.0.1"
                                         << "A target cannot begin with '-'.";
}

void TestMainWindow::refused_targets() {
    QFETCH(QString, target);
    QFETCH(QString, text);
    tools->install(QStringLiteral("traceroute"), QStringLiteral("echo ' 1  a (10.0.0.1)  1 ms'"));
    // Put in place beforehand, so that the checks below can show that a refusal touches neither
    // the pane nor the status bar.
    window->raw_output->setPlainText(QStringLiteral("earlier text"));
    window->status_bar->showMessage(QStringLiteral("earlier status"));

    // Has to exist before start(): the warning is modal, and the click does not return until it
    // has been closed.
    ModalCatcher catcher;
    start(target);
    QCOMPARE(catcher.count, 1);
    QCOMPARE(catcher.title, QStringLiteral("Input Error"));
    QCOMPARE(catcher.text, text);
    QCOMPARE(catcher.icon, QMessageBox::Warning);

    QVERIFY(idle());
    QVERIFY(window->worker.isNull());
    QCOMPARE(pane(), QStringLiteral("earlier text"));
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("earlier status"));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Ready"));
    // Leaves time for a tool started by mistake to be noticed. Without the wait, the check below
    // could pass merely because it came too early.
    QTest::qWait(100);
    QVERIFY(!tools->tool_ran());
}

void TestMainWindow::targets_by_family_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("ip_version");
    QTest::addColumn<QString>("refusal"); // empty: it is traced
    // Each malformed target, and one proper name, is tried under each of the three choices: 3 x 6
    // rows. The rows after the loop cover address literals, where the choice decides the result.
    for (const char *version : {"IPv4", "IPv6", "Auto-detect"}) {
        for (const char *target : {"5", "1.2.3", "127.1", "0x7f.1", "1.2.3.4.5"})
            QTest::addRow("%s over %s", target, version)
                << target << version
                << QStringLiteral("'%1' is not an address or host name").arg(QLatin1String(target));
        QTest::addRow("a name over %s", version) << "router.lab" << version << "";
    }
    // A literal has a family of its own, so choosing the other one is refused with a hint. Under
    // Auto-detect the same address is traced.
    QTest::newRow("::1 over IPv4") << "::1"
                                   << "IPv4"
                                   << "::1 is an IPv6 address; choose IPv6 or Auto-detect";
    QTest::newRow("::1 over IPv6") << "::1"
                                   << "IPv6"
                                   << "";
    QTest::newRow("::1, detected") << "::1"
                                   << "Auto-detect"
                                   << "";
    QTest::newRow("127.0.0.1 over IPv6")
        << "127.0.0.1"
        << "IPv6"
        << "127.0.0.1 is an IPv4 address; choose IPv4 or Auto-detect";
    QTest::newRow("127.0.0.1 over IPv4") << "127.0.0.1"
                                         << "IPv4"
                                         << "";
    QTest::newRow("127.0.0.1, detected") << "127.0.0.1"
                                         << "Auto-detect"
                                         << "";
}

void TestMainWindow::targets_by_family() {
    QFETCH(QString, target);
    QFETCH(QString, ip_version);
    QFETCH(QString, refusal);
    tools->install(QStringLiteral("traceroute"), QStringLiteral("echo ' 1  a (10.0.0.1)  1 ms'"));
    // Answers IPv4 for whatever is asked, so router.lab under Auto-detect needs no working
    // resolver on the test machine.
    window->family_lookup = [](const QByteArray &) {
        return FamilyLookup{{AF_INET}, {}};
    };
    window->ip_version_combo->setCurrentText(ip_version);
    window->raw_output->setPlainText(QStringLiteral("earlier text"));
    ModalCatcher catcher;
    start(target, true);
    QTRY_VERIFY(idle());
    // Unlike an empty target or one that begins with a dash, these refusals open no message box.
    QCOMPARE(catcher.count, 0);
    // An empty refusal means that the target is traced: the tool must have run with that target as
    // its last argument, and the checks for refusals are skipped.
    if (refusal.isEmpty()) {
        QVERIFY(tools->tool_ran());
        QCOMPARE(tools->recorded_args().constLast(), target);
        return;
    }
    // Said in the pane, where the tool's own error would have been, and in the status bar.
    QCOMPARE(pane(), QStringLiteral("earlier text\n[-] ") + refusal + QLatin1Char('\n'));
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2717 ") + refusal);
    QVERIFY(window->worker.isNull());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Ready"));
    QTest::qWait(100);
    QVERIFY(!tools->tool_ran());
}

void TestMainWindow::resolve_hostnames_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("linux checked")
        << "linux" << true << QStringList{"-4", "-m", "30", "-w", "5", "10.0.0.1"};
    QTest::newRow("linux unchecked")
        << "linux" << false << QStringList{"-4", "-n", "-m", "30", "-w", "5", "10.0.0.1"};
    // The same settings as above in tracert's terms: -d for no names, -h for the hop limit, and a
    // timeout in milliseconds, so 5 seconds become 5000.
    QTest::newRow("windows unchecked")
        << "windows" << false << QStringList{"-4", "-d", "-h", "30", "-w", "5000", "10.0.0.1"};
}

void TestMainWindow::resolve_hostnames() {
    QFETCH(QString, platform);
    QFETCH(bool, checked);
    QFETCH(QStringList, args);
    window->platform_key = platform;
    // tracert probes with ICMP alone; a window made for Windows offers it first.
    window->method_combo->setCurrentText(method_name(default_method(platform)));
    // The tool prints no hops, so the trace itself fails; this test looks only at the arguments
    // the tool was given.
    tools->install(FakeTools::tool_for(platform), QStringLiteral("exit 0"));
    window->resolve_check->setChecked(checked);
    start(QStringLiteral("10.0.0.1")); // auto-detected as IPv4 without any lookup
    QTRY_VERIFY(idle());
    QCOMPARE(tools->recorded_args(), args);
}

void TestMainWindow::output_goes_to_the_end_of_the_pane() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  a (10.0.0.1)  1.0 ms'\nwait_gate 1\n"
                                  "echo ' 2  b (10.0.0.2)  2.0 ms'\n"));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.0.0.2"));
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    // The user selects the first words of the pane, as if to copy them.
    QTextCursor cursor = window->raw_output->textCursor();
    cursor.setPosition(0);
    // KeepAnchor leaves the start at 0 and moves the end to 10, which selects ten characters. Text
    // inserted at this cursor would replace them.
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    window->raw_output->setTextCursor(cursor);
    const QString before = pane();

    tools->open_gate(1);
    QTRY_VERIFY(idle());
    // The earlier text must still be whole at the front, which shows that the new line was neither
    // typed over the selection nor put in its place.
    QVERIFY(pane().startsWith(before));
    QVERIFY(pane().mid(before.size()).startsWith(QStringLiteral("2  b (10.0.0.2)  2.0 ms\n")));
}

void TestMainWindow::pane_lines_keep_no_layouts() {
    // Lines one at a time, each first in part: every arrival is its own insertion at the end
    // of the pane, and a partial line is replaced by its whole. None may leave its line laid
    // out, which the document would keep for as long as the line stays.
    const int hops = 12;
    QString body = QStringLiteral("echo 'traceroute to 10.0.0.99 (10.0.0.99), 30 hops max'\n");
    for (int hop = 1; hop <= hops; ++hop) {
        // Each hop has two gates: its own number lets out the first part of the line, and 100 more
        // than that the rest. Hop 12, for example, uses gates 12 and 112, so the two series cannot
        // meet.
        body += QStringLiteral("wait_gate %1\n").arg(hop);
        body +=
            FakeTools::emit_bytes(QStringLiteral(" %1  r%1 (10.0.0.%1)  0.5 ms").arg(hop).toUtf8());
        body += QStringLiteral("\nwait_gate %1\n").arg(100 + hop);
        body += FakeTools::emit_bytes("  0.6 ms  0.7 ms\n") + QLatin1Char('\n');
    }
    tools->install(QStringLiteral("traceroute"), body);
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.0.0.99"));
    QTableWidget *table = window->results_table;
    for (int hop = 1; hop <= hops; ++hop) {
        tools->open_gate(hop);
        QTRY_COMPARE(table->rowCount(), hop); // the early row, from the open line
        tools->open_gate(100 + hop);
        // Waiting for all three times makes sure that the partial line has been replaced before
        // the next hop starts.
        QTRY_COMPARE(table->item(hop - 1, 3)->text(), QStringLiteral("0.5 / 0.6 / 0.7 ms"));
    }
    QTRY_VERIFY(idle());
    QVERIFY(pane().contains(QStringLiteral("\n12  r12 (10.0.0.12)  0.5 ms  0.6 ms  0.7 ms\n")));
    int laid_out = 0;
    // A text block whose layout has lines is one that has been laid out. Counting them over the
    // whole document shows whether layouts pile up as lines arrive.
    for (QTextBlock b = window->raw_output->document()->begin(); b.isValid(); b = b.next())
        laid_out += b.layout()->lineCount() > 0 ? 1 : 0;
    // The text cursor's own line may be laid out, to place the cursor.
    QVERIFY2(laid_out <= 2, qPrintable(QString::number(laid_out)));
}

void TestMainWindow::flood_waits_for_the_window_and_arrives_whole() {
    // Lines of about 1 KB, so that the pipe holds few of them; the tool notes each line it has
    // written.
    const int lines = 5000;
    // The script overwrites this file with the number of the line it has just printed, so the test
    // can see how far the tool got without reading its output.
    const QString written = tools->file(QStringLiteral("written"));
    // The first printf prints one h for each of the 900 numbers and no number itself, since %.0s
    // prints nothing of its argument. arg() replaces just the numbered places, %1 and %2, and
    // leaves the shell's %d and %s as they are.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("long=$(printf 'h%.0s' $(seq 1 900))\n"
                                  "i=1\n"
                                  "while [ $i -le %1 ]; do\n"
                                  "  printf ' %d  n%d-%s (10.0.%d.%d)  1.0 ms\\n' "
                                  "$i $i $long $((i / 250)) $((i % 250))\n"
                                  "  echo $i > %2\n"
                                  "  i=$((i + 1))\n"
                                  "done")
                       .arg(lines)
                       .arg(FakeTools::shell_quote(written)));
    // The script takes no notice of this limit and prints 5000 hops; the window is expected to
    // show them all.
    window->max_hops_spin->setValue(64);
    start(QStringLiteral("10.0.0.1"));

    // The window takes nothing in for a while: the tool must end up waiting, not run ahead
    // with its whole output piling up between the two.
    QThread::msleep(1500);
    QFile note(written);
    QVERIFY(note.open(QIODevice::ReadOnly));
    const int ahead = note.readAll().trimmed().toInt();
    // More than 0 shows that the tool did start. Below 5000 / 5 = 1000 shows that it was held
    // back, as a tool that ran freely would have gone further.
    QVERIFY2(ahead > 0 && ahead < lines / 5, qPrintable(QString::number(ahead)));

    // Taking in 5000 lines may last longer than the five seconds that QTRY_VERIFY allows.
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), lines);
    for (int row = 0; row < lines; ++row) {
        QCOMPARE(table->item(row, 0)->text(), QString::number(row + 1));
        QVERIFY(table->item(row, 2)->text().startsWith(QStringLiteral("n%1-").arg(row + 1)));
    }
    const QStringList pane_lines = pane().split(QLatin1Char('\n'));
    int hop_lines = 0;
    for (const QString &line : pane_lines) {
        // Picks out the hop lines by their time and their long name, so that the command and the
        // verdict are not counted.
        if (line.contains(QLatin1String(" ms")) && line.contains(QLatin1String("-hhh")))
            QCOMPARE(line.section(QLatin1Char(' '), 0, 0).toInt(), ++hop_lines);
    }
    QCOMPARE(hop_lines, lines);
    QVERIFY(window->status_bar->currentMessage().contains(QStringLiteral("%1 hops").arg(lines)));
}

void TestMainWindow::window_ended_by_a_handler_of_its_trace() {
    // Whoever listens to the trace may end the window from its handler (a tool that quits on
    // the verdict); the deliveries that were still queued behind it are dropped, not run.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'traceroute to 10.0.0.9 (10.0.0.9), 30 hops max'\n"
                                  "echo ' 1  r1 (10.0.0.1)  0.1 ms  0.1 ms  0.1 ms'\n"
                                  "echo ' 2  r2 (10.0.0.9)  0.2 ms  0.2 ms  0.2 ms'\n"));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.0.0.9"));
    // The session is found below the window in the object tree, so it is deleted together with the
    // window, here from within its own signal.
    auto *session = window->findChild<TraceSession *>();
    QVERIFY(session);
    bool ended = false;
    connect(session, &TraceSession::hop_result, this, [&] {
        // The flag is set before the window goes, so a further hop result could not start the
        // ending a second time.
        if (!std::exchange(ended, true))
            window.reset();
    });
    // The flag is polled and not a widget, because by then the window and its controls no longer
    // exist.
    QTRY_VERIFY(ended);
    QVERIFY(!window);
}

void TestMainWindow::started_from_the_command_line() {
    // vantorra -4 -m 12 -n -M icmp 10.0.0.9: the options show in their controls, the others
    // keep theirs, and the trace starts.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  t (10.0.0.9)  0.1 ms'\n"));
    // -n clears the box for resolving names, and -M icmp picks the method; both come back in the
    // tool's arguments below as -n and -I.
    apply_command_line(*window, parse_command_line({"vantorra", "-4", "-m", "12", "-n", "-M",
                                                    "icmp", "10.0.0.9"}));
    QCOMPARE(window->ip_version_combo->currentText(), QStringLiteral("IPv4"));
    QCOMPARE(window->max_hops_spin->value(), 12);
    QVERIFY(!window->resolve_check->isChecked());
    QCOMPARE(window->method_combo->currentText(), QStringLiteral("ICMP"));
    QCOMPARE(window->timeout_spin->value(), 5);
    QCOMPARE(window->target_input->text(), QStringLiteral("10.0.0.9"));
    // Waiting for the tool first matters: idle() is also true before a trace has begun, so by
    // itself it could pass too early.
    QTRY_VERIFY(tools->tool_ran());
    QTRY_VERIFY(idle());
    QCOMPARE(tools->recorded_args(),
             (QStringList{"-4", "-n", "-m", "12", "-w", "5", "-I", "10.0.0.9"}));
    QCOMPARE(window->results_table->rowCount(), 1);
}

void TestMainWindow::destination_not_reached() {
    // A trace beyond the last router: the target's router says the network is unreachable.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'traceroute to 10.77.9.9 (10.77.9.9), 30 hops max'\n"
                                  "echo ' 1  r1.lab (10.77.1.2)  0.1 ms  0.1 ms  0.1 ms'\n"
                                  "echo ' 2  target.lab (10.77.4.2)  0.025 ms !N  0.010 ms !N  "
                                  "0.010 ms !N'\n"));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.77.9.9"));
    QTRY_VERIFY(idle());
    const QString verdict =
        QStringLiteral("Destination not reached - 2 hops (network unreachable at hop 2)");
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2717 ") + verdict);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Not reached"));
    // Hop 2 of 30 gives 6 percent. The bar stays there, because only a trace that completes fills
    // it to 100.
    QCOMPARE(window->progress_bar->value(), 6);
    QVERIFY(pane().endsWith(QStringLiteral("\n\n[-] ") + verdict + QLatin1Char('\n')));
    // The refusing hop keeps its annotation, in red.
    QTableWidget *table = window->results_table;
    // Each probe came back with !N, but the cell shows the annotation once, after the three times.
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("0.025 / 0.010 / 0.010 ms !N"));
    QCOMPARE(table->item(1, 1)->foreground().color(), QColor(0xcc, 0x33, 0x33));
    QCOMPARE(table->item(1, 3)->foreground().color(), QColor(0xcc, 0x33, 0x33));
    // The router before it answered normally and keeps the usual colours; red is for the refusing
    // hop alone.
    check_row(0, rec(1, "10.77.1.2", "r1.lab", "0.1 / 0.1 / 0.1 ms"));
}

void TestMainWindow::early_row_for_an_unterminated_hop_line() {
    // As traceroute does while it waits for a probe: the line in pieces, its end much later.
    tools->install(QStringLiteral("traceroute"),
                   FakeTools::emit_bytes(" 1  r1.lab (10.77.1.2)  0.704 ms") + "\nwait_gate 1\n" +
                       FakeTools::emit_bytes("  0.012 ms  0.006 ms") + "\nwait_gate 2\n" +
                       FakeTools::emit_bytes("\n 2  target.lab (10.77.2.2)  1.0 ms\n"));
    window->ip_version_combo->setCurrentIndex(0);
    start(QStringLiteral("10.77.2.2"));
    QTableWidget *table = window->results_table;

    // The row is there while the line is still open, once.
    QTRY_COMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("10.77.1.2"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("0.704 ms"));
    QCOMPARE(window->progress_bar->value(), 3);
    // Its probe so far, for the latency column, copy and save.
    const auto probes = [table] {
        QList<double> times;
        for (const Probe &p :
             table->item(0, 0)->data(LatencyDelegate::detail_role).value<HopDetail>().probes)
            times << p.rtt_ms.value_or(-1);
        return times;
    };
    QCOMPARE(probes(), QList<double>{0.704});
    // The pane ends without a newline, as the tool's line is still open.
    QVERIFY(pane().endsWith(QStringLiteral("------\n1  r1.lab (10.77.1.2)  0.704 ms")));

    // More of the line: the same row, updated in place, and the pane's text completed.
    tools->open_gate(1);
    QTRY_COMPARE(table->item(0, 3)->text(), QStringLiteral("0.704 / 0.012 / 0.006 ms"));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(probes(), (QList<double>{0.704, 0.012, 0.006}));
    QVERIFY(pane().endsWith(QStringLiteral("1  r1.lab (10.77.1.2)  0.704 ms  0.012 ms  0.006 ms")));

    tools->open_gate(2);
    QTRY_VERIFY(idle());
    QCOMPARE(table->rowCount(), 2);
    check_row(0, rec(1, "10.77.1.2", "r1.lab", "0.704 / 0.012 / 0.006 ms"));
    check_row(1, rec(2, "10.77.2.2", "target.lab", "1.0 ms"));
    QCOMPARE(probes(), (QList<double>{0.704, 0.012, 0.006}));
    const QString text = pane();
    // The name occurs once, so each longer version of the line took the place of the shorter one
    // and was not added after it.
    QCOMPARE(text.count(QStringLiteral("r1.lab")), 1);
    QVERIFY(text.contains(QStringLiteral("------\n1  r1.lab (10.77.1.2)  0.704 ms  0.012 ms  "
                                         "0.006 ms\n2  target.lab (10.77.2.2)  1.0 ms\n")));
}

namespace {

// A lookup the test lets finish: it blocks until released, then answers with `families`.
struct HeldLookup {
    // Shared, not owned by the test: a lookup cannot be cancelled and may still be waiting when
    // the test function and the window are gone. Each copy of the callable keeps the semaphore and
    // the counter alive.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    // Atomic, because the lookup counts on its own thread while the test reads the number on the
    // GUI thread.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    FamilyLookupFn with(std::vector<int> families, QString error = {}) const {
        // Captures copies of the two pointers and not the HeldLookup itself, which is a local
        // variable of the test and may be gone first.
        return [gate = gate, calls = calls, families, error](const QByteArray &) {
            // Counted before the wait, so a test that sees the count reach 1 knows that the lookup
            // has begun.
            ++*calls;
            gate->acquire();
            return FamilyLookup{families, error};
        };
    }
    // Gives one permit, which lets one call through. A permit given before the call is kept, and
    // that call then does not block.
    void release() const { gate->release(); }
};

} // namespace

void TestMainWindow::lookup_runs_off_the_gui_thread() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  fd77::2 (fd77::2)  0.1 ms  0.1 ms  0.1 ms'"));
    HeldLookup lookup;
    window->family_lookup = lookup.with({AF_INET6});
    start(QStringLiteral("v6only.lab"));
    // At once: the running state, saying what it waits for.
    QVERIFY(!idle());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Resolving..."));
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Resolving v6only.lab..."));
    // The window goes on taking events while the resolver is silent.
    int ticks = 0;
    // A timer fires only while the event loop runs. Five ticks with the lookup still blocked show
    // that the GUI thread is not the one that waits.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    QTRY_VERIFY(ticks >= 5);
    // The tool needs the family for its arguments, so it must not start before the answer is
    // there.
    QVERIFY(!tools->tool_ran());

    lookup.release();
    QTRY_VERIFY(idle());
    const QString text = pane();
    QVERIFY(text.startsWith(QStringLiteral("[*] Auto-detected IP version: IPv6\n")));
    QVERIFY(text.indexOf(QStringLiteral("[*] Executing: traceroute -6 ")) > 0);
    // One trace asks once; the answer is used for both the detection line and the command.
    QCOMPARE(*lookup.calls, 1);
}

void TestMainWindow::stop_during_lookup() {
    tools->install(QStringLiteral("traceroute"), QStringLiteral("echo ' 1  a (10.0.0.1)  1 ms'"));
    HeldLookup lookup;
    window->family_lookup = lookup.with({AF_INET});
    start(QStringLiteral("slow.lab"));
    // Makes sure that the lookup is under way, so that Stop falls in the middle of it and not
    // before it.
    QTRY_COMPARE(lookup.calls->load(), 1);
    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    QVERIFY(idle());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Traceroute stopped"));

    // The late answer starts nothing.
    lookup.release();
    // Gives the late answer time to reach the window. A fixed wait is needed, since the checks
    // below are that nothing happens.
    QTest::qWait(200);
    QVERIFY(!tools->tool_ran());
    QVERIFY(!pane().contains(QStringLiteral("Auto-detected")));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
}

void TestMainWindow::unresolvable_name() {
    tools->install(QStringLiteral("traceroute"), QStringLiteral("echo ' 1  a (10.0.0.1)  1 ms'"));
    HeldLookup lookup;
    window->family_lookup = lookup.with({}, QStringLiteral("Name or service not known"));
    // Released before the start, so the lookup finds its permit waiting and answers at once. This
    // test is about the error, not about the delay.
    lookup.release();
    start(QStringLiteral("nosuch.lab"));
    QTRY_VERIFY(idle());
    QVERIFY(!tools->tool_ran());
    // The pane gives the resolver's reason and holds nothing else, while the status bar below
    // names just the target.
    QCOMPARE(pane(), QStringLiteral("[-] Cannot resolve nosuch.lab: Name or service not known\n"));
    QVERIFY(!pane().contains(QStringLiteral("Auto-detected")));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2717 Cannot resolve nosuch.lab"));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Failed"));
}

void TestMainWindow::close_during_lookup() {
    HeldLookup lookup;
    window->family_lookup = lookup.with({AF_INET});
    start(QStringLiteral("never.lab"));
    QTRY_COMPARE(lookup.calls->load(), 1);
    // The lookup cannot be cancelled; the window does not wait for it.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    // The window is destroyed while the lookup is still blocked, so the answer released below
    // arrives when there is no window left to take it.
    window.reset();
    lookup.release(); // lets the lookup's thread end before the next test
    QTest::qWait(100);
    // A lookup that outlives its window must not start a tool when it ends.
    QVERIFY(!tools->tool_ran());
}

// Creates a QApplication, which widgets need, before it runs the tests.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
