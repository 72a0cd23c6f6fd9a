// SPDX-License-Identifier: GPL-3.0-or-later
// Saved results opened in the window: File > Open Results, Open Recent, the command line and a
// drop each show the file as the series ended; Start traces it again as it was; a bad file
// changes nothing but says why; File > Record Series says whether a series leaves a record.
#include "common/app_info.h"
#include "engine/cli/command_line.h"
#include "engine/report/report_writer.h"
#include "support/fake_tools.h"
#include "support/modal_catcher.h"
#include "support/results_check.h"
#include "window/cells/history_delegate.h"
#include "window/chart/history_chart.h"
#include "window/frame/vantorra.h"
#include "window/start/entry.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QProcess>
#include <QDirIterator>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/socket.h>

namespace {

// Counts its runs in "runs" and prints round $n: hop 1 answers, hop 2 loses every second
// round, the target answers with an RTT that grows by the round.
const QString kSeriesTool = QStringLiteral(
    "n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
    "echo $n > \"$FAKE_DIR/runs\"\n"
    "echo 'traceroute to 10.77.3.2 (10.77.3.2), 12 hops max, 60 byte packets'\n"
    "echo ' 1  10.77.0.2  0.400 ms'\n"
    "if [ $((n % 2)) -eq 0 ]; then echo ' 2  *'; else echo ' 2  10.77.1.2  1.500 ms'; fi\n"
    "echo \" 3  10.77.3.2  $n.250 ms\"\n");

// As kSeriesTool, as tracert prints it.
const QString kSeriesTracert = QStringLiteral(
    "n=$(($(cat \"$FAKE_DIR/runs\" 2>/dev/null || echo 0) + 1))\n"
    "echo $n > \"$FAKE_DIR/runs\"\n"
    "printf '\\r\\nTracing route to 10.77.3.2 over a maximum of 12 hops\\r\\n\\r\\n'\n"
    "printf '  1    <1 ms    <1 ms    <1 ms  10.77.0.2 \\r\\n'\n"
    "if [ $((n % 2)) -eq 0 ]; then\n"
    "  printf '  2     *        *        *     Request timed out.\\r\\n'\n"
    "else\n"
    "  printf '  2     2 ms     3 ms     2 ms  10.77.1.2 \\r\\n'\n"
    "fi\n"
    "printf '  3    %d ms    %d ms    %d ms  10.77.3.2 \\r\\n' $n $n $n\n"
    "printf '\\r\\nTrace complete.\\r\\n'\n");

// Every cell's text, row by row.
QStringList cell_texts(const QTableWidget *table) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            cells << (item ? item->text() : QStringLiteral("<none>"));
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Each row's History cell as its bars: an RTT, "*" lost, "-" a gap.
QStringList history_texts(const QTableWidget *table) {
    QStringList out;
    // The bars are painted by the column's delegate and not held as cell text, so they are asked
    // of the delegate. If the column has another delegate or none, the result is one marker line,
    // which matches no list of bars, and no null pointer is followed.
    const auto *delegate =
        qobject_cast<HistoryDelegate *>(table->itemDelegateForColumn(Vantorra::HistoryColumn));
    if (!delegate)
        return {QStringLiteral("<no history column>")};
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList bars;
        const QModelIndex index = table->model()->index(row, Vantorra::HistoryColumn);
        // The same 400 is passed for whichever window is read, so two windows' lists are made on
        // equal terms and can be compared as strings.
        for (const HistoryBar &bar : delegate->bars(index, 400)) {
            bars << (bar.kind == HistoryBar::Kind::gap    ? QStringLiteral("-")
                     : bar.kind == HistoryBar::Kind::lost ? QStringLiteral("*")
                                                          : QString::number(bar.rtt_ms));
        }
        out << bars.join(QLatin1Char(' '));
    }
    return out;
}

// The chart's points as RTTs and "*".
QStringList chart_texts(const Vantorra &w) {
    // The chart's title comes first in the list, so a comparison also tells whether two charts are
    // of the same thing, not just whether their points agree.
    if (!w.history_chart)
        return {QStringLiteral("<no chart>")};
    QStringList out{w.history_chart->chart().title};
    for (const ChartPoint &point : w.history_chart->chart().points)
        out << (point.lost ? QStringLiteral("*") : QString::number(point.rtt_ms));
    return out;
}

