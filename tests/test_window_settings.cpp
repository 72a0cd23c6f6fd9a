// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers between starts, in Qt's test locations only: its settings, size,
// splitter and the targets used before.
#include "common/app_info.h"
#include "engine/cli/command_line.h"
#include "support/fake_tools.h"
#include "support/modal_catcher.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"
#include "window/start/entry.h"
#include "window/table/results_table.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Standard error, caught for as long as it lives.
class CaughtStderr {
public:
    // Flushes first so that text already buffered goes to the real stream, then keeps a duplicate
    // of that descriptor and points descriptor 2 at the temporary file. Redirecting the
    // descriptor, not the FILE, catches whatever writes to standard error by any route.
    CaughtStderr() {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        file.open();
        ::dup2(file.handle(), STDERR_FILENO);
    }
    // Puts the stream back when a test leaves early without having called text().
    ~CaughtStderr() { restore(); }
    // Reading ends the catching: what is written after this call goes to the real stream again.
    // The seek is needed because the redirected descriptor shares its offset with the file, so the
    // offset stands at the end of what was written.
    QString text() {
        restore();
        file.seek(0);
        return QString::fromUtf8(file.readAll());
    }

private:
    // Runs once in effect: saved drops to -1 after the first call, so the destructor does nothing
    // after text().
    void restore() {
        if (saved < 0)
            return;
        // Text still in the stdio buffer must reach the file before the descriptor is switched
        // back, or it would come out on the real stream and be missing from the result.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }
    // A member, so it outlives the destructor's body: the descriptor is back in place before the
    // temporary file is closed and removed.
    QTemporaryFile file;
    int saved = -1;
};

} // namespace

// Most tests play two starts of the program. A first window from fresh() is changed and destroyed
// at the end of a block, then a second one from fresh() must show what was kept. The settings file
// is the state the two share, so init() empties it and cleanup() removes it around each test and
// each data row. Traces run against a fake traceroute, which a test may replace between two
// traces.
class TestWindowSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void every_kept_value_comes_back();
    void the_splitter_after_rounds_data();
    void the_splitter_after_rounds();
    void the_command_line_wins();
    void values_that_cannot_be_used_data();
    void values_that_cannot_be_used();
    void a_file_that_cannot_be_written();
    void a_window_not_asked_keeps_nothing();
    void target_history();
    void only_traced_targets_are_kept_data();
    void only_traced_targets_are_kept();
    void the_history_popup();
    void chosen_columns_come_back();

private:
    // Makes a window that restores the kept settings and goes on keeping them; a second call
    // within one test stands for the next start. Tests that need another lookup replace
    // family_lookup on the window they get back.
    std::unique_ptr<Vantorra> fresh() {
        auto w = std::make_unique<Vantorra>(QStringLiteral("linux"));
        // The targets' names are the test's own: this machine's resolver would ask a name
        // server for them.
        w->family_lookup = [](const QByteArray &) {
            // One family, IPv4, and an empty error text: any name looked up counts as resolved.
            return FamilyLookup{{AF_INET}, {}};
        };
        w->remember_settings();
        // Every name is the fake tool's; none goes to the system's resolver.
        w->family_lookup = [](const QByteArray &) {
            return FamilyLookup{{AF_INET}, {}};
        };
        return w;
    }
    // Traces as a user would, through the field and the button, and returns once the button is
    // enabled again. The wait runs the event loop, so the trace can progress meanwhile. If it
    // times out, the failure is recorded and only this helper returns; the calling test continues.
    void trace(Vantorra &w, const QString &target) {
        w.target_input->setText(target);
        QTest::mouseClick(w.start_btn, Qt::LeftButton);
        QTRY_VERIFY(w.start_btn->isEnabled());
    }

    // Made anew by init() and dropped by cleanup(), so a tool replaced by one test or row does not
    // reach the next.
    std::unique_ptr<FakeTools> tools;
};

void TestWindowSettings::initTestCase() {
    // Never the user's own files.
    QStandardPaths::setTestModeEnabled(true);
}

void TestWindowSettings::init() {
    // The temporary object writes the cleared state as it is destroyed, before any window of the
    // test reads it.
    QSettings(ORG_NAME, APP_NAME).clear();
    tools = std::make_unique<FakeTools>();
    // Prints a single hop that answers, whatever target it is given, so a trace ends at once and
    // counts as successful.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  t (10.0.0.9)  0.1 ms'\n"));
}

