// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parse/hop_parser.h"
#include "engine/report/trace_report.h"
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"
#include "support/modal_catcher.h"
#include "support/results_check.h"
#include "window/cells/hop_cell.h"
#include "window/cells/latency_delegate.h"
#include "window/frame/vantorra.h"
#include "window/theme/theme.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <memory>

#include <unistd.h>

namespace {

// Six hops as the tool prints them: fast, a partial loss, medium, a timeout, a slow one with a
// wide span, and the destination refusing with an annotation.
const QStringList kTrace{
    "traceroute to target.lab (10.77.6.2), 30 hops max, 60 byte packets",
    " 1  gw.lab (10.77.1.1)  4.000 ms  5.000 ms  6.000 ms",
    " 2  core.lab (10.77.2.1)  10.000 ms *  12.000 ms",
    " 3  edge.lab (10.77.3.1)  70.000 ms  80.000 ms  90.000 ms",
    " 4  * * *",
    " 5  far.lab (10.77.5.1)  200.000 ms  260.000 ms  320.000 ms",
    " 6  target.lab (10.77.6.2)  20.000 ms !N  21.000 ms !N  22.000 ms !N",
};

// Turns output lines into shell commands, one per line. Tests join further commands to the result,
// such as "wait_gate 1", to hold the script between two lines of its output.
QString echo_lines(const QStringList &lines) {
    QString body;
    for (const QString &line : lines)
        body += FakeTools::emit_bytes(line.toUtf8() + '\n') + QLatin1Char('\n');
    return body;
}

// Colour distance, channel by channel.
int distance(const QColor &a, const QColor &b) {
    // The largest of the three differences counts: (200, 10, 0) and (190, 40, 0) are 30 apart.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

} // namespace

// Each test drives a real window over a scripted traceroute and reads the outcome where a user
// would meet it: in the table, the clipboard, the saved file, the painted cells and the output
// pane.
class TestResults : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rows_keep_every_probe_data();
    void rows_keep_every_probe();
    void cells_cannot_be_edited();
    void copy_selected_rows();
    void context_menu_actions();
    void save_action_follows_the_rows();
    void save_each_format_data();
    void save_each_format();
    void save_while_running_says_running();
    void failed_save_data();
    void failed_save();
    void latency_bars();
    void latency_scale_grows_with_a_slower_hop();
    void lost_counts();
    void visible_rows_data();
    void visible_rows();
    void focus_returns_to_the_target();
    void escape_stops_the_trace();
    void pane_keeps_the_place_of_a_reader();

private:
    void run_trace(const QStringList &lines = kTrace);
    // The rectangle is in viewport coordinates, the same as those of an image grabbed from the
    // viewport, so it can be used to pick pixels directly.
    QRect latency_cell(int row) const;

    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

void TestResults::init() {
    // The fake tools are set up before the window exists and, in cleanup(), go after it, so a
    // window is not left without them.
    tools = std::make_unique<FakeTools>();
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    // The saved JSON is later checked for the family IPv4, which follows from this choice.
    window->ip_version_combo->setCurrentIndex(0);
    window->show();
    window->activateWindow();
    // Key events and QApplication::focusWidget() depend on the window being active, so the tests
    // must not start before it is.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestResults::cleanup() {
    window.reset();
    tools.reset();
}

// Each row is one line of tool output with a shape that a compact form could lose: where a probe
// was lost, who answered which probe, an annotation, a time given as <1 ms.
void TestResults::rows_keep_every_probe_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("line");
    const auto row = [](const char *name, const char *platform, const char *line) {
        QTest::newRow(name) << QString::fromLatin1(platform) << QString::fromUtf8(line);
    };
    row("all answered", "linux", " 3  r3.lab (10.0.0.3)  1.234 ms  1.456 ms  1.789 ms");
    row("one lost", "linux", " 3  r3.lab (10.0.0.3)  1.234 ms *  1.789 ms");
    row("silent", "linux", " 4  * * *");
    // The first probe is lost before any responder has been named, so its place must be kept
    // without an address to attach it to.
    row("lost first", "linux", " 5  * r5 (10.0.0.5)  0.011 ms  0.009 ms");
    row("annotated", "linux", " 2  t.lab (10.77.4.2)  0.025 ms !N  0.010 ms !N  0.010 ms !N");
    row("two responders", "linux", " 5  a (10.0.0.1)  5.1 ms b (10.0.0.2)  6.0 ms  7.2 ms");
    // One more probe than the usual three, so nothing may rely on a fixed count.
    row("four probes", "linux", " 6  r6 (10.0.0.6)  1.0 ms  2.0 ms  3.0 ms  4.0 ms");
    row("windows", "windows", "  2    <1 ms     1 ms    12 ms  router.lan [192.168.1.1]");
    row("windows notice", "windows", "  3     *        *        *     Request timed out.");
    row("windows report", "windows", "  4    10.0.0.1  reports: Destination net unreachable.");
}

