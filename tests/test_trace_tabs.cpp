// SPDX-License-Identifier: GPL-3.0-or-later
// Several traces in one window, a tab each: opening, moving between and closing tabs, traces
// side by side with fake tools, the overview's rows, Save and Clear of the tab shown, the
// command line's targets, and the tabs kept between starts.

#include "common/app_info.h"
#include "engine/cli/command_line.h"
#include "engine/run/trace_run.h"
#include "support/fake_tools.h"
#include "support/messages.h"
#include "support/modal_catcher.h"
#include "window/frame/vantorra.h"
#include "window/start/entry.h"
#include "window/tabs/trace_overview.h"
#include "window/tabs/trace_tabs.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// A fake tool for both platforms that traces 10.0.G.1 for the G in its target: hop 1 is
// 10.0.G.254, hop 2 the target. It records its process id in "pid_G" and holds after its
// first line until gate G opens; with `hold` false it does not wait.
QString two_hops(const QString &platform, bool hold = true) {
    const bool windows = platform == QLatin1String("windows");
    QString body = QStringLiteral("for a; do t=$a; done\n"
                                  "g=${t#10.0.}; g=${g%%.*}\n"
                                  "echo $$ > \"$FAKE_DIR/pid_$g\"\n");
    if (windows) {
        // The doubled escapes reach the shell as backslash sequences for its printf to expand, so
        // the parser is fed real carriage returns and Windows line ends.
        body += QStringLiteral(
            "printf '\\r\\nTracing route to %s over a maximum of 30 hops\\r\\n\\r\\n' \"$t\"\n"
            "printf '  1    <1 ms    <1 ms    <1 ms  10.0.%s.254\\r\\n' \"$g\"\n");
    } else {
        body += QStringLiteral(
            "echo \"traceroute to $t ($t), 30 hops max, 60 byte packets\"\n"
            "echo \" 1  10.0.$g.254 (10.0.$g.254)  1.000 ms  2.000 ms  3.000 ms\"\n");
    }
    if (hold)
        body += QStringLiteral("wait_gate $g\n");
    if (windows)
        body += QStringLiteral("printf '  2     1 ms     2 ms     1 ms  %s\\r\\n\\r\\nTrace "
                               "complete.\\r\\n' \"$t\"\n");
    else
        body += QStringLiteral("echo \" 2  $t ($t)  4.000 ms  5.000 ms  6.000 ms\"\n");
    return body;
}

// Gives one entry per row, a null string where the row has no address item, so comparing the list
// checks the number of rows as well.
QStringList addresses(const Vantorra &tab) {
    QStringList out;
    for (int row = 0; row < tab.results_table->rowCount(); ++row) {
        const QTableWidgetItem *item = tab.results_table->item(row, Vantorra::AddressColumn);
        out << (item ? item->text() : QString());
    }
    return out;
}

// Goes by the Stop button, which is what the user sees, not by the process. Tests that care about
// the tool itself ask FakeTools::process_alive with its process id.
bool running(const Vantorra &tab) {
    return tab.stop_btn->isEnabled();
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and around each data row. No
// window is made in init: a test that traces installs its fake tool first and then calls
// make_window itself.
class TestTraceTabs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void one_tab_is_the_window_as_it_was();
    void open_switch_and_close();
    void traces_side_by_side_data();
    void traces_side_by_side();
    void closing_a_running_tab_ends_its_tool();
    void closing_the_window_ends_every_tool();
    void the_overview_rows();
    void a_tab_keeps_fewer_lines_over_rounds();
    void save_and_clear_act_on_the_tab_shown();
    void every_tab_offers_the_targets_used();
    void the_command_line_opens_a_tab_per_target();
    void open_tabs_come_back_at_the_next_start();
    void a_tab_records_its_series_as_the_window_does();

private:
    void make_window(bool remember = false);
    // Null before a second trace is opened, so use it only after open_tab.
    QTabWidget *tab_widget() const { return tabs->tab_widget(); }
    // The process id of the fake tool tracing 10.0.G.1; -1 before it ran.
    qint64 pid_of(int g) const {
        // The shell creates the file before echo fills it, so for a moment it can be read empty,
        // which gives 0. Callers with no other sign that the tool has started therefore wait for a
        // value above 0, not merely for one other than -1.
        QFile in(tools->file(QStringLiteral("pid_%1").arg(g)));
        return in.open(QIODevice::ReadOnly) ? in.readAll().trimmed().toLongLong() : -1;
    }
    QString cell(int row, int column) const {
        const QTableWidgetItem *item = tabs->overview()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }

    // Declared ahead of the window because members are destroyed in reverse order: the tools then
    // outlive the window that runs them, the same order cleanup keeps.
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
    // Set anew by make_window and not cleared when the window is reset, so it must not be used
    // between a reset and the next make_window.
    TraceTabs *tabs = nullptr;
};

