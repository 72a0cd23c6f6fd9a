// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parse/hop_line_parts.h"
#include "engine/parse/hop_parser.h"
#include "support/records.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <cstring>

namespace {

// These two keys go in as the system argument of the parse functions. "linux" serves for the whole
// Unix dialect in the tables below; "darwin" is tried separately and must give the same readings.
const char *const kUnix = "linux";
const char *const kWindows = "windows";

// Every line of the recorded outputs.
QStringList fixture_lines() {
    // Splitting is on '\n' alone, so a file with CRLF line ends yields lines that still carry
    // their '\r', and a file ending in a newline yields one empty last line. Both are wanted as
    // input for the comparisons with the reference patterns.
    QStringList lines;
    const QDir fixtures(QStringLiteral(FIXTURE_DIR));
    for (const QString &name : fixtures.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        QFile file(fixtures.filePath(name));
        // The QVERIFY macros end a test by a plain return, which does not compile in a function
        // that returns a list, so an unreadable file aborts the whole run here instead.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file.fileName()));
        lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return lines;
}

// `count` lines of `shortest` to `longest` - 1 pieces each, drawn the same way every run.
QStringList random_lines(const QStringList &pieces, int count, int shortest, int longest) {
    QStringList lines;
    // The fixed seed makes the sequence repeatable: a line that fails once fails again on the next
    // run. Changing the seed, the order of the draws or the list of pieces gives other lines.
    QRandomGenerator random(20261221);
    for (int i = 0; i < count; ++i) {
        QString line;
        // The upper limit of bounded() is exclusive, hence the "- 1" above: limits 1 and 16 give 1
        // to 15 pieces. With a shortest of 0 the line may stay empty, which is a case the hop
        // number test wants.
        for (int n = random.bounded(shortest, longest); n > 0; --n)
            line += pieces.at(random.bounded(static_cast<int>(pieces.size())));
        lines << line;
    }
    return lines;
}

} // namespace

// Checks how single lines of traceroute and tracert output become hop records, probe details and
// continuation probes. A slot ending in _data fills a table, and Qt Test then runs the slot of the
// same name once for each row, fetching the cells by column name, so names and types in the two
// must agree. Most slots compare with expected values written out by hand; two compare the
// low-level splitting functions with regular expressions that define the right answer.
class TestHopParser : public QObject {
    Q_OBJECT

private slots:
    void hop_lines_data();
    void hop_lines();
    void not_hop_lines_data();
    void not_hop_lines();
    void platform_key_alone_decides();
    void details_data();
    void details();
    void unix_annotations_data();
    void unix_annotations();
    void times_read_exactly_data();
    void times_read_exactly();
    void unnamed_responder_keeps_one_text_data();
    void unnamed_responder_keeps_one_text();
    void lost_probes_read_a_star_each_data();
    void lost_probes_read_a_star_each();
    void tokens_follow_the_grammar();
    void hop_number_follows_the_pattern();
    void continuation_lines_data();
    void continuation_lines();
    void recorded_output_data();
    void recorded_output();
};

// The arguments of rec() are the hop number, the address, the host name and the text of the times.
// Where a line gives only one of address and name, the row expects that text in both fields.
void TestHopParser::hop_lines_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("line");
    QTest::addColumn<HopRecord>("expected");

    // Unix dialect.
    QTest::newRow("unix named hop")
        << kUnix << "1  gateway (192.168.1.1)  0.512 ms  0.430 ms  0.401 ms"
        << rec(1, "192.168.1.1", "gateway", "0.512 / 0.430 / 0.401 ms");
    // A hop with no answer has a record of its own kind, made by HopRecord::timeout(). The next
    // row shows that a single asterisk leads to the same record as three, so the record alone does
    // not tell how many probes were sent.
    QTest::newRow("unix all probes lost") << kUnix << "2  * * *" << HopRecord::timeout(2);
    QTest::newRow("unix lone asterisk") << kUnix << "2  *" << HopRecord::timeout(2);
    // A lost probe leaves no mark in the text of the times once another probe has answered: three
    // probes, two times, "5.1 / 4.9 ms".
    QTest::newRow("unix first probe lost, hop answered later")
        << kUnix << "3  * gateway (10.0.0.1)  5.1 ms  4.9 ms"
        << rec(3, "10.0.0.1", "gateway", "5.1 / 4.9 ms");
    QTest::newRow("unix two probes lost")
        << kUnix << "3  * *  10.0.0.1  7.0 ms" << rec(3, "10.0.0.1", "10.0.0.1", "7.0 ms");
    // The text holds the first three times at most, so 1.3 is dropped here. The probe list of the
    // detail keeps the fourth; see the row with an annotation past the third time.
    QTest::newRow("unix no parentheses, four times")
        << kUnix << "4  10.0.0.1  1.0 ms  1.1 ms  1.2 ms  1.3 ms"
        << rec(4, "10.0.0.1", "10.0.0.1", "1.0 / 1.1 / 1.2 ms");
    QTest::newRow("unix remainder begins with parenthesis")
        << kUnix << "5  (10.9.8.7)  2.0 ms" << rec(5, "10.9.8.7", "10.9.8.7", "2.0 ms");
    // A responder without times is not a timeout: the address and name stay, and only the text of
    // the times turns to asterisks.
    QTest::newRow("unix no times")
        << kUnix << "6  router.lan (10.0.0.6)" << rec(6, "10.0.0.6", "router.lan", "* * *");
    QTest::newRow("unix digits inside the name are no times")
        << kUnix << "3  core-51.msk.example.net (192.0.2.6)  11.500 ms  11.496 ms  13.413 ms"
        << rec(3, "192.0.2.6", "core-51.msk.example.net", "11.500 / 11.496 / 13.413 ms");
    QTest::newRow("unix time glued to ms") << kUnix << "2  192.0.2.1  53.296ms  50.1ms"
                                           << rec(2, "192.0.2.1", "192.0.2.1", "53.296 / 50.1 ms");
    // "ms" ends a time only if no letter or digit follows it. Without that rule "5 msec" would
    // give a time of 5.
    QTest::newRow("unix ms followed by a letter is no time")
        << kUnix << "2  host (192.0.2.1)  5 msec" << rec(2, "192.0.2.1", "host", "* * *");
    // The record has room for one responder, so the first one names the hop while the times of all
    // of them run on in printed order. Which responder gave which time is kept only in the probe
    // list.
    QTest::newRow("unix several responders: first group is the address")
        << kUnix << "7  a.net (192.0.2.1)  1.0 ms b.net (192.0.2.2)  2.0 ms  3.0 ms"
        << rec(7, "192.0.2.1", "a.net", "1.0 / 2.0 / 3.0 ms");
    // Empty parentheses must not produce an empty address: the name fills both fields.
    QTest::newRow("unix empty parentheses give no address")
        << kUnix << "8  name ()  1.0 ms" << rec(8, "name", "name", "1.0 ms");
    QTest::newRow("unix unclosed parenthesis")
        << kUnix << "8  name (10.0.0.1  1.0 ms" << rec(8, "name", "name", "1.0 ms");
    // The same annotation on all three probes is written once, after the unit, and not after each
    // time.
    QTest::newRow("unix annotations after times")
        << kUnix << "9  host (10.0.0.9)  0.5 ms !H  0.6 ms !H  0.7 ms !H"
        << rec(9, "10.0.0.9", "host", "0.5 / 0.6 / 0.7 ms !H");
    QTest::newRow("unix ipv6 hop") << kUnix << "1  ::1 (::1)  0.042 ms  0.007 ms  0.007 ms"
                                   << rec(1, "::1", "::1", "0.042 / 0.007 / 0.007 ms");
    // The hop number is read as a decimal number, so "07" is hop 7.
    QTest::newRow("unix leading white space and zeros")
        << kUnix << "  07  host (10.0.0.7)  1 ms" << rec(7, "10.0.0.7", "host", "1 ms");
    QTest::newRow("unix tab after the hop number")
        << kUnix << "3\thost (10.0.0.3)  1 ms" << rec(3, "10.0.0.3", "host", "1 ms");