// A row keeps a hop in a compact form; what it gives back for copy, save and the latency
// column is the hop as parsed, probe for probe.
void TestResults::rows_keep_every_probe() {
    QFETCH(QString, platform);
    QFETCH(QString, line);
    const std::optional<HopDetail> detail = parse_hop_detail(line, platform);
    // Stops the test when the line does not parse; the optional is dereferenced right after.
    QVERIFY(detail);
    QTableWidget table(1, 4);
    int column = 0;
    // The cells come in column order, and setItem() hands each one over to the table, which
    // deletes it.
    for (HopCell *cell : HopCell::row_of(*detail))
        table.setItem(0, column++, cell);
    // Compares the whole hop, probes included, with what the parser gave, and not merely the texts
    // shown.
    QCOMPARE(table.item(0, 0)->data(LatencyDelegate::detail_role).value<HopDetail>(), *detail);
    QCOMPARE(table.item(0, 0)->text(), QString::number(detail->record.hop));
    QCOMPARE(table.item(0, 1)->text(), detail->record.address);
    QCOMPARE(table.item(0, 2)->text(), detail->record.hostname);
    QCOMPARE(table.item(0, 3)->text(), detail->record.rtt);
    // The first column alone carries the hop. The others give an invalid value for this role, so a
    // reader of the detail must ask column 0.
    for (int c = 1; c < 4; ++c)
        QVERIFY(!table.item(0, c)->data(LatencyDelegate::detail_role).isValid());
}

// Runs a whole trace and returns when the window is idle again. The window disables the start
// button as soon as a trace starts, so waiting for it to be enabled means waiting for the end.
void TestResults::run_trace(const QStringList &lines) {
    tools->install(QStringLiteral("traceroute"), echo_lines(lines));
    window->target_input->setText(QStringLiteral("target.lab"));
    window->start_traceroute();
    QTRY_VERIFY(window->start_btn->isEnabled());
}

QRect TestResults::latency_cell(int row) const {
    QTableWidget *table = window->results_table;
    // Column 4 holds the latency bar. The index comes from the model since the bar is painted by a
    // delegate.
    return table->visualRect(table->model()->index(row, 4));
}

void TestResults::cells_cannot_be_edited() {
    run_trace();
    QTableWidget *table = window->results_table;
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->rowCount(), 6);
    for (int row = 0; row < table->rowCount(); ++row) {
        // Columns 0 to 3 are the ones with text: hop, address, hostname and RTT.
        for (int column = 0; column < 4; ++column) {
            const Qt::ItemFlags flags = table->item(row, column)->flags();
            QVERIFY(!(flags & Qt::ItemIsEditable));
            QVERIFY(flags & Qt::ItemIsSelectable);
        }
    }
    // As a user would try it: a double-click and typing, and an edit asked for directly.
    QTableWidgetItem *address = table->item(0, 1);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {},
                       table->visualItemRect(address).center());
    // Sent to whatever has the focus. Had the double-click opened an editor, it would have the
    // focus and take the typing.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("EDITED"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Qt prints this warning when an edit is refused. Announcing it also makes it a requirement:
    // the test fails if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    table->editItem(address);
    QVERIFY(!table->isPersistentEditorOpen(address));
    // An open editor would be a line edit inside the viewport.
    QVERIFY(table->viewport()->findChildren<QLineEdit *>().isEmpty());
    QCOMPARE(address->text(), QStringLiteral("10.77.1.1"));
}

