// SPDX-License-Identifier: GPL-3.0-or-later
// Real traces with the system's traceroute through the namespace lab of tests/lab/lab.sh,
// driven from the real window. Runs inside the lab's client namespace (run-in-lab.sh).

#include "engine/run/trace_run.h"
#include "engine/tools/traceroute_worker.h"
#include "support/location_db.h"
#include "window/frame/vantorra.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// A variable that is not set gives an empty string, which initTestCase() uses to tell that the lab
// is missing.
QString env(const char *name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

// An unset or non-numeric value gives 0, which initTestCase() refuses.
int routers() {
    return env("LAB_ROUTERS").toInt();
}

// The address by which hop k (router k, or the target at k = routers + 1) answers the client.
QString hop_address(int k, const QString &family) {
    if (family == QLatin1String("IPv6"))
        return k == 1 ? QStringLiteral("fd77::2") : QStringLiteral("fd77:0:0:%1::2").arg(k - 1);
    return QStringLiteral("10.77.%1.2").arg(k - 1);
}

// With 3 routers, hops 1 to 3 are r1.lab to r3.lab and hop 4 is target.lab.
QString hop_name(int k) {
    return k > routers() ? QStringLiteral("target.lab") : QStringLiteral("r%1.lab").arg(k);
}

// Runs the lab script as "command prefix args..." and blocks until it ends. A script that cannot
// be started, crashes or exits with another code than 0 gives false. It needs the system's PATH,
// so call it before use_tool() narrows that.
bool lab(const QString &command, const QStringList &args = {}) {
    return QProcess::execute(env("LAB_SCRIPT"), QStringList{command, env("LAB_PREFIX")} + args) ==
           0;
}

} // namespace

// Most tests set up the lab with lab(), fill in the window's controls, call start() and
// wait_idle(), then compare table, status bar and raw pane with what hop_address() and hop_name()
// predict. The lab's state outlives a test, so whatever a test changes there has to be undone in
// cleanup() or by a scope guard.
class TestLabTrace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void trace_through_routers_data();
    void trace_through_routers();
    void auto_detect_family_data();
    void auto_detect_family();
    void silent_router_gives_timeout_row();
    void addresses_only_without_name_resolution();
    void stop_while_tool_waits_then_new_trace();
    void unreachable_target();
    void network_unreachable_beyond_the_target();
    void first_hop_shows_while_its_line_is_open();
    void other_tools_data();
    void other_tools();
    void inetutils_refuses_ipv6();
    void tracepath_rows_come_while_it_runs();
    void rounds_count_every_third_reply_lost();
    void rounds_at_a_routers_rate_limit_lose_nothing();
    void rounds_of_a_silent_router();
    void rounds_to_a_firewalled_target_end_past_the_last_router();
    void rounds_with_a_target_gone_halfway();
    void rounds_over_two_routers_at_one_hop();
    void rounds_to_a_target_that_drops_one_reply_in_four();
    void methods_to_a_target_that_drops_udp_data();
    void methods_to_a_target_that_drops_udp();
    void methods_of_an_ordinary_user_data();
    void methods_of_an_ordinary_user();
    void a_report_from_the_command_line();
    void owners_of_a_trace_and_a_series_data();
    void owners_of_a_trace_and_a_series();
    void owners_in_a_report_from_the_command_line_data();
    void owners_in_a_report_from_the_command_line();
    void icmp_rounds_with_names_lose_nothing_at_the_destination_data();
    void icmp_rounds_with_names_lose_nothing_at_the_destination();

private:
    // False means that the tool is not available here, and the caller skips its test. PATH and
    // tool_dir stay changed until cleanup().
    bool use_tool(const QString &tool);
    // The defaults, 1 s and 10 hops, show up as "-w 1" and "-m 10" in the command lines that some
    // tests expect. The limit of 10 also has to cover all routers and the target.
    void start(const QString &target, const QString &family, int timeout = 1, int max_hops = 10);
    bool wait_idle(int ms = 60000);
    QString row_text(int row, int column) const {
        QTableWidgetItem *item = window->results_table->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    void check_hop(int row, int k, const QString &family, bool named = true);
    void check_timeout(int row, int k);

    std::unique_ptr<Vantorra> window;
    // PATH as it was before the test; use_tool() and the ordinary-user test build on it, and
    // cleanup() puts it back.
    QByteArray saved_path;
    // Holds the links or the wrapper script that PATH points to, so it has to live as long as the
    // window may start a tool.
    std::unique_ptr<QTemporaryDir> tool_dir;
};

// If a check fails here, Qt Test runs none of the tests.
void TestLabTrace::initTestCase() {
    QVERIFY2(!env("LAB_PREFIX").isEmpty(), "run through tests/lab/run-in-lab.sh");
    // Some tests silence router 3 and expect the target behind it, so a shorter chain would not
    // do.
    QVERIFY(routers() >= 3);
}

void TestLabTrace::init() {
    saved_path = qgetenv("PATH");
    window = std::make_unique<Vantorra>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

// The order matters. The window goes first, while the tool directory still exists; then PATH is
// restored, since after a tracepath test it names nothing but that directory and the lab script
// needs the system's commands.
void TestLabTrace::cleanup() {
    window.reset();
    qputenv("PATH", saved_path);
    tool_dir.reset();
    // A test does not record which routers it silenced, so all of them are told to speak again,
    // and the target is made reachable, whether or not they were changed.
    for (int k = 1; k <= routers(); ++k)
        QVERIFY(lab(QStringLiteral("speak"), {QString::number(k)}));
    QVERIFY(lab(QStringLiteral("reachable")));
}

// Sets the controls as a user would and clicks Start. It returns while the trace runs. A control
// not named here, such as rounds, method, port or name resolution, keeps what the test set before
// the call.
void TestLabTrace::start(const QString &target, const QString &family, int timeout, int max_hops) {
    window->ip_version_combo->setCurrentText(family);
    window->timeout_spin->setValue(timeout);
    window->max_hops_spin->setValue(max_hops);
    window->target_input->setText(target);
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
}

// Takes an enabled Start button as the sign that the window is idle, and runs the event loop
// meanwhile. Right after start() this counts on the click having disabled the button. It returns
// false if the time runs out, so callers wrap it in QVERIFY.
bool TestLabTrace::wait_idle(int ms) {
    return QTest::qWaitFor([this] { return window->start_btn->isEnabled(); }, ms);
}

// Rows count from 0 and hops from 1, so callers pass k - 1 and k. A failed comparison leaves just
// this helper: the test is marked as failed, but its caller goes on.
void TestLabTrace::check_hop(int row, int k, const QString &family, bool named) {
    QCOMPARE(row_text(row, 0), QString::number(k));
    QCOMPARE(row_text(row, 1), hop_address(k, family));
    // With name resolution off, the name column repeats the address.
    QCOMPARE(row_text(row, 2), named ? hop_name(k) : hop_address(k, family));
    QVERIFY2(row_text(row, 3).endsWith(QStringLiteral(" ms")), qPrintable(row_text(row, 3)));
    QCOMPARE(window->results_table->item(row, 1)->foreground().color(), QColor(100, 200, 100));
}

// A silent hop still has its row: its number, stars in place of address, name and times, and grey
// text in all four columns.
void TestLabTrace::check_timeout(int row, int k) {
    QCOMPARE(row_text(row, 0), QString::number(k));
    QCOMPARE(row_text(row, 1), QStringLiteral("*"));
    QCOMPARE(row_text(row, 2), QStringLiteral("*"));
    QCOMPARE(row_text(row, 3), QStringLiteral("* * *"));
    for (int c = 0; c < 4; ++c)
        QCOMPARE(window->results_table->item(row, c)->foreground().color(), QColor(150, 150, 150));
}

void TestLabTrace::trace_through_routers_data() {
    QTest::addColumn<QString>("family");
    QTest::newRow("IPv4") << "IPv4";
    QTest::newRow("IPv6") << "IPv6";
}

void TestLabTrace::trace_through_routers() {
    QFETCH(QString, family);
    start(QStringLiteral("target.lab"), family);
    QVERIFY(wait_idle());
    // The routers and the target itself: 3 routers make 4 rows.
    const int hops = routers() + 1;
    QCOMPARE(window->results_table->rowCount(), hops);
    for (int k = 1; k <= hops; ++k)
        check_hop(k - 1, k, family);
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - %1 hops").arg(hops));
    QCOMPARE(window->progress_bar->value(), 100);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Complete"));
}

// The targets are names with an address in one family, so the detection has a single right answer
// for each row.
void TestLabTrace::auto_detect_family_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("family");
    QTest::newRow("name with only an IPv6 address") << "target6.lab"
                                                    << "IPv6";
    QTest::newRow("name with only an IPv4 address") << "target4.lab"
                                                    << "IPv4";
}