    // Windows dialect.
    QTest::newRow("windows sub-millisecond")
        << kWindows << "1    <1 ms    <1 ms    <1 ms  192.168.1.1"
        << rec(1, "192.168.1.1", "192.168.1.1", "<1 / <1 / <1 ms");
    // The asterisk comes before any time and the address stands last, the reverse of the Unix
    // order, so the responder is known only when the end of the line is reached.
    QTest::newRow("windows first probe lost")
        << kWindows << "5     *       15 ms    14 ms  10.0.0.1"
        << rec(5, "10.0.0.1", "10.0.0.1", "15 / 14 ms");
    QTest::newRow("windows ipv6 address") << kWindows << "7    12 ms    11 ms    10 ms  fd00::1"
                                          << rec(7, "fd00::1", "fd00::1", "12 / 11 / 10 ms");
    // This notice has no asterisks at all and still has to give a timeout, not a host called
    // "out.".
    QTest::newRow("windows request timed out")
        << kWindows << "9  Request timed out." << HopRecord::timeout(9);
    QTest::newRow("windows single-spaced asterisks")
        << kWindows << "9  * * *" << HopRecord::timeout(9);
    QTest::newRow("windows padded asterisks")
        << kWindows << "4     *        *        *     Request timed out." << HopRecord::timeout(4);
    // Three asterisks settle the matter whatever language the notice is in. With only two, as in
    // the "General failure." row below, the words after them are read as names.
    QTest::newRow("windows padded asterisks, translated notice")
        << kWindows << "4     *        *        *     Превышен интервал ожидания для запроса."
        << HopRecord::timeout(4);
    QTest::newRow("windows name with bracketed address")
        << kWindows << "6    12 ms    11 ms    13 ms  router1 [10.1.2.3]"
        << rec(6, "10.1.2.3", "router1", "12 / 11 / 13 ms");
    QTest::newRow("windows bracketed ipv6 address")
        << kWindows << "3     8 ms     7 ms     9 ms  gw6.lan [2001:db8::1]"
        << rec(3, "2001:db8::1", "gw6.lan", "8 / 7 / 9 ms");
    // The words after "reports:" must not replace the responder found before them. As there are no
    // times, their text is asterisks.
    QTest::newRow("windows destination unreachable report")
        << kWindows << "4  host-a [192.168.1.102]  reports: Destination protocol unreachable."
        << rec(4, "192.168.1.102", "host-a", "* * *");
    // Brackets are stripped only around an address. Anything else in brackets is kept as a name,
    // brackets included.
    QTest::newRow("windows bracket without an address is a name")
        << kWindows << "2    3 ms    3 ms    3 ms  [not-an-address]"
        << rec(2, "[not-an-address]", "[not-an-address]", "3 / 3 / 3 ms");
    QTest::newRow("windows message words: last name before any address wins")
        << kWindows << "3     *        *     General failure."
        << rec(3, "failure.", "failure.", "* * *");
    QTest::newRow("windows more than three times")
        << kWindows << "2  1 ms  2 ms  3 ms  4 ms  10.0.0.2"
        << rec(2, "10.0.0.2", "10.0.0.2", "1 / 2 / 3 ms");
    // A unit needs a number before it. The first "ms" has none and is passed over, and the "3 ms"
    // after it still counts.
    QTest::newRow("windows ms first is ignored")
        << kWindows << "2  ms  3 ms  10.0.0.2" << rec(2, "10.0.0.2", "10.0.0.2", "3 ms");
    // Among several addresses the last wins, and once there is an address a later name changes
    // nothing, as the next row shows. Names replace each other only while no address has been
    // seen.
    QTest::newRow("windows later address replaces earlier")
        << kWindows << "2  1 ms  10.0.0.1  10.0.0.2" << rec(2, "10.0.0.2", "10.0.0.2", "1 ms");
    QTest::newRow("windows name after an address is ignored")
        << kWindows << "2  1 ms  10.0.0.1  later-name" << rec(2, "10.0.0.1", "10.0.0.1", "1 ms");
    // Numbers without a unit are neither times nor names, so "12" and "1.5" disappear and "host"
    // is what remains.
    QTest::newRow("windows bare numbers are ignored")
        << kWindows << "2  12  1.5  host" << rec(2, "host", "host", "* * *");
    QTest::newRow("windows name only")
        << kWindows << "2  somehost" << rec(2, "somehost", "somehost", "* * *");
    // Nothing here can name a responder, so "*" fills both fields. "12" and "<1" have no unit
    // after them and give no time.
    QTest::newRow("windows nothing usable")
        << kWindows << "2  12  *  <1" << rec(2, "*", "*", "* * *");
}