void TestResults::copy_selected_rows() {
    run_trace();
    QTableWidget *table = window->results_table;
    // The partial loss and the slow hop, picked with the mouse, the second with Ctrl.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(4, 2)).center());
    // Ctrl adds to the selection instead of replacing it. Hop 5 is picked before hop 2, yet the
    // copied text must list them in table order.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table->visualItemRect(table->item(1, 2)).center());
    QApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Hop 2 shows how a loss is copied: from "10.000 ms *  12.000 ms" the RTT text keeps the two
    // times, the probe columns read 10, * and 12, and Lost is 1. Hop 5 lost nothing and has 0.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("Hop\tIP Address\tHostname\tRTT\tProbe 1 (ms)\tProbe 2 (ms)\t"
                            "Probe 3 (ms)\tLost\n"
                            "2\t10.77.2.1\tcore.lab\t10.000 / 12.000 ms\t10\t*\t12\t1\n"
                            "5\t10.77.5.1\tfar.lab\t200.000 / 260.000 / 320.000 ms\t200\t260\t"
                            "320\t0\n"));
}

void TestResults::context_menu_actions() {
    run_trace();
    QTableWidget *table = window->results_table;
    // With this policy Qt builds the context menu from the table's own actions, so the list below
    // is also the menu, in its order.
    QCOMPARE(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList texts;
    for (const QAction *action : table->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"Copy Rows", "Copy Address", "Copy Hostname", "Select All"}));

    const auto action = [this](const char *name) {
        return window->findChild<QAction *>(QLatin1String(name));
    };
    action("select_all_action")->trigger();
    QCOMPARE(table->selectionModel()->selectedRows().size(), 6);
    action("copy_address_action")->trigger();
    // One line per selected row, the silent hop included: it gives a "*", so the lines still match
    // the rows one to one.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("10.77.1.1\n10.77.2.1\n10.77.3.1\n*\n10.77.5.1\n10.77.6.2\n"));

    table->clearSelection();
    table->selectRow(2);
    action("copy_hostname_action")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("edge.lab\n"));
    action("copy_rows_action")->trigger();
    // The copy starts with a header line, so the end of the text is compared.
    QVERIFY(QApplication::clipboard()->text().endsWith(
        QStringLiteral("\n3\t10.77.3.1\tedge.lab\t70.000 / 80.000 / 90.000 ms\t70\t80\t90\t0\n")));
}

void TestResults::save_action_follows_the_rows() {
    auto *save = window->findChild<QAction *>(QStringLiteral("save_action"));
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("&Save Results..."));
    QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    // With no rows there is nothing to save, so the action starts out disabled.
    QVERIFY(!save->isEnabled());
    int asked = 0;
    // Stands in for the file dialog. An empty path means the user cancelled. For an unexpected
    // suggestion it returns a path that cannot be written, so the save would fail and raise a
    // message, which the catcher below would count.
    window->choose_save_file = [&asked](QWidget *, const QString &suggested) {
        ++asked;
        // A name the file systems take, from the target.
        return Vantorra::SaveChoice{suggested == QLatin1String("trace-target.lab.txt")
                                        ? QString()
                                        : QStringLiteral("/wrong/suggestion"),
                                    {}};
    };

    run_trace();
    QVERIFY(save->isEnabled());
    ModalCatcher catcher;
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    QCOMPARE(catcher.count, 0); // cancelled: nothing written, nothing said

    window->clear_results();
    QVERIFY(!save->isEnabled());
    // Triggering a disabled action does nothing, so the dialog count stays at 1.
    save->trigger();
    QCOMPARE(asked, 1);
}

// In the first three rows the name has no extension and gets the one of the chosen filter. In the
// last one the typed extension decides, against the text filter, and keeps its capitals.
void TestResults::save_each_format_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written"); // the file that must hold the report
    QTest::addColumn<int>("format");
    QTest::newRow("text") << kTextReportFilter << "route"
                          << "route.txt" << int(ReportFormat::Text);
    QTest::newRow("csv") << kCsvReportFilter << "route"
                         << "route.csv" << int(ReportFormat::Csv);
    QTest::newRow("json") << kJsonReportFilter << "route"
                          << "route.json" << int(ReportFormat::Json);
    QTest::newRow("extension over filter") << kTextReportFilter << "route.JSON"
                                           << "route.JSON" << int(ReportFormat::Json);
}