void TestLabTrace::auto_detect_family() {
    QFETCH(QString, target);
    QFETCH(QString, family);
    start(target, QStringLiteral("Auto-detect"));
    QVERIFY(wait_idle());
    const QString pane = window->raw_output->toPlainText();
    // The detection has to be the very first line of the pane, above the command and the tool's
    // output.
    QVERIFY(pane.startsWith(QStringLiteral("[*] Auto-detected IP version: %1\n").arg(family)));
    QVERIFY(pane.contains(QStringLiteral("[*] Target: %1 (%2)").arg(target, family)));
    const int hops = routers() + 1;
    QCOMPARE(window->results_table->rowCount(), hops);
    // The last hop's address shows that the trace really ran over the detected family, beyond what
    // the pane claims.
    QCOMPARE(row_text(hops - 1, 1), hop_address(hops, family));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - %1 hops").arg(hops));
}

void TestLabTrace::silent_router_gives_timeout_row() {
    QVERIFY(lab(QStringLiteral("silence"), {QStringLiteral("2")}));
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"));
    QVERIFY(wait_idle());
    const int hops = routers() + 1;
    QCOMPARE(window->results_table->rowCount(), hops);
    check_hop(0, 1, QStringLiteral("IPv4"));
    // Row 1 is hop 2. Hops 3 and up must keep their numbers, so a silent router may neither shift
    // nor drop a row.
    check_timeout(1, 2);
    for (int k = 3; k <= hops; ++k)
        check_hop(k - 1, k, QStringLiteral("IPv4"));
    QCOMPARE(window->progress_bar->value(), 100);
}

void TestLabTrace::addresses_only_without_name_resolution() {
    window->resolve_check->setChecked(false);
    start(QStringLiteral("target.lab"), QStringLiteral("IPv6"));
    QVERIFY(wait_idle());
    // The whole command is compared: -6 for the family, -n for the cleared check box, 10 and 1
    // from the defaults of start().
    QVERIFY(window->raw_output->toPlainText().contains(
        QStringLiteral("[*] Executing: traceroute -6 -n -m 10 -w 1 target.lab")));
    const int hops = routers() + 1;
    QCOMPARE(window->results_table->rowCount(), hops);
    for (int k = 1; k <= hops; ++k)
        check_hop(k - 1, k, QStringLiteral("IPv6"), false);
}

void TestLabTrace::stop_while_tool_waits_then_new_trace() {
    // Nothing beyond router 2 answers, so after hop 1 the tool waits out its whole timeout for
    // the probes it sent further on.
    for (int k = 3; k <= routers(); ++k)
        QVERIFY(lab(QStringLiteral("silence"), {QString::number(k)}));
    // With the target cut off as well, nothing can end the tool's wait early.
    QVERIFY(lab(QStringLiteral("unreachable")));
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 5);
    // Hops 1 and 2 show while their lines are still open (the tool ends a line only when it
    // moves on); then the tool waits.
    QTRY_COMPARE_WITH_TIMEOUT(window->results_table->rowCount(), 2, 15000);
    // A second start replaces window->worker, so the old one is kept here; the QPointer turns null
    // once it is deleted.
    QPointer<TracerouteWorker> old_worker = window->worker;
    // Guards the test's premise: if the worker had ended by now, Stop would have nothing to
    // interrupt.
    QVERIFY(old_worker && old_worker->isRunning());

    QTest::mouseClick(window->stop_btn, Qt::LeftButton);
    QVERIFY(window->start_btn->isEnabled());
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Stopped"));

    // The new trace starts while the old tool may still be waiting, so two workers can exist at
    // once and the window must listen to the new one alone.
    start(QStringLiteral("r2.lab"), QStringLiteral("IPv4"));
    QVERIFY(wait_idle());
    QCOMPARE(window->results_table->rowCount(), 2);
    check_hop(0, 1, QStringLiteral("IPv4"));
    QCOMPARE(row_text(1, 1), QStringLiteral("10.77.1.2"));
    QCOMPARE(row_text(1, 2), QStringLiteral("r2.lab"));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - 2 hops"));

    // The old tool's next line ends its worker; none of it reaches the window.
    QTRY_VERIFY_WITH_TIMEOUT(old_worker.isNull(), 20000);
    // Lets signals that are still queued reach the window before the table, pane and status are
    // checked a second time.
    QTest::qWait(50);
    QCOMPARE(window->results_table->rowCount(), 2);
    QVERIFY(!window->raw_output->toPlainText().contains(QStringLiteral("cancelled")));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - 2 hops"));
}

void TestLabTrace::unreachable_target() {
    QVERIFY(lab(QStringLiteral("unreachable")));
    // Leaves three hops past the last router. With 3 routers the limit is 6: rows 1 to 3 are
    // routers, rows 4 to 6 are stars.
    const int max_hops = routers() + 3;
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 1, max_hops);
    QVERIFY(wait_idle());
    // What the tool printed is what the table shows: the routers, then silence to the limit.
    QCOMPARE(window->results_table->rowCount(), max_hops);
    for (int k = 1; k <= routers(); ++k)
        check_hop(k - 1, k, QStringLiteral("IPv4"));
    for (int k = routers() + 1; k <= max_hops; ++k)
        check_timeout(k - 1, k);
    // No host answered at the target's address: not "completed".
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2717 Destination not reached - %1 hops").arg(max_hops));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Not reached"));
}