// QVERIFY2 returns from this function alone: when the file can't be opened the test is marked
// failed, but its caller goes on. The bytes are on disk once the function returns, as QFile closes
// itself when it goes out of scope.
void write_file(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// A file that can't be opened reads as empty. Code that polls for a file still to be written can
// therefore count its lines without first asking whether it is there.
QByteArray read_file(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Most tests here follow one path: run_series traces a series in `live` and keeps what that window
// showed, a second window opens the file, and compare_with_series sets the two side by side. The
// shown_* lists are empty until run_series has run, so it has to come before wait_opened and
// compare_with_series.
class TestOpenResults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void the_open_dialog();
    void open_by_the_menu_data();
    void open_by_the_menu();
    void open_recent();
    void a_recent_file_gone();
    void the_command_line_data();
    void the_command_line();
    void a_drop_data();
    void a_drop();
    void start_after_open_data();
    void start_after_open();
    void nothing_opens_while_a_trace_runs();
    void a_bad_file_data();
    void a_bad_file();
    void a_record_cut_in_its_last_line();
    void the_program_killed_mid_series();
    void record_series_off_data();
    void record_series_off();
    void the_menu_item_is_remembered();

private:
    // Gives null when the window doesn't get shown in time, so a caller checks the result before
    // using it. With `remember` the window is told to keep its settings, which the tests that
    // carry something over to a next window need.
    std::unique_ptr<Vantorra> make_window(bool remember = false);
    // A series of three rounds traced by `live` with settings other than the defaults, which
    // leaves its record in `records` and whose report is saved beside it.
    void run_series(const QString &platform = QStringLiteral("linux"));
    // run_series, with the record and the report copied to files of other names: record.jsonl,
    // SERIES.JSON and series.txt.
    void run_series_and_copy();
    void wait_opened(const Vantorra &w);
    void compare_with_series(const Vantorra &w);
    // True before a trace as well as after one. A wait for the end of a trace therefore needs
    // another sign that it began, such as tool_ran() or the tool's "runs" file.
    bool idle(const Vantorra &w) const {
        return w.start_btn->isEnabled() && !w.stop_btn->isEnabled();
    }
    // Empty unless the folder holds exactly one record, so two records fail a test just as none
    // does.
    QString record_path() const;
    QString report_path() const { return files->filePath(QStringLiteral("series.json")); }

    // Lives as long as the test object, unlike the folders below, which are made anew for each
    // test. What a test stored in it is cleared by init().
    QTemporaryDir settings_folder;
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<QTemporaryDir> files;   // reports and test files
    std::unique_ptr<QTemporaryDir> records; // the series' records
    std::unique_ptr<Vantorra> live;
    QString platform = QStringLiteral("linux"); // of the windows the test makes
    // What the live window showed at the series' end, and the tool's arguments for it.
    QStringList shown_cells;
    QStringList shown_history;
    QStringList shown_chart;
    QStringList series_args;
};

void TestOpenResults::initTestCase() {
    // Never the user's own settings, records or files opened before; and settings of this
    // program's own, apart from those of the other tests that run beside it.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(settings_folder.isValid());
    // The path has to be set before the first QSettings is made, since Qt doesn't apply it to
    // objects that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder.path());
}

void TestOpenResults::init() {
    QSettings kept(ORG_NAME, APP_NAME);
    // Checked before clear(): if the path had not taken effect, clear() would wipe the settings of
    // whoever runs the tests.
    QVERIFY2(kept.fileName().startsWith(settings_folder.path()), qPrintable(kept.fileName()));
    kept.clear();
    tools = std::make_unique<FakeTools>();
    tools->install(QStringLiteral("traceroute"), kSeriesTool);
    files = std::make_unique<QTemporaryDir>();
    records = std::make_unique<QTemporaryDir>();
    QVERIFY(files->isValid() && records->isValid());
}

// Runs after a failed test too. The window goes first, while the tool and the folders it was given
// still exist. `platform` is set back because run_series changes it and the next test's windows
// are made from it.
void TestOpenResults::cleanup() {
    live.reset();
    platform = QStringLiteral("linux");
    tools.reset();
    files.reset();
    records.reset();
}

std::unique_ptr<Vantorra> TestOpenResults::make_window(bool remember) {
    auto w = std::make_unique<Vantorra>(platform);
    // Answers IPv4 and nothing else whatever name it is given, so the windows don't depend on the
    // resolver or the network of the machine the tests run on.
    w->family_lookup = [](const QByteArray &) {
        return FamilyLookup{{AF_INET}, {}};
    };
    w->round_interval_ms = 0;
    // A folder of the test's own, and the one record_path() searches. Windows made later in the
    // same test share it.
    w->record_folder = records->path();
    if (remember)
        w->remember_settings();
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    return w;
}

// Sets the member `platform`, which make_window reads, so windows made afterwards in the same test
// are of the same platform as the series. A check that fails here ends this function only; the
// calling test continues.
void TestOpenResults::run_series(const QString &on) {
    platform = on;
    if (platform == QLatin1String("windows"))
        tools->install(FakeTools::tool_for(platform), kSeriesTracert);
    live = make_window();
    QVERIFY(live);
    live->target_input->setText(QStringLiteral("10.77.3.2"));
    live->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    live->max_hops_spin->setValue(12);
    live->timeout_spin->setValue(2);
    // Three rounds hold both an answer and a loss. On Linux the tool prints 1.500 ms, *, 1.500 ms
    // for hop 2 and 1.250, 2.250, 3.250 ms for hop 3, so rounds lost, doubled or put in another
    // order would show in the comparison.
    live->rounds_spin->setValue(3);
    live->resolve_check->setChecked(false);
    live->method_combo->setCurrentText(QStringLiteral("ICMP"));
    QTest::mouseClick(live->start_btn, Qt::LeftButton);
    // The window is idle before the trace as well, so the tool must be seen to run first; only
    // then does the wait for idle mean that the series has ended.
    QTRY_VERIFY(tools->tool_ran());
    QTRY_VERIFY_WITH_TIMEOUT(idle(*live), 20000);
    // The route ends at hop 3, where the target answers, though up to 12 hops are allowed.
    QCOMPARE(live->results_table->rowCount(), 3);
    shown_cells = cell_texts(live->results_table);
    shown_history = history_texts(live->results_table);
    shown_chart = chart_texts(*live);
    // Kept for start_after_open, which compares them with the arguments of a series started from
    // the opened file.
    series_args = tools->recorded_args();
    write_file(report_path(), write_report(live->report(), ReportFormat::Json));
    QVERIFY2(!record_path().isEmpty(), "the series left no record");
    // What the window wrote holds to the formats' schemas.
    QCOMPARE(schema_fault({record_path(), report_path()}), QString());
    // Nothing the test does from here runs the tool again unless it says so.
    QFile::remove(tools->file(QStringLiteral("runs")));
}

// SERIES.JSON and series.txt hold the same bytes as the saved report. When one opens and the other
// doesn't, the name alone has made the difference.
void TestOpenResults::run_series_and_copy() {
    run_series();
    QVERIFY(QFile::copy(record_path(), files->filePath(QStringLiteral("record.jsonl"))));
    QVERIFY(QFile::copy(report_path(), files->filePath(QStringLiteral("SERIES.JSON"))));
    QVERIFY(QFile::copy(report_path(), files->filePath(QStringLiteral("series.txt"))));
}

QString TestOpenResults::record_path() const {
    const QStringList names =
        QDir(records->path()).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    return names.size() == 1 ? records->filePath(names.first()) : QString();
}

void TestOpenResults::wait_opened(const Vantorra &w) {
    // Waits, since the table may fill after the open call has returned. It looks at the number of
    // rows only; what they hold is left to compare_with_series.
    QTRY_COMPARE(w.results_table->rowCount(), shown_cells.size());
}

// Call this before the test starts a trace of its own: run_series removed the "runs" file, and its
// being absent is what shows here that opening a file ran no tool.
void TestOpenResults::compare_with_series(const Vantorra &w) {
    QCOMPARE(cell_texts(w.results_table), shown_cells);
    QCOMPARE(history_texts(w.results_table), shown_history);
    QCOMPARE(chart_texts(w), shown_chart);
    QVERIFY(w.history_chart->isVisible());
    QVERIFY(idle(w));
    // Read-only: nothing traces.
    QVERIFY(!QFile::exists(tools->file(QStringLiteral("runs"))));
    QVERIFY2(w.raw_output->toPlainText().contains(QStringLiteral("[*] Opened ")),
             qPrintable(w.raw_output->toPlainText()));
}

void TestOpenResults::the_open_dialog() {
    const QString name = QStringLiteral("20270101-120405-example.org.jsonl");
    // The content doesn't matter, as the dialog only returns a path, but the file has to be there
    // for a dialog that accepts existing files only. Its name has the length of a real record's,
    // for the column width measured below.
    write_file(files->filePath(name), "{}\n");
    auto w = make_window();
    QVERIFY(w);
    QString filters;
    bool opens_existing = false;
    int name_column = 0;
    int name_width = 0;
    // Queued before ask_open_file blocks, so it runs inside the dialog's own event loop. The
    // locals it captures by reference stay alive, as the call returns only after the dialog has
    // closed.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        filters = dialog->nameFilters().join(QLatin1Char(';'));
        opens_existing = dialog->acceptMode() == QFileDialog::AcceptOpen &&
                         dialog->fileMode() == QFileDialog::ExistingFile;
        // "treeView" is the detail list of Qt's own file dialog. If it isn't found both widths
        // stay 0, and the check at the end, 0 + 8 <= 0, fails instead of passing unmeasured.
        if (auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            name_column = view->header()->sectionSize(0);
            name_width = view->fontMetrics().horizontalAdvance(name) + view->iconSize().width();
        }
        dialog->setDirectory(files->path());
        dialog->selectFile(name);
        // Accepting is put off to the next turn of the event loop, after the folder and the file
        // have been set. With the dialog as its context the call is dropped if the dialog is gone
        // by then.
        QTimer::singleShot(0, dialog, &QDialog::accept);
    });
    QCOMPARE(Vantorra::ask_open_file(w.get()), files->filePath(name));
    QVERIFY2(filters.contains(QStringLiteral("*.json *.jsonl")), qPrintable(filters));
    QVERIFY(opens_existing);
    // A record's whole name shows.
    QVERIFY2(name_width + 8 <= name_column,
             qPrintable(QStringLiteral("%1 in %2").arg(name_width).arg(name_column)));
}

