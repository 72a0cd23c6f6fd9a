// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/figures/hop_statistics.h"

#include <QtTest>

#include <cmath>

namespace {

// One output line of a round: a hop line, or a continuation line (no hop number) of the hop
// line before it.
struct Line {
    bool continuation = false;
    HopDetail detail;
};
using Round = QList<Line>;
using Rounds = QList<Round>;

Probe at(const char *address, double ms, const char *name = nullptr, const char *note = "") {
    const QString a = QString::fromUtf8(address);
    return {a, name ? QString::fromUtf8(name) : a, ms, QString::fromUtf8(note)};
}

Probe star() {
    return {};
}

// The statistics read the hop number and the probes; the record's other fields are the
// table's business.
Line hop(int number, const QList<Probe> &probes, const char *annotation = "") {
    Line line;
    line.detail.record.hop = number;
    line.detail.probes = probes;
    line.detail.annotation = QString::fromUtf8(annotation);
    return line;
}

Line more(const QList<Probe> &probes) {
    Line line;
    line.continuation = true;
    line.detail.probes = probes;
    return line;
}

Rounds repeated(int count, const Round &round) {
    return Rounds(count, round);
}

void feed(RoundStatistics &stats, const Rounds &rounds) {
    for (const Round &round : rounds) {
        stats.begin_round();
        for (const Line &line : round) {
            if (line.continuation)
                stats.add_continuation(line.detail.probes);
            else
                stats.add_hop(line.detail);
        }
        stats.end_round();
    }
}

// A hop's row as the table would show it, plus its annotation, in one comparable text.
QString row(const HopStats &stats) {
    const HopRowTexts r = hop_row_texts(stats);
    return QStringList{r.hop, r.address, r.hostname, r.loss,  r.sent,          r.last,
                       r.avg, r.best,    r.worst,    r.stdev, stats.annotation}
        .join(QLatin1Char('|'));
}

QStringList rows(const RoundStatistics &stats) {
    QStringList out;
    for (const HopStats &h : stats.hops())
        out << row(h);
    return out;
}

// The route of the lab's first hop, the same in every round.
// 1  gw (10.77.1.1)  1.000 ms  2.000 ms  3.000 ms
const Line kGateway =
    hop(1, {at("10.77.1.1", 1, "gw"), at("10.77.1.1", 2, "gw"), at("10.77.1.1", 3, "gw")});
// 3  10.77.3.3  4.000 ms  4.000 ms  4.000 ms
const Line kTarget = hop(3, {at("10.77.3.3", 4), at("10.77.3.3", 4), at("10.77.3.3", 4)});

} // namespace

Q_DECLARE_METATYPE(Rounds)

class TestHopStatistics : public QObject {
    Q_OBJECT

private slots:
    void rounds_data();
    void rounds();
    void shown_ms_data();
    void shown_ms();
    void tooltip_data();
    void tooltip();
    void destination();
    void path_ends_at_the_destination_data();
    void path_ends_at_the_destination();
    void stopped_round_counts_no_missing_hops();
    void stray_hop_numbers_make_no_hops();
    void running_times_stay_exact();
};