void TestLabTrace::network_unreachable_beyond_the_target() {
    // The lab has no route to this address. The trace gets as far as the host that is otherwise
    // the target, which answers that the network is unreachable.
    start(QStringLiteral("10.77.99.9"), QStringLiteral("IPv4"));
    QVERIFY(wait_idle());
    const int hops = routers() + 1;
    QCOMPARE(window->results_table->rowCount(), hops);
    // Stops short of the last hop, whose time ends in " ms !N" and would fail check_hop().
    for (int k = 1; k < hops; ++k)
        check_hop(k - 1, k, QStringLiteral("IPv4"));
    // The target's refusal stays in its row, in red, and is the verdict's reason.
    const int last = hops - 1;
    QCOMPARE(row_text(last, 1), hop_address(hops, QStringLiteral("IPv4")));
    QVERIFY2(row_text(last, 3).endsWith(QStringLiteral(" ms !N")), qPrintable(row_text(last, 3)));
    QCOMPARE(window->results_table->item(last, 3)->foreground().color(), QColor(0xcc, 0x33, 0x33));
    // One arg() fills both %1 marks, because the refusing hop is also the last row. With 3 routers
    // the text ends in "4 hops (network unreachable at hop 4)".
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8(
                 "\u2717 Destination not reached - %1 hops (network unreachable at hop %1)")
                 .arg(hops));
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Not reached"));
}

void TestLabTrace::first_hop_shows_while_its_line_is_open() {
    // Nothing answers beyond router 1, so the tool writes hop 1's times and then waits out the
    // 5 s for hop 2 before it ends the line.
    for (int k = 2; k <= routers(); ++k)
        QVERIFY(lab(QStringLiteral("silence"), {QString::number(k)}));
    QVERIFY(lab(QStringLiteral("unreachable")));
    // Started before the click, so the time logged below includes starting the tool.
    QElapsedTimer clock;
    clock.start();
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 5);
    // The limit of 4 s has to stay below the tool's 5 s wait. Otherwise a row that is shown only
    // when the line ends would pass as well.
    QTRY_COMPARE_WITH_TIMEOUT(window->results_table->rowCount(), 1, 4000);
    qInfo("hop 1's row after %lld ms", static_cast<long long>(clock.elapsed()));
    check_hop(0, 1, QStringLiteral("IPv4"));
    // Its line is still open: the pane ends with it, unterminated.
    const QString pane = window->raw_output->toPlainText();
    // A line end here would mean that the tool had already moved on, and the early row would no
    // longer be proven.
    QVERIFY2(!pane.endsWith(QLatin1Char('\n')), qPrintable(pane.right(80)));
    QVERIFY(pane.section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("1  r1.lab")));
    // Nothing more is needed from this trace, so it is stopped instead of being left to wait out
    // the silent hops.
    window->stop_traceroute();
    QVERIFY(wait_idle(5000));
}

// Puts `tool` on PATH as the user would have it: inetutils or BusyBox as a `traceroute` link
// before the system's, tracepath as the only tool, with no traceroute anywhere.
bool TestLabTrace::use_tool(const QString &tool) {
    // The binaries are looked up on the current PATH, so PATH is changed last. A second call in
    // the same test would search the narrowed PATH of the first.
    QString binary;
    QString name = QStringLiteral("traceroute");
    if (tool == QLatin1String("inetutils")) {
        binary = env("INETUTILS_TRACEROUTE");
    } else if (tool == QLatin1String("busybox")) {
        binary = QStandardPaths::findExecutable(QStringLiteral("busybox"));
    } else {
        binary = QStandardPaths::findExecutable(QStringLiteral("tracepath"));
        name = QStringLiteral("tracepath");
    }
    // Covers both an unset INETUTILS_TRACEROUTE and a path that does not lead to a program.
    if (binary.isEmpty() || !QFileInfo(binary).isExecutable())
        return false;
    tool_dir = std::make_unique<QTemporaryDir>();
    // BusyBox picks its applet by the name it is run as.
    if (!QFile::link(binary, tool_dir->filePath(name)))
        return false;
    // tracepath is started line-buffered through stdbuf, which it finds on the same PATH.
    const QString stdbuf = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
    // A missing stdbuf is no failure: the tool is set up without it, and
    // tracepath_rows_come_while_it_runs() checks for it by itself.
    if (name == QLatin1String("tracepath") && !stdbuf.isEmpty() &&
        !QFile::link(stdbuf, tool_dir->filePath(QStringLiteral("stdbuf"))))
        return false;
    const QByteArray dir = tool_dir->path().toLocal8Bit();
    // For tracepath the directory replaces PATH, so no traceroute can be found. For the others it
    // goes in front, so the link named traceroute wins over the system's.
    qputenv("PATH", name == QLatin1String("tracepath") ? dir : dir + ':' + saved_path);
    return true;
}

// Makes 10 rows: for names and for numeric output, one for inetutils and two families each for
// BusyBox and tracepath. The IPv6 case of inetutils is a refusal and has its own test.
void TestLabTrace::other_tools_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("resolve");
    QTest::addColumn<QString>("executing");
    for (const bool resolve : {true, false}) {
        const char *names = resolve ? "names" : "numeric";
        QTest::addRow("inetutils IPv4 %s", names)
            << "inetutils"
            << "IPv4" << resolve
            << (resolve ? "traceroute --resolve-hostnames -m 10" : "traceroute -m 10");
        for (const char *family : {"IPv4", "IPv6"}) {
            // Tools differ in how they take the settings: BusyBox gets -n for numeric output and
            // nothing for names, tracepath gets -n or -b, and inetutils gets a long option for
            // names and no family flag.
            const QString flag = QLatin1String(family) == QLatin1String("IPv6") ? "-6" : "-4";
            QTest::addRow("busybox %s %s", family, names)
                << "busybox" << family << resolve
                << QStringLiteral("traceroute %1%2 -m 10").arg(flag, resolve ? "" : " -n");
            QTest::addRow("tracepath %s %s", family, names)
                << "tracepath" << family << resolve
                << QStringLiteral("tracepath %1 %2 -m 10").arg(flag, resolve ? "-b" : "-n");
        }
    }
}

void TestLabTrace::other_tools() {
    QFETCH(QString, tool);
    QFETCH(QString, family);
    QFETCH(bool, resolve);
    QFETCH(QString, executing);
    if (!use_tool(tool))
        QSKIP(tool == QLatin1String("inetutils")
                  ? "inetutils-traceroute could not be fetched (apt-get download) or unpacked"
                  : "this tool is not installed here: run scripts/install-deps.sh");
    window->resolve_check->setChecked(resolve);
    start(QStringLiteral("target.lab"), family);
    QVERIFY(wait_idle());

    const QString pane = window->raw_output->toPlainText();
    // The expected text is the start of the command; options after "-m 10" are not compared.
    QVERIFY2(pane.contains(QStringLiteral("[*] Executing: ") + executing), qPrintable(pane));
    // Compares two truth values, so the remark must be there for tracepath and must be absent for
    // the other tools.
    QCOMPARE(pane.contains(QLatin1String("tracepath has no timeout option")),
             tool == QLatin1String("tracepath"));
    QVERIFY(!pane.contains(QLatin1String("Unknown traceroute")));
    // One row per hop, whatever number of lines the tool gave a hop.
    const int hops = routers() + 1;
    QCOMPARE(window->results_table->rowCount(), hops);
    for (int k = 1; k <= hops; ++k)
        check_hop(k - 1, k, family, resolve);
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - %1 hops").arg(hops));
    QCOMPARE(window->progress_bar->value(), 100);
}