void TestOpenResults::open_by_the_menu_data() {
    QTest::addColumn<bool>("record");
    QTest::newRow("a record") << true;
    QTest::newRow("a saved report") << false;
}

void TestOpenResults::open_by_the_menu() {
    QFETCH(bool, record);
    run_series();
    const QString path = record ? record_path() : report_path();
    auto w = make_window();
    QVERIFY(w);
    QWidget *asked_by = nullptr;
    // Stands in for the modal dialog, which would block the test, and notes which widget it was
    // asked to open over.
    w->choose_open_file = [&](QWidget *parent) {
        asked_by = parent;
        return path;
    };
    auto *open = w->findChild<QAction *>(QStringLiteral("open_action"));
    QVERIFY(open);
    QCOMPARE(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    open->trigger();
    QCOMPARE(asked_by, w.get());
    wait_opened(*w);
    compare_with_series(*w);
    QCOMPARE(w->recent_files(), QStringList{path});

    // Cancelled: nothing changes.
    w->choose_open_file = [](QWidget *) { return QString(); };
    // Taken after the first open, so it holds that file's lines; a cancelled dialog must neither
    // add to them nor clear them.
    const QString pane = w->raw_output->toPlainText();
    open->trigger();
    QCOMPARE(cell_texts(w->results_table), shown_cells);
    QCOMPARE(w->raw_output->toPlainText(), pane);
}

void TestOpenResults::open_recent() {
    run_series();
    const QByteArray report = read_file(report_path());
    QStringList paths;
    // Makes r01.json to r12.json, the number padded to two digits. All have the same content, so
    // the order of the list can only come from the order of opening.
    for (int i = 1; i <= 12; ++i) {
        paths << files->filePath(QStringLiteral("r%1.json").arg(i, 2, 10, QLatin1Char('0')));
        write_file(paths.last(), report);
    }
    auto w = make_window(true);
    QVERIFY(w);
    auto *menu = w->findChild<QMenu *>(QStringLiteral("recent_menu"));
    QVERIFY(menu);
    QVERIFY(!menu->isEnabled()); // nothing opened yet
    for (const QString &path : paths)
        QVERIFY(w->open_results(path));
    // The newest first, ten at most.
    QStringList expected;
    // paths.at(11) is r12.json, the last one opened, and paths.at(2) is r03.json. With twelve
    // opened and ten kept, r01 and r02 have dropped out.
    for (int i = 11; i >= 2; --i)
        expected << paths.at(i);
    QCOMPARE(w->recent_files(), expected);
    QVERIFY(menu->isEnabled());
    const QList<QAction *> items = menu->actions();
    QCOMPARE(items.size(), Vantorra::recent_limit);
    // The digit after & is the item's key: 1 for the first, and 0 for the tenth, written "1&0"
    // since a key is a single character.
    QCOMPARE(items.first()->text(), QStringLiteral("&1 ") + QDir::toNativeSeparators(paths.at(11)));
    QCOMPARE(items.last()->text(), QStringLiteral("1&0 ") + QDir::toNativeSeparators(paths.at(2)));

    // One chosen again goes to the front; the others keep their order.
    items.at(3)->trigger();
    wait_opened(*w);
    compare_with_series(*w);
    // Index 3 is r09.json, behind r12, r11 and r10. After the move the list runs r09, r12, r11,
    // r10, r08 and so on.
    expected.move(3, 0);
    QCOMPARE(w->recent_files(), expected);
    // The actions are asked for again, as the list in `items` was taken before the order changed.
    QCOMPARE(menu->actions().first()->text(),
             QStringLiteral("&1 ") + QDir::toNativeSeparators(expected.first()));
    // Opened by another name of the same file: one entry.
    QVERIFY(w->open_results(QDir(files->path()).relativeFilePath(paths.at(5)).prepend(
        files->path() + QStringLiteral("/./"))));
    // The file is r06.json, opened as "/./r06.json" under the folder. The list must hold it once,
    // in the plain form it had before, moved to the front from its old place.
    expected.removeAll(paths.at(5));
    expected.prepend(paths.at(5));
    QCOMPARE(w->recent_files(), expected);

    // A deep folder is cut in the middle, and said whole in the status bar.
    const QString deep = files->filePath(QString(QStringLiteral("folder-of-records/")).repeated(12));
    // The folder part repeats 18 characters twelve times, 216 in all, which is more than a menu
    // item is meant to show.
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(QFile::copy(paths.first(), deep + QStringLiteral("deep.json")));
    QVERIFY(w->open_results(deep + QStringLiteral("deep.json")));
    QAction *first = menu->actions().first();
    // The character is the ellipsis that marks the cut. The file name must survive at the end, as
    // it is what tells one entry from another.
    QVERIFY2(first->text().endsWith(QStringLiteral("deep.json")) &&
                 first->text().contains(QChar(0x2026)),
             qPrintable(first->text()));
    QCOMPARE(first->statusTip(), QDir::toNativeSeparators(deep + QStringLiteral("deep.json")));
    expected.prepend(deep + QStringLiteral("deep.json"));
    // The list was full, so the new entry pushes the oldest one out.
    expected.removeLast();

    // Remembered for the next window.
    w.reset();
    // The first window is destroyed before this one is made, so the list can have reached it only
    // through the stored settings.
    auto next = make_window(true);
    QVERIFY(next);
    QCOMPARE(next->recent_files(), expected);
    QCOMPARE(next->findChild<QMenu *>(QStringLiteral("recent_menu"))->actions().size(),
             Vantorra::recent_limit);
}

void TestOpenResults::a_recent_file_gone() {
    run_series();
    const QString kept = files->filePath(QStringLiteral("kept.json"));
    const QString gone = files->filePath(QStringLiteral("gone.json"));
    write_file(kept, read_file(report_path()));
    write_file(gone, read_file(report_path()));
    auto w = make_window(true);
    QVERIFY(w);
    QVERIFY(w->open_results(gone));
    QVERIFY(w->open_results(kept));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(w->recent_files(), (QStringList{kept, gone}));
    QVERIFY(QFile::remove(gone));
    const QString pane = w->raw_output->toPlainText();
    ModalCatcher boxes;
    // The second item is the removed file, as `kept` was opened after it. The catcher is made
    // before the trigger so that it is in place when the box appears.
    w->findChild<QMenu *>(QStringLiteral("recent_menu"))->actions().at(1)->trigger();
    QTRY_COMPARE(boxes.count, 1);
    QVERIFY2(boxes.text.contains(gone) && !boxes.text.contains(QLatin1Char('\n')),
             qPrintable(boxes.text));
    // It leaves the menu; what the window showed stays.
    QCOMPARE(w->recent_files(), QStringList{kept});
    QCOMPARE(cell_texts(w->results_table), shown_cells);
    QCOMPARE(w->raw_output->toPlainText(), pane);
    w.reset();
    QCOMPARE(make_window(true)->recent_files(), QStringList{kept});
}

void TestOpenResults::the_command_line_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a record") << QStringLiteral("record.jsonl") << true;
    QTest::newRow("a report") << QStringLiteral("series.json") << true;
    QTest::newRow("any case") << QStringLiteral("SERIES.JSON") << true;
    QTest::newRow("not there: a target") << QStringLiteral("none.json") << false;
    // A whole report under another suffix. The rule these rows pin down is that an argument is
    // opened if the file exists and its suffix is one of the two, in any case; otherwise it is
    // taken as a target.
    QTest::newRow("another kind: a target") << QStringLiteral("series.txt") << false;
}