void TestHopStatistics::rounds_data() {
    QTest::addColumn<Rounds>("rounds");
    // hop|address|hostname|loss|sent|last|avg|best|worst|stdev|annotation
    QTest::addColumn<QStringList>("expected");

    // Times 1, 2, 3 twice: mean 2, population variance (1 + 0 + 1) / 3, stdev 0.816.
    QTest::newRow("all answered") << repeated(2, {kGateway, kTarget})
                                  << QStringList{
                                         "1|10.77.1.1|gw|0.0|6|3.00|2.00|1.00|3.00|0.82|",
                                         // never seen: below the highest hop
                                         "2|*|*|100.0|6|-|-|-|-|-|",
                                         "3|10.77.3.3|10.77.3.3|0.0|6|4.00|4.00|4.00|4.00|0.00|"};

    // The router that drops every third time-exceeded reply, over 10 rounds.
    // 2  * 10.77.2.2  0.011 ms  0.009 ms
    QTest::newRow("one probe in three lost")
        << repeated(10, {kGateway, hop(2, {star(), at("10.77.2.2", 0.011), at("10.77.2.2", 0.009)}),
                         kTarget})
        << QStringList{"1|10.77.1.1|gw|0.0|30|3.00|2.00|1.00|3.00|0.82|",
                       "2|10.77.2.2|10.77.2.2|33.3|30|0.01|0.01|0.01|0.01|0.00|",
                       "3|10.77.3.3|10.77.3.3|0.0|30|4.00|4.00|4.00|4.00|0.00|"};

    // A loopback hop over three rounds of one probe: 0.026, 0.037 and 0.040 ms, mean 0.0343,
    // stdev 0.0060. Under 10 ms the table has two decimals, so that it never says "0.0".
    QTest::newRow("loopback hop") << Rounds{{hop(1, {at("127.0.0.1", 0.026)})},
                                            {hop(1, {at("127.0.0.1", 0.037)})},
                                            {hop(1, {at("127.0.0.1", 0.04)})}}
                                  << QStringList{
                                         "1|127.0.0.1|127.0.0.1|0.0|3|0.04|0.03|0.03|0.04|0.01|"};

    // 2  r2 (10.77.2.2)  10.000 ms  20.000 ms  30.000 ms, then a round without that line:
    // it loses its usual three.
    const Line hop2 =
        hop(2, {at("10.77.2.2", 10, "r2"), at("10.77.2.2", 20, "r2"), at("10.77.2.2", 30, "r2")});
    QTest::newRow("hop missing from a round")
        << Rounds{{kGateway, hop2, kTarget}, {kGateway, kTarget}}
        << QStringList{"1|10.77.1.1|gw|0.0|6|3.00|2.00|1.00|3.00|0.82|",
                       "2|10.77.2.2|r2|50.0|6|30.0|20.0|10.0|30.0|8.16|",
                       "3|10.77.3.3|10.77.3.3|0.0|6|4.00|4.00|4.00|4.00|0.00|"};
    QTest::newRow("last hop missing: known from earlier rounds")
        << Rounds{{kGateway, hop2, kTarget}, {kGateway, hop2}}
        << QStringList{"1|10.77.1.1|gw|0.0|6|3.00|2.00|1.00|3.00|0.82|",
                       "2|10.77.2.2|r2|0.0|6|30.0|20.0|10.0|30.0|8.16|",
                       "3|10.77.3.3|10.77.3.3|50.0|6|4.00|4.00|4.00|4.00|0.00|"};

    // With one probe a hop (-q 1) the missing hop loses one probe, not three.
    QTest::newRow("missing hop of a one-probe trace")
        << Rounds{{hop(1, {at("10.77.1.1", 1)}), hop(3, {at("10.77.3.3", 4)})}}
        << QStringList{"1|10.77.1.1|10.77.1.1|0.0|1|1.00|1.00|1.00|1.00|0.00|",
                       "2|*|*|100.0|1|-|-|-|-|-|",
                       "3|10.77.3.3|10.77.3.3|0.0|1|4.00|4.00|4.00|4.00|0.00|"};

    // Two rounds from 10.77.2.2 at 4 ms, one from 10.77.9.2 at 10 ms: mean 54 / 9 = 6,
    // variance (6 * 4 + 3 * 16) / 9 = 8, stdev 2.83.
    const Line via_a =
        hop(2, {at("10.77.2.2", 4, "r2a"), at("10.77.2.2", 4, "r2a"), at("10.77.2.2", 4, "r2a")});
    const Line via_b = hop(
        2, {at("10.77.9.2", 10, "r2b"), at("10.77.9.2", 10, "r2b"), at("10.77.9.2", 10, "r2b")});
    QTest::newRow("responder change between rounds")
        << Rounds{{kGateway, via_a}, {kGateway, via_a}, {kGateway, via_b}}
        << QStringList{"1|10.77.1.1|gw|0.0|9|3.00|2.00|1.00|3.00|0.82|",
                       "2|10.77.2.2 +1|r2a|0.0|9|10.0|6.00|4.00|10.0|2.83|"};

    // 5  a (10.0.0.1)  5.1 ms b (10.0.0.2)  6.0 ms  7.2 ms
    // mean 6.1, variance (1.0 + 0.01 + 1.21) / 3 = 0.74, stdev 0.86.
    QTest::newRow("two responders on one line")
        << Rounds{{hop(
               5, {at("10.0.0.1", 5.1, "a"), at("10.0.0.2", 6.0, "b"), at("10.0.0.2", 7.2, "b")})}}
        << QStringList{"1|*|*|100.0|3|-|-|-|-|-|", "2|*|*|100.0|3|-|-|-|-|-|",
                       "3|*|*|100.0|3|-|-|-|-|-|", "4|*|*|100.0|3|-|-|-|-|-|",
                       "5|10.0.0.2 +1|b|0.0|3|7.20|6.10|5.10|7.20|0.86|"};

    // 3  a (10.0.0.1)  1.0 ms  b (10.0.0.2)  2.0 ms  2.0 ms
    // 3  b (10.0.0.2)  2.0 ms  a (10.0.0.1)  1.0 ms  1.0 ms
    // b leads until a's last answer ties it: a wins as the first seen.
    QTest::newRow("tie between responders goes to the first seen")
        << Rounds{{kGateway, hop(3, {at("10.0.0.1", 1, "a"), at("10.0.0.2", 2, "b"),
                                     at("10.0.0.2", 2, "b")})},
                  {kGateway, hop(3, {at("10.0.0.2", 2, "b"), at("10.0.0.1", 1, "a"),
                                     at("10.0.0.1", 1, "a")})}}
        << QStringList{"1|10.77.1.1|gw|0.0|6|3.00|2.00|1.00|3.00|0.82|", "2|*|*|100.0|6|-|-|-|-|-|",
                       "3|10.0.0.1 +1|a|0.0|6|1.00|1.50|1.00|2.00|0.50|"};

    //  5  a (10.0.0.1)  5.1 ms
    //     b (10.0.0.2)  6.0 ms  7.2 ms
    //  6  c (10.0.0.6)  8.0 ms  8.0 ms  8.0 ms
    // then a round without hop 5: it loses the three probes its line and continuation had.
    const Line hop6 =
        hop(6, {at("10.0.0.6", 8, "c"), at("10.0.0.6", 8, "c"), at("10.0.0.6", 8, "c")});
    QTest::newRow("BSD continuation line")
        << Rounds{{hop(5, {at("10.0.0.1", 5.1, "a")}),
                   more({at("10.0.0.2", 6.0, "b"), at("10.0.0.2", 7.2, "b")}), hop6},
                  {hop6}}
        << QStringList{"1|*|*|100.0|6|-|-|-|-|-|",
                       "2|*|*|100.0|6|-|-|-|-|-|",
                       "3|*|*|100.0|6|-|-|-|-|-|",
                       "4|*|*|100.0|6|-|-|-|-|-|",
                       "5|10.0.0.2 +1|b|50.0|6|7.20|6.10|5.10|7.20|0.86|",
                       "6|10.0.0.6|c|0.0|6|8.00|8.00|8.00|8.00|0.00|"};

    // 2  * * *
    QTest::newRow("timeout-only hop")
        << repeated(3, {kGateway, hop(2, {star(), star(), star()}), kTarget})
        << QStringList{"1|10.77.1.1|gw|0.0|9|3.00|2.00|1.00|3.00|0.82|", "2|*|*|100.0|9|-|-|-|-|-|",
                       "3|10.77.3.3|10.77.3.3|0.0|9|4.00|4.00|4.00|4.00|0.00|"};

    // tracepath prints one line a probe:
    //  1:  10.77.1.1   2.000ms
    //  1:  10.77.1.1   4.000ms
    // so a round without hop 1 loses the two probes its lines usually have.
    QTest::newRow("second line for a hop in one round")
        << Rounds{{hop(1, {at("10.77.1.1", 2)}), hop(1, {at("10.77.1.1", 4)}),
                   hop(2, {at("10.77.2.2", 5)}), hop(2, {at("10.77.2.2", 5)})},
                  {hop(2, {at("10.77.2.2", 5)}), hop(2, {at("10.77.2.2", 5)})}}
        << QStringList{"1|10.77.1.1|10.77.1.1|50.0|4|4.00|3.00|2.00|4.00|1.00|",
                       "2|10.77.2.2|10.77.2.2|0.0|4|5.00|5.00|5.00|5.00|0.00|"};

    // 3  10.77.3.3  4.000 ms !H  * *   in the first round; the second says nothing, so the
    // row stops showing the old refusal.
    const Line refused = hop(3, {at("10.77.3.3", 4, nullptr, "!H"), star(), star()}, "!H");
    QTest::newRow("annotation of the latest round")
        << Rounds{{kGateway, refused}}
        << QStringList{"1|10.77.1.1|gw|0.0|3|3.00|2.00|1.00|3.00|0.82|", "2|*|*|100.0|3|-|-|-|-|-|",
                       "3|10.77.3.3|10.77.3.3|66.7|3|4.00|4.00|4.00|4.00|0.00|!H"};
    QTest::newRow("annotation cleared by a round without one")
        << Rounds{{kGateway, refused}, {kGateway, kTarget}}
        << QStringList{"1|10.77.1.1|gw|0.0|6|3.00|2.00|1.00|3.00|0.82|", "2|*|*|100.0|6|-|-|-|-|-|",
                       "3|10.77.3.3|10.77.3.3|33.3|6|4.00|4.00|4.00|4.00|0.00|"};
    // tracert:  3  10.77.3.3  reports: Destination host unreachable.
    // A line with no times answered none of the round's probes.
    QTest::newRow("notice without times")
        << Rounds{{kGateway, hop(3, {}, "Destination host unreachable.")}}
        << QStringList{"1|10.77.1.1|gw|0.0|3|3.00|2.00|1.00|3.00|0.82|", "2|*|*|100.0|3|-|-|-|-|-|",
                       "3|*|*|100.0|3|-|-|-|-|-|Destination host unreachable."};
    //  4  a (10.0.0.4)  4.0 ms
    //     b (10.0.0.5)  5.0 ms !N  *
    QTest::newRow("annotation on a continuation line")
        << Rounds{{hop(4, {at("10.0.0.4", 4, "a")}), more({at("10.0.0.5", 5, "b", "!N"), star()})}}
        << QStringList{"1|*|*|100.0|3|-|-|-|-|-|", "2|*|*|100.0|3|-|-|-|-|-|",
                       "3|*|*|100.0|3|-|-|-|-|-|",
                       "4|10.0.0.4 +1|a|33.3|3|5.00|4.50|4.00|5.00|0.50|!N"};
}