void TestResults::save_each_format() {
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(int, format);
    QTemporaryDir dir;
    // A second of margin on both sides, since a time written in whole seconds loses its fraction:
    // a start at 5.7 s written as 5 would lie before a mark taken at 5.6 s.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    run_trace();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    const QString verdict = window->status_bar->currentMessage().mid(2); // after "✗ "
    // Makes sure that the status bar holds the final verdict, as the saved reports are compared
    // with it below.
    QVERIFY2(verdict.contains(QStringLiteral("6 hops")), qPrintable(verdict));

    window->choose_save_file = [&](QWidget *parent, const QString &) {
        // The filter is passed on only when the dialog's parent is the window, so a wrong parent
        // leaves the choice without a filter.
        return Vantorra::SaveChoice{dir.filePath(name), parent == window.get() ? filter : ""};
    };
    ModalCatcher catcher;
    window->findChild<QAction *>(QStringLiteral("save_action"))->trigger();
    QCOMPARE(catcher.count, 0);
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The folder holds the one expected file: no second copy under the name without extension and
    // no temporary file left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});

    if (format == int(ReportFormat::Json)) {
        // An empty text means that the file fits the schema. The checks after it are about the
        // values.
        QCOMPARE(schema_fault({file.fileName()}), QString());
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(bytes, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value("target").toString(), QStringLiteral("target.lab"));
        QCOMPARE(o.value("family").toString(), QStringLiteral("IPv4"));
        QCOMPARE(o.value("max_hops").toInt(), 30);
        QCOMPARE(o.value("timeout_s").toInt(), 5);
        QCOMPARE(o.value("resolve").toBool(), true);
        const QDateTime started = QDateTime::fromString(o.value("started").toString(), Qt::ISODate);
        QVERIFY(o.value("started").toString().endsWith(QLatin1Char('Z')));
        QVERIFY(started >= before && started <= after);
        QCOMPARE(o.value("verdict").toString(), verdict);
        const QJsonArray hops = o.value("hops").toArray();
        QCOMPARE(hops.size(), 6);
        const QJsonObject partial = hops.at(1).toObject();
        QCOMPARE(partial.value("hop").toInt(), 2);
        QCOMPARE(partial.value("hostname").toString(), QStringLiteral("core.lab"));
        // A lost probe is null in its own place, so the times around it keep their positions: 10,
        // null, 12.
        QCOMPARE(partial.value("probes_ms").toArray(), (QJsonArray{10, QJsonValue(), 12}));
        QCOMPARE(partial.value("lost").toInt(), 1);
        // Without an annotation the key holds null and not an empty text.
        QVERIFY(partial.value("annotation").isNull());
        QCOMPARE(hops.at(3).toObject().value("lost").toInt(), 3);
        // The tool printed !N after each of the three times; the report gives it once for the hop.
        QCOMPARE(hops.at(5).toObject().value("annotation").toString(), QStringLiteral("!N"));
        QCOMPARE(hops.at(5).toObject().value("responders").toArray().size(), 1);
    } else if (format == int(ReportFormat::Csv)) {
        // No field here needs quoting; the quoting itself is the report's own test.
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        // The last line ends with CRLF too, so the split leaves an empty piece at the end, which
        // is taken off before counting.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), 7);
        const QStringList header = lines.at(0).split(QLatin1Char(','));
        const QStringList partial = lines.at(2).split(QLatin1Char(','));
        // Finds a field by its column name, so the checks do not depend on the order of the
        // columns.
        const auto field = [&](const QStringList &row, const char *column) {
            return row.value(header.indexOf(QLatin1String(column)));
        };
        QCOMPARE(field(partial, "hop"), QStringLiteral("2"));
        QCOMPARE(field(partial, "probe_1_ms"), QStringLiteral("10"));
        // CSV leaves the field of a lost probe empty, where the JSON has null and the copied rows
        // have "*".
        QCOMPARE(field(partial, "probe_2_ms"), QString());
        QCOMPARE(field(partial, "probe_3_ms"), QStringLiteral("12"));
        QCOMPARE(field(partial, "lost"), QStringLiteral("1"));
        QCOMPARE(field(partial, "target"), QStringLiteral("target.lab"));
        QCOMPARE(field(lines.at(6).split(QLatin1Char(',')), "annotation"), QStringLiteral("!N"));
    } else {
        const QString text = QString::fromUtf8(bytes);
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\nTarget: +target\\.lab\n"))));
        // The verdict is escaped because it is plain text and may hold characters with a meaning
        // in a regular expression. The " +" before it allows for any width of alignment.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\nVerdict: +") +
                                                 QRegularExpression::escape(verdict) + "\n")));
        for (const char *name : {"gw.lab", "core.lab", "edge.lab", "far.lab", "target.lab"})
            QVERIFY2(text.contains(QLatin1String(name)), name);
    }
}