// Takes the file away as well as its values, since a test may check that no file exists.
void TestWindowSettings::cleanup() {
    tools.reset();
    QFile::remove(QSettings(ORG_NAME, APP_NAME).fileName());
}

void TestWindowSettings::every_kept_value_comes_back() {
    {
        // The block destroys this window before the second is made, so the values can only come
        // back through the kept settings.
        auto w = fresh();
        w->show();
        w->resize(1200, 900);
        w->ip_version_combo->setCurrentText(QStringLiteral("IPv6"));
        w->max_hops_spin->setValue(17);
        w->timeout_spin->setValue(9);
        w->rounds_spin->setValue(0);
        w->resolve_check->setChecked(false);
        w->method_combo->setCurrentText(QStringLiteral("TCP"));
        w->port_spin->setValue(8443);
        auto *splitter = w->findChild<QSplitter *>(QStringLiteral("results_splitter"));
        // The splitter scales these to the height it has, so only their ratio counts: two equal
        // halves.
        splitter->setSizes({300, 300});
        w->close();
    }
    auto w = fresh();
    QCOMPARE(w->ip_version_combo->currentText(), QStringLiteral("IPv6"));
    QCOMPARE(w->max_hops_spin->value(), 17);
    QCOMPARE(w->timeout_spin->value(), 9);
    QCOMPARE(w->rounds_spin->value(), 0);
    QVERIFY(!w->resolve_check->isChecked());
    QCOMPARE(w->method_combo->currentText(), QStringLiteral("TCP"));
    QCOMPARE(w->port_spin->value(), 8443);
    // Compared before show(), so that it is the restored size and not one the platform gave while
    // showing.
    QCOMPARE(w->size(), QSize(1200, 900));
    w->show();
    const QList<int> sizes = w->findChild<QSplitter *>(QStringLiteral("results_splitter"))->sizes();
    // Equal halves may differ by rounding, as 301 and 300 do when 601 pixels are shared out, so
    // the heights are compared with each other and not with 300.
    QVERIFY2(qAbs(sizes.at(0) - sizes.at(1)) <= 2, qPrintable(QString::number(sizes.at(0))));
}

void TestWindowSettings::the_splitter_after_rounds_data() {
    QTest::addColumn<bool>("during"); // the handles moved while the chart shows, or before
    QTest::newRow("moved before the rounds") << false;
    QTest::newRow("moved while the chart shows") << true;
}

// The splitter has two parts until a trace over rounds puts the chart between them as a third.
// Both layouts must survive a restart: the two heights at once, and the three when the chart shows
// again.
void TestWindowSettings::the_splitter_after_rounds() {
    QFETCH(bool, during);
    const auto splitter_of = [](Vantorra &w) {
        return w.findChild<QSplitter *>(QStringLiteral("results_splitter"));
    };
    // Allows one pixel of rounding for each part, but the number of parts must match: {400, 200}
    // is near {401, 199} and not near {400, 60, 140}.
    const auto near = [](const QList<int> &a, const QList<int> &b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i) {
            if (qAbs(a[i] - b[i]) > 1)
                return false;
        }
        return true;
    };
    const auto text = [](const QList<int> &sizes) {
        QStringList out;
        for (int size : sizes)
            out << QString::number(size);
        return out.join(QLatin1Char(' '));
    };
    QList<int> left;       // the table and the pane as left, without the chart
    QList<int> with_chart; // and with it
    {
        auto w = fresh();
        w->round_interval_ms = 0;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QSplitter *splitter = splitter_of(*w);
        // The height the two parts share, without the handle. The sizes set below are taken from
        // it, so they fit whatever height the platform gave the window.
        const int room = splitter->sizes()[0] + splitter->sizes()[1];
        if (!during)
            splitter->setSizes({room - 200, 200});
        // Read back instead of taken from the request, as the splitter may adjust what it was
        // asked for. In the row that moves the handles later, this is the untouched layout.
        left = splitter->sizes();
        w->rounds_spin->setValue(2);
        trace(*w, QStringLiteral("10.0.0.9"));
        // A third part proves that the trace ran over rounds and the chart was put in.
        QCOMPARE(splitter->count(), 3);
        QVERIFY(w->history_chart->isVisible());
        if (during)
            splitter->setSizes({room - 260, 120, 140});
        // Order is table, chart, pane. With a room of 600 the request above is 340, 120 and 140,
        // less what the additional handle takes.
        with_chart = splitter->sizes();
        w->close();
    }
    auto w = fresh();
    w->round_interval_ms = 0;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QSplitter *splitter = splitter_of(*w);
    // Taken before any trace, while the chart is not in the splitter.
    const QList<int> now = splitter->sizes();
    if (during) {
        // Without the chart, its room goes back to the table and the pane.
        QCOMPARE(now.size(), 2);
        // The total is unchanged, so the chart's height was shared out and none of it lost. Both
        // parts must have grown: index 1 is the pane here, but index 2 in with_chart, where the
        // chart sits between.
        QCOMPARE(now[0] + now[1], left[0] + left[1]);
        QVERIFY2(now[0] > with_chart[0] && now[1] > with_chart[2],
                 qPrintable(text(now) + " / " + text(with_chart)));
    } else {
        QVERIFY2(near(now, left), qPrintable(text(now) + " / " + text(left)));
    }
    // The chart comes back where it was.
    w->rounds_spin->setValue(2);
    // Over rounds again, so the three-part layout is compared in both rows, including the one
    // where the chart's height was never set by hand.
    trace(*w, QStringLiteral("10.0.0.9"));
    QVERIFY2(near(splitter->sizes(), with_chart),
             qPrintable(text(splitter->sizes()) + " / " + text(with_chart)));
}