void TestHopStatistics::rounds() {
    QFETCH(Rounds, rounds);
    QFETCH(QStringList, expected);

    RoundStatistics stats;
    feed(stats, rounds);

    QCOMPARE(rows(stats), expected);
    QCOMPARE(stats.rounds(), int(rounds.size()));
    QVERIFY(!stats.in_round());
    for (const HopStats &h : stats.hops())
        QCOMPARE(stats.hop(h.hop), &h);
}

void TestHopStatistics::shown_ms_data() {
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("loopback") << 0.026 << "0.03";
    QTest::newRow("below a hundredth") << 0.004 << "0.00";
    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("just under 10") << 9.994 << "9.99";
    // Two decimals would make it "10.00": from 10 on, one.
    QTest::newRow("rounds up to 10") << 9.996 << "10.0";
    QTest::newRow("10") << 10.0 << "10.0";
    QTest::newRow("a WAN hop") << 152.37 << "152.4";
    QTest::newRow("a slow one") << 1500.125 << "1500.1";
}

void TestHopStatistics::shown_ms() {
    QFETCH(double, ms);
    QFETCH(QString, text);
    QCOMPARE(::shown_ms(ms), text);
}

void TestHopStatistics::tooltip_data() {
    QTest::addColumn<Rounds>("rounds");
    QTest::addColumn<int>("hop");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two responders, names differ from addresses")
        << Rounds{{hop(
               5, {at("10.0.0.1", 5.1, "a"), at("10.0.0.2", 6.0, "b"), at("10.0.0.2", 7.2, "b")})}}
        << 5
        << "10.0.0.1 (a)  33.3 % of answers  avg 5.10 ms\n"
           "10.0.0.2 (b)  66.7 % of answers  avg 6.60 ms";
    // The share is of answers, not of probes sent: the lost probe is no one's.
    QTest::newRow("unnamed responders, one probe lost")
        << Rounds{{hop(2, {star(), at("10.77.2.2", 1), at("10.77.9.2", 3)})}} << 2
        << "10.77.2.2  50.0 % of answers  avg 1.00 ms\n"
           "10.77.9.2  50.0 % of answers  avg 3.00 ms";
    QTest::newRow("no answer") << Rounds{{hop(2, {star(), star(), star()})}} << 2 << "No answer";
}