void TestOpenResults::the_command_line() {
    QFETCH(QString, name);
    QFETCH(bool, opens);
    run_series_and_copy();
    // A name relative to the working folder, as a shell gives it.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(files->path());
    const CommandLine command = parse_command_line({QStringLiteral("vantorra"), name});
    // Put back before the checks, since a failed one returns at once and would leave the later
    // tests in another working folder.
    QDir::setCurrent(saved);
    if (!opens) {
        QVERIFY(command.open_file.isEmpty());
        QCOMPARE(command.settings.target, name);
        return;
    }
    QCOMPARE(command.action, CommandLine::Action::Window);
    QCOMPARE(command.open_file, name);
    QVERIFY(command.settings.target.isEmpty());
    QVERIFY(!is_results_file(files->path())); // a folder is not one
    // The command keeps the name as it was typed, so the working folder must be the same again
    // when the window opens it. It is put back once the rows have arrived.
    QDir::setCurrent(files->path());
    auto w = make_window();
    QVERIFY(w);
    apply_command_line(*w, command);
    wait_opened(*w);
    QDir::setCurrent(saved);
    compare_with_series(*w);
    QCOMPARE(w->target_input->text(), QStringLiteral("10.77.3.2"));
    // The list of recent files holds the full path although a relative name was given, so the
    // entry still works from another working folder.
    QCOMPARE(w->recent_files(), QStringList{files->filePath(name)});
}