void TestTraceTabs::initTestCase() {
    Messages::install();
    // Never the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    // A QSettings built without arguments takes its names from here, so it reaches the same store
    // as the QSettings(ORG_NAME, APP_NAME) that the tests clear and read.
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);
}

void TestTraceTabs::init() {
    // Emptied so that the search in cleanup sees just the messages of the test about to run.
    Messages::all().clear();
    // Tests that remember settings leave targets and tabs in the store; without this the next test
    // could start with them.
    QSettings(ORG_NAME, APP_NAME).clear();
    tools = std::make_unique<FakeTools>();
}

void TestTraceTabs::cleanup() {
    // The order matters. Destroying the window is what could bring out the message searched for
    // below, so it comes before the search, and the tools go only after the window that runs them.
    window.reset();
    tools.reset();
    QFile::remove(QSettings(ORG_NAME, APP_NAME).fileName());
    // QProcess and QThread warn in these words when they are deleted while still running, so a
    // match means that something was destroyed before its work had ended.
    for (const QString &m : Messages::all())
        QVERIFY2(!m.contains(QLatin1String("Destroyed while")), qPrintable(m));
}

// Builds the window with its tabs and shows it. Remembering settings is opt-in: just the tests on
// the target history and on restarts pass true.
void TestTraceTabs::make_window(bool remember) {
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    // Rounds follow one another without a pause, which keeps the tests with several rounds quick.
    window->round_interval_ms = 0;
    window->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    tabs = new TraceTabs(window.get());
    if (remember)
        window->remember_settings();
    window->show();
    // The tests check isVisible and send shortcut keys, so the window has to be on screen before
    // they go on.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestTraceTabs::one_tab_is_the_window_as_it_was() {
    // The window as it is without tabs, beside one with them.
    Vantorra plain(QStringLiteral("linux"));
    make_window();
    QCOMPARE(TraceTabs::of(window.get()), tabs);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->current(), window.get());
    QVERIFY(!tabs->tab_widget());
    // Qt's own widgets may hold tab bars too, so the check is that none is visible, not that none
    // exists.
    const QList<QTabBar *> bars = window->findChildren<QTabBar *>();
    QVERIFY(std::none_of(bars.begin(), bars.end(), [](QTabBar *bar) { return bar->isVisible(); }));
    QVERIFY(window->status_bar->isVisible());
    // QMainWindow::statusBar() makes a new, empty bar when none is set. Comparing the pointers
    // shows that the window's own bar is still the one installed.
    QCOMPARE(window->statusBar(), window->status_bar);
    // The same central part, in the same order, its banner first.
    QBoxLayout *mine = qobject_cast<QBoxLayout *>(window->centralWidget()->layout());
    QBoxLayout *theirs = qobject_cast<QBoxLayout *>(plain.centralWidget()->layout());
    QVERIFY(mine && theirs);
    QCOMPARE(mine->count(), theirs->count());
    QVERIFY(qobject_cast<QLabel *>(mine->itemAt(0)->widget()));
    QCOMPARE(window->target_input->window(), window.get());
    QVERIFY(window->centralWidget()->isAncestorOf(window->results_table));
    // The menu: New Tab and Close Tab first, then every item there was, in its order.
    auto *file = window->findChild<QMenu *>(QStringLiteral("file_menu"));
    auto *plain_file = plain.findChild<QMenu *>(QStringLiteral("file_menu"));
    QStringList texts;
    for (const QAction *action : file->actions())
        texts << action->text();
    // A separator has no text, so the QString() stands for the one after Close Tab. Separators in
    // the plain menu are matched the same way.
    QStringList expected{QStringLiteral("New &Tab"), QStringLiteral("Close Ta&b"), QString()};
    for (const QAction *action : plain_file->actions())
        expected << action->text();
    QCOMPARE(texts, expected);
    QCOMPARE(file->actions().at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QCOMPARE(file->actions().at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    // The last tab stays.
    QVERIFY(!file->actions().at(1)->isEnabled());
    // The shortcut meets a disabled action and does nothing. close_tab is then called directly as
    // well, because it has to refuse the last tab by itself, whatever the menu allows.
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!tabs->close_tab(window.get()));
    QCOMPARE(tabs->count(), 1);
}