void TestResults::save_while_running_says_running() {
    // The first two entries of kTrace are the header and hop 1. The script then waits at the gate,
    // so the save happens with one row shown and the tool still running.
    tools->install(QStringLiteral("traceroute"),
                   echo_lines(kTrace.mid(0, 2)) + QStringLiteral("wait_gate 1\n"));
    window->target_input->setText(QStringLiteral("target.lab"));
    window->start_traceroute();
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    QTemporaryDir dir;
    window->choose_save_file = [&](QWidget *, const QString &) {
        return Vantorra::SaveChoice{dir.filePath("now.json"), kJsonReportFilter};
    };
    window->save_results();
    QFile file(dir.filePath("now.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(o.value("verdict").toString(), QStringLiteral("running"));
    QCOMPARE(o.value("hops").toArray().size(), 1);
    // Lets the script end, so that the trace is over before cleanup() destroys the window.
    tools->open_gate(1);
    QTRY_VERIFY(window->start_btn->isEnabled());
}

void TestResults::failed_save_data() {
    QTest::addColumn<QString>("folder"); // under the test's folder; "" for none
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("target"); // what the user picks
    QTest::addColumn<bool>("only_without_root");
    // Fails for root too: the "folder" is a regular file.
    QTest::newRow("parent is a file") << ""
                                      << "old.txt"
                                      << "old.txt/route.txt" << false;
    // The target exists already, so this row also shows that a failed save leaves the earlier
    // report as it was.
    QTest::newRow("read-only folder") << "locked"
                                      << "locked/route.txt"
                                      << "locked/route.txt" << true;
}

void TestResults::failed_save() {
    QFETCH(QString, folder);
    QFETCH(QString, existing);
    QFETCH(QString, target);
    QFETCH(bool, only_without_root);
    // Permission bits do not hold root back, so the save would succeed and the case would mean
    // nothing.
    if (only_without_root && geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    QTemporaryDir dir;
    if (!folder.isEmpty())
        QVERIFY(QDir(dir.path()).mkdir(folder));
    QFile old(dir.filePath(existing));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the old report\n");
    old.close();
    // Done after the old file is written, as nothing can be created in the folder afterwards. The
    // old file itself stays writable, so the expected failure rests on a save that makes a new
    // file in the folder and does not write into the old one.
    if (!folder.isEmpty())
        QVERIFY(QFile::setPermissions(dir.filePath(folder), QFile::ReadOwner | QFile::ExeOwner));
    // The listing before the save, compared at the end to show that a failed save leaves nothing
    // new behind.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    run_trace();
    window->choose_save_file = [&](QWidget *, const QString &) {
        return Vantorra::SaveChoice{dir.filePath(target), kTextReportFilter};
    };
    ModalCatcher catcher;
    window->save_results();
    // Restored before the checks, since a failing check returns from the test at once and the
    // temporary folder could then not remove its contents.
    if (!folder.isEmpty())
        QFile::setPermissions(dir.filePath(folder),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(catcher.count, 1);
    QCOMPARE(catcher.title, QStringLiteral("Save Results"));
    QCOMPARE(catcher.icon, QMessageBox::Warning);
    // The file and the system's reason.
    const QString prefix = QStringLiteral("Could not save %1:\n").arg(dir.filePath(target));
    QVERIFY2(catcher.text.startsWith(prefix), qPrintable(catcher.text));
    // More than three characters must follow the fixed part, so the message cannot end without a
    // reason.
    QVERIFY2(catcher.text.size() > prefix.size() + 3, qPrintable(catcher.text));

    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old report\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

namespace {

// Pixels of one row's latency cell, along the bar's middle line, within reach of `colour`.
int bar_pixels(const QImage &image, const QRect &cell, const QColor &colour) {
    // Counting along a single line makes the result a width in pixels. A distance of up to 40
    // still counts as the colour, which allows for blended edges.
    int n = 0;
    const int y = cell.center().y();
    for (int x = cell.left(); x <= cell.right(); ++x)
        n += distance(QColor(image.pixel(x, y)), colour) <= 40 ? 1 : 0;
    return n;
}

// Counts over the whole cell and so gives an area. The limit of 12 is much tighter than in
// bar_pixels, for a grey that must not be mistaken for other shades.
int pixels_in(const QImage &image, const QRect &cell, const QColor &colour) {
    int n = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x)
            n += distance(QColor(image.pixel(x, y)), colour) <= 12 ? 1 : 0;
    }
    return n;
}

} // namespace

void TestResults::latency_bars() {
    run_trace();
    QTableWidget *table = window->results_table;
    QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("Latency"));
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(4), QHeaderView::Fixed);
    // A selected or current row could be painted with a highlight, which would change the colours
    // measured below.
    table->clearSelection();
    table->setCurrentItem(nullptr);
    const QImage image = table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // Averages 5, 11, 80, none, 260 and 21 ms: the classes, in the theme's colours.
    const QList<QColor> classes{theme::green, theme::green, theme::yellow,
                                QColor(),     theme::red,   theme::green};
    // Bar widths by row, kept for comparing the rows after the loop. The averages behind the
    // colours leave out lost probes: hop 2 has (10 + 12) / 2 = 11 ms.
    QList<int> widths;
    for (int row = 0; row < 6; ++row) {
        const QRect cell = latency_cell(row);
        int width = 0;
        for (const QColor &c : {theme::green, theme::yellow, theme::red}) {
            const int n = bar_pixels(image, cell, c);
            // The colour of the row's class gives the width, and the other two must not appear at
            // all. The silent hop has an invalid colour, which equals none of the three, so all of
            // them must be absent there.
            if (c == classes.at(row))
                width = n;
            else
                QVERIFY2(n == 0, qPrintable(QStringLiteral("row %1").arg(row)));
        }
        widths << width;
        // Even a short span must stay visible: hop 1 runs from 4 to 6 ms on a scale that has to
        // reach 320 ms, yet needs at least 3 pixels.
        if (classes.at(row).isValid())
            QVERIFY2(width >= 3, qPrintable(QStringLiteral("row %1").arg(row)));
    }
    // The slowest hop's span is the longest bar; the timeout's bar is empty and grey.
    for (int row : {0, 1, 2, 5})
        QVERIFY2(widths.at(4) > widths.at(row) + 20, qPrintable(QStringLiteral("row %1").arg(row)));
    QCOMPARE(widths.at(3), 0);
    QVERIFY(pixels_in(image, latency_cell(3), theme::timeout_grey) > 2 * 20);
    // Painted by the delegate: no widget in any row.
    QVERIFY(table->viewport()->findChildren<QWidget *>().isEmpty());
    for (int row = 0; row < 6; ++row)
        QVERIFY(!table->indexWidget(table->model()->index(row, 4)));
}

void TestResults::latency_scale_grows_with_a_slower_hop() {
    // Index 0 of kTrace is the header, so index 5 is hop 5 with its 320 ms. The gate keeps it back
    // until the first row has been measured on its own.
    tools->install(QStringLiteral("traceroute"), echo_lines(kTrace.mid(0, 2)) +
                                                     QStringLiteral("wait_gate 1\n") +
                                                     echo_lines({kTrace.at(5)}));
    window->target_input->setText(QStringLiteral("target.lab"));
    window->start_traceroute();
    QTableWidget *table = window->results_table;
    QTRY_COMPARE(table->rowCount(), 1);
    const double first_scale = window->latency_delegate->scale_ms();
    // With hop 1 alone the slowest time is 6 ms; the scale must cover it without going far beyond.
    QVERIFY(first_scale >= 6 && first_scale < 20);
    // Grabs a new image on each call, so the two measurements show the cell as painted at that
    // moment.
    const auto width_of_first = [&] {
        const QImage image =
            table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return bar_pixels(image, latency_cell(0), theme::green);
    };
    const int before = width_of_first();
    tools->open_gate(1);
    QTRY_VERIFY(window->start_btn->isEnabled());
    // The scale reaches the slowest time and stays near it, so that its bar fills the column.
    QVERIFY(window->latency_delegate->scale_ms() >= 320);
    // The upper limit is 480 ms for a slowest time of 320 ms.
    QVERIFY(window->latency_delegate->scale_ms() < 1.5 * 320);
    // The first row follows the new scale: 4 to 6 ms of about 6 was wide, of 400 a sliver.
    const int after = width_of_first();
    QVERIFY2(before > 4 * after, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    // A new trace starts on a scale of its own.
    run_trace(kTrace.mid(0, 2));
    // The same single hop gives the same scale as at first, so nothing of the 320 ms is carried
    // over.
    QCOMPARE(window->latency_delegate->scale_ms(), first_scale);
}

void TestResults::lost_counts() {
    run_trace();
    // A hop that lost nothing has an empty text and not "0 lost".
    const QStringList expected{"", "1 lost", "", "3 lost", "", ""};
    for (int row = 0; row < 6; ++row)
        QCOMPARE(LatencyDelegate::lost_text(window->results_table->model()->index(row, 4)),
                 expected.at(row));
}

void TestResults::visible_rows_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rows");
    // The number is the least count of rows that must be wholly visible at that window size; more
    // are fine.
    QTest::newRow("1000x800") << QSize(1000, 800) << 10;
    QTest::newRow("900x700") << QSize(900, 700) << 7;
    QTest::newRow("800x600") << QSize(800, 600) << 4;
}

void TestResults::visible_rows() {
    QFETCH(QSize, size);
    QFETCH(int, rows);
    QStringList lines{kTrace.first()};
    for (int hop = 1; hop <= 24; ++hop)
        lines << QStringLiteral(" %1  r%1.lab (10.77.%1.1)  1.000 ms  2.000 ms  3.000 ms").arg(hop);
    window->resize(size);
    run_trace(lines);
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), 24);
    QTRY_COMPARE(window->size(), size);
    // Lets the pending layout work finish, since the row rectangles are read right after.
    QApplication::processEvents();
    int visible = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        // A row counts when the viewport holds all of its rectangle; one cut off at the lower edge
        // does not.
        visible += table->viewport()->rect().contains(rect) ? 1 : 0;
    }
    // The table's share of the splitter is at least two thirds.
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("results_splitter"));
    QVERIFY(splitter);
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QVERIFY(splitter->widget(0)->isAncestorOf(table));
    QVERIFY(splitter->widget(1)->isAncestorOf(window->raw_output));
    const QList<int> sizes = splitter->sizes();
    QVERIFY2(visible >= rows, qPrintable(QString::number(visible)));
    // Two thirds in whole numbers, without a division: 400 of 600 gives 1200 >= 1200 and just
    // passes.
    QVERIFY2(sizes.at(0) * 3 >= (sizes.at(0) + sizes.at(1)) * 2,
             qPrintable(QString::number(sizes.at(0))));
    // The RTT text fits its column.
    const int rtt = table->fontMetrics().horizontalAdvance(table->item(0, 3)->text());
    // Leaves 8 pixels for the cell's margins, so the text is not cut short.
    QVERIFY(rtt < table->columnWidth(3) - 8);
}