void TestHopParser::hop_lines() {
    QFETCH(QString, system);
    QFETCH(QString, line);
    QFETCH(HopRecord, expected);
    // Both sides are optionals, so a line that was wrongly refused fails the comparison by itself
    // and needs no check beforehand.
    const auto record = parse_hop_line(line, system);
    QCOMPARE(record, std::optional<HopRecord>(expected));
}

// There is no system column because the test reads each of these lines in both dialects and
// expects no record from either.
void TestHopParser::not_hop_lines_data() {
    QTest::addColumn<QString>("line");

    QTest::newRow("unix banner")
        << "traceroute to 127.0.0.1 (127.0.0.1), 30 hops max, 60 byte packets";
    QTest::newRow("windows banner") << "Tracing route to example.net [192.0.2.1]";
    // This line and the two numbered ones below would pass as hops by their leading number, so it
    // is the banner words that rule them out, in upper or lower case.
    QTest::newRow("upper-case marker") << "1  TRACING ROUTE 10.0.0.1 1 ms";
    // The banner word is looked for beyond the start of the line, so a hop whose host name
    // contains it gives no record either, although the rest of the line is well formed.
    QTest::newRow("marker inside a hop line") << "3  traceroute.example (10.0.0.3)  1.0 ms";
    QTest::newRow("over a maximum") << "over a maximum of 30 hops:";
    QTest::newRow("over a maximum with a number") << "2 Over A Maximum 3 ms";
    QTest::newRow("trace complete") << "Trace complete.";
    QTest::newRow("trace complete with a number") << "1 Trace Complete. 10.0.0.1";
    QTest::newRow("no leading number") << "connect: Network is unreachable";
    QTest::newRow("number glued to text") << "10.0.0.1  1.0 ms";
    QTest::newRow("number only") << "12";
    // A number too large for an int makes the line no hop line; it is not cut down to the largest
    // int.
    QTest::newRow("hop number beyond int") << "99999999999999999999  host (10.0.0.1)  1.0 ms";
    QTest::newRow("empty") << "";
}

void TestHopParser::not_hop_lines() {
    QFETCH(QString, line);
    for (const char *system : {kUnix, kWindows}) {
        const auto record = parse_hop_line(line, QString::fromLatin1(system));
        QCOMPARE(record, std::optional<HopRecord>());
    }
}

// One line is read under three keys. "linux" and "darwin" agree and "windows" differs, so the
// dialect must come from the key, never from how the line looks.
void TestHopParser::platform_key_alone_decides() {
    const QString line = QStringLiteral("2  * gateway (10.0.0.1)  5.1 ms");
    QCOMPARE(parse_hop_line(line, QStringLiteral("linux")),
             std::optional<HopRecord>(rec(2, "10.0.0.1", "gateway", "5.1 ms")));
    QCOMPARE(parse_hop_line(line, QStringLiteral("darwin")),
             std::optional<HopRecord>(rec(2, "10.0.0.1", "gateway", "5.1 ms")));
    // tracert has no "(address)" form: the parenthesised token is a name, the last one wins.
    QCOMPARE(parse_hop_line(line, QStringLiteral("windows")),
             std::optional<HopRecord>(rec(2, "(10.0.0.1)", "(10.0.0.1)", "5.1 ms")));
}