void TestTraceTabs::open_switch_and_close() {
    make_window();
    window->rounds_spin->setValue(7);
    window->max_hops_spin->setValue(12);
    window->resolve_check->setChecked(false);
    window->target_input->setText(QStringLiteral("10.0.1.1"));
    // The central part is moved, not rebuilt: opening a second tab makes this widget page 1 of the
    // tab widget, and going back to one tab makes it the central widget again. The pointer and the
    // margins are kept to check that the same widget returns with the same spacing.
    QWidget *own_part = window->centralWidget();
    const QMargins plain_margins = own_part->layout()->contentsMargins();

    QTest::keyClick(window->target_input, Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(tabs->count(), 2);
    QTabWidget *bar = tab_widget();
    QVERIFY(bar && bar->isVisible());
    // The bar holds the overview at index 0, ahead of the traces, so it has one page more than
    // tabs->count(), and the trace at i in traces() sits at index i + 1.
    QCOMPARE(bar->count(), 3);
    QCOMPARE(bar->tabText(0), QStringLiteral("Overview"));
    QCOMPARE(bar->tabText(1), QStringLiteral("10.0.1.1"));
    QCOMPARE(bar->tabText(2), QStringLiteral("New Trace"));
    QCOMPARE(bar->widget(1), own_part);
    // The new tab: the settings of the one shown, no target, shown itself, with no menu,
    // banner or status bar of its own, inside the window.
    Vantorra *second = tabs->current();
    QVERIFY(second && second != window.get());
    QCOMPARE(second->window(), window.get());
    QVERIFY(second->embedded());
    // menuWidget() only looks. Asking menuBar() would create a menu bar and so spoil the check.
    QVERIFY(second->menuWidget() == nullptr);
    QVERIFY(!second->status_bar->isVisible());
    QCOMPARE(second->rounds_spin->value(), 7);
    QCOMPARE(second->max_hops_spin->value(), 12);
    QVERIFY(!second->resolve_check->isChecked());
    QCOMPARE(second->round_interval_ms, 0);
    QCOMPARE(second->target_input->text(), QString());
    QVERIFY(second->target_input->hasFocus());
    // The window's banner stands above the tabs, its own status bar gives way to the tabs'.
    QVERIFY(!window->status_bar->isVisible());
    // Without a name, findChild gives the label closest to the window in the object tree. That is
    // the banner, which has been lifted out of the first tab's part.
    QVERIFY(!own_part->isAncestorOf(window->findChild<QLabel *>()));
    // Members still name the first tab's parts.
    QVERIFY(own_part->isAncestorOf(window->target_input));
    QVERIFY(own_part->isAncestorOf(window->results_table));

    second->target_input->setText(QStringLiteral("10.0.2.1"));
    QCOMPARE(bar->tabText(2), QStringLiteral("10.0.2.1"));
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(bar->currentIndex(), 3);
    // Ctrl+Tab goes round, Ctrl+Shift+Tab back.
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    // Three traces and the overview make indices 0 to 3. Going on from 3 wraps to 0 and then gives
    // 1; going back from 1 gives 0 and then wraps to 3.
    QCOMPARE(bar->currentIndex(), 0);
    QCOMPARE(tabs->current(), nullptr); // the overview
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->current(), window.get());
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(bar->currentIndex(), 0);
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(bar->currentIndex(), 3);
    // The overview and the window's own tab have no close button; the others have.
    const QTabBar::ButtonPosition side = QTabBar::RightSide;
    QVERIFY(!bar->tabBar()->tabButton(0, side));
    QVERIFY(!bar->tabBar()->tabButton(1, side));
    QVERIFY(bar->tabBar()->tabButton(2, side));

    // Ctrl+W closes the tab shown; the window's own is not closed.
    QPointer<Vantorra> third = tabs->current();
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    // The count falls at once, but the tab's widget is deleted later, from the event loop. Hence
    // the QPointer and the waiting check that follows.
    QCOMPARE(tabs->count(), 2);
    QTRY_VERIFY(third.isNull());
    // Ctrl+W acts on the tab shown, so the window's own tab has to be brought up for its refusal
    // to be tested.
    tabs->show_trace(window.get());
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(tabs->count(), 2);
    // The close button closes the other; one tab left, the window is as it was.
    QPointer<Vantorra> gone = second;
    auto *close = qobject_cast<QAbstractButton *>(bar->tabBar()->tabButton(2, side));
    QVERIFY(close);
    close->click();
    QCOMPARE(tabs->count(), 1);
    QTRY_VERIFY(gone.isNull());
    QCOMPARE(window->centralWidget(), own_part);
    QVERIFY(!bar->isVisible());
    QVERIFY(window->status_bar->isVisible());
    auto *layout = qobject_cast<QBoxLayout *>(own_part->layout());
    QVERIFY(qobject_cast<QLabel *>(layout->itemAt(0)->widget()));
    QCOMPARE(layout->contentsMargins(), plain_margins);
    QCOMPARE(window->target_input->text(), QStringLiteral("10.0.1.1"));
    // And again.
    tabs->open_tab();
    // The tab widget is asked for again, so this holds whether the earlier one is reused or
    // replaced.
    QCOMPARE(tab_widget()->count(), 3);
    QCOMPARE(tab_widget()->widget(1), own_part);
}