void TestResults::focus_returns_to_the_target() {
    tools->install(QStringLiteral("traceroute"), echo_lines(kTrace.mid(0, 3)));
    window->target_input->setText(QStringLiteral("target.lab"));
    window->target_input->setFocus();
    QTest::keyClick(window->target_input, Qt::Key_Return);
    // Checked without waiting: the button is disabled within the key press itself, which the later
    // waits for the end of a trace rely on.
    QVERIFY(!window->start_btn->isEnabled());
    QTRY_VERIFY(window->start_btn->isEnabled());
    // The focus must be back in the field once the trace ends, so that the next Return reaches it
    // without a click.
    QCOMPARE(QApplication::focusWidget(), window->target_input);
    // Return runs it again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!window->start_btn->isEnabled());
    QTRY_VERIFY(window->start_btn->isEnabled());
    // One such line per run, so 2 shows that the second Return really started a trace.
    QCOMPARE(window->raw_output->toPlainText().count(QStringLiteral("[*] Executing:")), 2);
}

void TestResults::escape_stops_the_trace() {
    // After hop 1 the script waits to be released, which this test does not do, so it is Escape
    // that ends the trace.
    tools->install(QStringLiteral("traceroute"),
                   echo_lines(kTrace.mid(0, 2)) + QStringLiteral("wait_release\n"));
    window->target_input->setText(QStringLiteral("target.lab"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    window->results_table->setFocus();
    // Pressed in the table, to show that Escape works away from the target field too.
    QTest::keyClick(window->results_table, Qt::Key_Escape);
    // Not waited for: the window must be idle again as soon as the key is handled. The closing
    // line in the pane may come later, which is why that check does wait.
    QVERIFY(window->start_btn->isEnabled());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));
    QTRY_VERIFY(window->raw_output->toPlainText().endsWith(
        QStringLiteral("[-] Traceroute cancelled by user\n")));
    QCOMPARE(QApplication::focusWidget(), window->target_input);
    // Idle, Escape does nothing.
    QTest::keyClick(window->target_input, Qt::Key_Escape);
    // The message of the stop is still there, so the second Escape did not start or stop anything.
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Traceroute stopped"));
}