// A HopDetail is written as the record, then one entry for each probe in printed order, then the
// annotation or notice, empty if there is none. The annotation is also part of the record's text
// of times; a Windows notice is not.
void TestHopParser::details_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("line");
    QTest::addColumn<HopDetail>("expected");

    // Unix: every probe belongs to the responder named last before it.
    QTest::newRow("unix unreachable target")
        << kUnix << "4  target.lab (10.77.4.2)  0.025 ms !N  0.010 ms !N  0.010 ms !N"
        << HopDetail{rec(4, "10.77.4.2", "target.lab", "0.025 / 0.010 / 0.010 ms !N"),
                     {answered("10.77.4.2", "target.lab", 0.025, "!N"),
                      answered("10.77.4.2", "target.lab", 0.010, "!N"),
                      answered("10.77.4.2", "target.lab", 0.010, "!N")},
                     "!N"};
    // Compare the record with the probes: the record credits the hop to "a" alone, while 6.0 and
    // 7.2 belong to "b", which was named after the first time.
    QTest::newRow("unix several responders on one line")
        << kUnix << " 5  a (10.0.0.1)  5.1 ms b (10.0.0.2)  6.0 ms  7.2 ms"
        << HopDetail{rec(5, "10.0.0.1", "a", "5.1 / 6.0 / 7.2 ms"),
                     {answered("10.0.0.1", "a", 5.1), answered("10.0.0.2", "b", 6.0),
                      answered("10.0.0.2", "b", 7.2)},
                     ""};
    // The lost probe came before any responder was named and stays without one; the address found
    // later is not filled in afterwards. The record shows two times, the list has three entries.
    QTest::newRow("unix numeric, first probe lost")
        << kUnix << "2  * 10.77.2.2  0.011 ms  0.009 ms"
        << HopDetail{rec(2, "10.77.2.2", "10.77.2.2", "0.011 / 0.009 ms"),
                     {lost(), answered("10.77.2.2", "10.77.2.2", 0.011),
                      answered("10.77.2.2", "10.77.2.2", 0.009)},
                     ""};
    // An asterisk between two times does not end the responder's run: the 2.0 after it still
    // belongs to r3.
    QTest::newRow("unix lost probe between answers")
        << kUnix << "3  r3 (10.0.0.3)  1.0 ms *  2.0 ms"
        << HopDetail{rec(3, "10.0.0.3", "r3", "1.0 / 2.0 ms"),
                     {answered("10.0.0.3", "r3", 1.0), lost(), answered("10.0.0.3", "r3", 2.0)},
                     ""};
    QTest::newRow("unix all lost")
        << kUnix << "7  * * *" << HopDetail{HopRecord::timeout(7), {lost(), lost(), lost()}, ""};
    // Each probe keeps its own annotation, or none, but the record has one place for it. The first
    // found, !H, goes there even though the first probe had none, and !N is seen only on its
    // probe.
    QTest::newRow("unix only one probe annotated, first annotation wins")
        << kUnix << "6  r (10.0.0.6)  1.0 ms  2.0 ms !H  3.0 ms !N"
        << HopDetail{rec(6, "10.0.0.6", "r", "1.0 / 2.0 / 3.0 ms !H"),
                     {answered("10.0.0.6", "r", 1.0), answered("10.0.0.6", "r", 2.0, "!H"),
                      answered("10.0.0.6", "r", 3.0, "!N")},
                     "!H"};
    // The fourth time is left out of the text but its annotation is not: "1 / 2 / 3 ms !X".
    // Otherwise the row would hide that the hop reported an error.
    QTest::newRow("unix annotation past the third time still shows")
        << kUnix << "6  r (10.0.0.6)  1 ms  2 ms  3 ms  4 ms !X"
        << HopDetail{rec(6, "10.0.0.6", "r", "1 / 2 / 3 ms !X"),
                     {answered("10.0.0.6", "r", 1), answered("10.0.0.6", "r", 2),
                      answered("10.0.0.6", "r", 3), answered("10.0.0.6", "r", 4, "!X")},
                     "!X"};
    // An annotation belongs to the time before it. Here none has been read yet, so !H is dropped,
    // and it must not be taken for a new responder either: the time still goes to r.
    QTest::newRow("unix a bang word after no time is no annotation")
        << kUnix << "6  r (10.0.0.6) !H  1.0 ms"
        << HopDetail{rec(6, "10.0.0.6", "r", "1.0 ms"), {answered("10.0.0.6", "r", 1.0)}, ""};
    // The AS number stands between the address and the first time, where a new responder's name
    // could stand. Taken for one, it would draw the following times away from r3.
    QTest::newRow("unix AS number names no responder")
        << kUnix << "3  r3 (10.0.0.3) [AS64500]  1.0 ms"
        << HopDetail{rec(3, "10.0.0.3", "r3", "1.0 ms"), {answered("10.0.0.3", "r3", 1.0)}, ""};

    // Windows: one responder per line, "<1" an upper bound.
    QTest::newRow("windows sub-millisecond and lost")
        << kWindows << "4    <1 ms     *       15 ms  router1 [10.1.2.3]"
        << HopDetail{
               rec(4, "10.1.2.3", "router1", "<1 / 15 ms"),
               {answered("10.1.2.3", "router1", 1.0), lost(), answered("10.1.2.3", "router1", 15)},
               ""};
    // A timeout notice is not passed on as the last field, since the three lost probes already say
    // the same.
    QTest::newRow("windows timed out")
        << kWindows << "2     *        *        *     Request timed out."
        << HopDetail{HopRecord::timeout(2), {lost(), lost(), lost()}, ""};
    // The report comes in place of the times, so there is not even a lost probe to list. The text
    // after the colon becomes the notice.
    QTest::newRow("windows reports")
        << kWindows << "4  SCOTT-P5QC [192.168.1.102]  reports: Destination protocol unreachable."
        << HopDetail{rec(4, "192.168.1.102", "SCOTT-P5QC", "* * *"),
                     {},
                     "Destination protocol unreachable."};
    // Probes printed before the report keep their places in the list, the lost one included, and
    // the notice is added beside them.
    QTest::newRow("windows reports after times")
        << kWindows << "3    10 ms     *     10.0.0.1  reports: Destination net unreachable."
        << HopDetail{rec(3, "10.0.0.1", "10.0.0.1", "10 ms"),
                     {answered("10.0.0.1", "10.0.0.1", 10), lost()},
                     "Destination net unreachable."};
    // The word before the colon is translated as well, so finding the notice cannot depend on the
    // English "reports:".
    QTest::newRow("windows reports, translated")
        << kWindows << QString::fromUtf8("3  10.0.0.1  сообщает: Заданная сеть недоступна.")
        << HopDetail{rec(3, "10.0.0.1", "10.0.0.1", "* * *"),
                     {},
                     QString::fromUtf8("Заданная сеть недоступна.")};
    // The words still make the record as any message's words do; the notice says why.
    QTest::newRow("windows notice only")
        << kWindows << "3  Destination host unreachable."
        << HopDetail{rec(3, "unreachable.", "unreachable.", "* * *"),
                     {},
                     "Destination host unreachable."};
    // Two lost probes come before the words, and that is the difference from the row above: the
    // last word still becomes the name, but the last field stays empty.
    QTest::newRow("windows message after lost probes is no notice")
        << kWindows << "3     *        *     General failure."
        << HopDetail{rec(3, "failure.", "failure.", "* * *"), {lost(), lost()}, ""};
    // The unit may be translated too: it is recognised here and written as "ms" in the record.
    // "<1" stays as printed in the text, while the probe holds 1.0, its upper bound.
    QTest::newRow("windows chinese units")
        << kWindows << QString::fromUtf8("1    <1 毫秒    2 毫秒    *     192.168.1.1")
        << HopDetail{rec(1, "192.168.1.1", "192.168.1.1", "<1 / 2 ms"),
                     {answered("192.168.1.1", "192.168.1.1", 1.0),
                      answered("192.168.1.1", "192.168.1.1", 2), lost()},
                     ""};
}

