// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parse/hop_parser.h"
#include "engine/tools/tool_dialects.h"
#include "engine/tools/trace_verdict.h"

#include <QFile>
#include <QtTest>

namespace {

// The system names the engine functions take as plain text. In the data tables they are streamed
// into QString columns as C strings, which Qt Test turns into QString. Some rows write "darwin" or
// "freebsd" directly.
const char *const kUnix = "linux";
const char *const kWindows = "windows";

// Feeds the lines as the worker does: trimmed, non-empty, each with its parse.
Verdict verdict_of(const QString &target, const QString &platform, const QStringList &lines,
                   bool exit_ok) {
    // A fresh tracker for each call, so no hop, reason or destination carries over from one row to
    // the next.
    VerdictTracker tracker(target, platform);
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            tracker.feed(line, parse_hop_detail(line, platform));
    }
    // The exit status comes in after the last line, because the verdict weighs it against what was
    // seen.
    return tracker.verdict(exit_ok);
}

// A recorded run's lines as the tool printed them.
QStringList fixture_lines(const QString &name) {
    // FIXTURE_DIR comes from the build and must be a string literal, since it is joined to "/" at
    // compile time.
    QFile file(QStringLiteral(FIXTURE_DIR "/") + name);
    // A missing recording ends the whole test program. QVERIFY cannot be used here: on failure it
    // returns without a value, and this function must return a list.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    // The file is read in binary mode and split at '\n', so CRLF recordings keep a '\r' on each
    // line and a final newline leaves an empty last entry. Callers must trim the lines and skip
    // the empty ones.
    QStringList lines;
    for (const QByteArray &raw : file.readAll().split('\n'))
        lines << QString::fromLocal8Bit(raw);
    return lines;
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data is not a
// test: it fills the table for the slot of the same name, which then runs once per row. Values in
// a row must follow the order and types of the addColumn calls, and QFETCH must use the same names
// and types.
class TestTraceVerdict : public QObject {
    Q_OBJECT

private slots:
    void destination_lines_data();
    void destination_lines();
    void address_spellings_data();
    void address_spellings();
    void annotation_reasons_data();
    void annotation_reasons();
    void verdicts_data();
    void verdicts();
    void recorded_output_data();
    void recorded_output();
    void tracker_keeps_what_it_saw();
    void tool_says_reached_data();
    void tool_says_reached();
    void quoting_data();
    void quoting();
};

// Where an address may stand depends on the system: in parentheses on unix, in square brackets or
// as a bare word on Windows. Whatever is found there must also parse as an address, which the rows
// with an empty destination check.
void TestTraceVerdict::destination_lines_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("destination"); // empty: none

    QTest::newRow("unix ipv4")
        << kUnix << "traceroute to target.lab (10.77.4.2), 7 hops max, 60 byte packets"
        << "10.77.4.2";
    QTest::newRow("unix ipv6")
        << kUnix << "traceroute to target.lab (fd77:0:0:4::2), 10 hops max, 80 byte packets"
        << "fd77:0:0:4::2";
    QTest::newRow("unix loopback") << kUnix << "traceroute to ::1 (::1), 5 hops max"
                                   << "::1";
    // "(argc 6)" has the parentheses of a header but no address in them, so an error message
    // cannot set the destination.
    QTest::newRow("unix parentheses without an address")
        << kUnix << "Cannot handle \"host\" cmdline arg `x' on position 1 (argc 6)"
        << "";
    QTest::newRow("unix name in parentheses") << kUnix << "traceroute to x (localhost)"
                                              << "";
    // A valid address in the other system's brackets is ignored, so the system argument really
    // selects the rule.
    QTest::newRow("unix brackets do not count") << kUnix << "traceroute to x [10.0.0.1]"
                                                << "";
    QTest::newRow("windows english") << kWindows << "Tracing route to router.example [192.0.2.10]"
                                     << "192.0.2.10";
    // The header is translated on a localized Windows, so the match must not depend on English
    // words.
    QTest::newRow("windows russian")
        << kWindows << QString::fromUtf8("Трассировка маршрута к router.example [192.0.2.10]")
        << "192.0.2.10";
    QTest::newRow("windows bare") << kWindows
                                  << "Tracing route to 10.0.0.1 over a maximum of 30 hops"
                                  << "10.0.0.1";
    QTest::newRow("windows bare ipv6")
        << kWindows << "Tracing route to fd00::1 over a maximum of 30 hops"
        << "fd00::1";
    QTest::newRow("windows bare, russian, comma glued")
        << kWindows
        << QString::fromUtf8("Трассировка маршрута к 10.0.0.1, с максимальным числом прыжков 30:")
        << "10.0.0.1";
    QTest::newRow("windows bracketed ipv6") << kWindows << "Tracing route to gw6.lan [2001:db8::1]"
                                            << "2001:db8::1";
    QTest::newRow("windows name in brackets") << kWindows << "Tracing route to x [router]"
                                              << "";
    // The banner's second line holds a bare number. Taking "30" for an address would replace the
    // real destination.
    QTest::newRow("windows banner tail") << kWindows << "over a maximum of 30 hops:"
                                         << "";
    QTest::newRow("windows resolver error")
        << kWindows << "Unable to resolve target system name nosuch.lab."
        << "";
    QTest::newRow("windows number is no address")
        << kWindows << "Tracing route to 3232235777 over a maximum of 30 hops"
        << "";
}