void TestOpenResults::a_drop_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a record on the window") << QStringLiteral("record.jsonl") << "window" << true;
    QTest::newRow("a report on the table") << QStringLiteral("series.json") << "table" << true;
    // A line edit takes dropped text by itself, and the drag carries the URL as text too. This row
    // makes sure the file is opened and not typed into the field.
    QTest::newRow("a record on the target field")
        << QStringLiteral("record.jsonl") << "target" << true;
    QTest::newRow("another kind on the table") << QStringLiteral("series.txt") << "table" << false;
}

void TestOpenResults::a_drop() {
    QFETCH(QString, name);
    QFETCH(QString, onto);
    QFETCH(bool, opens);
    run_series_and_copy();
    auto w = make_window();
    QVERIFY(w);
    QVERIFY(w->acceptDrops());
    // Where the pointer is: the event goes there, and on to the window where no widget on
    // the way takes drops.
    QWidget *target = onto == QLatin1String("table")    ? w->results_table->viewport()
                      : onto == QLatin1String("target") ? static_cast<QWidget *>(w->target_input)
                                                        : w.get();
    // As a file manager drags it: the file's URL, and its text.
    QMimeData data;
    const QUrl url = QUrl::fromLocalFile(files->filePath(name));
    data.setUrls({url});
    data.setText(url.toString());
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), opens);
    if (!opens) {
        // Time for an opening to happen, if one had been started: the table of a new window has no
        // rows, and a count taken at once would prove nothing.
        QTest::qWait(100);
        QCOMPARE(w->results_table->rowCount(), 0);
        return;
    }
    // A drop follows an enter and a move, as with a real pointer, and each has to be accepted for
    // the drag to go on.
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    wait_opened(*w);
    compare_with_series(*w);
    QCOMPARE(w->recent_files(), QStringList{files->filePath(name)});
    // The field holds the target, not the file's URL.
    QCOMPARE(w->target_input->text(), QStringLiteral("10.77.3.2"));
}