// A tool that cannot do the chosen family gives a verdict with the remedy, shown both in the
// status bar and in the pane, and no row at all.
void TestLabTrace::inetutils_refuses_ipv6() {
    if (!use_tool(QStringLiteral("inetutils")))
        QSKIP("inetutils-traceroute could not be fetched (apt-get download) or unpacked");
    start(QStringLiteral("target.lab"), QStringLiteral("IPv6"));
    QVERIFY(wait_idle());
    const QString refusal =
        QStringLiteral("This traceroute (GNU inetutils) cannot trace IPv6; install the traceroute "
                       "package");
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2717 ") + refusal);
    QVERIFY(window->raw_output->toPlainText().contains(refusal));
    QCOMPARE(window->results_table->rowCount(), 0);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Failed"));
}

void TestLabTrace::tracepath_rows_come_while_it_runs() {
    // Looked up before use_tool() changes PATH. Without line buffering tracepath's output would
    // arrive in one piece at its end, and there would be nothing to test.
    if (QStandardPaths::findExecutable(QStringLiteral("stdbuf")).isEmpty())
        QSKIP("no stdbuf here: tracepath's rows come only when it ends");
    // tracepath waits seconds for the silent router 3 before it moves on. (The lab script
    // needs the system's PATH, so it goes first.)
    QVERIFY(lab(QStringLiteral("silence"), {QStringLiteral("3")}));
    if (!use_tool(QStringLiteral("tracepath")))
        QSKIP("tracepath is not installed here: run scripts/install-deps.sh");
    window->resolve_check->setChecked(false);
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"));
    // Waits for the first row and then for the second, each with its own limit. A count that
    // jumped from 0 to the full route would never equal 2 and would fail.
    QTRY_VERIFY_WITH_TIMEOUT(window->results_table->rowCount() > 0, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(window->results_table->rowCount(), 2, 15000);
    // Rows 1 and 2 came on their own: the tool still waits for hop 3.
    QVERIFY(!window->start_btn->isEnabled());
    QVERIFY(wait_idle());
    const int hops = routers() + 1;
    // Once the wait for router 3 is over, the same table goes on to the target, with the silent
    // hop in third place.
    QCOMPARE(window->results_table->rowCount(), hops);
    check_timeout(2, 3);
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Traceroute completed - %1 hops").arg(hops));
}

// ---- Rounds ----

namespace {

// The Loss % column of each hop's row over rounds.
QStringList losses(const QTableWidget *table) {
    // Reads the texts as shown, with one decimal. The cells of that column must exist in all rows,
    // since item() is used without a check.
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << table->item(row, Vantorra::LossColumn)->text();
    return out;
}

} // namespace

void TestLabTrace::rounds_count_every_third_reply_lost() {
    // One probe per hop and round: router 2 answers twelve, and drops the first of every
    // three replies it would send.
    QVERIFY(lab(QStringLiteral("thin"), {QStringLiteral("2")}));
    // Twelve is a multiple of three, so the loss comes out even: 4 of 12 replies dropped gives
    // 33.3.
    window->rounds_spin->setValue(12);
    window->resolve_check->setChecked(false);
    // The hop limit is the target's own hop, so there is no probing beyond it.
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 5, routers() + 1);
    QVERIFY(wait_idle(120000));
    QTableWidget *table = window->results_table;
    const int hops = routers() + 1;
    QCOMPARE(table->rowCount(), hops);
    // One entry per hop, filled with "0.0"; index 1 is router 2. Comparing the whole list also
    // proves that the loss is not charged to the hops behind it.
    QStringList expected(hops, QStringLiteral("0.0"));
    expected[1] = QStringLiteral("33.3");
    QCOMPARE(losses(table), expected);
    for (int row = 0; row < hops; ++row) {
        // Lost probes count as sent, so router 2 shows 12 like the others.
        QCOMPARE(table->item(row, Vantorra::SentColumn)->text(), QStringLiteral("12"));
        QCOMPARE(table->item(row, Vantorra::AddressColumn)->text(), hop_address(row + 1, "IPv4"));
    }
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Completed 12 rounds - destination reached in 12 of 12"));
}

void TestLabTrace::rounds_at_a_routers_rate_limit_lose_nothing() {
    // A router that sends about one ICMP error a second to a host, as Linux does by default,
    // answers a probe a round: the rounds see no loss that they cause themselves.
    QVERIFY(lab(QStringLiteral("ratelimit"), {QStringLiteral("2")}));
    window->rounds_spin->setValue(10);
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 5, routers() + 1);
    QVERIFY(wait_idle(120000));
    const int hops = routers() + 1;
    // All hops are compared and not just router 2, since the loss must not turn up elsewhere.
    QCOMPARE(losses(window->results_table), QStringList(hops, QStringLiteral("0.0")));
    QCOMPARE(window->results_table->item(1, Vantorra::SentColumn)->text(), QStringLiteral("10"));
}

void TestLabTrace::rounds_of_a_silent_router() {
    QVERIFY(lab(QStringLiteral("silence"), {QStringLiteral("2")}));
    window->rounds_spin->setValue(10);
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 5, routers() + 1);
    QVERIFY(wait_idle(180000));
    QTableWidget *table = window->results_table;
    const int hops = routers() + 1;
    QStringList expected(hops, QStringLiteral("0.0"));
    // Ten probes sent and none answered: the row stays, with a star for the address, and the
    // average is "-" because there is no time to average.
    expected[1] = QStringLiteral("100.0");
    QCOMPARE(losses(table), expected);
    QCOMPARE(table->item(1, Vantorra::AddressColumn)->text(), QStringLiteral("*"));
    QCOMPARE(table->item(1, Vantorra::SentColumn)->text(), QStringLiteral("10"));
    QCOMPARE(table->item(1, Vantorra::AvgColumn)->text(), QStringLiteral("-"));
}

void TestLabTrace::rounds_to_a_firewalled_target_end_past_the_last_router() {
    // The target drops every probe: each round's tool is ended a few silent hops past the
    // last router, and the table ends one hop past it, silent.
    QVERIFY(lab(QStringLiteral("unreachable")));
    window->rounds_spin->setValue(10);
    // The limit of 30 is far beyond the route, so the row count below shows that the rounds stop
    // by themselves and that the extra silent hops are left out of the table.
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 5, 30);
    QVERIFY(wait_idle(180000));
    QTableWidget *table = window->results_table;
    const int hops = routers() + 1;
    QCOMPARE(table->rowCount(), hops);
    QStringList expected(hops, QStringLiteral("0.0"));
    // With 3 routers the table has 4 rows, and the last one, silent in all rounds, stands for the
    // missing target.
    expected[hops - 1] = QStringLiteral("100.0");
    QCOMPARE(losses(table), expected);
    QCOMPARE(table->item(hops - 1, Vantorra::AddressColumn)->text(), QStringLiteral("*"));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2717 Destination not reached - 0 of 10 rounds"));
}