void TestHopStatistics::tooltip() {
    QFETCH(Rounds, rounds);
    QFETCH(int, hop);
    QFETCH(QString, expected);

    RoundStatistics stats;
    feed(stats, rounds);
    QVERIFY(stats.hop(hop));
    QCOMPARE(responders_tooltip(*stats.hop(hop)), expected);
}

void TestHopStatistics::destination() {
    // A target that stops answering after round 4 of 8: hop 3 goes "* * *" and the tool
    // carries on to hop 4, which never answers.
    RoundStatistics stats;
    const QString target = QStringLiteral("10.77.3.3");
    feed(stats, repeated(4, {kGateway, kTarget}));
    QVERIFY(stats.reached(target));
    QCOMPARE(stats.destination_loss(target), std::optional<double>(0.0));

    const Round silent{kGateway, hop(3, {star(), star(), star()}), hop(4, {star(), star()})};
    feed(stats, repeated(4, silent));
    QVERIFY(!stats.reached(target));
    QCOMPARE(stats.destination_loss(target), std::optional<double>(50.0));
    QCOMPARE(stats.destination_loss(QStringLiteral("10.77.1.1")), std::optional<double>(0.0));
    QCOMPARE(stats.destination_loss(QStringLiteral("192.0.2.9")), std::nullopt);

    // The round in progress counts once its destination line is in.
    stats.begin_round();
    stats.add_hop(kTarget.detail);
    QVERIFY(stats.reached(target));

    // Addresses in IPv6 may come in either case.
    RoundStatistics v6;
    feed(v6, {{hop(1, {at("fd00:77::3", 1)})}});
    QVERIFY(v6.reached(QStringLiteral("FD00:77::3")));
    QCOMPARE(v6.destination_loss(QStringLiteral("FD00:77::3")), std::optional<double>(0.0));
}