void TestHopParser::details() {
    QFETCH(QString, system);
    QFETCH(QString, line);
    QFETCH(HopDetail, expected);
    QCOMPARE(parse_hop_detail(line, system), std::optional<HopDetail>(expected));
    // The same line goes through the shorter entry point as well, so the two functions cannot
    // drift apart on the record.
    QCOMPARE(parse_hop_line(line, system), std::optional<HopRecord>(expected.record));
}

void TestHopParser::unix_annotations_data() {
    QTest::addColumn<QString>("annotation");
    // The values cover the forms in the grammar further down: a letter, a letter with a number as
    // in !F-1500, a bare number, and a number in angle brackets.
    for (const char *a :
         {"!H", "!N", "!P", "!S", "!F", "!F-1500", "!X", "!V", "!C", "!10", "!<10>"})
        QTest::newRow(a) << a;
}

// Each annotation the tool prints after a time stays on its probe and, once, in the text.
void TestHopParser::unix_annotations() {
    QFETCH(QString, annotation);
    // One call of arg() replaces every %1 in the text, so all three probes get the same
    // annotation.
    const QString line =
        QStringLiteral("4  target.lab (10.77.4.2)  0.025 ms %1  0.010 ms %1  0.010 ms %1")
            .arg(annotation);
    const auto detail = parse_hop_detail(line, QString::fromLatin1(kUnix));
    // A failed check returns from the test at once, which is what makes the dereferences below
    // valid.
    QVERIFY(detail);
    QCOMPARE(detail->record.rtt, QStringLiteral("0.025 / 0.010 / 0.010 ms ") + annotation);
    QCOMPARE(detail->annotation, annotation);
    QCOMPARE(detail->probes.size(), 3);
    for (const Probe &p : detail->probes)
        QCOMPARE(p.annotation, annotation);
}

void TestHopParser::times_read_exactly_data() {
    QTest::addColumn<QString>("time");
    // The values aim at the edges of number reading: no digit before or after the point, leading
    // zeros, fractions with no exact double such as 0.1 and 2.675, and 1234567890.12345678, whose
    // 18 digits taken as one integer exceed 2^53 (about 9.007e15), beyond which doubles no longer
    // hold every integer.
    for (const char *t : {"0.025", "1", "12.", ".5", "123.456", "0.0001", "99999.999", "0.1",
                          "2.675", "999999999999999", "1234567890.12345678", "00012.50"})
        QTest::newRow(t) << t;
}

// A probe's time is the number printed, to the last bit: the same double the general
// conversion gives, however the parser reads it.
void TestHopParser::times_read_exactly() {
    QFETCH(QString, time);
    const auto detail = parse_hop_detail(QStringLiteral("3  r3 (10.0.0.3)  %1 ms").arg(time),
                                         QString::fromLatin1(kUnix));
    QVERIFY(detail);
    QCOMPARE(detail->probes.size(), 1);
    QVERIFY(detail->probes.first().rtt_ms);
    const double expected = time.toDouble();
    const double got = *detail->probes.first().rtt_ms;
    // QCOMPARE treats doubles as equal when they are merely very close, so the bytes are compared
    // instead. The message prints 17 significant digits, enough to tell any two different doubles
    // apart.
    QVERIFY2(std::memcmp(&expected, &got, sizeof got) == 0,
             qPrintable(QStringLiteral("%1 read as %2").arg(time).arg(got, 0, 'g', 17)));
}

void TestHopParser::unnamed_responder_keeps_one_text_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<bool>("one_text");
    // The tool prints the address in the name's place too, so the same characters occur twice in
    // the line. The parser has to notice that they are equal and keep one string for both fields.
    QTest::newRow("unnamed") << " 2  10.0.0.2 (10.0.0.2)  0.4 ms  0.3 ms  0.3 ms"
                             << "10.0.0.2"
                             << "10.0.0.2" << true;
    QTest::newRow("numeric output") << " 2  10.0.0.2  0.4 ms  0.3 ms  0.3 ms"
                                    << "10.0.0.2"
                                    << "10.0.0.2" << true;
    QTest::newRow("named") << " 2  r2.lab (10.0.0.2)  0.4 ms  0.3 ms  0.3 ms"
                           << "10.0.0.2"
                           << "r2.lab" << false;
}

void TestHopParser::lost_probes_read_a_star_each_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("rtt");
    QTest::newRow("one lost") << " 2  *"
                              << "linux"
                              << "*";
    QTest::newRow("two lost") << " 2  * *"
                              << "linux"
                              << "* *";
    QTest::newRow("three lost") << " 2  * * *"
                                << "linux"
                                << "* * *";
    // As soon as one probe has answered, the text stays a list of times and gets no asterisk for
    // the lost one.
    QTest::newRow("one of two answered") << " 2  r2 (10.0.0.2)  0.4 ms *"
                                         << "linux"
                                         << "0.4 ms";
    // The hop has a responder but no time. The !H follows an asterisk and not a time, so it adds
    // nothing to the text.
    QTest::newRow("one lost, with a note") << " 2  r2 (10.0.0.2)  * !H"
                                           << "linux"
                                           << "*";
    QTest::newRow("windows, three lost") << "  2     *        *        *     Request timed out."
                                         << "windows"
                                         << "* * *";
}

// Asked for fewer probes than the tool's three, a hop that answered none reads a "*" for each.
void TestHopParser::lost_probes_read_a_star_each() {
    QFETCH(QString, line);
    QFETCH(QString, platform);
    QFETCH(QString, rtt);
    std::optional<HopDetail> detail = parse_hop_detail(line, platform);
    QVERIFY(detail);
    // This rewrites the record's text inside the detail, so the detail is not const here. It runs
    // after the parse because the parsed record does not tell one lost probe from three; the
    // number of asterisks follows the probes in the list.
    show_lost_probes(*detail);
    QCOMPARE(detail->record.rtt, rtt);
}