void TestLabTrace::rounds_with_a_target_gone_halfway() {
    window->rounds_spin->setValue(10);
    const int hops = routers() + 1;
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 1, hops);
    // Between round 5's verdict and round 6, which starts a second after round 5 did.
    QTRY_VERIFY_WITH_TIMEOUT(window->status_bar->currentMessage().startsWith(
                                 QString::fromUtf8("5 of 10 rounds ended | \u2713 Round 5: ")),
                             60000);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("5 of 10 rounds ended"));
    // The target must go in the pause between two rounds. Then exactly rounds 6 to 10 miss it: 5
    // of 10 lost, or 50.0.
    QVERIFY(lab(QStringLiteral("unreachable")));
    QVERIFY(wait_idle(180000));
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), hops);
    QStringList expected(hops, QStringLiteral("0.0"));
    expected[hops - 1] = QStringLiteral("50.0");
    QCOMPARE(losses(table), expected);
    // The address learned in the first five rounds stays, although the later ones got no answer.
    QCOMPARE(table->item(hops - 1, Vantorra::AddressColumn)->text(), hop_address(hops, "IPv4"));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Completed 10 rounds - destination reached in 5 of 10"));
    // The series as a whole counts as completed, while the pane still has the verdict of a round
    // that missed the target.
    QVERIFY(window->raw_output->toPlainText().contains(
        QString::fromUtf8("[-] Destination not reached - %1 hops").arg(hops)));
}

void TestLabTrace::rounds_over_two_routers_at_one_hop() {
    QVERIFY(lab(QStringLiteral("fork")));
    // QVERIFY and QCOMPARE return from the test when they fail, so the guard is what removes the
    // fork in that case; cleanup() has no command for it.
    const auto unfork = qScopeGuard([] { lab(QStringLiteral("unfork")); });
    window->rounds_spin->setValue(10);
    // The rounds are spaced by 100 ms here to keep the test short; this test does not depend on a
    // router's rate limit.
    window->round_interval_ms = 100;
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 1, routers() + 1);
    QVERIFY(wait_idle(120000));
    QTableWidget *table = window->results_table;
    QCOMPARE(table->rowCount(), routers() + 1);
    // Hop 2 is r2 for some probes and the router beside it for others: 30 answers between
    // them, the row naming the one seen most.
    const QString address = table->item(1, Vantorra::AddressColumn)->text();
    QVERIFY2(address == QLatin1String("10.77.1.2 +1") || address == QLatin1String("10.77.98.2 +1"),
             qPrintable(address));
    // The cell names one address and counts the other as "+1", so the tooltip is where both must
    // be found, each with its name.
    const QString tooltip = table->item(1, Vantorra::AddressColumn)->toolTip();
    QVERIFY2(tooltip.contains(QStringLiteral("10.77.1.2 (r2.lab)  ")) &&
                 tooltip.contains(QStringLiteral("10.77.98.2 (r2b.lab)  ")),
             qPrintable(tooltip));
    // Loss is counted per hop: a probe that one router answers is not a loss for the other.
    QCOMPARE(table->item(1, Vantorra::LossColumn)->text(), QStringLiteral("0.0"));
    QCOMPARE(table->item(0, Vantorra::AddressColumn)->text(), hop_address(1, "IPv4"));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Completed 10 rounds - destination reached in 10 of 10"));
}

namespace {

// One hop of `mtr -r -n`: "  5.|-- 10.77.4.2   20.0%    10    0.1 ...".
struct MtrHop {
    int hop = 0;
    QString address;
    double loss = 0;
};

// Blocks until mtr ends. If it cannot be started or takes over two minutes, the list is empty,
// which the caller treats as a failure.
QList<MtrHop> mtr_report(const QString &target, int count) {
    QProcess mtr;
    mtr.start(QStringLiteral("mtr"), {QStringLiteral("-r"), QStringLiteral("-n"),
                                      QStringLiteral("-c"), QString::number(count), target});
    if (!mtr.waitForFinished(120000))
        return {};
    QList<MtrHop> hops;
    static const QRegularExpression row(QStringLiteral(R"(^\s*(\d+)\.\|--\s+(\S+)\s+([\d.]+)%)"),
                                        QRegularExpression::MultilineOption);
    auto it = row.globalMatch(QString::fromLocal8Bit(mtr.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        hops.append({m.captured(1).toInt(), m.captured(2), m.captured(3).toDouble()});
    }
    return hops;
}

} // namespace

void TestLabTrace::rounds_to_a_target_that_drops_one_reply_in_four() {
    // A round whose probe to the target goes unanswered probes on, and the target answers the
    // next TTL. (Router 2 limits its ICMP errors as Linux does by default.)
    QVERIFY(lab(QStringLiteral("ratelimit"), {QStringLiteral("2")}));
    QVERIFY(lab(QStringLiteral("thintarget")));
    const int rounds = 10;
    window->rounds_spin->setValue(rounds);
    window->resolve_check->setChecked(false);
    const int hops = routers() + 1;
    const QString target = hop_address(hops, QStringLiteral("IPv4"));
    // Five hops more than the route needs: a round whose reply is lost at the target's own hop
    // must be able to go on to the next TTL.
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 1, hops + 5);
    QVERIFY(wait_idle(120000));
    QTableWidget *table = window->results_table;
    // The rows end at the target, at its own hop.
    QCOMPARE(table->rowCount(), hops);
    for (int row = 0; row < hops; ++row) {
        QCOMPARE(table->item(row, Vantorra::AddressColumn)->text(),
                 hop_address(row + 1, QStringLiteral("IPv4")));
        // The target's row is left out of the loss check, because its replies are the ones being
        // dropped; its figures follow below.
        if (row < hops - 1) {
            QCOMPARE(table->item(row, Vantorra::LossColumn)->text(), QStringLiteral("0.0"));
            QCOMPARE(table->item(row, Vantorra::SentColumn)->text(), QString::number(rounds));
        }
    }
    // Each round reached it: at its hop, or with a lost reply there and its answer one TTL on,
    // which counts both probes for its hop. The very first reply it sends is dropped.
    const TraceReport report = window->report();
    QCOMPARE(report.statistics.size(), hops);
    const HopStats &stats = report.statistics.last();
    qInfo("the target's hop: %lld sent, %lld lost (%.1f %%)", static_cast<long long>(stats.sent),
          static_cast<long long>(stats.lost), stats.loss_percent());
    // Without a lost reply the sums below would hold trivially and the test would show nothing.
    QVERIFY(stats.lost > 0);
    // Each lost reply costs one more probe and each round still gets one answer. With 4 lost, 14
    // were sent and 10 times were recorded.
    QCOMPARE(stats.sent, rounds + stats.lost);
    QCOMPARE(stats.times.count(), qint64(rounds));
    QCOMPARE(window->status_bar->currentMessage(),
             QString::fromUtf8("\u2713 Completed %1 rounds - destination reached in %1 of %1")
                 .arg(rounds));
    // The pane keeps what the tool printed: the lost reply, and the target one hop on.
    const QString pane = window->raw_output->toPlainText();
    QVERIFY(pane.contains(QRegularExpression(QStringLiteral(R"(^ *%1  \*$)").arg(hops),
                                             QRegularExpression::MultilineOption)));
    QVERIFY(pane.contains(QRegularExpression(
        QStringLiteral(R"(^ *%1  %2 )").arg(hops + 1).arg(QRegularExpression::escape(target)),
        QRegularExpression::MultilineOption)));