void TestTraceVerdict::destination_lines() {
    QFETCH(QString, system);
    QFETCH(QString, line);
    QFETCH(QString, destination);
    const auto got = destination_in_line(line, system);
    // An empty optional and one holding an empty string both give "" here, so the next check is
    // needed to tell them apart.
    QCOMPARE(got.value_or(QString()), destination);
    QCOMPARE(got.has_value(), !destination.isEmpty());
}

// Addresses are compared by value and anything else as text. The tools may print one IPv6 address
// in several ways, so comparing text alone would miss a destination that was reached.
void TestTraceVerdict::address_spellings_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    // Both expand to fd77:4:0:0:0:0:0:2. The first shortens all five zero groups, the second
    // writes two of them out.
    QTest::newRow("ipv6 zeros spelt out") << "fd77:4::2"
                                          << "fd77:4:0:0::2" << true;
    QTest::newRow("ipv6 in full") << "fd77:0:0:4::2"
                                  << "fd77:0000:0000:0004:0000:0000:0000:0002" << true;
    QTest::newRow("ipv6 letter case") << "FD77::A"
                                      << "fd77::a" << true;
    QTest::newRow("ipv6 different") << "fd77:4::2"
                                    << "fd77:4::3" << false;
    QTest::newRow("ipv4 same") << "10.77.4.2"
                               << "10.77.4.2" << true;
    QTest::newRow("ipv4 different") << "10.77.4.2"
                                    << "10.77.9.9" << false;
    QTest::newRow("mapped is another family") << "::ffff:10.0.0.1"
                                              << "10.0.0.1" << false;
    QTest::newRow("names as text") << "target.lab"
                                   << "target.lab" << true;
    // The text comparison is case-sensitive, unlike the one for IPv6 digits above.
    QTest::newRow("names differ in case") << "Target.lab"
                                          << "target.lab" << false;
    // The "*" of an unanswered probe goes down the text path and must not match an address.
    QTest::newRow("timeout address") << "*"
                                     << "10.0.0.1" << false;
}

void TestTraceVerdict::address_spellings() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(same_address(a, b), same);
    // The swapped call checks that the order of the arguments does not matter, also when one side
    // is an address and the other is not.
    QCOMPARE(same_address(b, a), same);
}

// An annotation comes as a letter flag, as a numeric code or as a Windows sentence. The result is
// worded to fit inside the parentheses of a verdict message, as in "(network unreachable at hop
// 4)".
void TestTraceVerdict::annotation_reasons_data() {
    QTest::addColumn<QString>("annotation");
    QTest::addColumn<QString>("reason");

    QTest::newRow("!H") << "!H"
                        << "host unreachable";
    QTest::newRow("!N") << "!N"
                        << "network unreachable";
    QTest::newRow("!P") << "!P"
                        << "protocol unreachable";
    QTest::newRow("!S") << "!S"
                        << "source route failed";
    QTest::newRow("!F") << "!F"
                        << "fragmentation needed";
    // The number after the dash is dropped from the reason.
    QTest::newRow("!F-1500") << "!F-1500"
                             << "fragmentation needed";
    QTest::newRow("!X") << "!X"
                        << "communication administratively prohibited";
    QTest::newRow("!V") << "!V"
                        << "host precedence violation";
    QTest::newRow("!C") << "!C"
                        << "precedence cutoff";
    // A code with no wording of its own is shown as a number, and the bare and the angle-bracket
    // spelling give the same text.
    QTest::newRow("!10") << "!10"
                         << "unreachable code 10";
    QTest::newRow("!<10>") << "!<10>"
                           << "unreachable code 10";
    // An unknown flag is kept in the text rather than dropped, so the reader still sees what the
    // tool printed.
    QTest::newRow("unknown letter") << "!Z"
                                    << "unreachable (!Z)";
    // The final full stop goes and the first letter becomes lower case, because the sentence is
    // placed in the middle of a message.
    QTest::newRow("windows report") << "Destination protocol unreachable."
                                    << "destination protocol unreachable";
    // Lowering the first letter must work beyond ASCII: "З" becomes "з".
    QTest::newRow("windows notice, translated") << QString::fromUtf8("Заданный узел недоступен.")
                                                << QString::fromUtf8("заданный узел недоступен");
    QTest::newRow("none") << ""
                          << "";
}