// Qt Test runs traces_side_by_side once for each row, with init and cleanup around each run, so
// the two platforms share no window and no tools.
void TestTraceTabs::traces_side_by_side_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("linux") << "linux";
    QTest::newRow("windows") << "windows";
}

void TestTraceTabs::traces_side_by_side() {
    QFETCH(QString, platform);
    tools->install(FakeTools::tool_for(platform), two_hops(platform));
    make_window();
    // make_window builds for linux, so the platform is changed here and the method set to that
    // platform's default. This has to come before open_tab, which gives the new tab the platform
    // of the one shown.
    window->platform_key = platform;
    window->method_combo->setCurrentText(method_name(default_method(platform)));
    Vantorra *first = window.get();
    Vantorra *second = tabs->open_tab();
    QCOMPARE(second->platform_key, platform);
    first->target_input->setText(QStringLiteral("10.0.1.1"));
    second->target_input->setText(QStringLiteral("10.0.2.1"));
    // Started in turn, each from its own tab.
    tabs->show_trace(first);
    // Both ways to start are used: the button in this tab, Return in the target field in the
    // other. Each tab is shown first, since input goes to widgets on screen.
    QTest::mouseClick(first->start_btn, Qt::LeftButton);
    tabs->show_trace(second);
    QTest::keyClick(second->target_input, Qt::Key_Return);
    // Each tool has printed its first hop and is held at its gate, so one row is a steady state
    // and not a moment the test has to catch.
    QTRY_COMPARE(first->results_table->rowCount(), 1);
    QTRY_COMPARE(second->results_table->rowCount(), 1);
    QVERIFY(running(*first) && running(*second));
    QCOMPARE(addresses(*first), QStringList{"10.0.1.254"});
    QCOMPARE(addresses(*second), QStringList{"10.0.2.254"});
    // A mark before the target gives the state: a filled circle while running, and further down a
    // square once stopped and a tick once the target is reached.
    QCOMPARE(tab_widget()->tabText(1), QString::fromUtf8("\u25CF 10.0.1.1"));
    QCOMPARE(tab_widget()->tabText(2), QString::fromUtf8("\u25CF 10.0.2.1"));
    // The state in words, for a screen reader and a tooltip.
    QCOMPARE(tab_widget()->tabBar()->accessibleTabName(2), QStringLiteral("Running: 10.0.2.1"));
    QCOMPARE(tab_widget()->tabToolTip(2), QStringLiteral("Running: 10.0.2.1"));
    // The window's status bar says the shown tab's status.
    auto *status = window->findChild<QStatusBar *>(QStringLiteral("tabs_status_bar"));
    QVERIFY(status && status->isVisible());
    QCOMPARE(status->currentMessage(), second->status_bar->currentMessage());

    // Stop in one leaves the other running, and its tool.
    const qint64 first_pid = pid_of(1);
    QTest::mouseClick(second->stop_btn, Qt::LeftButton);
    QTRY_VERIFY(!running(*second));
    QTRY_COMPARE(tab_widget()->tabText(2), QString::fromUtf8("\u25A0 10.0.2.1"));
    QCOMPARE(status->currentMessage(), second->status_bar->currentMessage());
    QVERIFY(running(*first));
    QVERIFY(FakeTools::process_alive(first_pid));
    // Just gate 1 opens. The second tool was stopped while held at its own gate, so that tab keeps
    // its one row while the first goes on to two.
    tools->open_gate(1);
    QTRY_VERIFY(!running(*first));
    QCOMPARE(addresses(*first), (QStringList{"10.0.1.254", "10.0.1.1"}));
    QCOMPARE(addresses(*second), QStringList{"10.0.2.254"});
    QTRY_COMPARE(tab_widget()->tabText(1), QString::fromUtf8("\u2713 10.0.1.1"));
    QCOMPARE(tab_widget()->tabBar()->accessibleTabName(1), QStringLiteral("Reached: 10.0.1.1"));
    // Shown again, the first tab's status is the window's.
    tabs->show_trace(first);
    QCOMPARE(status->currentMessage(), first->status_bar->currentMessage());
    QVERIFY(status->currentMessage().contains(QLatin1String("completed")));
}