// The order matters: fresh() restores the kept values first, and the command line is then applied
// over them. An option that was not given must leave its kept value alone, so hops go from 17 to
// 12 while the timeout stays 9.
void TestWindowSettings::the_command_line_wins() {
    {
        auto w = fresh();
        w->max_hops_spin->setValue(17);
        w->timeout_spin->setValue(9);
        w->close();
    }
    auto w = fresh();
    apply_command_line(*w, parse_command_line({"vantorra", "-m", "12"}));
    QCOMPARE(w->max_hops_spin->value(), 12); // given
    QCOMPARE(w->timeout_spin->value(), 9);   // kept
}

// Each row spoils a single key, by range, by type or by an unknown word.
void TestWindowSettings::values_that_cannot_be_used_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("hops out of range") << "max_hops" << QVariant(99);
    QTest::newRow("timeout not a number") << "timeout" << QVariant("soon");
    QTest::newRow("rounds negative") << "rounds" << QVariant(-3);
    QTest::newRow("unknown method") << "method" << QVariant("SCTP");
    QTest::newRow("unknown family") << "ip_version" << QVariant("IPv5");
    QTest::newRow("resolve not a truth") << "resolve" << QVariant("perhaps");
    QTest::newRow("port too high") << "port" << QVariant(70000);
    QTest::newRow("splitter not two heights") << "splitter" << QVariant("tall");
}

void TestWindowSettings::values_that_cannot_be_used() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    {
        // The block ends this object before the window is made, so the values are written out by
        // then.
        QSettings kept(ORG_NAME, APP_NAME);
        kept.setValue(key, value);
        // A good timeout of 7 stands beside the bad key to show that one bad value does not stop
        // the others from being restored. In the timeout row itself the bad value is written again
        // instead.
        kept.setValue(QStringLiteral("timeout"), key == QLatin1String("timeout") ? value : 7);
    }
    // Must be in place before fresh(), because the warning comes while the settings are being
    // restored.
    CaughtStderr caught;
    auto w = fresh();
    const QString warnings = caught.text();
    // Exactly one line: the good timeout beside the bad key must not be complained about.
    QCOMPARE(warnings.count(QLatin1Char('\n')), 1);
    QVERIFY2(
        warnings.startsWith(QStringLiteral("vantorra: ignoring the kept setting %1=").arg(key)),
        qPrintable(warnings));
    // That one keeps its default; the others are restored.
    const Vantorra defaults(QStringLiteral("linux"));
    QCOMPARE(w->max_hops_spin->value(), defaults.max_hops_spin->value());
    QCOMPARE(w->method_combo->currentText(), defaults.method_combo->currentText());
    QCOMPARE(w->resolve_check->isChecked(), defaults.resolve_check->isChecked());
    QCOMPARE(w->port_spin->value(), defaults.port_spin->value());
    // 5 is the default the spoilt timeout falls back to; 7 is the good value kept beside any other
    // bad key.
    QCOMPARE(w->timeout_spin->value(), key == QLatin1String("timeout") ? 5 : 7);
}

