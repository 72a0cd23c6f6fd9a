// SPDX-License-Identifier: GPL-3.0-or-later
// The window's probe methods: the method and port controls, a method a tool cannot do, and a
// method the system refuses.

#include "support/fake_tools.h"
#include "window/frame/vantorra.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// A file that cannot be opened gives an empty array, not a failure, and
// a_method_the_tool_cannot_do reads an empty version as a tool installed without one.
QByteArray fixture(const char *name) {
    QFile file(QStringLiteral(FIXTURE_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test gets its own fake tools and window from init(), sets a trace going with start(), waits
// for idle() where the end comes later, then reads the verdict from the status bar, the progress
// bar and the pane.
class TestProbeMethods : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controls_and_their_enabling();
    void a_window_for_windows_offers_icmp();
    void a_method_the_tool_cannot_do_data();
    void a_method_the_tool_cannot_do();
    void a_method_the_system_refuses_data();
    void a_method_the_system_refuses();

private:
    void start(const QString &method);
    // The start button is disabled for as long as a trace runs, so its state tells when one has
    // ended.
    bool idle() const { return window->start_btn->isEnabled(); }
    QString pane() const { return window->raw_output->toPlainText(); }

    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

void TestProbeMethods::init() {
    tools = std::make_unique<FakeTools>();
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    // Matches the IPv4 literal that start() enters as the target.
    window->ip_version_combo->setCurrentText(QStringLiteral("IPv4"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestProbeMethods::cleanup() {
    // The reverse of init(): the window goes while the fake tools still exist.
    window.reset();
    tools.reset();
}

// Returns right after the click, without waiting for the trace; callers wait on idle() before they
// read a result.
void TestProbeMethods::start(const QString &method) {
    window->method_combo->setCurrentText(method);
    window->target_input->setText(QStringLiteral("10.0.0.9"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
}

void TestProbeMethods::controls_and_their_enabling() {
    QComboBox *combo = window->method_combo;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // Compares the order too. The inner parentheses keep the commas of the braced list from
    // splitting the macro's arguments.
    QCOMPARE(items, (QStringList{"UDP", "ICMP", "TCP"}));
    QCOMPARE(combo->currentText(), QStringLiteral("UDP"));
    QSpinBox *port = window->port_spin;
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
    QCOMPARE(port->value(), 443);
    // The port counts for TCP alone.
    QVERIFY(!port->isEnabled());
    // The combo's change signal runs its slots before setCurrentText() returns, so the port's
    // state is checked at once, without a wait.
    combo->setCurrentText(QStringLiteral("TCP"));
    QVERIFY(port->isEnabled());
    combo->setCurrentText(QStringLiteral("ICMP"));
    QVERIFY(!port->isEnabled());

    // Neither can change while a trace runs.
    tools->install(QStringLiteral("traceroute"), QStringLiteral("wait_release\n"));
    // Set while ICMP still has the spin box disabled, which stops the user but not setValue().
    // 8443 differs from the initial 443, so finding it in the arguments shows that the control was
    // read.
    window->port_spin->setValue(8443);
    start(QStringLiteral("TCP"));
    // Checked without a wait: the controls must be locked by the time the click has been handled.
    QVERIFY(!idle());
    QVERIFY(!combo->isEnabled());
    QVERIFY(!port->isEnabled());
    QTRY_VERIFY(tools->tool_ran());
    const QStringList args = tools->recorded_args();
    // Only the last four arguments count here, with the target at the very end; options before
    // them may vary.
    QCOMPARE(args.mid(args.size() - 4), (QStringList{"-T", "-p", "8443", "10.0.0.9"}));
    // The pane shows what came at its own pace.
    QTRY_VERIFY(window->raw_output->toPlainText().contains(QStringLiteral("-T -p 8443 10.0.0.9")));
    QCOMPARE(window->status_bar->currentMessage(),
             QStringLiteral("Tracing route to 10.0.0.9... (TCP)"));
    // The test never releases the waiting tool, so this call is what ends the trace, and the
    // controls must be back by the time it returns.
    window->stop_traceroute();
    QVERIFY(idle());
    QVERIFY(combo->isEnabled());
    QVERIFY(port->isEnabled());
}

void TestProbeMethods::a_window_for_windows_offers_icmp() {
    // tracert probes with ICMP alone: a default trace there must not be refused.
    Vantorra windows(QStringLiteral("windows"));
    // The platform is given at construction here, since the default method is chosen by then.
    QCOMPARE(windows.method_combo->currentText(), QStringLiteral("ICMP"));
}

void TestProbeMethods::a_method_the_tool_cannot_do_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("refusal");
    // A plain literal goes into a QString column as it is; the version must be a QByteArray to
    // match its column.
    QTest::newRow("inetutils tcp")
        << "linux" << fixture("version_inetutils.txt") << "TCP"
        << "This traceroute (GNU inetutils) has no TCP method; choose another method";
    QTest::newRow("busybox icmp")
        << "linux" << fixture("version_busybox.txt") << "ICMP"
        << "This traceroute (BusyBox) has no ICMP method; choose another method";
    QTest::newRow("busybox tcp")
        << "linux" << fixture("version_busybox.txt") << "TCP"
        << "This traceroute (BusyBox) has no TCP method; choose another method";
    // The empty version takes the branch that installs the tool without one.
    QTest::newRow("tracert udp") << "windows" << QByteArray() << "UDP"
                                 << "tracert probes with ICMP only; choose ICMP";
    QTest::newRow("tracert tcp") << "windows" << QByteArray() << "TCP"
                                 << "tracert probes with ICMP only; choose ICMP";
}

void TestProbeMethods::a_method_the_tool_cannot_do() {
    QFETCH(QString, platform);
    QFETCH(QByteArray, version);
    QFETCH(QString, method);
    QFETCH(QString, refusal);
    // init() built this window for Linux; the key is switched afterwards, and start() then picks
    // the row's method explicitly.
    window->platform_key = platform;
    // A hop line that reaches the target: had the tool run, its output would look like a good
    // trace, so the failure has to be the window's own.
    const QString body = QStringLiteral("echo ' 1  t (10.0.0.9)  1 ms'\n");
    if (version.isEmpty())
        tools->install(FakeTools::tool_for(platform), body);
    else
        tools->install_tool(FakeTools::tool_for(platform), version, body);
    start(method);
    QTRY_VERIFY(idle());
    // The refusal must be the pane's last line. The pane marks it with "[-] ", the status bar with
    // a cross.
    QVERIFY2(pane().endsWith(QStringLiteral("[-] ") + refusal + QLatin1Char('\n')),
             qPrintable(pane()));
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2717 ") + refusal);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Failed"));
    // The refusal comes in place of the trace, not after a failed one.
    QVERIFY(!tools->tool_ran());
}

void TestProbeMethods::a_method_the_system_refuses_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("icmp") << "ICMP"
                          << "Traceroute failed: the ICMP method needs ping sockets for this user "
                             "(net.ipv4.ping_group_range) or root";
    QTest::newRow("tcp") << "TCP"
                         << "Traceroute failed: the TCP method needs root, or the cap_net_raw "
                            "capability on traceroute";
}

// Both rows get the same output and exit code 1, so the two verdicts can differ only through the
// chosen method.
void TestProbeMethods::a_method_the_system_refuses() {
    QFETCH(QString, method);
    QFETCH(QString, verdict);
    // What the Linux tool prints when the system refuses it the method's socket.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo 'You do not have enough privileges to use this "
                                  "traceroute method.'\necho 'socket: Operation not permitted'\n"
                                  "exit 1\n"));
    start(method);
    QTRY_VERIFY(idle());
    QCOMPARE(window->status_bar->currentMessage(), QString::fromUtf8("\u2717 ") + verdict);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Failed"));
    // The tool's own lines stay above the verdict.
    const QString text = pane();
    QVERIFY(text.endsWith(QStringLiteral("[-] ") + verdict + QLatin1Char('\n')));
    const qsizetype words = text.indexOf(QStringLiteral("socket: Operation not permitted"));
    // indexOf() gives -1 for text that is absent, so the first half also proves the line is there;
    // it is above 0 because the tool's privileges line comes before it.
    QVERIFY(words > 0 && words < text.indexOf(verdict));
}

// Supplies main() with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestProbeMethods)
#include "test_probe_methods.moc"