// A row keeps its record for as long as the table holds it: a responder printed without a
// name costs one text, not an address and an equal copy of it.
void TestHopParser::unnamed_responder_keeps_one_text() {
    QFETCH(QString, line);
    QFETCH(QString, address);
    QFETCH(QString, hostname);
    QFETCH(bool, one_text);
    const auto detail = parse_hop_detail(line, QString::fromLatin1(kUnix));
    QVERIFY(detail);
    QCOMPARE(detail->record.address, address);
    QCOMPARE(detail->record.hostname, hostname);
    // isSharedWith() asks whether two strings use the same storage, not whether they read the
    // same. Two equal but separate copies pass the comparisons above and fail here.
    QCOMPARE(detail->record.address.isSharedWith(detail->record.hostname), one_text);
    // The probes must share the record's address too, or each probe would cost another copy. The
    // rows have a single responder and no lost probe, so the check holds for the whole list.
    for (const Probe &p : detail->probes)
        QVERIFY(p.address.isSharedWith(detail->record.address));
}

namespace {

// The grammar of the probe tokens, as one pattern: the reference the tokenizer is held to.
QStringList reference_tokens(const QString &text) {
    static const QRegularExpression grammar(
        QStringLiteral("(?<!\\S)(?<time>[0-9.]+)\\s*ms(?![A-Za-z0-9])"
                       "|(?<!\\S)(?<note>!(?:<[0-9]+>|[0-9]+|[A-Za-z](?:-[0-9]+)?))(?!\\S)"
                       "|(?<!\\S)(?<star>\\*)(?!\\S)"
                       "|\\((?<paren>[^()\\s]*)\\)"
                       "|(?<word>\\S+)"));
    QStringList out;
    auto matches = grammar.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        for (const char *kind : {"time", "note", "star", "paren", "word"}) {
            // hasCaptured() and not a test for empty text: in "()" the parenthesis group matches
            // with nothing inside, and the expected token is "paren:" with an empty rest.
            if (m.hasCaptured(QLatin1String(kind))) {
                out << QLatin1String(kind) + QLatin1Char(':') + m.captured(QLatin1String(kind));
                break;
            }
        }
    }
    return out;
}

QStringList tokens(const QString &text) {
    // The token's kind is used as the index, so the names must stand in the order of the values of
    // that enumeration. A kind added or moved there needs the same change here.
    static const char *const kinds[] = {"time", "note", "star", "paren", "word"};
    QStringList out;
    qsizetype from = 0;
    // The call moves the position past the token it returns, so the loop advances without touching
    // it and ends when no token is left.
    while (const std::optional<UnixToken> token = next_unix_token(text, from))
        out << QLatin1String(kinds[token->kind]) + QLatin1Char(':') + token->text.toString();
    return out;
}

} // namespace

// The tokenizer reads every recorded line, a set of awkward ones and thousands of random ones
// exactly as the grammar does.
void TestHopParser::tokens_follow_the_grammar() {
    // Each line sits on one edge of the grammar. For example "... ms" is a time, since the pattern
    // asks only for digits and points, and "((a))" is a single word, since a parenthesis group may
    // not contain another parenthesis.
    QStringList lines{
        QString(), QStringLiteral("   "), QStringLiteral("1.0ms"), QStringLiteral("1.0 ms"),
        QStringLiteral("1.0  ms,"), QStringLiteral("1.0 msec"), QStringLiteral("1.0 ms5"),
        QStringLiteral("x1.0 ms"), QStringLiteral("... ms"), QStringLiteral("1.0 ms(10.0.0.1)"),
        QStringLiteral("host(10.0.0.1)"), QStringLiteral("(10.0.0.1"), QStringLiteral("()"),
        QStringLiteral("( )"), QStringLiteral("((a))"), QStringLiteral("!N !10 !<10> !F-1500"),
        QStringLiteral("!Nx !F- !<> !<1 !"), QStringLiteral("* ** *x"),
        QStringLiteral("1.0 ms!N"), QString::fromUtf8("1.0 ms  * a (b)"),
        QStringLiteral("\t1.0\tms\t*\v(b)\f!N\r")};
    lines += fixture_lines();
    // A missing fixture directory gives an empty file list and no error. The lines written above
    // are far fewer than 100, so this fails if the recorded ones were not found.
    QVERIFY(lines.size() > 100);
    // The no-break space is here because \s in the pattern, used without Unicode properties,
    // matches ASCII white space only. A tokenizer relying on QChar::isSpace() would split at that
    // character and differ. "ms" is a piece of its own so that times turn up often.
    const QStringList pieces{QStringLiteral(" "), QStringLiteral("\t"), QString(QChar(0xa0)),
                             QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("."),
                             QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("ms"),
                             QStringLiteral("x"), QStringLiteral("!"), QStringLiteral("<"),
                             QStringLiteral(">"), QStringLiteral("-"), QStringLiteral("N"),
                             QStringLiteral("*"), QStringLiteral("("), QStringLiteral(")"),
                             QString::fromUtf8("é")};
    lines += random_lines(pieces, 5000, 1, 16);
    for (const QString &line : lines)
        QCOMPARE(tokens(line), reference_tokens(line));
}