void TestOpenResults::start_after_open_data() {
    QTest::addColumn<QString>("on");
    QTest::addColumn<bool>("record");
    // Four rows: each platform with a record and with a report.
    for (const char *on : {"linux", "windows"}) {
        QTest::addRow("%s, a record", on) << QString::fromLatin1(on) << true;
        QTest::addRow("%s, a report", on) << QString::fromLatin1(on) << false;
    }
}

void TestOpenResults::start_after_open() {
    QFETCH(QString, on);
    QFETCH(bool, record);
    run_series(on);
    auto w = make_window();
    QVERIFY(w);
    QVERIFY(w->open_results(record ? record_path() : report_path()));
    wait_opened(*w);
    // The controls hold the series' settings.
    QCOMPARE(w->target_input->text(), QStringLiteral("10.77.3.2"));
    // This window is new and the test set none of its controls, so the values can only have come
    // from the file.
    QCOMPARE(w->ip_version_combo->currentText(), QStringLiteral("IPv4"));
    QCOMPARE(w->max_hops_spin->value(), 12);
    QCOMPARE(w->timeout_spin->value(), 2);
    QCOMPARE(w->rounds_spin->value(), 3);
    QVERIFY(!w->resolve_check->isChecked());
    QCOMPARE(w->method_combo->currentText(), QStringLiteral("ICMP"));
    QTest::mouseClick(w->start_btn, Qt::LeftButton);
    // run_series removed the "runs" file, so its presence shows that this window's trace began,
    // and idle then shows that it ended.
    QTRY_VERIFY_WITH_TIMEOUT(idle(*w) && QFile::exists(tools->file(QStringLiteral("runs"))),
                             20000);
    // The same trace again: the same tool arguments, as many rounds, the same figures.
    QCOMPARE(tools->recorded_args(), series_args);
    // The count started again at 1 and reached 3, one run for each round. The tool derives its
    // figures from that count, which is why the table can match the first series cell for cell.
    QCOMPARE(read_file(tools->file(QStringLiteral("runs"))).trimmed(), QByteArray("3"));
    QCOMPARE(cell_texts(w->results_table), shown_cells);
}

void TestOpenResults::nothing_opens_while_a_trace_runs() {
    run_series();
    // Replaces the tool after run_series has used the plain one. This one holds its first round
    // until release(), so the checks below are made while the trace is surely running.
    tools->install(QStringLiteral("traceroute"), QStringLiteral("wait_release\n") + kSeriesTool);
    auto w = make_window();
    QVERIFY(w);
    auto *open = w->findChild<QAction *>(QStringLiteral("open_action"));
    QVERIFY(w->open_results(report_path()));
    wait_opened(*w);
    w->rounds_spin->setValue(2);
    QTest::mouseClick(w->start_btn, Qt::LeftButton);
    QTRY_VERIFY(!w->start_btn->isEnabled());
    QVERIFY(!open->isEnabled());
    QVERIFY(!w->findChild<QMenu *>(QStringLiteral("recent_menu"))->isEnabled());
    // The refusal holds for a direct call too, not just for the disabled menu items.
    QVERIFY(!w->open_results(record_path()));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(record_path())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    QVERIFY(!enter.isAccepted());
    tools->release();
    QTRY_VERIFY_WITH_TIMEOUT(idle(*w), 20000);
    QVERIFY(open->isEnabled());
    // The refused record must not have entered the list.
    QCOMPARE(w->recent_files(), QStringList{report_path()});
}

void TestOpenResults::a_bad_file_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("empty.json");
    QTest::newRow("not JSON") << QByteArray("traceroute to 10.77.3.2\n")
                              << QStringLiteral("text.json");
    QTest::newRow("another program's") << QByteArray("{\"name\": \"x\", \"version\": 3}\n")
                                       << QStringLiteral("other.json");
    // "<record header>" is a mark that a_bad_file replaces with the first line of a real record,
    // so that the second line is the only thing wrong with the file.
    QTest::newRow("a record whose second line is no round")
        << QByteArray("<record header>\n[1, 2, 3]\n") << QStringLiteral("bad.jsonl");
    QTest::newRow("not there") << QByteArray("<none>") << QStringLiteral("missing.jsonl");
    QTest::newRow("a name like markup") << QByteArray("[]") << QStringLiteral("<b>x<i>.json");
}