    // Skipped this late on purpose of order: the checks above have already run and still count
    // when mtr is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("mtr")).isEmpty())
        QSKIP("mtr is not on PATH: the rows were checked, the comparison with mtr is skipped");
    // mtr on the same path stops at the target too, at the same hop.
    const QList<MtrHop> mtr = mtr_report(target, rounds);
    QVERIFY(!mtr.isEmpty());
    qInfo("mtr: the target at hop %d, %.1f %% lost", mtr.last().hop, mtr.last().loss);
    QCOMPARE(mtr.size(), hops);
    QCOMPARE(mtr.last().hop, hops);
    QCOMPARE(mtr.last().address, target);
}

// ---- Probe methods ----

namespace {

// The range is a pair such as "1 0", passed within a single argument. The setting outlives the
// process that makes it, so the caller has to put the old value back.
bool set_ping_group_range(const QString &range) {
    return QProcess::execute(QStringLiteral("sysctl"),
                             {QStringLiteral("-q"), QStringLiteral("-w"),
                              QStringLiteral("net.ipv4.ping_group_range=") + range}) == 0;
}

} // namespace

void TestLabTrace::methods_to_a_target_that_drops_udp_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("reached");
    // The one method that the target does not answer: the trace must end without claiming to have
    // reached it.
    QTest::newRow("udp") << "UDP" << false;
    QTest::newRow("icmp") << "ICMP" << true;
    QTest::newRow("tcp to 443, closed: its reset answers") << "TCP" << true;
}

void TestLabTrace::methods_to_a_target_that_drops_udp() {
    QFETCH(QString, method);
    QFETCH(bool, reached);
    QVERIFY(lab(QStringLiteral("dropudp")));
    window->method_combo->setCurrentText(method);
    // Set for all three methods; the row for TCP is the one that names a port.
    window->port_spin->setValue(443);
    const int hops = routers() + 1;
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 1, hops);
    QVERIFY(wait_idle());
    const QString status = window->status_bar->currentMessage();
    if (reached) {
        QCOMPARE(status, QString::fromUtf8("\u2713 Traceroute completed - %1 hops").arg(hops));
        check_hop(hops - 1, hops, QStringLiteral("IPv4"));
    } else {
        // Compared by its beginning, since the hop count and a reason may follow.
        QVERIFY2(status.startsWith(QString::fromUtf8("\u2717 Destination not reached")),
                 qPrintable(status));
    }
}

void TestLabTrace::methods_of_an_ordinary_user_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("ping_group_range");
    QTest::addColumn<QString>("verdict"); // empty: the target is reached
    // In "1 0" the lower bound is above the upper one, so the range holds no group and nobody may
    // open a ping socket.
    QTest::newRow("icmp, no ping sockets")
        << "ICMP"
        << "1 0"
        << "Traceroute failed: the ICMP method needs ping sockets for this user "
           "(net.ipv4.ping_group_range) or root";
    QTest::newRow("icmp, ping sockets for everyone") << "ICMP"
                                                     << "0 2147483647"
                                                     << "";
    // Ping sockets are allowed for everyone here, and TCP must still fail: they are of no use to
    // that method.
    QTest::newRow("tcp") << "TCP"
                         << "0 2147483647"
                         << "Traceroute failed: the TCP method needs root, or the cap_net_raw "
                            "capability on traceroute";
}

void TestLabTrace::methods_of_an_ordinary_user() {
    QFETCH(QString, method);
    QFETCH(QString, ping_group_range);
    QFETCH(QString, verdict);
    const QString traceroute = QStandardPaths::findExecutable(QStringLiteral("traceroute"));
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (traceroute.isEmpty() || setpriv.isEmpty())
        QSKIP("needs traceroute and setpriv (util-linux)");
    // The present range is read before it is changed, so that it can be restored.
    QProcess read;
    read.start(QStringLiteral("sysctl"),
               {QStringLiteral("-n"), QStringLiteral("net.ipv4.ping_group_range")});
    QVERIFY(read.waitForFinished());
    // sysctl separates the two numbers by a tab and ends with a line end; simplified() turns that
    // into "1 0", the form set_ping_group_range() takes.
    const QString saved = QString::fromLocal8Bit(read.readAllStandardOutput()).simplified();
    // Captures the text by value and runs on each way out of the test, the early return below
    // included. It is set up before the change, so a change that fails is covered too.
    const auto restore = qScopeGuard([saved] { set_ping_group_range(saved); });
    QVERIFY(set_ping_group_range(ping_group_range));
    // The real tool, run as nobody.
    tool_dir = std::make_unique<QTemporaryDir>();
    // A script named traceroute that drops to user and group 65534 without extra groups and then
    // becomes the real tool. "$@" hands on the arguments unchanged. Both programs are given by
    // full path, so the script cannot call itself.
    QFile wrapper(tool_dir->filePath(QStringLiteral("traceroute")));
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    wrapper.write(QStringLiteral("#!/bin/sh\nexec %1 --reuid=65534 --regid=65534 --clear-groups "
                                 "%2 \"$@\"\n")
                      .arg(setpriv, traceroute)
                      .toLocal8Bit());
    // Closing writes out the buffered text, so the script is complete before the window runs it.
    wrapper.close();
    QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                   QFile::ExeOther));
    // In front of the system's directories, so the wrapper is found before the real traceroute.
    qputenv("PATH", tool_dir->path().toLocal8Bit() + ':' + saved_path);
    window->method_combo->setCurrentText(method);
    const int hops = routers() + 1;
    start(QStringLiteral("target.lab"), QStringLiteral("IPv4"), 1, hops);
    QVERIFY(wait_idle());
    const QString status = window->status_bar->currentMessage();
    if (verdict.isEmpty()) {
        QCOMPARE(status, QString::fromUtf8("\u2713 Traceroute completed - %1 hops").arg(hops));
        return;
    }
    QCOMPARE(status, QString::fromUtf8("\u2717 ") + verdict);
    // The tool's own words stay in the pane, above the verdict.
    const QString pane = window->raw_output->toPlainText();
    // The wording depends on the tool and the method, so either phrase will do.
    QVERIFY2(pane.contains(QStringLiteral("not permitted")) ||
                 pane.contains(QStringLiteral("privileges")),
             qPrintable(pane));
}