void TestWindowSettings::a_file_that_cannot_be_written() {
    // The settings' folder is a file: even root cannot write there.
    const QString file = QSettings(ORG_NAME, APP_NAME).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    QDir(folder).removeRecursively();
    // Opening a file does not create its parent folders, so the level above must exist before the
    // blocker can take the folder's place.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Declared before the window, so it runs after the window is destroyed: the folder stays
    // blocked through the window's last write, and later tests can create it again.
    const auto unblock = qScopeGuard([folder] { QFile::remove(folder); });
    ModalCatcher boxes;
    auto w = fresh();
    w->show();
    trace(*w, QStringLiteral("10.0.0.9"));
    w->max_hops_spin->setValue(12);
    w->close();
    // Leaves time for a message box that would open only once the event loop runs.
    QTest::qWait(100);
    QCOMPARE(boxes.count, 0); // it works on, and says nothing
    // The history still works within the running window although nothing reaches the disk.
    QCOMPARE(w->target_history().entries(), QStringList{"10.0.0.9"});
}

void TestWindowSettings::a_window_not_asked_keeps_nothing() {
    {
        // Built directly, without remember_settings(). Its family_lookup is not replaced either,
        // so the target below is a numeric address and not a name.
        Vantorra w(QStringLiteral("linux"));
        w.max_hops_spin->setValue(12);
        trace(w, QStringLiteral("10.0.0.9"));
        w.close();
    }
    QVERIFY(!QFile::exists(QSettings(ORG_NAME, APP_NAME).fileName()));
}

void TestWindowSettings::target_history() {
    {
        auto w = fresh();
        for (const char *t : {"10.0.0.1", "Router.lab", "10.0.0.3", "router.LAB "})
            trace(*w, QLatin1String(t));
        QCOMPARE(w->target_history().entries(),
                 (QStringList{"router.LAB", "10.0.0.3", "10.0.0.1"}));
        // Clearing asks first.
        ModalCatcher boxes;
        // The answer given to the box in the user's place. After No, all three entries must
        // remain, in the window and at the next start.
        boxes.answer = QMessageBox::No;
        w->clear_target_history();
        QCOMPARE(boxes.count, 1);
        QCOMPARE(boxes.title, QStringLiteral("Clear Target History"));
        QCOMPARE(w->target_history().entries().size(), 3);
        w->close();
    }
    auto w = fresh();
    QCOMPARE(w->target_history().entries(), (QStringList{"router.LAB", "10.0.0.3", "10.0.0.1"}));
    ModalCatcher boxes;
    boxes.answer = QMessageBox::Yes;
    w->clear_target_history();
    QVERIFY(w->target_history().entries().isEmpty());
    // The window that cleared the history is still open here, so the clearing must be kept at once
    // and not on closing.
    auto again = fresh(); // and it stays cleared
    QVERIFY(again->target_history().entries().isEmpty());
}