void TestResults::pane_keeps_the_place_of_a_reader() {
    // A shell loop that prints 200 numbered lines. arg() puts the word in for %1 and leaves the
    // shell's $i alone.
    const QString burst = QStringLiteral("i=1; while [ $i -le 200 ]; do echo \"%1 line $i\"; "
                                         "i=$((i + 1)); done\n");
    // Three bursts with a gate between them, so the test can move the view while no output is
    // arriving.
    tools->install(QStringLiteral("traceroute"), burst.arg("first") + "wait_gate 1\n" +
                                                     burst.arg("second") + "wait_gate 2\n" +
                                                     burst.arg("third"));
    window->target_input->setText(QStringLiteral("10.0.0.1"));
    window->start_traceroute();
    QTextEdit *pane = window->raw_output;
    QScrollBar *bar = pane->verticalScrollBar();
    QTRY_VERIFY(pane->toPlainText().contains(QStringLiteral("first line 200\n")));
    // The text must be taller than the pane, or the scroll positions below would prove nothing.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // A reader selects a line and scrolls up: both stay while more arrives.
    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(pane->toPlainText().indexOf(QStringLiteral("first line 20\n")));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // Set before the scroll bar, because setting a cursor can itself scroll the pane to make it
    // visible.
    pane->setTextCursor(cursor);
    // Any place short of the end makes this a reader who has scrolled up; 10 must then hold while
    // 200 more lines arrive.
    bar->setValue(10);
    tools->open_gate(1);
    QTRY_VERIFY(pane->toPlainText().contains(QStringLiteral("second line 200\n")));
    QCOMPARE(bar->value(), 10);
    QCOMPARE(pane->textCursor().selectedText(), QStringLiteral("first line 20"));

    // Back at the end, the view follows again.
    bar->setValue(bar->maximum());
    // The bar is at its end when the third burst starts, so its value must follow the growing
    // maximum.
    tools->open_gate(2);
    QTRY_VERIFY(window->start_btn->isEnabled());
    QVERIFY(pane->toPlainText().contains(QStringLiteral("third line 200\n")));
    QCOMPARE(bar->value(), bar->maximum());
}

// The widgets, clipboard and focus used here need the application object that this main() creates.
QTEST_MAIN(TestResults)
#include "test_results.moc"