void TestLabTrace::a_report_from_the_command_line() {
    // What a cron job would run: no window, no display, a JSON report on standard output.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test's own platform setting would otherwise pass to the child and hide a program that
    // needs a display; the empty DISPLAY makes sure there is none.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), QString());
    program.setProcessEnvironment(environment);
    // Three rounds, numeric output, a wait of 1 s per probe and no family option.
    program.start(QStringLiteral(VANTORRA_PROGRAM),
                  {QStringLiteral("--report=json"), QStringLiteral("-c"), QStringLiteral("3"),
                   QStringLiteral("-n"), QStringLiteral("-w"), QStringLiteral("1"),
                   QStringLiteral("target.lab")});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QJsonParseError error;
    const QJsonObject root =
        QJsonDocument::fromJson(program.readAllStandardOutput(), &error).object();
    // Broken output would give an empty object, and this check names the cause before the fields
    // are read.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root.value("rounds").toInt(), 3);
    const QJsonArray hops = root.value("hops").toArray();
    QCOMPARE(hops.size(), routers() + 1);
    const QJsonObject target = hops.last().toObject();
    // No family was asked for, so the expected address follows the family that the report itself
    // states.
    QCOMPARE(target.value("address").toString(),
             hop_address(routers() + 1, root.value("family").toString()));
    QCOMPARE(target.value("statistics").toObject().value("loss_pct").toDouble(), 0.0);
}

namespace {

// The program's report of these options to the target, as JSON.
QProcess *start_report(QObject *parent, const QStringList &options) {
    // Starts the program and returns at once; the caller waits for it. The object belongs to the
    // parent, so callers do not delete it. The options go between the report flag and the target.
    auto *program = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), QString());
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(VANTORRA_PROGRAM),
                   QStringList{QStringLiteral("--report=json")} + options +
                       QStringList{QStringLiteral("target.lab")});
    return program;
}

// mtr's report of the same rounds: each hop's name and loss in percent, in hop order.
QProcess *start_mtr(QObject *parent, int rounds) {
    // Returns null if mtr is not installed, and callers must check for that. Names stay on, unlike
    // in mtr_report(), because the comparison is with a series that resolves names.
    const QString mtr = QStandardPaths::findExecutable(QStringLiteral("mtr"));
    if (mtr.isEmpty())
        return nullptr;
    auto *program = new QProcess(parent);
    program->start(mtr, {QStringLiteral("-r"), QStringLiteral("-4"), QStringLiteral("-c"),
                         QString::number(rounds), QStringLiteral("target.lab")});
    return program;
}

QList<QPair<QString, double>> mtr_hops(const QByteArray &report) {
    // Applied to one line at a time, so no multiline option is needed. Lines that are not hops do
    // not match and are left out, so the last entry is the last hop.
    static const QRegularExpression line(QStringLiteral(R"(^\s*\d+\.\|--\s+(\S+)\s+([\d.]+)%?)"));
    QList<QPair<QString, double>> out;
    for (const QByteArray &text : report.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
        if (m.hasMatch())
            out.append({m.captured(1), m.captured(2).toDouble()});
    }
    return out;
}

} // namespace

// The second row is the hard one: a look-up that gets no answer must delay neither the probes nor
// the times measured for them.
void TestLabTrace::icmp_rounds_with_names_lose_nothing_at_the_destination_data() {
    QTest::addColumn<bool>("silent_name_server");
    QTest::newRow("names from the hosts file") << false;
    QTest::newRow("a name server that never answers") << true;
}

void TestLabTrace::icmp_rounds_with_names_lose_nothing_at_the_destination() {
    // Router 2 drops one in three of its time-exceeded replies and router 3 all of them, each
    // at Linux's default ICMP rate limit. A series with names on runs its tool with numeric
    // output and finds the names itself: when the tool looked them up, every look-up held its
    // probes up, and a slow name server lost the destination's replies and counted its wait as
    // latency.
    QFETCH(bool, silent_name_server);
    // Set up before the name server is touched, so that the later tests get their names again even
    // if this one fails halfway.
    const auto files = qScopeGuard([] { lab(QStringLiteral("filesdns")); });
    QVERIFY(lab(QStringLiteral("thin"), {QStringLiteral("2")}));
    QVERIFY(lab(QStringLiteral("silence"), {QStringLiteral("3")}));
    for (int k = 1; k <= routers(); ++k)
        QVERIFY(lab(QStringLiteral("ratelimit"), {QString::number(k)}));
    if (silent_name_server)
        QVERIFY(lab(QStringLiteral("mutedns")));
    constexpr int kRounds = 10;
    constexpr int kTimeout = 5;
    // mtr runs the same rounds at the same time, where it is installed.
    QProcess *mtr = start_mtr(this, kRounds);
    // Ends mtr when a check fails early. Guards run in reverse order, so mtr is gone before the
    // name service is put back. If mtr has already finished, the kill does nothing.
    const auto end_mtr = qScopeGuard([mtr] {
        if (mtr) {
            mtr->kill();
            mtr->waitForFinished();
        }
    });
    QProcess *program =
        start_report(this, {QStringLiteral("-4"), QStringLiteral("-M"), QStringLiteral("icmp"),
                            QStringLiteral("-c"), QString::number(kRounds), QStringLiteral("-w"),
                            QString::number(kTimeout)});
    // mtr has been running since before this wait, so both tools see the same lab under the same
    // name service.
    QVERIFY(program->waitForFinished(120000));
    QCOMPARE(program->exitCode(), 0);
    QJsonParseError error;
    const QJsonObject root =
        QJsonDocument::fromJson(program->readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The verdict must count all ten rounds as reached, despite the losses at routers 2 and 3.
    QCOMPARE(root.value("verdict").toString(),
             QStringLiteral("Completed 10 rounds - destination reached in 10 of 10"));
    // The destination's hop is the last row, and lost nothing.
    const QJsonArray hops = root.value("hops").toArray();
    const int destination = routers() + 1;
    QCOMPARE(hops.size(), destination);
    const QJsonObject last = hops.last().toObject().value("statistics").toObject();
    QCOMPARE(last.value("loss_pct").toDouble(), 0.0);
    QCOMPARE(last.value("sent").toInt(), kRounds);
    // Loss at the routers is expected here, so their hops are checked for times and names only.
    for (const QJsonValue &hop : hops) {
        const QJsonObject stats = hop.toObject().value("statistics").toObject();
        // No reply is timed past its probe's wait: a time that long was the tool's stall.
        if (!stats.value("worst_ms").isNull()) {
            // With a wait of 5 s the limit is 5000 ms. A hop that never answered has null instead
            // of a time and is passed over.
            QVERIFY2(stats.value("worst_ms").toDouble() < kTimeout * 1000.0,
                     qPrintable(QString::number(stats.value("worst_ms").toDouble())));
        }
        // Each responder by its name in the hosts file; without one, by its address.
        for (const QJsonValue &responder : stats.value("responders").toArray()) {
            const QString address = responder.toObject().value("address").toString();
            const int k = address.section(QLatin1Char('.'), 2, 2).toInt() + 1;
            // With the mute name server the routers are expected under their bare addresses, while
            // the destination keeps its name in both data rows.
            const bool named = !silent_name_server || k == destination;
            QCOMPARE(responder.toObject().value("hostname").toString(),
                     named ? hop_name(k) : address);
        }
    }
    if (!mtr) {
        qInfo("mtr is not installed here: the comparison with it is skipped");
        return;
    }
    QVERIFY(mtr->waitForFinished(120000));
    const QList<QPair<QString, double>> seen = mtr_hops(mtr->readAllStandardOutput());
    QVERIFY(!seen.isEmpty());
    qInfo("mtr: destination %s, loss %.1f %%", qPrintable(seen.last().first), seen.last().second);
    // The same destination loss as mtr's, at the same hop.
    QCOMPARE(seen.size(), destination);
    // Both tools have to agree on the number of hops and on a loss of 0 at the last one.
    QCOMPARE(seen.last().second, 0.0);
}

void TestLabTrace::owners_of_a_trace_and_a_series_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("rounds");
    QTest::newRow("IPv4, a trace") << "IPv4" << 1;
    QTest::newRow("IPv6, a trace") << "IPv6" << 1;
    QTest::newRow("IPv4, a series") << "IPv4" << 3;
    QTest::newRow("IPv6, a series") << "IPv6" << 3;
}