void TestWindowSettings::the_history_popup() {
    auto w = fresh();
    w->show();
    w->activateWindow();
    // A popup shows over the active window only.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    for (const char *t : {"10.0.0.1", "r1.lab", "r2.lab"})
        trace(*w, QLatin1String(t));
    QCompleter *completer = w->target_input->completer();
    QVERIFY(completer);
    // Down in an empty field: the whole history.
    w->target_input->clear();
    w->target_input->setFocus();
    QTest::keyClick(w->target_input, Qt::Key_Down);
    // (Looked at before the event loop runs: the offscreen platform closes popups as it
    // moves the focus between its windows.)
    QVERIFY(completer->popup()->isVisible());
    // An empty prefix matches every entry, hence the count of 3.
    QCOMPARE(completer->completionPrefix(), QString());
    QCOMPARE(completer->completionCount(), 3);
    // Dark, as the window is: a corner of the list, away from any text.
    const QImage shown = completer->popup()->grab().toImage();
    // Four pixels in from the corner, to miss the frame. Lightness runs from 0 to 255, so below 80
    // is clearly dark.
    const QColor corner = shown.pixelColor(shown.width() - 4, shown.height() - 4);
    QVERIFY2(corner.lightness() < 80, qPrintable(corner.name()));
    QAbstractItemView *popup = completer->popup();
    QCOMPARE(popup->model()->index(0, 0).data().toString(), QStringLiteral("r2.lab"));
    // Delete on an entry removes it, and its text goes from the field with it: Enter there
    // must not trace it.
    popup->setCurrentIndex(popup->model()->index(1, 0));
    // Merely moving to a row puts its text in the field, which is why deleting the row has to take
    // the text out again.
    QCOMPARE(w->target_input->text(), QStringLiteral("r1.lab"));
    QTest::keyClick(popup, Qt::Key_Delete);
    QCOMPARE(w->target_history().entries(), (QStringList{"r2.lab", "10.0.0.1"}));
    QCOMPARE(w->target_input->text(), QString());
    QTest::keyClick(popup, Qt::Key_Escape);
    // Closing the popup must not bring the deleted entry's text back.
    QCOMPARE(w->target_input->text(), QString());
    // By prefix, whatever the case.
    w->target_input->clear();
    QTest::keyClicks(w->target_input, QStringLiteral("R"));
    QCOMPARE(completer->completionPrefix(), QStringLiteral("R"));
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("r2.lab"));
    // The field goes back to what was typed.
    popup->setCurrentIndex(popup->model()->index(0, 0));
    QCOMPARE(w->target_input->text(), QStringLiteral("r2.lab"));
    QTest::keyClick(popup, Qt::Key_Delete);
    QCOMPARE(w->target_history().entries(), QStringList{"10.0.0.1"});
    // The typed R returns, where the earlier deletion left the field empty because nothing had
    // been typed.
    QCOMPARE(w->target_input->text(), QStringLiteral("R"));
}

// A target is kept when the tool ran for it, even if no hop answered. It is not kept when it is
// refused beforehand or when the tool itself fails, in one round or in all.
void TestWindowSettings::only_traced_targets_are_kept_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("ip_version");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QString>("tool"); // empty: the one that answers
    QTest::addColumn<bool>("kept");
    // A script that complains on standard error and ends with status 2, without printing a hop.
    const QString fails = QStringLiteral("echo 'Cannot handle \"host\" cmdline arg' >&2\nexit 2");
    QTest::newRow("traced") << "10.0.0.9"
                            << "IPv4" << 1 << "" << true;
    // t.lab is the one name that the test's lookup resolves.
    QTest::newRow("a name, traced") << "t.lab"
                                    << "Auto-detect" << 1 << "" << true;
    QTest::newRow("traced over rounds") << "10.0.0.9"
                                        << "IPv4" << 2 << "" << true;
    // The hop has no reply, yet the tool ran and ended normally, so this counts as traced.
    QTest::newRow("all lost") << "10.0.0.9"
                              << "IPv4" << 1 << "echo ' 1  * * *'" << true;
    QTest::newRow("a name that does not resolve") << "nosuch.lab"
                                                  << "Auto-detect" << 1 << "" << false;
    QTest::newRow("no address") << "5"
                                << "Auto-detect" << 1 << "" << false;
    // An IPv6 address while IPv4 is chosen.
    QTest::newRow("an address of the other family") << "::1"
                                                    << "IPv4" << 1 << "" << false;
    QTest::newRow("the tool fails") << "10.0.0.9"
                                    << "IPv4" << 1 << fails << false;
    QTest::newRow("the tool fails every round") << "10.0.0.9"
                                                << "IPv4" << 2 << fails << false;
}