void TestTraceTabs::closing_a_running_tab_ends_its_tool() {
    tools->install(QStringLiteral("traceroute"), two_hops(QStringLiteral("linux")));
    make_window();
    window->rounds_spin->setValue(0); // until Stop
    window->target_input->setText(QStringLiteral("10.0.1.1"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    // The new tab copies the rounds of the one shown, so this trace too would run until Stop.
    QPointer<Vantorra> second = tabs->open_tab();
    second->target_input->setText(QStringLiteral("10.0.2.1"));
    QTest::mouseClick(second->start_btn, Qt::LeftButton);
    // Over rounds, a round's rows show once its tool has ended; this one holds.
    QTRY_VERIFY(pid_of(2) > 0);
    const qint64 pid = pid_of(2);
    // Seen alive before the tab is closed, so that the check after it cannot pass on a tool that
    // never ran.
    QVERIFY(FakeTools::process_alive(pid));
    auto *close = qobject_cast<QAbstractButton *>(
        tab_widget()->tabBar()->tabButton(2, QTabBar::RightSide));
    QVERIFY(close);
    // click() returns once the connected slots have run, and the process is checked right after it
    // without waiting: closing a tab has to end its tool before it returns. Only the widget may go
    // later.
    close->click();
    // Gone when the tab is.
    QVERIFY(!FakeTools::process_alive(pid));
    QCOMPARE(tabs->count(), 1);
    QTRY_VERIFY(second.isNull());
    // The other trace goes on.
    QVERIFY(running(*window));
    QVERIFY(window->status_bar->isVisible());
}

void TestTraceTabs::closing_the_window_ends_every_tool() {
    tools->install(QStringLiteral("traceroute"), two_hops(QStringLiteral("linux")));
    make_window();
    window->rounds_spin->setValue(0);
    // Each new tab copies the 0 rounds of the one shown, and no gate is opened, so none of the
    // three can end by itself before the window closes.
    QList<Vantorra *> open{window.get(), tabs->open_tab(), tabs->open_tab()};
    for (int i = 0; i < open.size(); ++i) {
        open[i]->target_input->setText(QStringLiteral("10.0.%1.1").arg(i + 1));
        open[i]->start_traceroute();
    }
    QList<qint64> pids;
    for (int g = 1; g <= open.size(); ++g) {
        QTRY_VERIFY(pid_of(g) > 0);
        pids << pid_of(g);
        QVERIFY(FakeTools::process_alive(pids.last()));
    }
    // The window is closed but not yet destroyed when the process ids are checked, so it is the
    // closing that has to end the tools, not the destructor.
    window->close();
    for (const qint64 pid : pids)
        QVERIFY2(!FakeTools::process_alive(pid), qPrintable(QString::number(pid)));
}

// How many lines the raw output keeps depends on the number of tabs: with one, more than 3,000
// lines stay; with two, each pane holds at most 1,000.
void TestTraceTabs::a_tab_keeps_fewer_lines_over_rounds() {
    // 1,500 lines a round, then the target.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("i=0; while [ $i -lt 1500 ]; do echo \"note $i\"; i=$((i+1)); "
                                  "done\n"
                                  "echo ' 1  t (10.0.1.1)  1.000 ms  1.000 ms  1.000 ms'\n"));
    make_window();
    window->rounds_spin->setValue(2);
    window->target_input->setText(QStringLiteral("10.0.1.1"));
    // One tab: the window's own pane keeps them all.
    window->start_traceroute();
    QTRY_VERIFY(!running(*window));
    // Two rounds of 1,500 notes and one hop line make 3,002 lines, each a block of the document,
    // so a count above 3,000 shows that the notes were not trimmed.
    QVERIFY(window->raw_output->document()->blockCount() > 3000);
    Vantorra *second = tabs->open_tab();
    second->target_input->setText(QStringLiteral("10.0.1.1"));
    // The window's own trace is run again too, because its pane, which held over 3,000 lines a
    // moment ago, has to come under the lower limit as well.
    for (Vantorra *tab : tabs->traces())
        tab->start_traceroute();
    QTRY_VERIFY(!running(*window) && !running(*second));
    for (const Vantorra *tab : tabs->traces())
        QVERIFY(tab->raw_output->document()->blockCount() <= 1000);
}