void TestOpenResults::a_bad_file() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    run_series();
    const QString path = files->filePath(name);
    if (bytes == "<none>") {
        // no file
    } else if (bytes.startsWith("<record header>")) {
        // Only the part from the first newline on is kept from the test data: the file becomes the
        // real first line, then "[1, 2, 3]".
        const QByteArray header = read_file(record_path()).split('\n').first();
        write_file(path, header + bytes.mid(bytes.indexOf('\n')));
    } else {
        write_file(path, bytes);
    }
    auto w = make_window();
    QVERIFY(w);
    // A good file is opened first, so that there is something to lose if the bad one changed the
    // window.
    QVERIFY(w->open_results(report_path()));
    wait_opened(*w);
    w->target_input->setText(QStringLiteral("10.77.9.9"));
    w->max_hops_spin->setValue(20);
    const QString pane = w->raw_output->toPlainText();
    const QString status = w->status_bar->currentMessage();
    // Made before the call, as the box is counted right after open_results returns, without
    // waiting.
    ModalCatcher boxes;
    QVERIFY(!w->open_results(path));
    QCOMPARE(boxes.count, 1);
    QCOMPARE(boxes.title, QStringLiteral("Open Results"));
    // Plain text matters for the file named like markup: as rich text its tags would vanish from
    // the message and the name would be wrong.
    QCOMPARE(boxes.text_format, Qt::PlainText);
    // One line, naming the file and what is wrong with it.
    QVERIFY2(boxes.text.contains(path) && !boxes.text.contains(QLatin1Char('\n')) &&
                 boxes.text.size() > path.size() + 4,
             qPrintable(boxes.text));
    QCOMPARE(cell_texts(w->results_table), shown_cells);
    QCOMPARE(history_texts(w->results_table), shown_history);
    QCOMPARE(w->raw_output->toPlainText(), pane);
    QCOMPARE(w->status_bar->currentMessage(), status);
    QCOMPARE(w->target_input->text(), QStringLiteral("10.77.9.9"));
    QCOMPARE(w->max_hops_spin->value(), 20);
    QCOMPARE(w->recent_files(), QStringList{report_path()});
}

void TestOpenResults::a_record_cut_in_its_last_line() {
    run_series();
    // The series as a crash in its third round's line left it: two whole rounds, half a line.
    const QList<QByteArray> lines = read_file(record_path()).split('\n');
    // A first line, three rounds and the empty piece after the last newline make at least five.
    QVERIFY2(lines.size() >= 5, read_file(record_path()).constData());
    const QByteArray cut = lines.at(0) + '\n' + lines.at(1) + '\n' + lines.at(2) + '\n' +
                           lines.at(3).left(lines.at(3).size() / 2);
    const QString path = files->filePath(QStringLiteral("cut.jsonl"));
    write_file(path, cut);
    auto w = make_window();
    QVERIFY(w);
    QVERIFY(w->open_results(path));
    // The two whole rounds reach all three hops. The loss at hop 2 in the second round still
    // counts as a bar, so every row has two.
    QTRY_COMPARE(w->results_table->rowCount(), 3);
    const QString pane = w->raw_output->toPlainText();
    QVERIFY2(pane.contains(QStringLiteral("2 rounds")), qPrintable(pane));
    QVERIFY2(pane.contains(QStringLiteral("partial line")), qPrintable(pane));
    // Each hop has the two rounds.
    for (const QString &bars : history_texts(w->results_table))
        QCOMPARE(bars.split(QLatin1Char(' ')).size(), 2);
}