void TestTraceVerdict::annotation_reasons() {
    QFETCH(QString, annotation);
    QFETCH(QString, reason);
    QCOMPARE(annotation_reason(annotation), reason);
}

// The first four columns are input, the last three the expected verdict. Reaching the destination
// decides first, then whether there were hops at all. The exit status matters in the cases with no
// hops, and even there an error line outweighs status 0.
void TestTraceVerdict::verdicts_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("exit_ok");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<QString>("message");

    const QString v4_header = QStringLiteral("traceroute to %1 (%1), 30 hops max, 60 byte packets");
    // Two ordinary routers, neither of them the destination in the rows that use them, so the
    // lines added after them decide the outcome.
    const QStringList first_hops{QStringLiteral(" 1  r1.lab (10.77.0.2)  0.050 ms"),
                                 QStringLiteral(" 2  r2.lab (10.77.1.2)  0.023 ms")};

    // Reached.
    QTest::newRow("ipv6 spellings differ")
        << "target.lab" << kUnix
        << QStringList{"traceroute to target.lab (fd77:4::2), 30 hops max",
                       " 1  r1.lab (fd77::2)  0.041 ms",
                       " 2  target.lab (fd77:4:0:0::2)  0.023 ms  0.015 ms"}
        << true << true << true << "Traceroute completed - 2 hops";
    // The count is the number of the last hop, not the number of lines: hops 1 and 3 give "3
    // hops". With no header, a numeric target serves as the destination.
    QTest::newRow("numeric target, no header")
        << "10.0.0.3" << kUnix << QStringList{" 1  a (10.0.0.1)  1 ms", " 3  c (10.0.0.3)  1 ms"}
        << true << true << true << "Traceroute completed - 3 hops";
    // Seeing the destination answer outweighs the failing exit status.
    QTest::newRow("reached despite a failure status")
        << "10.77.4.2" << kUnix << (first_hops + QStringList{" 3  t (10.77.4.2)  1 ms"}) << false
        << true << true << "Traceroute completed - 3 hops";
    // Two routers answered the probes of hop 2, and the destination is the second. Checking just
    // the first address of a hop would report it as not reached.
    QTest::newRow("destination among several responders")
        << "10.0.0.9" << kUnix
        << QStringList{" 1  a (10.0.0.1)  1 ms", " 2  r (10.0.0.5)  5.1 ms t (10.0.0.9)  6.0 ms"}
        << true << true << true << "Traceroute completed - 2 hops";
    // The last line has no hop number, so its probes join hop 2 and the count stays at 2.
    QTest::newRow("destination on a continuation line")
        << "10.0.0.9"
        << "darwin"
        << QStringList{v4_header.arg("10.0.0.9"), " 1  a (10.0.0.1)  1 ms",
                       " 2  r (10.0.0.5)  5.1 ms", "    t (10.0.0.9)  6.0 ms  7.2 ms"}
        << true << true << true << "Traceroute completed - 2 hops";
    // The target is a name, so the address to compare with must come from the translated header.
    // The second banner line must not disturb it.
    QTest::newRow("windows, russian header")
        << "router.example" << kWindows
        << QStringList{QString::fromUtf8("Трассировка маршрута к router.example [192.0.2.10]"),
                       QString::fromUtf8("с максимальным числом прыжков 30:"),
                       "  1    <1 ms    <1 ms    <1 ms  192.168.1.1",
                       "  2    20 ms    21 ms    19 ms  router.example [192.0.2.10]"}
        << true << true << true << "Traceroute completed - 2 hops";

    // Hops, but not the destination.
    QTest::newRow("beyond the last router: !N")
        << "10.77.9.9" << kUnix
        << (QStringList{v4_header.arg("10.77.9.9")} + first_hops +
            QStringList{" 3  r3.lab (10.77.2.2)  0.023 ms",
                        " 4  target.lab (10.77.4.2)  0.025 ms !N  0.010 ms !N  0.010 ms !N"})
        << true << false << false
        << "Destination not reached - 4 hops (network unreachable at hop 4)";
    // Hop 2 is the last hop and gives the count, while the reason and its hop number come from hop
    // 1.
    QTest::newRow("first reason wins")
        << "10.77.9.9" << kUnix
        << QStringList{" 1  r1 (10.77.0.2)  1 ms !X", " 2  r2 (10.77.1.2)  1 ms !H"} << true
        << false << false
        << "Destination not reached - 2 hops (communication administratively prohibited at hop 1)";
    // The flag is on a line without a number and is credited to the hop it continues, hop 1.
    QTest::newRow("reason on a continuation line")
        << "10.77.9.9"
        << "freebsd" << QStringList{" 1  r1 (10.77.0.2)  1 ms", "    r9 (10.77.8.2)  2 ms !F-1500"}
        << true << false << false
        << "Destination not reached - 1 hops (fragmentation needed at hop 1)";
    // A line of timeouts counts as a hop, giving 3, but offers no reason, so the message ends
    // without parentheses.
    QTest::newRow("silent to the limit, no reason")
        << "10.77.9.9" << kUnix
        << (QStringList{v4_header.arg("10.77.9.9")} + first_hops + QStringList{" 3  * * *"}) << true
        << false << false << "Destination not reached - 3 hops";
    // The hop prints the same name as the target, yet names are not matched against responders.
    // Without a header there is no address to compare, so the trace does not count as reached.
    QTest::newRow("a name and no header: nothing to compare with")
        << "target.lab" << kUnix << QStringList{" 1  target.lab (10.77.4.2)  1 ms"} << true << false
        << false << "Destination not reached - 1 hops";
    QTest::newRow("the tool's destination, not the target's text")
        << "10.77.4.2" << kUnix
        << QStringList{v4_header.arg("10.77.9.9"), " 1  t (10.77.4.2)  1 ms"} << true << false
        << false << "Destination not reached - 1 hops";
    // The closing "Trace complete." must not count as arrival. The text after "reports:" becomes
    // the reason for hop 2.
    QTest::newRow("windows reports")
        << "10.0.0.9" << kWindows
        << QStringList{"Tracing route to 10.0.0.9 over a maximum of 30 hops",
                       "",
                       "  1    <1 ms    <1 ms    <1 ms  192.168.1.1",
                       "  2  SCOTT-P5QC [192.168.1.102]  reports: Destination protocol "
                       "unreachable.",
                       "",
                       "Trace complete."}
        << true << false << false
        << "Destination not reached - 2 hops (destination protocol unreachable at hop 2)";
    // "Request timed out." at hop 2 is an ordinary timeout, not a reason. The notice at hop 3 is
    // the first real one, even though it names no address.
    QTest::newRow("windows notice")
        << "10.0.0.9" << kWindows
        << QStringList{"Tracing route to 10.0.0.9 over a maximum of 30 hops",
                       "  1    <1 ms    <1 ms    <1 ms  192.168.1.1",
                       "  2     *        *        *     Request timed out.",
                       "  3  Destination host unreachable."}
        << true << false << false
        << "Destination not reached - 3 hops (destination host unreachable at hop 3)";

    // No hops.
    QTest::newRow("unknown name")
        << "nosuch.lab" << kUnix << QStringList{"nosuch.lab: Name or service not known"} << false
        << false << false
        << "Traceroute failed or no hops detected: nosuch.lab: Name or service not known";
    // Among the other lines the last one wins, while among the reasons given by hops the first one
    // does.
    QTest::newRow("the last other line is the reason")
        << "nosuch.lab" << kUnix
        << QStringList{"nosuch.lab: Name or service not known",
                       "Cannot handle \"host\" cmdline arg `nosuch.lab' on position 1 (argc 6)"}
        << false << false << false
        << "Traceroute failed or no hops detected: Cannot handle \"host\" cmdline arg "
           "`nosuch.lab' on position 1 (argc 6)";
    // The header is not kept as an error text, so the message carries the connect line.
    QTest::newRow("error after the header")
        << "10.77.9.9" << kUnix
        << QStringList{v4_header.arg("10.77.9.9"), "connect: Network is unreachable"} << false
        << false << false
        << "Traceroute failed or no hops detected: connect: Network is unreachable";
    // The line starts with the tool's name like a header, but it has to be kept as the error.
    QTest::newRow("the tool's own prefix is no header")
        << "nosuch.lab"
        << "darwin" << QStringList{"traceroute: unknown host nosuch.lab"} << false << false << false
        << "Traceroute failed or no hops detected: traceroute: unknown host nosuch.lab";
    QTest::newRow("an error line contradicts status 0")
        << "x" << kUnix << QStringList{"x: Name or service not known"} << true << false << false
        << "Traceroute failed or no hops detected: x: Name or service not known";
    // The one row where success and reached differ: status 0 with no hops and no error line is
    // accepted as a completed run, although no destination was seen.
    QTest::newRow("only a header, status 0")
        << "10.0.0.1" << kUnix << QStringList{v4_header.arg("10.0.0.1")} << true << true << false
        << "Traceroute completed - 0 hops";
    // With nothing but a header there is no error to quote, so the message ends without a colon.
    QTest::newRow("only a header, failure status")
        << "10.0.0.1" << kUnix << QStringList{v4_header.arg("10.0.0.1")} << false << false << false
        << "Traceroute failed or no hops detected";
    QTest::newRow("nothing at all, failure status")
        << "10.0.0.1" << kUnix << QStringList{} << false << false << false
        << "Traceroute failed or no hops detected";
    QTest::newRow("windows unknown host")
        << "nohost" << kWindows << QStringList{"Unable to resolve target system name nohost."}
        << false << false << false
        << "Traceroute failed or no hops detected: Unable to resolve target system name nohost.";
    // The second banner line is neither a hop nor a header with an address, yet it must not be
    // quoted as the error. Compare the row above, where the resolver's line is quoted.
    QTest::newRow("windows translated banner is no reason")
        << "router.example" << kWindows
        << QStringList{QString::fromUtf8("Трассировка маршрута к router.example [192.0.2.10]"),
                       QString::fromUtf8("с максимальным числом прыжков 30:")}
        << false << false << false << "Traceroute failed or no hops detected";
}