namespace {

// A hop's figures in full precision: hop|address|sent|lost|last|avg|best|worst|stdev.
QString figures(const HopStats &stats) {
    const ResponderStats *top = stats.most_seen_responder();
    QString address = top ? top->address : QStringLiteral("*");
    if (stats.responders.size() > 1)
        address += QStringLiteral(" +%1").arg(stats.responders.size() - 1);
    const RunningTimes &t = stats.times;
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(stats.hop)
        .arg(address)
        .arg(stats.sent)
        .arg(stats.lost)
        .arg(t.last())
        .arg(t.mean())
        .arg(t.best())
        .arg(t.worst())
        .arg(t.stdev(), 0, 'f', 3);
}

// One probe a hop, as rounds run the tool: the destination 10.77.3.3 is hop 3.
const Line kOne = hop(1, {at("10.77.1.1", 1)});
const Line kTwo = hop(2, {at("10.77.2.2", 2)});
Line target_at(int number, double ms) {
    return hop(number, {at("10.77.3.3", ms)});
}
Line silent(int number) {
    return hop(number, {star()});
}

} // namespace

void TestHopStatistics::path_ends_at_the_destination_data() {
    QTest::addColumn<Rounds>("rounds");
    QTest::addColumn<QStringList>("expected"); // figures()
    QTest::addColumn<QString>("reached");      // per round: 1 reached, 0 not
    QTest::addColumn<int>("destination_hop");

    // 3  *
    // 4  10.77.3.3  5 ms
    // in the second round: hop 3's lost probe and the answer at TTL 4 both count for hop 3.
    QTest::newRow("an answer one TTL higher counts for the destination's hop")
        << Rounds{{kOne, kTwo, target_at(3, 3)},
                  {kOne, kTwo, silent(3), target_at(4, 5)},
                  {kOne, kTwo, target_at(3, 3)},
                  {kOne, kTwo, target_at(3, 3)}}
        << QStringList{"1|10.77.1.1|4|0|1|1|1|1|0.000", "2|10.77.2.2|4|0|2|2|2|2|0.000",
                       "3|10.77.3.3|5|1|3|3.5|3|5|0.866"}
        << "1111" << 3;
    // The first round cannot tell a lost reply of the destination from a silent router: hop 4
    // is where it answered, until the second round finds it at hop 3 and hop 4 joins it.
    QTest::newRow("found one hop too far in the first round")
        << Rounds{{kOne, kTwo, silent(3), target_at(4, 5)},
                  {kOne, kTwo, target_at(3, 3)},
                  {kOne, kTwo, target_at(3, 3)}}
        << QStringList{"1|10.77.1.1|3|0|1|1|1|1|0.000", "2|10.77.2.2|3|0|2|2|2|2|0.000",
                       "3|10.77.3.3|4|1|3|3.66667|3|5|0.943"}
        << "111" << 3;
    // Past hop 3 a probe can only reach the destination: a silent line there is no hop of the
    // path, and counts nowhere.
    QTest::newRow("silent lines past the destination count nowhere")
        << Rounds{{kOne, kTwo, target_at(3, 3)},
                  {kOne, kTwo, silent(3), silent(4), target_at(5, 7)},
                  {kOne, kTwo, silent(3), silent(4), silent(5)}}
        << QStringList{"1|10.77.1.1|3|0|1|1|1|1|0.000", "2|10.77.2.2|3|0|2|2|2|2|0.000",
                       "3|10.77.3.3|4|2|7|5|3|7|2.000"}
        << "110" << 3;
    QTest::newRow("silent hops of rounds before the destination answered go")
        << Rounds{{kOne, kTwo, silent(3), silent(4), silent(5)}, {kOne, kTwo, target_at(3, 3)}}
        << QStringList{"1|10.77.1.1|2|0|1|1|1|1|0.000", "2|10.77.2.2|2|0|2|2|2|2|0.000",
                       "3|10.77.3.3|2|1|3|3|3|3|0.000"}
        << "01" << 3;
    // The route gets a hop shorter: the destination's rounds at hop 3 join hop 2's.
    QTest::newRow("the destination at a lower hop than before")
        << Rounds{{kOne, kTwo, target_at(3, 3)},
                  {kOne, kTwo, target_at(3, 3)},
                  {kOne, target_at(2, 2.5)}}
        << QStringList{"1|10.77.1.1|3|0|1|1|1|1|0.000", "2|10.77.3.3 +1|5|0|2.5|2.5|2|3|0.447"}
        << "111" << 2;
    // A further responder of a silent line past hop 3, on a line of its own.
    QTest::newRow("the destination on a continuation past its hop")
        << Rounds{{kOne, kTwo, target_at(3, 3)},
                  {kOne, kTwo, silent(3), silent(4), more({at("10.77.3.3", 5)})}}
        << QStringList{"1|10.77.1.1|2|0|1|1|1|1|0.000", "2|10.77.2.2|2|0|2|2|2|2|0.000",
                       "3|10.77.3.3|3|1|5|4|3|5|1.000"}
        << "11" << 3;
}