void TestOpenResults::the_program_killed_mid_series() {
    // The program itself, in rounds until Stop with a home of its own, killed outright once
    // its fifth round has shown: its record opens with the rounds it showed, figure for figure.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // the fake tool's PATH
    // Sends whatever the program stores into the temporary folder, away from the user's own files;
    // the record is then looked for under it.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VANTORRA_PROGRAM),
                  {QStringLiteral("-4"), QStringLiteral("-n"), QStringLiteral("-c"),
                   QStringLiteral("0"), QStringLiteral("10.77.3.2")});
    QVERIFY(program.waitForStarted());
    // Searches all subfolders, and gives an empty path while there is no record yet, so it can be
    // polled from the moment the program starts.
    const auto record = [&home] {
        QDirIterator it(home.path(), {QStringLiteral("*.jsonl")}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    };
    // Its first line and five rounds' lines: the fifth round has shown.
    QTRY_VERIFY_WITH_TIMEOUT(!record().isEmpty() && read_file(record()).count('\n') >= 6, 60000);
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    // SIGKILL can't be caught, so the program gets no chance to finish its record: what is in the
    // file was written as the rounds went by. Qt reports such an end as CrashExit.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    const QString path = record();
    QVERIFY2(path.contains(QStringLiteral("/sessions/")), qPrintable(path));
    QCOMPARE(schema_fault({path}), QString());

    auto opened = make_window();
    QVERIFY(opened);
    QVERIFY(opened->open_results(path));
    // Each whole line after the first is a round's: the program ended with no last line.
    const int rounds = int(read_file(path).count('\n')) - 1;
    // The program may have done more rounds between the last poll and the kill, so the number is
    // counted from the file: six newlines are the first line and five rounds. A line cut short has
    // no newline and isn't counted.
    QVERIFY2(rounds >= 5, qPrintable(QString::number(rounds)));
    QTRY_COMPARE(opened->results_table->rowCount(), 3);
    const QString pane = opened->raw_output->toPlainText();
    QVERIFY2(pane.contains(QStringLiteral(", %1 rounds, from ").arg(rounds)), qPrintable(pane));

    // The same rounds as the program's window showed them: the same tool, run afresh.
    QFile::remove(tools->file(QStringLiteral("runs")));
    // With the count removed, this window's first round gets the figures the program's first round
    // had. It runs as many rounds as the record holds, with IPv4 and no name lookup, as the
    // program was told to.
    live = make_window();
    QVERIFY(live);
    live->target_input->setText(QStringLiteral("10.77.3.2"));
    live->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    live->rounds_spin->setValue(rounds);
    live->resolve_check->setChecked(false);
    QTest::mouseClick(live->start_btn, Qt::LeftButton);
    QTRY_VERIFY(tools->tool_ran());
    QTRY_VERIFY_WITH_TIMEOUT(idle(*live), 20000);
    QCOMPARE(cell_texts(opened->results_table), cell_texts(live->results_table));
    QCOMPARE(history_texts(opened->results_table), history_texts(live->results_table));
    QCOMPARE(chart_texts(*opened), chart_texts(*live));
}

void TestOpenResults::record_series_off_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("written");
    QTest::newRow("on, 2 rounds") << true << 2 << 1;
    // A single trace is no series: it leaves no record even with the item on.
    QTest::newRow("on, one trace") << true << 1 << 0;
    QTest::newRow("off, 2 rounds") << false << 2 << 0;
}

void TestOpenResults::record_series_off() {
    QFETCH(bool, on);
    QFETCH(int, rounds);
    QFETCH(int, written);
    auto w = make_window();
    QVERIFY(w);
    auto *record = w->findChild<QAction *>(QStringLiteral("record_action"));
    QVERIFY(record);
    QCOMPARE(record->text(), QStringLiteral("Record Series"));
    QVERIFY(record->isCheckable());
    QVERIFY(record->isChecked()); // by default
    if (!on)
        record->trigger();
    QCOMPARE(record->isChecked(), on);
    w->target_input->setText(QStringLiteral("10.77.3.2"));
    w->rounds_spin->setValue(rounds);
    QTest::mouseClick(w->start_btn, Qt::LeftButton);
    QTRY_VERIFY(tools->tool_ran());
    QTRY_VERIFY_WITH_TIMEOUT(idle(*w), 20000);
    QCOMPARE(w->results_table->rowCount(), 3);
    // Counts files of any name, so a stray one would fail the test as well.
    QCOMPARE(QDir(records->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), written);
}

void TestOpenResults::the_menu_item_is_remembered() {
    auto w = make_window(true);
    QVERIFY(w);
    auto *record = w->findChild<QAction *>(QStringLiteral("record_action"));
    QVERIFY(record->isChecked());
    record->trigger();
    w.reset();
    // The first window is destroyed before this one is made, so the unchecked state has to come
    // from the settings; a window with none stored starts checked.
    w = make_window(true);
    QVERIFY(!w->findChild<QAction *>(QStringLiteral("record_action"))->isChecked());
    // With it off, the default folder stays empty too.
    w->record_folder.clear();
    w->target_input->setText(QStringLiteral("10.77.3.2"));
    // Two rounds would leave a record if the item were on, so an empty folder is due to the item
    // alone.
    w->rounds_spin->setValue(2);
    QTest::mouseClick(w->start_btn, Qt::LeftButton);
    QTRY_VERIFY(tools->tool_ran());
    QTRY_VERIFY_WITH_TIMEOUT(idle(*w), 20000);
    // make_window gives each window a folder of the test's own; with that cleared, this is where a
    // record would go. Test mode, set in initTestCase, makes it a location apart from the user's
    // data. A folder that doesn't exist lists as empty too.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
        QStringLiteral("/sessions");
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    // Turned on again to show that the stored "off" is replaced, and not merely that the item
    // starts checked when nothing is stored.
    w->findChild<QAction *>(QStringLiteral("record_action"))->trigger();
    w.reset();
    QVERIFY(make_window(true)->findChild<QAction *>(QStringLiteral("record_action"))->isChecked());
}

// Makes the QApplication the windows need and runs the slots in order. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOpenResults)
#include "test_open_results.moc"