void TestTraceVerdict::verdicts() {
    QFETCH(QString, target);
    QFETCH(QString, system);
    QFETCH(QStringList, lines);
    QFETCH(bool, exit_ok);
    QFETCH(bool, success);
    QFETCH(bool, reached);
    QFETCH(QString, message);
    // QCOMPARE leaves the function at the first mismatch. The message is compared first because it
    // shows the most: the outcome, the hop count and the reason.
    const Verdict v = verdict_of(target, system, lines, exit_ok);
    QCOMPARE(v.message, message);
    QCOMPARE(v.success, success);
    QCOMPARE(v.reached, reached);
}

// Output recorded from this machine's traceroute and from tracert.
void TestTraceVerdict::recorded_output_data() {
    // There is no exit_ok or reached column: every recording is judged with status 0, and success
    // stands for both flags.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");

    QTest::newRow("lab ipv4") << "linux_lab_v4.txt"
                              << "target.lab" << kUnix << true << "Traceroute completed - 5 hops";
    QTest::newRow("lab ipv6") << "linux_lab_v6.txt"
                              << "target.lab" << kUnix << true << "Traceroute completed - 5 hops";
    QTest::newRow("lab ipv6, target answers late")
        << "linux_lab_v6_first_trace.txt"
        << "target.lab" << kUnix << true << "Traceroute completed - 6 hops";
    QTest::newRow("lab ipv4 numeric, silent router")
        << "linux_lab_v4_numeric_silent_router.txt"
        << "target.lab" << kUnix << true << "Traceroute completed - 5 hops";
    QTest::newRow("loopback ipv6") << "linux_loopback_v6.txt"
                                   << "::1" << kUnix << true << "Traceroute completed - 1 hops";
    // Status 0 does not make this a success, because the recorded hops never show the destination.
    QTest::newRow("lab ipv4, target unreachable")
        << "linux_lab_v4_unreachable.txt"
        << "target.lab" << kUnix << false << "Destination not reached - 7 hops";
    QTest::newRow("tracert") << "windows_tracert.txt"
                             << "router.example" << kWindows << true
                             << "Traceroute completed - 5 hops";
}