void TestHopParser::hop_number_follows_the_pattern() {
    // The pattern the split stands for, with what it captures; matched by the split without
    // it, on recorded lines, on the edges of each part and on random lines of their pieces.
    const QRegularExpression pattern(QStringLiteral("\\A\\s*([0-9]+)\\s+(.+)\\z"),
                                     QRegularExpression::DotMatchesEverythingOption);
    const auto reference =
        [&pattern](const QString &line) -> std::optional<std::pair<int, QString>> {
        const QRegularExpressionMatch match = pattern.match(line);
        bool ok = false;
        // ok stays false when the pattern does not match and also when the number does not fit an
        // int, so one check covers both. "2147483647 a" gives a hop and "2147483648 a" gives none.
        const int hop = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
        if (!ok)
            return std::nullopt;
        return std::make_pair(hop, match.captured(2));
    };
    // At least one character must remain after the white space, even if it is white space itself.
    // "1 " therefore gives nothing, while "1  " gives hop 1 with a single space as the rest,
    // because the pattern gives back the last space it took. Characters that are spaces or digits
    // only in Unicode do not count: a no-break space directly after the 5 means no hop number, and
    // so does the Arabic-Indic digit.
    QStringList lines{QString(),
                      QStringLiteral(" "),
                      QStringLiteral("1"),
                      QStringLiteral("1 "),
                      QStringLiteral("1  "),
                      QStringLiteral("1 \n"),
                      QStringLiteral("1\t\v\f\r "),
                      QStringLiteral(" 12  x"),
                      QStringLiteral("\t3\tx y"),
                      QStringLiteral("007 a"),
                      QStringLiteral("12x 3"),
                      QStringLiteral("x 1 b"),
                      QStringLiteral("1\n\nz"),
                      QStringLiteral("2147483647 a"),
                      QStringLiteral("2147483648 a"),
                      QStringLiteral("99999999999999999999 a"),
                      QStringLiteral("4 ") + QChar(0xa0),
                      QStringLiteral("5") + QChar(0xa0) + QStringLiteral("x"),
                      QStringLiteral("6 ") + QChar(0x2003) + QStringLiteral("x"),
                      QChar(0x663) + QStringLiteral(" x"),
                      QChar(0x85) + QStringLiteral("7 x")};
    lines += fixture_lines();
    const QStringList pieces{QStringLiteral(" "),   QStringLiteral("\t"), QStringLiteral("\n"),
                             QStringLiteral("\r"),  QString(QChar(0xa0)), QString(QChar(0x85)),
                             QStringLiteral("0"),   QStringLiteral("1"),  QStringLiteral("9"),
                             QString(QChar(0x663)), QStringLiteral("x"),  QStringLiteral("*"),
                             QStringLiteral(".")};
    // These lines have 0 to 8 pieces. Keeping them short makes it likely that the number, the gap
    // and the rest meet at unusual places.
    lines += random_lines(pieces, 20000, 0, 9);
    for (const QString &line : lines)
        QCOMPARE(split_hop_number(line), reference(line));
}

// A continuation line names a further responder of the hop printed before it and has no hop number
// of its own. Lines that are refused carry an empty probe list only to fill the column.
void TestHopParser::continuation_lines_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("is_continuation");
    QTest::addColumn<QList<Probe>>("probes");

    QTest::newRow("named responder") << kUnix << "b.example (10.0.0.2)  6.0 ms  7.2 ms" << true
                                     << QList<Probe>{answered("10.0.0.2", "b.example", 6.0),
                                                     answered("10.0.0.2", "b.example", 7.2)};
    QTest::newRow("numeric responder with a lost probe")
        << "darwin"
        << "10.0.0.3  6.0 ms *" << true
        << QList<Probe>{answered("10.0.0.3", "10.0.0.3", 6.0), lost()};
    QTest::newRow("annotated") << kUnix << "c (10.0.0.4)  1.5 ms !H" << true
                               << QList<Probe>{answered("10.0.0.4", "c", 1.5, "!H")};
    // The colons of an IPv6 address must not get the line refused along with messages such as
    // "nosuch.lab: ..." below.
    QTest::newRow("ipv6 responder")
        << kUnix << "fd77:0:0:4::2  0.5 ms" << true
        << QList<Probe>{answered("fd77:0:0:4::2", "fd77:0:0:4::2", 0.5)};
    // A line with its own hop number belongs to the hop parser. Accepting it here as well would
    // let one line be read in two ways.
    QTest::newRow("hop line") << kUnix << "5  b (10.0.0.2)  6.0 ms" << false << QList<Probe>{};
    // The header has a name and an address in parentheses just as a responder does, and still must
    // not add probes to a hop.
    QTest::newRow("header") << kUnix
                            << "traceroute to target.lab (10.77.4.2), 7 hops max, 60 byte packets"
                            << false << QList<Probe>{};
    QTest::newRow("resolver error")
        << kUnix << "nosuch.lab: Name or service not known" << false << QList<Probe>{};
    QTest::newRow("argument error")
        << kUnix << "Cannot handle \"host\" cmdline arg `nosuch.lab' on position 1 (argc 6)"
        << false << QList<Probe>{};
    // The same form of line is accepted under the Unix keys. Under the Windows key there are no
    // continuation lines, as tracert prints one responder for each hop.
    QTest::newRow("not on windows")
        << kWindows << "b.example (10.0.0.2)  6.0 ms" << false << QList<Probe>{};
}

void TestHopParser::continuation_lines() {
    QFETCH(QString, system);
    QFETCH(QString, line);
    QFETCH(bool, is_continuation);
    QFETCH(QList<Probe>, probes);
    const auto got = parse_continuation_line(line, system);
    // Whether there is a result is settled first; the probes are compared only if there is one, so
    // the dereference below is valid.
    QCOMPARE(got.has_value(), is_continuation);
    if (got)
        QCOMPARE(*got, probes);
}