void TestWindowSettings::only_traced_targets_are_kept() {
    QFETCH(QString, target);
    QFETCH(QString, ip_version);
    QFETCH(int, rounds);
    QFETCH(QString, tool);
    QFETCH(bool, kept);
    auto w = fresh();
    // Replaces the lookup from fresh(), which resolves every name, so that the row with an unknown
    // name can fail. The second field carries the error text.
    w->family_lookup = [](const QByteArray &name) {
        return name == "t.lab" ? FamilyLookup{{AF_INET}, {}}
                               : FamilyLookup{{}, QStringLiteral("Name or service not known")};
    };
    // Runs while the working tool is still installed, so the history holds one entry that a
    // failing target must neither remove nor join.
    trace(*w, QStringLiteral("10.0.0.1"));
    if (!tool.isEmpty())
        tools->install(QStringLiteral("traceroute"), tool);
    w->ip_version_combo->setCurrentText(ip_version);
    w->rounds_spin->setValue(rounds);
    ModalCatcher boxes;
    trace(*w, target);
    // Counts boxes from the second trace only; a refused target or a failing tool must not open
    // one.
    QCOMPARE(boxes.count, 0);
    const QStringList expected =
        kept ? QStringList{target, QStringLiteral("10.0.0.1")} : QStringList{"10.0.0.1"};
    QCOMPARE(w->target_history().entries(), expected);
    w->close();
    // A new window reads the history from the settings, so this checks what was stored and not
    // only what the first window held.
    QCOMPARE(fresh()->target_history().entries(), expected); // and what was kept
}

void TestWindowSettings::chosen_columns_come_back() {
    // The menu's actions are made when it is about to open, so the signal is sent by hand before
    // they are searched. Callers use the result at once, so the title must be one the menu offers.
    const auto menu_action = [](Vantorra &w, const QString &title) -> QAction * {
        auto *table = qobject_cast<ResultsTable *>(w.results_table);
        QMenu *menu = table->column_menu();
        QMetaObject::invokeMethod(menu, "aboutToShow"); // filled as it opens
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    };
    // Finds a column by its header text, so the test does not depend on column positions; -1 if no
    // header matches.
    const auto column_of = [](Vantorra &w, const QString &title) {
        for (int c = 0; c < w.results_table->columnCount(); ++c) {
            if (w.results_table->horizontalHeaderItem(c)->text() == title)
                return c;
        }
        return -1;
    };
    {
        auto w = fresh();
        w->round_interval_ms = 0;
        w->show();
        // A single trace's AS goes; over rounds the country comes, which leaves none hidden.
        menu_action(*w, QStringLiteral("AS"))->trigger();
        QVERIFY(w->results_table->isColumnHidden(column_of(*w, QStringLiteral("AS"))));
        w->rounds_spin->setValue(2);
        trace(*w, QStringLiteral("10.0.0.9"));
        // Country starts hidden over rounds, so triggering its action shows it.
        QVERIFY(w->results_table->isColumnHidden(column_of(*w, QStringLiteral("Country"))));
        menu_action(*w, QStringLiteral("Country"))->trigger();
        // The choices for a single trace and for rounds are separate: AS was hidden for a single
        // trace above, yet it shows over rounds.
        QVERIFY(!w->results_table->isColumnHidden(column_of(*w, QStringLiteral("AS"))));
        // Kept at once: a window that is not closed keeps the choice too.
    }
    auto w = fresh();
    w->round_interval_ms = 0;
    w->show();
    // No trace has run in this window yet, so it shows the single trace's columns, with AS hidden
    // as chosen.
    QVERIFY(w->results_table->isColumnHidden(column_of(*w, QStringLiteral("AS"))));
    QVERIFY(!w->results_table->isColumnHidden(column_of(*w, QStringLiteral("Country"))));
    // The menu's tick must agree with the table after a restart, not only the column itself.
    QVERIFY(!menu_action(*w, QStringLiteral("AS"))->isChecked());
    w->rounds_spin->setValue(2);
    trace(*w, QStringLiteral("10.0.0.9"));
    QVERIFY(!w->results_table->isColumnHidden(column_of(*w, QStringLiteral("Country"))));
    QVERIFY(!w->results_table->isColumnHidden(column_of(*w, QStringLiteral("AS"))));
    QVERIFY(w->results_table->isColumnHidden(Vantorra::RttColumn));
    QVERIFY(menu_action(*w, QStringLiteral("Country"))->isChecked());
    // Goes through every column, so a restored choice that hid or showed the wrong one is caught:
    // over rounds only RttColumn may be hidden.
    for (int c = 0; c < w->results_table->columnCount(); ++c)
        QCOMPARE(w->results_table->isColumnHidden(c), c == Vantorra::RttColumn);
}

// Supplies main() with the application object that the widgets need, then runs the private slots
// as tests. The moc output is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestWindowSettings)
#include "test_window_settings.moc"