void TestTraceVerdict::recorded_output() {
    QFETCH(QString, fixture);
    QFETCH(QString, target);
    QFETCH(QString, system);
    QFETCH(bool, success);
    QFETCH(QString, message);

    // The recorded tool exited with status 0.
    const Verdict v = verdict_of(target, system, fixture_lines(fixture), true);
    QCOMPARE(v.message, message);
    QCOMPARE(v.success, success);
    // Using success for reached works while each recording contains hops. A recording with just a
    // header would need a column of its own, since there the two can differ.
    QCOMPARE(v.reached, success);
}

void TestTraceVerdict::tool_says_reached_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("told");
    QTest::addColumn<QString>("message");
    // tracepath prints no destination address: a name target is reached only by its word.
    QTest::newRow("names, told") << "tracepath_lab_v4.txt"
                                 << "target.lab" << true << "Traceroute completed - 5 hops";
    // The same recording and target as the row above, with the arrival note left out, which turns
    // the verdict around. This shows that note_reached() made the difference.
    QTest::newRow("names, not told") << "tracepath_lab_v4.txt"
                                     << "target.lab" << false << "Destination not reached - 5 hops";
    QTest::newRow("numeric v6, told") << "tracepath_lab_v6_numeric_silent_router.txt"
                                      << "target.lab" << true << "Traceroute completed - 5 hops";
    // A numeric target still counts by its address.
    QTest::newRow("numeric target, not told")
        << "tracepath_lab_v6_numeric.txt"
        << "fd77:0:0:4::2" << false << "Traceroute completed - 5 hops";
}