// Drives TraceRun directly, without a window, and feeds it a database that the test has just
// written to a temporary directory.
void TestLabTrace::owners_of_a_trace_and_a_series() {
    // Each router's network is an AS of the test's database: the run says the route's ASes at
    // its end, and its report has every hop's owner.
    QFETCH(QString, family);
    QFETCH(int, rounds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab.db"));
    QString error;
    QVERIFY2(write_location_db(path, lab_location_db(routers()), &error), qPrintable(error));
    TraceRun run;
    run.location_db = path;
    QStringList paragraphs;
    bool finished = false;
    // Connected before start(), so that no early paragraph is missed. The context object is this
    // test, and the lambdas collect into local variables.
    connect(&run, &TraceRun::paragraph, this, [&](const QString &t) { paragraphs << t; });
    connect(&run, &TraceRun::finished, this, [&](bool, const QString &) { finished = true; });
    TraceSettings s;
    s.target = QStringLiteral("target.lab");
    s.ip_version = family;
    s.timeout = 1;
    s.max_hops = 10;
    s.rounds = rounds;
    s.interval_ms = 200;
    QVERIFY(run.start(s));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    // The filtered list must equal a list of one, so a series of three rounds prints its path once
    // and not per round.
    QCOMPARE(paragraphs.filter(QStringLiteral("AS path")),
             QStringList{QStringLiteral("[*] AS path: %1\n").arg(lab_as_path(routers()))});
    // No paragraph marked "[!]" may appear; if one does, the whole output is shown.
    QVERIFY2(paragraphs.filter(QStringLiteral("[!]")).isEmpty(), qPrintable(paragraphs.join("")));
    const TraceReport report = run.report();
    QCOMPARE(report.hops.size(), routers() + 1);
    for (int k = 1; k <= routers() + 1; ++k) {
        const NetworkOwner owner = run.owner_of(hop_address(k, family));
        // Compared with a filled optional, so an owner whose AS is unknown fails too.
        QCOMPARE(owner.asn, std::optional<quint32>(64500 + k));
        QCOMPARE(owner.country, QStringLiteral("ZZ"));
        const QString v6 =
            k == 1 ? QStringLiteral("fd77::/64") : QStringLiteral("fd77:0:0:%1::/64").arg(k - 1);
        QCOMPARE(owner.network,
                 family == QLatin1String("IPv6") ? v6 : QStringLiteral("10.77.%1.0/24").arg(k - 1));
    }
}

// The second row asks for three rounds and therefore covers the owners inside the statistics as
// well; the first is a single trace without them.
void TestLabTrace::owners_in_a_report_from_the_command_line_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("a trace") << QStringList{QStringLiteral("-4")};
    QTest::newRow("a series") << QStringList{QStringLiteral("-6"), QStringLiteral("-c"),
                                             QStringLiteral("3"), QStringLiteral("-n")};
}

void TestLabTrace::owners_in_a_report_from_the_command_line() {
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab.db"));
    QVERIFY(write_location_db(path, lab_location_db(routers())));
    // The options of the data row follow the common ones, and start_report() adds the target at
    // the end.
    QProcess *program = start_report(this, QStringList{QStringLiteral("--location-db"), path,
                                                       QStringLiteral("-w"), QStringLiteral("1")} +
                                               options);
    QVERIFY(program->waitForFinished(60000));
    QCOMPARE(program->exitCode(), 0);
    const QJsonObject root = QJsonDocument::fromJson(program->readAllStandardOutput()).object();
    const QString family = root.value("family").toString();
    const QJsonArray hops = root.value("hops").toArray();
    QCOMPARE(hops.size(), routers() + 1);
    for (int k = 1; k <= routers() + 1; ++k) {
        const QJsonObject owner = hops.at(k - 1).toObject().value("owner").toObject();
        QCOMPARE(owner.value("asn").toInt(), 64500 + k);
        QCOMPARE(owner.value("country_name").toString(), QStringLiteral("Labland"));
        // The key has to be present with a null value: for a missing key, isNull() is false.
        QVERIFY(owner.value("class").isNull());
        // The report has this key for a series only, and the statistics with their responders come
        // with it.
        if (root.contains("rounds")) {
            const QJsonArray responders = hops.at(k - 1)
                                              .toObject()
                                              .value("statistics")
                                              .toObject()
                                              .value("responders")
                                              .toArray();
            // The routers here answer from one address each, so the first responder is the hop
            // itself and must have the same owner as the hop.
            QCOMPARE(responders.at(0).toObject().value("address").toString(),
                     hop_address(k, family));
            QCOMPARE(responders.at(0).toObject().value("owner").toObject().value("asn").toInt(),
                     64500 + k);
        }
    }
    // Each hop is in an AS of its own, so the path has as many entries as the route has hops.
    const QJsonArray as_path = root.value("as_path").toArray();
    QCOMPARE(as_path.size(), routers() + 1);
    // Whole objects are compared, so an extra or missing field fails too. Entry 1 is AS 64502,
    // which covers hop 2 alone; first_hop and last_hop are therefore equal.
    QCOMPARE(
        as_path.at(1).toObject(),
        (QJsonObject{{"asn", 64502}, {"as_name", "LAB-TWO"}, {"first_hop", 2}, {"last_hop", 2}}));
    // The report has to name the database that the owners came from, by the very path given on the
    // command line.
    QCOMPARE(root.value("owners_source").toObject().value("path").toString(), path);
}

QTEST_MAIN(TestLabTrace)
#include "test_lab_trace.moc"