void TestHopStatistics::path_ends_at_the_destination() {
    QFETCH(Rounds, rounds);
    QFETCH(QStringList, expected);
    QFETCH(QString, reached);
    QFETCH(int, destination_hop);

    const QString target = QStringLiteral("10.77.3.3");
    RoundStatistics stats;
    QString seen;
    for (const Round &round : rounds) {
        stats.begin_round();
        stats.set_destination(target);
        for (const Line &line : round) {
            if (line.continuation)
                stats.add_continuation(line.detail.probes);
            else
                stats.add_hop(line.detail);
        }
        seen += stats.reached(target) ? QLatin1Char('1') : QLatin1Char('0');
        stats.end_round();
    }
    QStringList out;
    for (const HopStats &h : stats.hops())
        out << figures(h);
    QCOMPARE(out, expected);
    QCOMPARE(seen, reached);
    QCOMPARE(stats.destination_hop(), destination_hop);
    for (const HopStats &h : stats.hops())
        QCOMPARE(stats.hop(h.hop), &h);
}

void TestHopStatistics::stopped_round_counts_no_missing_hops() {
    RoundStatistics stats;
    feed(stats, {{kGateway, kTarget}});
    stats.begin_round();
    stats.add_hop(kGateway.detail);
    stats.abandon_round();
    QVERIFY(!stats.in_round());
    QCOMPARE(stats.hop(1)->sent, qint64(6));
    QCOMPARE(stats.hop(3)->sent, qint64(3));
    QCOMPARE(stats.hop(3)->lost, qint64(0));

    // A new round over an open one drops the open one the same way.
    stats.begin_round();
    stats.add_hop(kGateway.detail);
    stats.begin_round();
    stats.end_round();
    QCOMPARE(stats.rounds(), 4);
    QCOMPARE(stats.hop(1)->sent, qint64(12));
    QCOMPARE(stats.hop(1)->lost, qint64(3));
    QCOMPARE(stats.hop(3)->lost, qint64(3));
}