void TestTraceVerdict::tool_says_reached() {
    QFETCH(QString, fixture);
    QFETCH(QString, target);
    QFETCH(bool, told);
    QFETCH(QString, message);
    // The loop is written out instead of calling verdict_of() because it needs another parser and
    // has to call the tracker between lines.
    VerdictTracker tracker(target, QString::fromLatin1(kUnix));
    for (const QString &raw : fixture_lines(fixture)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const auto hop = parse_tool_line(ToolKind::Tracepath, line, QString::fromLatin1(kUnix));
        tracker.feed(line, hop);
        // The line must be fed first, because the note applies to the hop the tracker saw last.
        // Requiring a parsed hop keeps a line that is no hop from marking an earlier one.
        if (told && hop && is_destination_line(ToolKind::Tracepath, line))
            tracker.note_reached();
    }
    // Asking for a verdict does not close the tracker: more lines can follow, and the next call
    // judges them too.
    QCOMPARE(tracker.verdict(true).message, message);
    // The word belongs to the hop it was on: a later hop line is not reached by it.
    tracker.feed(QStringLiteral("6:  10.77.9.9  0.1ms"),
                 parse_tool_line(ToolKind::Tracepath, QStringLiteral("6:  10.77.9.9  0.1ms"),
                                 QString::fromLatin1(kUnix)));
    // This holds for every row, also for the numeric target whose address matched at hop 5.
    // Arrival is judged on the last hop, so going on to hop 6 cancels it.
    QCOMPARE(tracker.verdict(true).message, QStringLiteral("Destination not reached - 6 hops"));
}

