// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/tool_command.h"
#include "engine/tools/tool_dialects.h"
#include "engine/tools/tool_kind.h"
#include "support/fake_tools.h"
#include "support/records.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

// Checks the traceroute-family code from end to end: naming the installed tool, building its
// command line and turning its output into hop records. Most tests come in pairs, where the slot
// ending in `_data` fills a table and QtTest then runs its partner once per row. Parsing tests
// feed recorded runs or single lines to `parse_tool_line`; command tests compare argument lists,
// order included. Detection tests put small shell scripts, or links to real binaries, in place of
// the system's tools through a local `FakeTools`. The once-per-PATH test depends on the order of
// its calls, because `tool_kind_for_current_path` remembers its last answer.
Q_DECLARE_METATYPE(ToolKind)

namespace {

// A plain C string on purpose: QtTest turns a streamed `const char *` into a QString, so it fits
// the platform columns as it stands. Direct calls that want a QString wrap it in `fromLatin1`.
const char *const kLinux = "linux";

// Also called while tables are being filled, outside a running test. A missing recording stops the
// whole program, because returning no bytes would let rows that expect no records, or `Unknown`,
// pass without testing anything.
QByteArray fixture(const QString &name) {
    // `FIXTURE_DIR` has to be a string literal from the build, since it is joined to "/" at
    // compile time inside `QStringLiteral`.
    QFile file(QStringLiteral(FIXTURE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Every line of a recorded run through the dialect, trimmed and without empty lines, as the
// worker hands them on.
Records parse_fixture(ToolKind kind, const QString &name) {
    Records records;
    for (const QByteArray &raw : fixture(name).split('\n')) {
        // Trimming matters for tracepath, which pads its hop numbers with leading blanks, and it
        // also reduces the piece after the final newline to an empty line that the next check
        // drops.
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.isEmpty())
            continue;
        // Headers, errors and other lines without a hop give no value and leave no trace in the
        // list, so a hop line mistaken for one of them shows up as a missing record. The probes
        // and annotation in `detail` are left to `probes_of_a_line`.
        if (const auto detail = parse_tool_line(kind, line, QString::fromLatin1(kLinux)))
            records.append(detail->record);
    }
    return records;
}

} // namespace

// Holds no data members and no init or cleanup slots, so nothing passes from one test to the next
// through the object. QtTest calls the private slots by name: one ending in `_data` is not a test
// itself but runs before its partner.
class TestToolDialects : public QObject {
    Q_OBJECT

private slots:
    void recorded_output_data();
    void recorded_output();
    void dialect_lines_data();
    void dialect_lines();
    void probes_of_a_line();
    void identification_data();
    void identification();
    void linux_command_is_unchanged_data();
    void linux_command_is_unchanged();
    void command_lines_data();
    void command_lines();
    void probes_per_hop_data();
    void probes_per_hop();
    void methods_data();
    void methods();
    void busybox_usage_and_icmp();
    void refusals();
    void tracepath_starts_line_buffered();
    void detection_data();
    void detection();
    void detection_without_traceroute();
    void detection_once_per_path();
    void detection_of_installed_tools_data();
    void detection_of_installed_tools();
};

// The arguments of `rec` are hop, address, name and times. When a line gives just one of address
// and name, that text is expected in both columns, as in the numeric runs and in tracepath's
// name-only runs.
void TestToolDialects::recorded_output_data() {
    QTest::addColumn<ToolKind>("kind");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Records>("expected");

    // Inetutils prints the address first and the name in parentheses, the reverse of Linux
    // traceroute. Its separate times are joined under one unit: 0.009ms, 0.005ms and 0.003ms
    // become "0.009 / 0.005 / 0.003 ms".
    QTest::newRow("inetutils names")
        << ToolKind::Inetutils << "inetutils_lab_v4.txt"
        << Records{
               rec(1, "10.77.0.2", "r1.lab", "0.009 / 0.005 / 0.003 ms"),
               rec(2, "10.77.1.2", "r2.lab", "0.005 / 0.004 / 0.004 ms"),
               rec(3, "10.77.2.2", "r3.lab", "0.004 / 0.003 / 0.003 ms"),
               rec(4, "10.77.3.2", "r4.lab", "0.004 / 0.004 / 0.004 ms"),
               rec(5, "10.77.4.2", "target.lab", "0.003 / 0.004 / 0.004 ms"),
           };
    // A router that never answers still fills its place as a timeout for hop 2. Without that
    // record the list would jump from 1 to 3.
    QTest::newRow("inetutils numeric, silent router")
        << ToolKind::Inetutils << "inetutils_lab_v4_numeric_silent_router.txt"
        << Records{
               rec(1, "10.77.0.2", "10.77.0.2", "0.008 / 0.002 / 0.002 ms"),
               HopRecord::timeout(2),
               rec(3, "10.77.2.2", "10.77.2.2", "0.006 / 0.002 / 0.002 ms"),
               rec(4, "10.77.3.2", "10.77.3.2", "0.002 / 0.002 / 0.002 ms"),
               rec(5, "10.77.4.2", "10.77.4.2", "0.002 / 0.002 / 0.002 ms"),
           };
    QTest::newRow("inetutils names, silent router")
        << ToolKind::Inetutils << "inetutils_lab_v4_silent_router.txt"
        << Records{
               rec(1, "10.77.0.2", "r1.lab", "0.009 / 0.002 / 0.003 ms"),
               HopRecord::timeout(2),
               rec(3, "10.77.2.2", "r3.lab", "0.005 / 0.002 / 0.002 ms"),
               rec(4, "10.77.3.2", "r4.lab", "0.002 / 0.002 / 0.002 ms"),
               rec(5, "10.77.4.2", "target.lab", "0.002 / 0.002 / 0.002 ms"),
           };
    // The tool refuses here, so whatever it printed must give no hop at all. An empty list is the
    // full expectation, not a placeholder.
    QTest::newRow("inetutils refusing an IPv6 address")
        << ToolKind::Inetutils << "inetutils_lab_v6_address.txt" << Records{};
    QTest::newRow("busybox v4 names, silent router")
        << ToolKind::BusyBox << "busybox_lab_v4_silent_router.txt"
        << Records{
               rec(1, "10.77.0.2", "r1.lab", "0.011 / 0.006 / 0.005 ms"),
               HopRecord::timeout(2),
               rec(3, "10.77.2.2", "r3.lab", "0.014 / 0.009 / 0.008 ms"),
               rec(4, "10.77.3.2", "r4.lab", "0.007 / 0.013 / 0.010 ms"),
               rec(5, "10.77.4.2", "target.lab", "0.007 / 0.007 / 0.009 ms"),
           };
    QTest::newRow("busybox v4 numeric")
        << ToolKind::BusyBox << "busybox_lab_v4_numeric.txt"
        << Records{
               rec(1, "10.77.0.2", "10.77.0.2", "0.019 / 0.007 / 0.018 ms"),
               rec(2, "10.77.1.2", "10.77.1.2", "0.003 / 0.004 / 0.008 ms"),
               rec(3, "10.77.2.2", "10.77.2.2", "0.003 / 0.006 / 0.010 ms"),
               rec(4, "10.77.3.2", "10.77.3.2", "0.004 / 0.006 / 0.006 ms"),
               rec(5, "10.77.4.2", "10.77.4.2", "0.004 / 0.006 / 0.029 ms"),
           };
    // Addresses are compared as text. fd77:0:0:1::2 shortens the longer run of zeros, and another
    // spelling of the same address would fail the row.
    QTest::newRow("busybox v6 names")
        << ToolKind::BusyBox << "busybox_lab_v6.txt"
        << Records{
               rec(1, "fd77::2", "r1.lab", "0.013 / 0.005 / 0.007 ms"),
               rec(2, "fd77:0:0:1::2", "r2.lab", "0.004 / 0.015 / 0.008 ms"),
               rec(3, "fd77:0:0:2::2", "r3.lab", "0.004 / 0.006 / 0.006 ms"),
               rec(4, "fd77:0:0:3::2", "r4.lab", "0.004 / 0.007 / 0.008 ms"),
               rec(5, "fd77:0:0:4::2", "target.lab", "0.004 / 0.006 / 0.006 ms"),
           };
    QTest::newRow("busybox v6 numeric, silent router")
        << ToolKind::BusyBox << "busybox_lab_v6_numeric_silent_router.txt"
        << Records{
               rec(1, "fd77::2", "fd77::2", "0.014 / 0.005 / 0.005 ms"),
               HopRecord::timeout(2),
               rec(3, "fd77:0:0:2::2", "fd77:0:0:2::2", "0.013 / 0.006 / 0.005 ms"),
               rec(4, "fd77:0:0:3::2", "fd77:0:0:3::2", "0.003 / 0.004 / 0.005 ms"),
               rec(5, "fd77:0:0:4::2", "fd77:0:0:4::2", "0.003 / 0.009 / 0.006 ms"),
           };
    // tracepath prints hop 1 twice: both lines are hop 1.
    QTest::newRow("tracepath v4 names, two lines for hop 1")
        << ToolKind::Tracepath << "tracepath_lab_v4.txt"
        << Records{
               rec(1, "r1.lab", "r1.lab", "0.168 ms"),
               rec(1, "r1.lab", "r1.lab", "0.134 ms"),
               rec(2, "r2.lab", "r2.lab", "0.185 ms"),
               rec(3, "r3.lab", "r3.lab", "0.077 ms"),
               rec(4, "r4.lab", "r4.lab", "0.061 ms"),
               rec(5, "target.lab", "target.lab", "0.067 ms"),
           };
    QTest::newRow("tracepath v4 name and address")
        << ToolKind::Tracepath << "tracepath_lab_v4_both.txt"
        << Records{
               rec(1, "10.77.0.2", "r1.lab", "0.274 ms"),
               rec(1, "10.77.0.2", "r1.lab", "0.137 ms"),
               rec(2, "10.77.1.2", "r2.lab", "0.105 ms"),
               rec(3, "10.77.2.2", "r3.lab", "0.045 ms"),
               rec(4, "10.77.3.2", "r4.lab", "0.035 ms"),
               rec(5, "10.77.4.2", "target.lab", "0.046 ms"),
           };
    // Tracepath writes "no reply" where the traceroutes print stars, and it has to become the same
    // timeout record.
    QTest::newRow("tracepath v4 numeric, no reply")
        << ToolKind::Tracepath << "tracepath_lab_v4_numeric_silent_router.txt"
        << Records{
               rec(1, "10.77.0.2", "10.77.0.2", "0.075 ms"),
               rec(1, "10.77.0.2", "10.77.0.2", "0.016 ms"),
               HopRecord::timeout(2),
               rec(3, "10.77.2.2", "10.77.2.2", "0.106 ms"),
               rec(4, "10.77.3.2", "10.77.3.2", "0.035 ms"),
               rec(5, "10.77.4.2", "10.77.4.2", "0.036 ms"),
           };
    QTest::newRow("tracepath v6 names, no reply")
        << ToolKind::Tracepath << "tracepath_lab_v6_silent_router.txt"
        << Records{
               rec(1, "r1.lab", "r1.lab", "0.083 ms"),
               rec(1, "r1.lab", "r1.lab", "0.049 ms"),
               HopRecord::timeout(2),
               rec(3, "r3.lab", "r3.lab", "0.132 ms"),
               rec(4, "r4.lab", "r4.lab", "0.050 ms"),
               rec(5, "target.lab", "target.lab", "0.041 ms"),
           };
    // " 3:  r2.lab  0.026ms pmtu 1400" is r2 reporting the smaller MTU, not hop 3.
    QTest::newRow("tracepath v4 pmtu report") << ToolKind::Tracepath << "tracepath_lab_v4_pmtu.txt"
                                              << Records{
                                                     rec(1, "r1.lab", "r1.lab", "0.079 ms"),
                                                     rec(1, "r1.lab", "r1.lab", "0.047 ms"),
                                                     rec(2, "r2.lab", "r2.lab", "0.034 ms"),
                                                     rec(3, "r3.lab", "r3.lab", "0.031 ms"),
                                                     rec(4, "r4.lab", "r4.lab", "0.037 ms"),
                                                     rec(5, "target.lab", "target.lab", "0.036 ms"),
                                                 };
    QTest::newRow("tracepath v6 numeric")
        << ToolKind::Tracepath << "tracepath_lab_v6_numeric.txt"
        << Records{
               rec(1, "fd77::2", "fd77::2", "0.110 ms"),
               rec(1, "fd77::2", "fd77::2", "0.022 ms"),
               rec(2, "fd77:0:0:1::2", "fd77:0:0:1::2", "0.052 ms"),
               rec(3, "fd77:0:0:2::2", "fd77:0:0:2::2", "0.112 ms"),
               rec(4, "fd77:0:0:3::2", "fd77:0:0:3::2", "0.057 ms"),
               rec(5, "fd77:0:0:4::2", "fd77:0:0:4::2", "0.077 ms"),
           };
    // The Linux reading of an inetutils run puts the address in the name column: the fault
    // the inetutils dialect exists for.
    QTest::newRow("inetutils read as Linux swaps the columns")
        << ToolKind::Linux2x << "inetutils_lab_v4.txt"
        << Records{
               rec(1, "r1.lab", "10.77.0.2", "0.009 / 0.005 / 0.003 ms"),
               rec(2, "r2.lab", "10.77.1.2", "0.005 / 0.004 / 0.004 ms"),
               rec(3, "r3.lab", "10.77.2.2", "0.004 / 0.003 / 0.003 ms"),
               rec(4, "r4.lab", "10.77.3.2", "0.004 / 0.004 / 0.004 ms"),
               rec(5, "target.lab", "10.77.4.2", "0.003 / 0.004 / 0.004 ms"),
           };
}

// Compares the whole list, so an extra, missing or reordered hop fails a row just as a wrong time
// does.
void TestToolDialects::recorded_output() {
    QFETCH(ToolKind, kind);
    QFETCH(QString, fixture);
    QFETCH(Records, expected);
    QCOMPARE(parse_fixture(kind, fixture), expected);
}

// Hand-written lines for cases the recordings may not hold. Two outcomes must stay apart: no value
// means the line is not about a hop, while a timeout record means the hop is known but nobody
// answered.
void TestToolDialects::dialect_lines_data() {
    QTest::addColumn<ToolKind>("kind");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<HopRecord>>("expected");
    // QtTest wants a streamed value to have exactly the column's type. A bare `std::nullopt` has
    // its own type, hence this typed constant, and for the same reason the records below are
    // wrapped in `std::optional`.
    const std::optional<HopRecord> none;

    // The lost probe leaves no mark in the text of times: three probes with one star give "5.000 /
    // 6.000 ms". The loss is still visible in the probe list, which `probes_of_a_line` checks.
    QTest::newRow("inetutils first probe lost")
        << ToolKind::Inetutils << kLinux << "3   *  10.0.0.1  5.000ms  6.000ms"
        << std::optional(rec(3, "10.0.0.1", "10.0.0.1", "5.000 / 6.000 ms"));
    // Address and name come from the first responder, yet the second one's 2.0ms is still listed
    // among the hop's times.
    QTest::newRow("inetutils two responders: the first is the hop")
        << ToolKind::Inetutils << kLinux << "4   10.0.0.1 (a.lab)  1.0ms 10.0.0.2 (b.lab)  2.0ms"
        << std::optional(rec(4, "10.0.0.1", "a.lab", "1.0 / 2.0 ms"));
    QTest::newRow("inetutils header")
        << ToolKind::Inetutils << kLinux << "traceroute to target.lab (10.77.4.2), 10 hops max"
        << none;
    QTest::newRow("inetutils error")
        << ToolKind::Inetutils << kLinux << "traceroute: unknown host" << none;
    // The number does not fit a 32-bit int. The line has to be dropped, since a wrapped or cut
    // value would name some other hop.
    QTest::newRow("inetutils hop number too large")
        << ToolKind::Inetutils << kLinux << "99999999999   10.0.0.1  1.0ms" << none;
    QTest::newRow("tracepath local line")
        << ToolKind::Tracepath << kLinux << "1?: [LOCALHOST]                      pmtu 1500"
        << none;
    // This line has a number at the start and even a time, so neither is enough to make a hop. The
    // "1?:" form is the machine's own entry and must stay out of the route.
    QTest::newRow("tracepath local line with time")
        << ToolKind::Tracepath << kLinux << "1?: [LOCALHOST]   0.032ms pmtu 1500" << none;
    QTest::newRow("tracepath resume")
        << ToolKind::Tracepath << kLinux << "Resume: pmtu 1500 hops 5 back 5" << none;
    QTest::newRow("tracepath too many hops")
        << ToolKind::Tracepath << kLinux << "Too many hops: pmtu 1500" << none;
    QTest::newRow("tracepath error") << ToolKind::Tracepath << kLinux
                                     << "tracepath: nowhere.lab: Name or service not known" << none;
    // A probe that could not be sent still belongs to hop 7, so it counts as a timeout and not as
    // an error line to ignore.
    QTest::newRow("tracepath send failed") << ToolKind::Tracepath << kLinux << "7:  send failed"
                                           << std::optional(HopRecord::timeout(7));
    // The 4 after "asymm" is the length of the way back. It must change neither the hop number,
    // which stays 3, nor the time.
    QTest::newRow("tracepath asymmetric return")
        << ToolKind::Tracepath << kLinux << "3:  r3.lab   0.077ms asymm  4"
        << std::optional(rec(3, "r3.lab", "r3.lab", "0.077 ms"));
    // The responder is known although no time was printed, so the address is kept and the times
    // read "* * *".
    QTest::newRow("tracepath responder without a time")
        << ToolKind::Tracepath << kLinux << "6:  10.0.0.6"
        << std::optional(rec(6, "10.0.0.6", "10.0.0.6", "* * *"));
    // A tool kind means nothing on Windows: tracert is read as tracert.
    QTest::newRow("windows ignores the kind")
        << ToolKind::Tracepath << "windows"
        << "1    <1 ms    <1 ms    <1 ms  192.168.1.1"
        << std::optional(rec(1, "192.168.1.1", "192.168.1.1", "<1 / <1 / <1 ms"));
    // The Linux layout is the fallback for a tool nobody recognises: name first, address in
    // parentheses.
    QTest::newRow("unknown reads as Linux")
        << ToolKind::Unknown << kLinux << "1  gateway (192.168.1.1)  0.512 ms  0.430 ms"
        << std::optional(rec(1, "192.168.1.1", "gateway", "0.512 / 0.430 ms"));
}

void TestToolDialects::dialect_lines() {
    QFETCH(ToolKind, kind);
    QFETCH(QString, platform);
    QFETCH(QString, line);
    QFETCH(std::optional<HopRecord>, expected);
    // The parser returns the record together with its probes and annotation. Only the record is
    // compared, rewrapped as an optional so that "no hop" can be compared in the same statement.
    const auto detail = parse_tool_line(kind, line, platform);
    QCOMPARE(detail ? std::optional(detail->record) : std::nullopt, expected);
}

// Covers what the joined record text loses: which responder sent which time, where a probe was
// lost, and which mark belongs to which reply.
void TestToolDialects::probes_of_a_line() {
    const auto inetutils = parse_tool_line(
        ToolKind::Inetutils, QStringLiteral("7   *  10.0.0.1 (a.lab)  1.500ms !H 10.0.0.2  2.0ms"),
        QString::fromLatin1(kLinux));
    // `QVERIFY` leaves the test on failure, so the dereferences below are never reached with an
    // empty result.
    QVERIFY(inetutils);
    // The line holds three probes in order. The star becomes a default `Probe`, 1.500ms becomes
    // 1.5 with the "!H" that follows it, and 2.0ms goes to the second responder, whose missing
    // name is filled with its address.
    const QList<Probe> expected{
        Probe{},
        Probe{QStringLiteral("10.0.0.1"), QStringLiteral("a.lab"), 1.5, QStringLiteral("!H")},
        Probe{QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2"), 2.0, {}}};
    QCOMPARE(inetutils->probes, expected);
    // The mark is also reported for the line as a whole, although just one of the three probes
    // carried it.
    QCOMPARE(inetutils->annotation, QStringLiteral("!H"));

    const auto tracepath =
        parse_tool_line(ToolKind::Tracepath, QStringLiteral("4:  r4.lab (10.77.3.2)   0.5ms !N"),
                        QString::fromLatin1(kLinux));
    QVERIFY(tracepath);
    // The extra parentheses are needed: `QCOMPARE` is a macro, and the preprocessor would take the
    // commas inside the braces as argument separators.
    QCOMPARE(tracepath->probes,
             (QList<Probe>{Probe{QStringLiteral("10.77.3.2"), QStringLiteral("r4.lab"), 0.5,
                                 QStringLiteral("!N")}}));
    QCOMPARE(tracepath->annotation, QStringLiteral("!N"));

    const auto no_reply = parse_tool_line(ToolKind::Tracepath, QStringLiteral("2:  no reply"),
                                          QString::fromLatin1(kLinux));
    QVERIFY(no_reply);
    // One empty probe, not an empty list and not three: tracepath's line stands for a single
    // attempt.
    QCOMPARE(no_reply->probes, QList<Probe>{Probe{}});
}

void TestToolDialects::identification_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<ToolKind>("expected");

    QTest::newRow("linux 2.x") << fixture("version_linux2x.txt") << ToolKind::Linux2x;
    QTest::newRow("inetutils") << fixture("version_inetutils.txt") << ToolKind::Inetutils;
    QTest::newRow("busybox usage") << fixture("version_busybox.txt") << ToolKind::BusyBox;
    // `identify_tool` judges what a traceroute says about itself. Tracepath is recognised another
    // way, by being found when there is no traceroute, as `detection_without_traceroute` shows.
    QTest::newRow("tracepath's own words are no traceroute's")
        << fixture("version_tracepath.txt") << ToolKind::Unknown;
    // An option error that names no known implementation. The word "traceroute" alone must not be
    // enough to pick a dialect.
    QTest::newRow("unknown") << QByteArray("traceroute: illegal option -- -\n"
                                           "usage: traceroute [-adDeFInrSvx] host\n")
                             << ToolKind::Unknown;
    QTest::newRow("silent") << QByteArray() << ToolKind::Unknown;
}

void TestToolDialects::identification() {
    QFETCH(QByteArray, text);
    QFETCH(ToolKind, expected);
    QCOMPARE(identify_tool(text), expected);
}

// Three kinds, three platforms, two families and two name settings make 36 rows; the two Windows
// rows at the end bring in kinds that have a command line of their own elsewhere.
void TestToolDialects::linux_command_is_unchanged_data() {
    QTest::addColumn<ToolKind>("kind");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("ip_version");
    QTest::addColumn<bool>("resolve");

    for (const ToolKind kind : {ToolKind::Linux2x, ToolKind::Unknown, ToolKind::None}) {
        for (const char *platform : {"linux", "darwin", "windows"}) {
            for (const char *family : {"IPv4", "IPv6"}) {
                for (const bool resolve : {true, false}) {
                    // Built from all four values so that each combination has its own row name.
                    // The kind appears as its enum number.
                    QTest::addRow("%d %s %s %s", static_cast<int>(kind), platform, family,
                                  resolve ? "names" : "numeric")
                        << kind << platform << family << resolve;
                }
            }
        }
    }
    // Whatever traceroute is found, tracert is what Windows runs.
    QTest::newRow("windows inetutils") << ToolKind::Inetutils << "windows"
                                       << "IPv4" << true;
    QTest::newRow("windows tracepath") << ToolKind::Tracepath << "windows"
                                       << "IPv6" << false;
}

// Pins the agreement of two functions, not the arguments themselves: a change made to both alike
// passes here. Literal lists for the default command are in `probes_per_hop_data`. Here 17 is the
// hop limit and 4 the wait in seconds.
void TestToolDialects::linux_command_is_unchanged() {
    QFETCH(ToolKind, kind);
    QFETCH(QString, platform);
    QFETCH(QString, ip_version);
    QFETCH(bool, resolve);
    QCOMPARE(build_tool_command(kind, platform, ip_version, 17, 4, resolve),
             build_command(platform, ip_version, 17, 4, resolve));
}

void TestToolDialects::command_lines_data() {
    QTest::addColumn<ToolKind>("kind");
    QTest::addColumn<QString>("ip_version");
    QTest::addColumn<bool>("resolve");
    QTest::addColumn<QStringList>("expected");

    // Inetutils works the other way round from the rest: names need an option and numeric output
    // is what remains without it, so there is no "-n". There is no family option either, in line
    // with its refusal of IPv6.
    QTest::newRow("inetutils names")
        << ToolKind::Inetutils << "IPv4" << true
        << QStringList{"traceroute", "--resolve-hostnames", "-m", "17", "-w", "4", "-M", "udp"};
    QTest::newRow("inetutils numeric")
        << ToolKind::Inetutils << "IPv4" << false
        << QStringList{"traceroute", "-m", "17", "-w", "4", "-M", "udp"};
    // BusyBox takes the family as "-4" or "-6" and numeric output as "-n", but no method option.
    QTest::newRow("busybox v4 names") << ToolKind::BusyBox << "IPv4" << true
                                      << QStringList{"traceroute", "-4", "-m", "17", "-w", "4"};
    QTest::newRow("busybox v6 numeric")
        << ToolKind::BusyBox << "IPv6" << false
        << QStringList{"traceroute", "-6", "-n", "-m", "17", "-w", "4"};
    // "-b" asks for name and address together; a names-only run would leave the address column
    // holding a name. The wait of 4 passed by the test appears nowhere, because tracepath has no
    // option for it.
    QTest::newRow("tracepath v4 names") << ToolKind::Tracepath << "IPv4" << true
                                        << QStringList{"tracepath", "-4", "-b", "-m", "17"};
    QTest::newRow("tracepath v6 numeric") << ToolKind::Tracepath << "IPv6" << false
                                          << QStringList{"tracepath", "-6", "-n", "-m", "17"};
}

void TestToolDialects::command_lines() {
    QFETCH(ToolKind, kind);
    QFETCH(QString, ip_version);
    QFETCH(bool, resolve);
    QFETCH(QStringList, expected);
    QCOMPARE(build_tool_command(kind, QString::fromLatin1(kLinux), ip_version, 17, 4, resolve),
             expected);
}

void TestToolDialects::probes_per_hop_data() {
    QTest::addColumn<ToolKind>("kind");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("expected");
    // Shared by the rows so that the position of the pair stands out: after the wait, and before
    // the method where one is written.
    const QStringList one{"-q", "1"};
    QTest::newRow("linux") << ToolKind::Linux2x << "linux"
                           << QStringList{"traceroute", "-4", "-m", "17", "-w", "4"} + one;
    // The count goes in front of "-M udp", so code that simply appended it to the finished list
    // would fail this row.
    QTest::newRow("inetutils") << ToolKind::Inetutils << "linux"
                               << QStringList{"traceroute", "--resolve-hostnames", "-m", "17", "-w",
                                              "4"} +
                                      one + QStringList{"-M", "udp"};
    QTest::newRow("busybox") << ToolKind::BusyBox << "linux"
                             << QStringList{"traceroute", "-4", "-m", "17", "-w", "4"} + one;
    // The Darwin command has no "-4" and names its method with "-P", again after the probe count.
    QTest::newRow("macos") << ToolKind::Linux2x << "darwin"
                           << QStringList{"traceroute", "-m", "17", "-w", "4"} + one +
                                  QStringList{"-P", "udp"};
    // Neither has a probe count of its own: it sends what it sends.
    QTest::newRow("tracepath") << ToolKind::Tracepath << "linux"
                               << QStringList{"tracepath", "-4", "-b", "-m", "17"};
    // Tracert takes its wait in milliseconds, so the 4 seconds become "4000", and its hop limit is
    // "-h" instead of "-m".
    QTest::newRow("tracert") << ToolKind::Linux2x << "windows"
                             << QStringList{"tracert", "-4", "-h", "17", "-w", "4000"};
}

void TestToolDialects::probes_per_hop() {
    QFETCH(ToolKind, kind);
    QFETCH(QString, platform);
    QFETCH(QStringList, expected);
    QCOMPARE(build_tool_command(kind, platform, QStringLiteral("IPv4"), 17, 4, true, 1), expected);
}

// A row either gives the end of the command line or the reason for refusing. Where a refusal is
// set, the tail stays empty and is not looked at.
void TestToolDialects::methods_data() {
    QTest::addColumn<ToolKind>("kind");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("busybox_icmp");
    QTest::addColumn<QStringList>("tail"); // the command line's end, when the tool can
    QTest::addColumn<QString>("refusal");  // else why not
    const QString none;
    // Builds the expected sentence from tool and method: `no("BusyBox", "ICMP")` gives "This
    // traceroute (BusyBox) has no ICMP method; choose another method". Any change to the wording
    // has to be made here too.
    const auto no = [](const char *name, const char *method) {
        return QStringLiteral("This traceroute (%1) has no %2 method; choose another method")
            .arg(QLatin1String(name), QLatin1String(method));
    };
    // UDP adds nothing on Linux, so the command still ends with the wait. Comparing the end is
    // what proves that no method option follows it.
    QTest::newRow("linux udp") << ToolKind::Linux2x << "linux"
                               << "IPv4"
                               << "UDP" << false << QStringList{"-w", "4"} << none;
    QTest::newRow("linux icmp") << ToolKind::Linux2x << "linux"
                                << "IPv6"
                                << "ICMP" << false << QStringList{"-w", "4", "-I"} << none;
    QTest::newRow("linux tcp") << ToolKind::Linux2x << "linux"
                               << "IPv4"
                               << "TCP" << false << QStringList{"-w", "4", "-T", "-p", "8443"}
                               << none;
    // An unrecognised tool is offered the Linux TCP options and not refused.
    QTest::newRow("unknown tcp") << ToolKind::Unknown << "linux"
                                 << "IPv4"
                                 << "TCP" << false << QStringList{"-T", "-p", "8443"} << none;
    QTest::newRow("inetutils udp") << ToolKind::Inetutils << "linux"
                                   << "IPv4"
                                   << "UDP" << false << QStringList{"-M", "udp"} << none;
    QTest::newRow("inetutils icmp") << ToolKind::Inetutils << "linux"
                                    << "IPv4"
                                    << "ICMP" << false << QStringList{"-M", "icmp"} << none;
    QTest::newRow("inetutils tcp") << ToolKind::Inetutils << "linux"
                                   << "IPv4"
                                   << "TCP" << false << QStringList{} << no("GNU inetutils", "TCP");
    QTest::newRow("busybox udp") << ToolKind::BusyBox << "linux"
                                 << "IPv4"
                                 << "UDP" << false << QStringList{"-w", "4"} << none;
    QTest::newRow("busybox icmp offered") << ToolKind::BusyBox << "linux"
                                          << "IPv4"
                                          << "ICMP" << true << QStringList{"-w", "4", "-I"} << none;
    // Whether BusyBox can do ICMP depends on its build, so the same kind and method must give both
    // answers. The flag alone decides between this row and the one above.
    QTest::newRow("busybox icmp not offered")
        << ToolKind::BusyBox << "linux"
        << "IPv4"
        << "ICMP" << false << QStringList{} << no("BusyBox", "ICMP");
    // The flag is true on purpose: offering ICMP must not open the way for TCP.
    QTest::newRow("busybox tcp") << ToolKind::BusyBox << "linux"
                                 << "IPv4"
                                 << "TCP" << true << QStringList{} << no("BusyBox", "TCP");
    QTest::newRow("tracepath udp") << ToolKind::Tracepath << "linux"
                                   << "IPv4"
                                   << "UDP" << false << QStringList{"-m", "17"} << none;
    QTest::newRow("tracepath icmp") << ToolKind::Tracepath << "linux"
                                    << "IPv4"
                                    << "ICMP" << false << QStringList{} << no("tracepath", "ICMP");
    QTest::newRow("tracepath tcp") << ToolKind::Tracepath << "linux"
                                   << "IPv6"
                                   << "TCP" << false << QStringList{} << no("tracepath", "TCP");
    QTest::newRow("macos udp") << ToolKind::Linux2x << "darwin"
                               << "IPv4"
                               << "UDP" << false << QStringList{"-P", "udp"} << none;
    QTest::newRow("macos icmp") << ToolKind::Linux2x << "darwin"
                                << "IPv4"
                                << "ICMP" << false << QStringList{"-P", "icmp"} << none;
    QTest::newRow("macos tcp") << ToolKind::Linux2x << "darwin"
                               << "IPv4"
                               << "TCP" << false << QStringList{"-P", "tcp", "-p", "8443"} << none;
    // The tail is the whole command here, to show that Darwin switches to a separate program for
    // IPv6, with "-I" in place of "-P icmp".
    QTest::newRow("macos v6 icmp")
        << ToolKind::Linux2x << "darwin"
        << "IPv6"
        << "ICMP" << false << QStringList{"traceroute6", "-n", "-m", "17", "-w", "4", "-I"} << none;
    QTest::newRow("macos v6 tcp") << ToolKind::Linux2x << "darwin"
                                  << "IPv6"
                                  << "TCP" << false << QStringList{"-w", "4", "-T", "-p", "8443"}
                                  << none;
    QTest::newRow("tracert icmp") << ToolKind::Linux2x << "windows"
                                  << "IPv4"
                                  << "ICMP" << false
                                  << QStringList{"tracert", "-4", "-d", "-h", "17", "-w", "4000"}
                                  << none;
    const QString icmp_only = QStringLiteral("tracert probes with ICMP only; choose ICMP");
    // On Windows the platform decides before the tool kind does; the TCP row below uses
    // `Inetutils` and must still get tracert's reason.
    QTest::newRow("tracert udp") << ToolKind::Linux2x << "windows"
                                 << "IPv4"
                                 << "UDP" << false << QStringList{} << icmp_only;
    QTest::newRow("tracert tcp") << ToolKind::Inetutils << "windows"
                                 << "IPv4"
                                 << "TCP" << false << QStringList{} << icmp_only;
}

void TestToolDialects::methods() {
    QFETCH(ToolKind, kind);
    QFETCH(QString, platform);
    QFETCH(QString, family);
    QFETCH(QString, method);
    QFETCH(bool, busybox_icmp);
    QFETCH(QStringList, tail);
    QFETCH(QString, refusal);
    // The table may hold only names that `method_named` knows, because its result is dereferenced
    // at once. An unknown name such as "SCTP" gives no value.
    const ProbeMethod m = *method_named(method);
    // Checked for the allowed rows as well, where the refusal must be empty.
    QCOMPARE(method_refusal(kind, platform, m, busybox_icmp), refusal);
    if (!refusal.isEmpty())
        return;
    // The 0 in the place of the probe count adds no "-q" pair. Port 8443 is passed for each
    // method, so the UDP and ICMP rows show that the builder leaves it out by itself.
    const QStringList args = build_tool_command(kind, platform, family, 17, 4, false, 0, m, 8443);
    // Takes as many arguments from the end as the tail holds: for "-w 4 -T -p 8443" that is the
    // last five. Anything added after them shifts the window and fails the row.
    QCOMPARE(args.mid(args.size() - tail.size()), tail);
    // A port only for TCP.
    QCOMPARE(args.contains(QStringLiteral("8443")), m == ProbeMethod::Tcp);
}

void TestToolDialects::busybox_usage_and_icmp() {
    QVERIFY(!usage_offers_icmp(fixture(QStringLiteral("version_busybox.txt")))); // [-46Flnrv]
    QVERIFY(usage_offers_icmp("BusyBox v1.36.1 multi-call binary.\n\n"
                              "Usage: traceroute [-46FIlnrv] [-f 1ST_TTL] [-m MAXTTL]\n"));
    // A trap for a plain search: the cluster lacks the I, but "-i" and "IFACE" follow it. Neither
    // a search that ignores case nor one over the whole usage text would get this right.
    QVERIFY(!usage_offers_icmp("Usage: traceroute [-46Flnrv] [-i IFACE]\n"));
    QVERIFY(!usage_offers_icmp("no usage here"));
    // The name is matched without regard to case: the tables above use "ICMP" and this call
    // "icmp".
    QCOMPARE(method_named(QStringLiteral("icmp")), std::optional<ProbeMethod>(ProbeMethod::Icmp));
    QCOMPARE(method_named(QStringLiteral("SCTP")), std::nullopt);
}

void TestToolDialects::refusals() {
    QCOMPARE(
        tool_refusal(ToolKind::Inetutils, QStringLiteral("IPv6")),
        QStringLiteral(
            "This traceroute (GNU inetutils) cannot trace IPv6; install the traceroute package"));
    // An empty text means the trace may go ahead.
    QCOMPARE(tool_refusal(ToolKind::Inetutils, QStringLiteral("IPv4")), QString());
    // BusyBox is in this list although some builds lack IPv6. The kind alone cannot tell, so
    // nothing is refused beforehand and the complaint is recognised in the running tool's output,
    // as checked next.
    for (const ToolKind kind :
         {ToolKind::Linux2x, ToolKind::BusyBox, ToolKind::Tracepath, ToolKind::Unknown})
        QCOMPARE(tool_refusal(kind, QStringLiteral("IPv6")), QString());

    // What a BusyBox built without IPv6 says to "-6", with glibc's and with musl's getopt.
    QVERIFY(is_ipv6_refusal_line(ToolKind::BusyBox,
                                 QStringLiteral("traceroute: invalid option -- '6'")));
    QVERIFY(is_ipv6_refusal_line(ToolKind::BusyBox,
                                 QStringLiteral("traceroute: unrecognized option: 6")));
    // The same complaint about another option says nothing about IPv6, so the 6 itself has to be
    // matched.
    QVERIFY(!is_ipv6_refusal_line(ToolKind::BusyBox,
                                  QStringLiteral("traceroute: invalid option -- 'Z'")));
    // An ordinary hop line with a 6 at the front must not be taken for a refusal, or a trace would
    // be reported as impossible at its sixth hop.
    QVERIFY(!is_ipv6_refusal_line(ToolKind::BusyBox,
                                  QStringLiteral(" 6  10.0.0.6  0.5 ms  0.6 ms  0.7 ms")));
    // The same words from another kind do not count: the check depends on the tool as well as the
    // text.
    QVERIFY(!is_ipv6_refusal_line(ToolKind::Linux2x,
                                  QStringLiteral("traceroute: invalid option -- '6'")));
    QCOMPARE(ipv6_refusal_text(ToolKind::BusyBox),
             QStringLiteral(
                 "This traceroute (BusyBox) cannot trace IPv6; install the traceroute package"));

    // Tracepath ends the destination's line with "reached"; the line for hop 4 below lacks the
    // word and is an ordinary hop.
    QVERIFY(is_destination_line(ToolKind::Tracepath,
                                QStringLiteral("5:  target.lab   0.067ms reached")));
    QVERIFY(!is_destination_line(ToolKind::Tracepath, QStringLiteral("4:  r4.lab   0.061ms")));
    QVERIFY(
        !is_destination_line(ToolKind::Linux2x, QStringLiteral("5  reached (10.0.0.5)  reached")));

    // The user is told when the options are a guess, while the plain Linux tool gives no note.
    // Tracepath's note has to mention the timeout, which its command line cannot carry.
    QCOMPARE(tool_note(ToolKind::Unknown),
             QStringLiteral("[*] Unknown traceroute; using the Linux options"));
    QVERIFY(tool_note(ToolKind::Tracepath).contains(QLatin1String("timeout")));
    QCOMPARE(tool_note(ToolKind::Linux2x), QString());
}

// A C program usually buffers its output in blocks when writing to a pipe, so hops would arrive in
// a bunch at the end. Starting tracepath through `stdbuf -oL` makes it write line by line.
void TestToolDialects::tracepath_starts_line_buffered() {
    const QStringList tracepath{"tracepath", "-4", "-n", "-m", "5", "target.lab"};
    const QStringList traceroute{"traceroute", "-4", "-m", "5", "-w", "1", "target.lab"};
    FakeTools tools;
    // Has to come before the first check, because a `stdbuf` installed on the machine would
    // otherwise be found. Without one, tracepath must still start, with its command unchanged.
    tools.hide_system_tools();
    QCOMPARE(launch_vector(ToolKind::Tracepath, tracepath), tracepath);
    tools.install(QStringLiteral("stdbuf"), QStringLiteral("exit 0"));
    // The wrapper is given by its full path and put in front; the original arguments follow
    // untouched and in order.
    QCOMPARE(launch_vector(ToolKind::Tracepath, tracepath),
             QStringList({tools.file(QStringLiteral("stdbuf")), "-oL"}) + tracepath);
    // The fake `stdbuf` is still in place, so these commands stay as they are because of their
    // kind and not for want of the wrapper.
    for (const ToolKind kind : {ToolKind::Linux2x, ToolKind::Inetutils, ToolKind::BusyBox,
                                ToolKind::Unknown, ToolKind::None})
        QCOMPARE(launch_vector(kind, traceroute), traceroute);
}

// Each body is shell text that plays the part of `traceroute`; `emit_bytes` returns such text too,
// which is why the BusyBox row can append a redirection and an exit status to it.
void TestToolDialects::detection_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<ToolKind>("expected");

    QTest::newRow("linux 2.x") << FakeTools::emit_bytes(fixture("version_linux2x.txt"))
                               << ToolKind::Linux2x;
    QTest::newRow("inetutils") << FakeTools::emit_bytes(fixture("version_inetutils.txt"))
                               << ToolKind::Inetutils;
    // BusyBox complains on its error stream and fails: the merged output still names it.
    QTest::newRow("busybox on stderr")
        << FakeTools::emit_bytes(fixture("version_busybox.txt")) + " >&2; exit 1"
        << ToolKind::BusyBox;
    // A failing exit status does not mean that the tool is absent: it is there, only unrecognised.
    QTest::newRow("unknown") << QStringLiteral("echo 'traceroute: illegal option -- -'; exit 64")
                             << ToolKind::Unknown;
    // Reading stdin ends at once on the null device; an inherited terminal would hang it.
    QTest::newRow("stdin is empty")
        << QStringLiteral("cat >/dev/null; echo 'Modern traceroute for Linux, version 2.1.2'")
        << ToolKind::Linux2x;
    // What was printed before the tool got stuck still counts. Detection must give up waiting and
    // then judge the output it has, not throw it away.
    QTest::newRow("hangs after naming itself")
        << QStringLiteral("echo 'traceroute (GNU inetutils) 2.4'; wait_release")
        << ToolKind::Inetutils;
    // A silent tool is `Unknown` and not `None`, because a traceroute was found and can be tried
    // with the Linux options.
    QTest::newRow("hangs in silence") << QStringLiteral("wait_release") << ToolKind::Unknown;
}

void TestToolDialects::detection() {
    QFETCH(QString, body);
    QFETCH(ToolKind, expected);
    FakeTools tools;
    tools.install_tool(QStringLiteral("traceroute"), {}, body);
    // Present in each row to show that a traceroute wins over tracepath, even one that hangs or
    // cannot be identified.
    tools.install(QStringLiteral("tracepath"), QStringLiteral("exit 0"));
    tools.hide_system_tools();
    QCOMPARE(detect_tool(500), expected);
    // Confirms that the tool was asked with the agreed arguments; the fake scripts would answer
    // alike whatever they were given.
    QCOMPARE(tools.recorded_args(), tool_probe_arguments());
}

// Each case has its own block so that one set of fake tools is gone before the next is set up.
void TestToolDialects::detection_without_traceroute() {
    {
        FakeTools tools;
        tools.install(QStringLiteral("tracepath"), QStringLiteral("exit 0"));
        tools.hide_system_tools();
        // Finding the file is enough here: this script prints nothing that could identify it.
        QCOMPARE(detect_tool(500), ToolKind::Tracepath);
        QVERIFY(!tools.tool_ran());
    }
    {
        FakeTools tools;
        tools.hide_system_tools();
        QCOMPARE(detect_tool(500), ToolKind::None);
    }
    {
        // A file that cannot be run is no tool.
        FakeTools tools;
        tools.install(QStringLiteral("traceroute"), QStringLiteral("exit 0"), false);
        tools.hide_system_tools();
        QCOMPARE(detect_tool(500), ToolKind::None);
    }
}

// The remembered answer belongs to a PATH. The steps ask twice on one PATH, switch to another,
// then come back, and each step relies on the state the one before has left.
void TestToolDialects::detection_once_per_path() {
    FakeTools busybox;
    busybox.install_tool(QStringLiteral("traceroute"), {},
                         QStringLiteral("echo 'BusyBox v1.35.0'"));
    busybox.hide_system_tools();
    QCOMPARE(tool_kind_for_current_path(), ToolKind::BusyBox);
    // Clears the trace of the first run. If it stayed, `tool_ran` could not tell whether the
    // second call had started the tool again.
    QFile::remove(busybox.file(QStringLiteral("pid")));
    QCOMPARE(tool_kind_for_current_path(), ToolKind::BusyBox);
    QVERIFY2(!busybox.tool_ran(), "asked again on the same PATH");

    {
        FakeTools inetutils;
        inetutils.install_tool(QStringLiteral("traceroute"), {},
                               QStringLiteral("echo 'traceroute (GNU inetutils) 2.4'"));
        inetutils.hide_system_tools();
        // A new PATH has to replace the remembered BusyBox answer, or the wrong dialect would be
        // used after the change.
        QCOMPARE(tool_kind_for_current_path(), ToolKind::Inetutils);
    }
    // Back to the first PATH: a change again, so the tool is asked again.
    busybox.hide_system_tools();
    QCOMPARE(tool_kind_for_current_path(), ToolKind::BusyBox);
    // Shows that just the latest PATH is remembered: a store of answers for each PATH would return
    // BusyBox without running it, and this check would fail.
    QVERIFY(busybox.tool_ran());
}

void TestToolDialects::detection_of_installed_tools_data() {
    QTest::addColumn<QString>("binary");
    QTest::addColumn<ToolKind>("expected");
    // Debian's name for the 2.x binary that its alternatives link as traceroute.
    QTest::newRow("linux 2.x") << "/usr/bin/traceroute.db" << ToolKind::Linux2x;
    // Looked up while the table is filled, before the test hides the system's tools. With no
    // BusyBox installed the path is empty and the row is skipped.
    QTest::newRow("busybox") << QStandardPaths::findExecutable(QStringLiteral("busybox"))
                             << ToolKind::BusyBox;
    // Unpacked from the inetutils-traceroute package (dpkg-deb -x), never installed.
    QTest::newRow("inetutils") << qEnvironmentVariable("INETUTILS_TRACEROUTE")
                               << ToolKind::Inetutils;
}

void TestToolDialects::detection_of_installed_tools() {
    QFETCH(QString, binary);
    QFETCH(ToolKind, expected);
    // Real binaries are optional, so a missing one skips its row and leaves the others to run. An
    // unset environment variable ends up here too, as an empty path.
    if (binary.isEmpty() || !QFileInfo(binary).isExecutable())
        QSKIP("this tool is not here");
    FakeTools tools;
    // BusyBox picks its applet by the name it is run as.
    QVERIFY(QFile::link(binary, tools.file(QStringLiteral("traceroute"))));
    // Leaves the link as the `traceroute` to be found, so that the machine's own one cannot answer
    // in its place.
    tools.hide_system_tools();
    // Uses the default argument, as a real tool may need more time than the short limit used for
    // the fake ones.
    QCOMPARE(detect_tool(), expected);
}

// Runs without a display, since it creates a `QCoreApplication`. The moc output is included below
// because the `Q_OBJECT` class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestToolDialects)
#include "test_tool_dialects.moc"