// Output recorded from this machine's traceroute, one expected record per hop line.
void TestHopParser::recorded_output_data() {
    // Only hop lines have an expected record. The banner and blank lines of a file must yield
    // nothing, and one record too many or too few fails the comparison of the lists.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("system");
    QTest::addColumn<Records>("expected");

    QTest::newRow("loopback ipv4")
        << "linux_loopback_v4.txt" << kUnix
        << Records{rec(1, "127.0.0.1", "localhost", "0.367 / 0.287 / 0.273 ms")};
    QTest::newRow("loopback ipv6") << "linux_loopback_v6.txt" << kUnix
                                   << Records{rec(1, "::1", "::1", "0.039 / 0.007 / 0.007 ms")};
    QTest::newRow("lab ipv4") << "linux_lab_v4.txt" << kUnix
                              << Records{
                                     rec(1, "10.77.0.2", "r1.lab", "0.440 / 0.378 / 0.364 ms"),
                                     rec(2, "10.77.1.2", "r2.lab", "0.351 / 0.316 / 0.301 ms"),
                                     rec(3, "10.77.2.2", "r3.lab", "0.287 / 0.253 / 0.236 ms"),
                                     rec(4, "10.77.3.2", "r4.lab", "0.220 / 0.186 / 0.168 ms"),
                                     rec(5, "10.77.4.2", "target.lab", "0.151 / 0.120 / 0.101 ms")};
    QTest::newRow("lab ipv6")
        << "linux_lab_v6.txt" << kUnix
        << Records{rec(1, "fd77::2", "r1.lab", "0.041 / 0.010 / 0.008 ms"),
                   rec(2, "fd77:0:0:1::2", "r2.lab", "0.021 / 0.011 / 0.011 ms"),
                   rec(3, "fd77:0:0:2::2", "r3.lab", "0.022 / 0.013 / 0.012 ms"),
                   rec(4, "fd77:0:0:3::2", "r4.lab", "0.024 / 0.014 / 0.014 ms"),
                   rec(5, "fd77:0:0:4::2", "target.lab", "0.023 / 0.015 / 0.015 ms")};
    // The silent router keeps its place as a timeout between hops 1 and 3, so the later hops keep
    // their own numbers.
    QTest::newRow("lab ipv4, silent router")
        << "linux_lab_v4_silent_router.txt" << kUnix
        << Records{rec(1, "10.77.0.2", "r1.lab", "0.038 / 0.007 / 0.007 ms"), HopRecord::timeout(2),
                   rec(3, "10.77.2.2", "r3.lab", "0.017 / 0.010 / 0.010 ms"),
                   rec(4, "10.77.3.2", "r4.lab", "0.017 / 0.011 / 0.011 ms"),
                   rec(5, "10.77.4.2", "target.lab", "0.019 / 0.012 / 0.013 ms")};
    QTest::newRow("lab ipv4 numeric, silent router")
        << "linux_lab_v4_numeric_silent_router.txt" << kUnix
        << Records{rec(1, "10.77.0.2", "10.77.0.2", "0.050 / 0.009 / 0.008 ms"),
                   HopRecord::timeout(2),
                   rec(3, "10.77.2.2", "10.77.2.2", "0.023 / 0.014 / 0.014 ms"),
                   rec(4, "10.77.3.2", "10.77.3.2", "0.023 / 0.015 / 0.016 ms"),
                   rec(5, "10.77.4.2", "10.77.4.2", "0.026 / 0.018 / 0.017 ms")};
    QTest::newRow("lab ipv6, silent router")
        << "linux_lab_v6_silent_router.txt" << kUnix
        << Records{rec(1, "fd77::2", "r1.lab", "0.051 / 0.011 / 0.010 ms"), HopRecord::timeout(2),
                   rec(3, "fd77:0:0:2::2", "r3.lab", "0.031 / 0.017 / 0.017 ms"),
                   rec(4, "fd77:0:0:3::2", "r4.lab", "0.032 / 0.019 / 0.019 ms"),
                   rec(5, "fd77:0:0:4::2", "target.lab", "0.027 / 0.021 / 0.022 ms")};
    // Neighbour discovery still under way: the target answers only the later probes.
    QTest::newRow("lab ipv6, first trace")
        << "linux_lab_v6_first_trace.txt" << kUnix
        << Records{
               HopRecord::timeout(1), HopRecord::timeout(2),
               HopRecord::timeout(3), HopRecord::timeout(4),
               HopRecord::timeout(5), rec(6, "fd77:0:0:4::2", "target.lab", "19.653 / 19.624 ms")};
    // The trace never reaches its target: the last hops are timeouts one after another, and each
    // has its own record instead of being merged or dropped.
    QTest::newRow("lab ipv4, target unreachable")
        << "linux_lab_v4_unreachable.txt" << kUnix
        << Records{rec(1, "10.77.0.2", "r1.lab", "0.050 / 0.010 / 0.013 ms"),
                   rec(2, "10.77.1.2", "r2.lab", "0.023 / 0.012 / 0.011 ms"),
                   rec(3, "10.77.2.2", "r3.lab", "0.023 / 0.013 / 0.013 ms"),
                   rec(4, "10.77.3.2", "r4.lab", "0.025 / 0.016 / 0.014 ms"),
                   HopRecord::timeout(5),
                   HopRecord::timeout(6),
                   HopRecord::timeout(7)};
    // tracert's layout, with its CRLF line ends.
    QTest::newRow("tracert") << "windows_tracert.txt" << kWindows
                             << Records{rec(1, "192.168.1.1", "192.168.1.1", "<1 / <1 / <1 ms"),
                                        HopRecord::timeout(2),
                                        rec(3, "10.1.2.3", "router1", "12 / 11 / 13 ms"),
                                        rec(4, "10.0.0.1", "10.0.0.1", "15 / 14 ms"),
                                        rec(5, "192.0.2.10", "router.example", "20 / 21 / 19 ms")};
}

void TestHopParser::recorded_output() {
    QFETCH(QString, fixture);
    QFETCH(QString, system);
    QFETCH(Records, expected);

    // The "/" is joined to FIXTURE_DIR by the compiler, so the macro has to expand to a string
    // literal.
    QFile file(QStringLiteral(FIXTURE_DIR "/") + fixture);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    Records got;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Trimming removes the '\r' that CRLF files leave after the split at '\n', and it also
        // makes the blank lines empty so that they can be skipped.
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.isEmpty())
            continue;
        if (const auto record = parse_hop_line(line, system))
            got << *record;
    }
    QCOMPARE(got, expected);
}

// This main() creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHopParser)
#include "test_hop_parser.moc"