void TestTraceTabs::the_overview_rows() {
    // 10.0.1.1: over rounds, its target loses one probe of three each round; 10.0.2.1 is not
    // reached; 10.0.3.1 cannot run.
    tools->install(
        QStringLiteral("traceroute"),
        QStringLiteral(
            "for a; do t=$a; done\n"
            "case $t in\n"
            "10.0.1.1) echo ' 1  r1 (10.0.1.254)  1.000 ms  1.000 ms  1.000 ms'\n"
            "          echo ' 2  t (10.0.1.1)  2.000 ms *  4.000 ms' ;;\n"
            "10.0.2.1) echo ' 1  r1 (10.0.2.254)  1.000 ms  2.000 ms  3.000 ms'\n"
            "          echo ' 2  * * *' ;;\n"
            "*) echo 'no such thing' >&2; exit 1 ;;\n"
            "esac\n"));
    make_window();
    window->rounds_spin->setValue(3);
    window->target_input->setText(QStringLiteral("10.0.1.1"));
    Vantorra *second = tabs->open_tab();
    second->rounds_spin->setValue(1);
    second->target_input->setText(QStringLiteral("10.0.2.1"));
    Vantorra *third = tabs->open_tab();
    third->target_input->setText(QStringLiteral("10.0.3.1"));
    tabs->show_overview();
    TraceOverview *overview = tabs->overview();
    QVERIFY(overview->isVisible());
    QCOMPARE(overview->rowCount(), 3);
    QCOMPARE(cell(1, TraceOverview::StateColumn), QStringLiteral("Idle"));
    for (Vantorra *tab : tabs->traces())
        tab->start_traceroute();
    QTRY_VERIFY(!running(*window) && !running(*second) && !running(*third));
    const QStringList headers{"Target", "State", "Rounds", "Hops", "Loss %", "Last", "Avg",
                              "Worst", "Route Changes"};
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(overview->horizontalHeaderItem(column)->text(), headers[column]);
    const auto row = [this](int r) {
        QStringList out;
        for (int column = 0; column < TraceOverview::ColumnCount; ++column)
            out << cell(r, column);
        return out;
    };
    // The target loses one probe of three in each of 3 rounds: 3 of 9 is 33.3 %. Its answers are 2
    // and 4 ms every round, so the last is 4.00, the average 3.00 and the worst 4.00. The route is
    // the same each time, which makes 0 changes.
    const QStringList reached{"10.0.1.1", QString::fromUtf8("\u2713 Reached"), "3", "2", "33.3",
                              "4.00",     "3.00",                          "4.00", "0"};
    // A trace of a single round has a dash for rounds and for route changes. The silent hop still
    // counts, which makes 2 hops, but loss and times come from hop 1, which answered: 1, 2 and 3
    // ms give last 3.00, average 2.00, worst 3.00.
    const QStringList not_reached{"10.0.2.1", QString::fromUtf8("\u2717 Not reached"),
                                  "-",        "2",
                                  "0.0",      "3.00",
                                  "2.00",     "3.00",
                                  "-"};
    QTRY_COMPARE(row(0), reached);
    QTRY_COMPARE(row(1), not_reached);
    QTRY_COMPARE(cell(2, TraceOverview::StateColumn), QStringLiteral("! Failed"));
    // This tool writes only to its error output and exits with 1, so there is no hop to count.
    QCOMPARE(cell(2, TraceOverview::HopsColumn), QStringLiteral("0"));
    QCOMPARE(tab_widget()->tabText(3), QStringLiteral("! 10.0.3.1"));
    auto *status = window->findChild<QStatusBar *>(QStringLiteral("tabs_status_bar"));
    QCOMPARE(status->currentMessage(), QStringLiteral("3 traces, 0 running"));
    // The count comes from the trace's own route changes; the one shown follows what it says.
    overview->route_changes = [](const TraceRun &run) -> std::optional<int> {
        return run.target() == QLatin1String("10.0.1.1") ? 2 : 0;
    };
    overview->refresh();
    QCOMPARE(cell(0, TraceOverview::RouteChangesColumn), QStringLiteral("2"));
    // Double-clicking a row opens its tab.
    const QRect place = overview->visualItemRect(overview->item(1, 0));
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // the viewport's coordinates, so the clicks go there and not to the table itself.
    QTest::mouseClick(overview->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(overview->viewport(), Qt::LeftButton, {}, place.center());
    QCOMPARE(tabs->current(), second);
    // A tab closed leaves the overview.
    tabs->close_tab(third);
    QCOMPARE(overview->rowCount(), 2);
}

void TestTraceTabs::save_and_clear_act_on_the_tab_shown() {
    tools->install(QStringLiteral("traceroute"), two_hops(QStringLiteral("linux"), false));
    make_window();
    QStringList asked;
    // Stands in for the file dialog, which would block the test: it notes the name offered and
    // returns an empty choice. It is set on the window before the second tab opens, and that tab's
    // Save comes here too.
    window->choose_save_file = [&asked](QWidget *, const QString &name) {
        asked << name;
        return Vantorra::SaveChoice{};
    };
    window->target_input->setText(QStringLiteral("10.0.1.1"));
    window->start_traceroute();
    Vantorra *second = tabs->open_tab();
    second->target_input->setText(QStringLiteral("10.0.2.1"));
    second->start_traceroute();
    QTRY_VERIFY(!running(*window) && !running(*second));
    // The window has one Save and one Clear for all tabs. The same two actions are used to the end
    // of the test; what they act on, and whether they are enabled, follows the tab shown.
    QAction *save = window->findChild<QAction *>(QStringLiteral("save_action"));
    QAction *clear = window->findChild<QAction *>(QStringLiteral("clear_action"));
    QVERIFY(save->isEnabled());
    save->trigger();
    // open_tab shows the tab it opens, so the second trace is the one being saved.
    QCOMPARE(asked, QStringList{"trace-10.0.2.1.txt"});
    clear->trigger();
    QCOMPARE(second->results_table->rowCount(), 0);
    QCOMPARE(window->results_table->rowCount(), 2);
    // Nothing to save in the tab shown.
    QVERIFY(!save->isEnabled());
    tabs->show_trace(window.get());
    QVERIFY(save->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(asked, (QStringList{"trace-10.0.2.1.txt", "trace-10.0.1.1.txt"}));
    // The overview has none.
    tabs->show_overview();
    QVERIFY(!save->isEnabled());
    QVERIFY(!clear->isEnabled());
}

void TestTraceTabs::every_tab_offers_the_targets_used() {
    tools->install(QStringLiteral("traceroute"), two_hops(QStringLiteral("linux"), false));
    make_window(true);
    window->target_input->setText(QStringLiteral("10.0.1.1"));
    window->start_traceroute();
    QTRY_VERIFY(!running(*window));
    // A new tab offers what the others used; what it traces, they offer, and the window keeps.
    Vantorra *second = tabs->open_tab();
    QCOMPARE(second->target_history().entries(), QStringList{"10.0.1.1"});
    second->target_input->setText(QStringLiteral("10.0.2.1"));
    second->start_traceroute();
    QTRY_VERIFY(!running(*second));
    const QStringList both{"10.0.2.1", "10.0.1.1"};
    QCOMPARE(window->target_history().entries(), both);
    QCOMPARE(QSettings(ORG_NAME, APP_NAME).value(QStringLiteral("targets")).toStringList(), both);
    // Forgotten in one, forgotten in all.
    ModalCatcher catcher;
    // The answer has to be set before the action is triggered, because trigger() does not return
    // until the question is answered. The count of 1 below shows that the user is asked once, not
    // once per tab.
    catcher.answer = QMessageBox::Yes;
    window->findChild<QAction *>(QStringLiteral("clear_history_action"))->trigger();
    QCOMPARE(catcher.count, 1);
    QVERIFY(second->target_history().entries().isEmpty());
}

void TestTraceTabs::the_command_line_opens_a_tab_per_target() {
    tools->install(QStringLiteral("traceroute"), two_hops(QStringLiteral("linux"), false));
    make_window();
    const CommandLine command = parse_command_line(
        {"vantorra", "-c", "2", "-m", "9", "10.0.1.1", "10.0.2.1", "10.0.3.1"});
    QCOMPARE(command.action, CommandLine::Action::Window);
    // The first target goes to the window's own tab and the other two open new ones, so three
    // targets make three tabs, not four. Each gets the 2 rounds of -c and the 9 hops of -m.
    apply_command_line(*window, command);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->current(), nullptr); // the overview
    const QStringList targets{"10.0.1.1", "10.0.2.1", "10.0.3.1"};
    for (int i = 0; i < 3; ++i) {
        Vantorra *tab = tabs->traces().at(i);
        QCOMPARE(tab->target_input->text(), targets[i]);
        QCOMPARE(tab->rounds_spin->value(), 2);
        QCOMPARE(tab->max_hops_spin->value(), 9);
    }
    QCOMPARE(tabs->traces().first(), window.get());
    // Each started, and each ends with its own rows.
    for (int i = 0; i < 3; ++i) {
        Vantorra *tab = tabs->traces().at(i);
        // The tick appears only when the target has been reached, so waiting for this title means
        // that both rows are there to compare.
        QTRY_COMPARE(tabs->title_of(tab), QString::fromUtf8("\u2713 ") + targets[i]);
        QCOMPARE(addresses(*tab),
                 (QStringList{QStringLiteral("10.0.%1.254").arg(i + 1), targets[i]}));
    }
}

void TestTraceTabs::open_tabs_come_back_at_the_next_start() {
    tools->install(QStringLiteral("traceroute"), two_hops(QStringLiteral("linux"), false));
    make_window(true);
    window->target_input->setText(QStringLiteral("10.0.1.1"));
    Vantorra *second = tabs->open_tab();
    second->target_input->setText(QStringLiteral("10.0.2.1"));
    // The tabs are given different values, so one restored to the wrong tab would show.
    second->rounds_spin->setValue(0);
    second->method_combo->setCurrentText(QStringLiteral("TCP"));
    second->port_spin->setValue(8443);
    Vantorra *third = tabs->open_tab();
    third->target_input->setText(QStringLiteral("10.0.3.1"));
    third->max_hops_spin->setValue(5);
    third->rounds_spin->setValue(4);
    third->resolve_check->setChecked(false);
    // Closed as a user would close it and then destroyed, so what the next window knows of these
    // tabs can come only from the stored settings.
    window->close();
    window.reset();

    // No target on the command line: the tabs as they were, none started.
    make_window(true);
    apply_command_line(*window, parse_command_line({"vantorra", "-w", "3"}));
    QCOMPARE(tabs->count(), 3);
    const QList<Vantorra *> open = tabs->traces();
    QCOMPARE(open[0], window.get());
    QCOMPARE(open[0]->target_input->text(), QStringLiteral("10.0.1.1"));
    QCOMPARE(open[1]->target_input->text(), QStringLiteral("10.0.2.1"));
    QCOMPARE(open[1]->rounds_spin->value(), 0);
    QCOMPARE(open[1]->method_combo->currentText(), QStringLiteral("TCP"));
    QCOMPARE(open[1]->port_spin->value(), 8443);
    QCOMPARE(open[2]->target_input->text(), QStringLiteral("10.0.3.1"));
    QCOMPARE(open[2]->max_hops_spin->value(), 5);
    QVERIFY(!open[2]->resolve_check->isChecked());
    QCOMPARE(open[2]->rounds_spin->value(), 4);
    // The options given apply to every tab.
    for (const Vantorra *tab : open) {
        QCOMPARE(tab->timeout_spin->value(), 3);
        QVERIFY(!running(*tab));
    }
    // Nothing has been started so far in this test, before the restart or after it, so the tool
    // must not have run at all.
    QVERIFY(!tools->tool_ran());

    // A target on the command line: that one alone.
    window->close();
    window.reset();
    make_window(true);
    apply_command_line(*window, parse_command_line({"vantorra", "10.0.4.1"}));
    // The three tabs stored by the window before are not reopened beside the target.
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(window->target_input->text(), QStringLiteral("10.0.4.1"));
    QTRY_VERIFY(!running(*window));
    // One tab keeps nothing of tabs: the window next time is as it always was.
    window->close();
    window.reset();
    // This is the key under which QSettings keeps the length of an array named "tabs". Its absence
    // shows that closing with one tab also drops the list left by the earlier session with three.
    QVERIFY(!QSettings(ORG_NAME, APP_NAME).contains(QStringLiteral("tabs/size")));
    make_window(true);
    apply_command_line(*window, parse_command_line({"vantorra"}));
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(window->target_input->text(), QString());
}

// Supplies a main() with the QApplication that widgets need. The tests run in the order the class
// declares them, so the one defined below takes part like the others.
QTEST_MAIN(TestTraceTabs)
void TestTraceTabs::a_tab_records_its_series_as_the_window_does() {
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'traceroute to 10.0.2.1 (10.0.2.1), 30 hops max'\n"
                                  "echo ' 1  10.0.2.1 (10.0.2.1)  1.000 ms'\n"));
    QTemporaryDir folder;
    make_window();
    // Set on the window before the second tab opens; the file that tab records is looked for in
    // this folder.
    window->record_folder = folder.path();
    Vantorra *second = tabs->open_tab();
    // The tab has a Record Series action of its own although it shows no menu, and that action has
    // to follow the window's.
    auto *record = second->findChild<QAction *>(QStringLiteral("record_action"));
    auto *window_record = window->findChild<QAction *>(QStringLiteral("record_action"));
    QVERIFY(record && window_record);
    QVERIFY(record->isChecked());
    second->target_input->setText(QStringLiteral("10.0.2.1"));
    second->rounds_spin->setValue(2);
    second->round_interval_ms = 0;
    second->start_traceroute();
    QTRY_VERIFY(!second->trace_run()->running());
    const QStringList records = QDir(folder.path()).entryList({QStringLiteral("*.jsonl")});
    // Two rounds were run, yet there is one file: a record covers a whole series, not a round.
    QCOMPARE(records.size(), 1);
    QVERIFY(records.first().endsWith(QLatin1String("-10.0.2.1.jsonl")));
    // File > Record Series off in the window is off in its tabs.
    window_record->setChecked(false);
    QVERIFY(!record->isChecked());
    second->start_traceroute();
    QTRY_VERIFY(!second->trace_run()->running());
    // The same series has run again with recording off, so the folder still holds just the file
    // from the first run.
    QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.jsonl")}).size(), 1);
}

#include "test_trace_tabs.moc"