void TestHopStatistics::stray_hop_numbers_make_no_hops() {
    RoundStatistics stats;
    feed(stats, {{kGateway, hop(99999, {at("10.9.9.9", 1)}), hop(0, {at("10.9.9.8", 1)}),
                  more({at("10.9.9.7", 1)})}});
    QCOMPARE(stats.hops().size(), qsizetype(1));
    QCOMPARE(stats.hop(1)->sent, qint64(3));
}

void TestHopStatistics::running_times_stay_exact() {
    // Probe times far from zero: a sum of squares would lose the spread to rounding.
    RunningTimes times;
    for (double ms : {1e9 + 1, 1e9 + 2, 1e9 + 3})
        times.add(ms);
    QCOMPARE(times.mean(), 1e9 + 2);
    QVERIFY(std::abs(times.stdev() - std::sqrt(2.0 / 3.0)) < 1e-6);

    // A day of probes alternating 100.0 and 100.2 ms.
    RunningTimes day;
    for (int i = 0; i < 1000000; ++i)
        day.add(i % 2 ? 100.2 : 100.0);
    QVERIFY(std::abs(day.mean() - 100.1) < 1e-9);
    QVERIFY(std::abs(day.stdev() - 0.1) < 1e-9);
    QCOMPARE(day.best(), 100.0);
    QCOMPARE(day.worst(), 100.2);
    QCOMPARE(day.last(), 100.2);
}

QTEST_GUILESS_MAIN(TestHopStatistics)
#include "test_hop_statistics.moc"