// Looks at the tracker's state through its getters, which the tests based on a finished verdict do
// not do. The lines are already trimmed, so they are fed as they stand.
void TestTraceVerdict::tracker_keeps_what_it_saw() {
    VerdictTracker tracker(QStringLiteral("10.77.4.2"), QStringLiteral("darwin"));
    // A numeric target is the destination before any line has been fed.
    QCOMPARE(tracker.destination(), QStringLiteral("10.77.4.2"));
    const QStringList lines{
        QStringLiteral("traceroute to target.lab (10.77.9.9), 30 hops max"),
        QStringLiteral("traceroute to other.lab (10.77.7.7), 30 hops max"),
        QStringLiteral("1  r1 (10.77.0.2)  1.0 ms"),
        QStringLiteral("2  r2 (10.77.1.2)  1.0 ms !N"),
        QStringLiteral("r5 (10.77.5.2)  2.0 ms"),
        QStringLiteral("Trace ended"),
    };
    for (const QString &line : lines)
        tracker.feed(line, parse_hop_detail(line, QStringLiteral("darwin")));
    // The first header's address, over the target's.
    QCOMPARE(tracker.destination(), QStringLiteral("10.77.9.9"));
    // QVERIFY returns on failure, so the lines below never dereference a missing hop.
    QVERIFY(tracker.last_hop());
    QCOMPARE(tracker.last_hop()->record.hop, 2);
    // One probe is from the line numbered 2 and one from the r5 line that continues it. The later
    // line adds to the hop and does not replace it.
    QCOMPARE(tracker.last_hop()->probes.size(), 2);
    QCOMPARE(tracker.last_hop()->probes.at(1).address, QStringLiteral("10.77.5.2"));
    // Compared as an optional, so a missing reason hop fails the check instead of being read.
    QCOMPARE(tracker.reason_hop(), std::optional<int>(2));
    QCOMPARE(tracker.reason(), QStringLiteral("network unreachable"));
    // The headers and hop lines are not kept here, just the last line that is neither.
    QCOMPARE(tracker.other_line(), QStringLiteral("Trace ended"));
}

// The command is shown as one line of text, and an argument is quoted when it could otherwise be
// read as something else. Posix rows use single quotes and Windows rows double quotes.
void TestTraceVerdict::quoting_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shown");

    const QStringList plain{"traceroute", "-4", "-m", "30", "-w", "5", "10.0.0.1"};
    QTest::newRow("plain arguments unchanged")
        << kUnix << plain << "traceroute -4 -m 30 -w 5 10.0.0.1";
    QTest::newRow("ipv6 and names unchanged")
        << kUnix << QStringList{"traceroute", "-6", "fd00::1", "host-1.lab"}
        << "traceroute -6 fd00::1 host-1.lab";
    // Letters outside ASCII need no quotes, so a rule that allows just a-z would fail here.
    QTest::newRow("international name unchanged")
        << kUnix << QStringList{"traceroute", QString::fromUtf8("пример.рф")}
        << QString::fromUtf8("traceroute пример.рф");
    // The whole argument is wrapped as one word, so the semicolon and the spaces are shown as part
    // of it.
    QTest::newRow("posix shell characters")
        << kUnix << QStringList{"traceroute", "-4", "; rm -rf /tmp/x"}
        << "traceroute -4 '; rm -rf /tmp/x'";
    // Nothing can be escaped inside posix single quotes, so the quote is closed, an escaped one is
    // added and the quote is opened again. Without the C++ escapes the text is 'it'\''s'.
    QTest::newRow("posix quote inside")
        << kUnix << QStringList{"traceroute", "it's"} << "traceroute 'it'\\''s'";
    QTest::newRow("posix substitution and glob")
        << kUnix << QStringList{"traceroute", "$(id)", "a*b", "x|y"}
        << "traceroute '$(id)' 'a*b' 'x|y'";
    // An empty argument needs its quotes, or it would vanish from the displayed command.
    QTest::newRow("posix empty argument")
        << kUnix << QStringList{"traceroute", ""} << "traceroute ''";
    QTest::newRow("posix tab") << kUnix << QStringList{"traceroute", "a\tb"} << "traceroute 'a\tb'";
    QTest::newRow("windows plain")
        << kWindows << QStringList{"tracert", "-4", "-h", "30", "-w", "5000", "10.0.0.1"}
        << "tracert -4 -h 30 -w 5000 10.0.0.1";
    QTest::newRow("windows spaces and shell characters")
        << kWindows << QStringList{"tracert", "a & b"} << "tracert \"a & b\"";
    // Inside the double quotes each inner one gets a backslash. Without the C++ escapes the text
    // is "say \"hi\"".
    QTest::newRow("windows quote inside")
        << kWindows << QStringList{"tracert", "say \"hi\""} << "tracert \"say \\\"hi\\\"\"";
    // The apostrophe makes the argument quoted but is itself left as it is, unlike in the posix
    // form.
    QTest::newRow("windows single quote is no quote there")
        << kWindows << QStringList{"tracert", "it's"} << "tracert \"it's\"";
}

void TestTraceVerdict::quoting() {
    QFETCH(QString, system);
    QFETCH(QStringList, args);
    QFETCH(QString, shown);
    QCOMPARE(display_command(args, system), shown);
}

// Supplies main() with a QCoreApplication, so the tests need no display. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTraceVerdict)
#include "test_trace_verdict.moc"
