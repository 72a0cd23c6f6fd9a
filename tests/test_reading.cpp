// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/carried_loss.h"
#include "engine/reading/route_tracker.h"

#include "support/records.h"

#include <QtTest>

namespace {

// Rounds of one probe a hop, one pattern a round: a character a hop, '+' answered, '-' lost.
// Hop N's router is 10.0.0.N; the last hop is the destination.
QList<HopStats> statistics_of(const QStringList &rounds) {
    RoundStatistics statistics;
    for (const QString &pattern : rounds) {
        statistics.begin_round();
        statistics.set_destination(QStringLiteral("10.0.0.%1").arg(pattern.size()));
        for (int i = 0; i < pattern.size(); ++i) {
            const QByteArray address = QStringLiteral("10.0.0.%1").arg(i + 1).toLatin1();
            HopDetail line;
            line.record.hop = i + 1;
            line.probes = {pattern[i] == QLatin1Char('+')
                               ? answered(address.constData(), address.constData(), 1.0 + i)
                               : lost()};
            statistics.add_hop(line);
        }
        statistics.end_round();
    }
    return statistics.hops();
}

// `count` rounds of `pattern`, with `changed` rounds (from 1) of `other` instead.
QStringList rounds_of(int count, const QString &pattern, const QList<int> &changed = {},
                      const QString &other = {}) {
    QStringList out(count, pattern);
    for (int round : changed)
        out[round - 1] = other;
    return out;
}

// "hop:carried" of each hop read, e.g. "1:0.0 2:0.0 4:20.0".
QString carried_text(const QList<CarriedLoss> &hops) {
    QStringList out;
    for (const CarriedLoss &hop : hops)
        out << QStringLiteral("%1:%2").arg(hop.hop).arg(one_decimal(hop.carried_pct));
    return out.join(QLatin1Char(' '));
}

// Route rounds, one a string of responders by hop ("a b c"; "*" silent), fed as the run does:
// one probe a hop, the end being the last hop, answered in round k after k ms.
struct Fed {
    QStringList changes;      // "round:hop from>to,hop from>to"
    QStringList alternations; // their texts
    QStringList paths;        // "hops|rounds|first-last|loss|avg"
};

const QDateTime kStart(QDate(2027, 1, 1), QTime(12, 0), Qt::LocalTime);

Fed feed_routes(const QStringList &rounds) {
    RouteTracker tracker;
    Fed fed;
    for (int k = 0; k < rounds.size(); ++k) {
        const QStringList hops = rounds[k].split(QLatin1Char(' '));
        RoundRouteBuilder builder;
        for (int i = 0; i < hops.size(); ++i) {
            const QByteArray address = hops[i].toLatin1();
            builder.add(i + 1, {hops[i] == QLatin1String("*")
                                    ? lost()
                                    : answered(address.constData(), "", double(k + 1))});
        }
        const RouteTracker::Said said =
            tracker.add_round(builder.round(k + 1, kStart.addSecs(k), int(hops.size())));
        if (said.change) {
            QStringList parts;
            for (const RouteChange::Hop &hop : said.change->hops)
                parts << QStringLiteral("%1 %2>%3").arg(hop.hop).arg(hop.from, hop.to);
            fed.changes << QStringLiteral("%1:%2").arg(said.change->round).arg(parts.join(','));
        }
        for (const RouteAlternation &alternation : said.alternations)
            fed.alternations << QStringLiteral("%1:%2").arg(alternation.round).arg(alternation.text());
    }
    for (const RoutePath &path : tracker.paths()) {
        fed.paths << QStringLiteral("%1|%2|%3-%4|%5|%6")
                         .arg(path.hops.join(' '))
                         .arg(path.rounds)
                         .arg(path.first_round)
                         .arg(path.last_round)
                         .arg(one_decimal(path.loss_pct), one_decimal(path.avg_ms));
    }
    // What the tracker keeps says the same as what each round said.
    if (tracker.changes().size() != fed.changes.size() ||
        tracker.alternations().size() != fed.alternations.size())
        fed.changes << QStringLiteral("kept differs from said");
    return fed;
}

} // namespace

class TestReading : public QObject {
    Q_OBJECT

private slots:
    void carried_loss_and_its_origin_data();
    void carried_loss_and_its_origin();
    void tooltips();
    void paths_and_changes_data();
    void paths_and_changes();
    void change_text();
    void round_route_builder();
    void paths_are_bounded();
};

void TestReading::carried_loss_and_its_origin_data() {
    QTest::addColumn<QStringList>("rounds");
    QTest::addColumn<QString>("carried");
    QTest::addColumn<QList<int>>("limiters");
    QTest::addColumn<int>("begins"); // 0: nowhere
    QTest::addColumn<QString>("summary");

    QTest::newRow("no loss") << rounds_of(10, "++++") << "1:0.0 2:0.0 3:0.0 4:0.0" << QList<int>{}
                             << 0 << "Loss: none to the destination";
    QTest::newRow("a limiter") << rounds_of(10, "++++", {1, 4, 7}, "+-++")
                               << "1:0.0 2:0.0 3:0.0 4:0.0" << QList<int>{2} << 0
                               << "Loss: none to the destination; hop 2 (10.0.0.2) limits its "
                                  "replies";
    QTest::newRow("real loss at hop 4")
        << rounds_of(10, "+++++", {2, 7}, "+++--") << "1:0.0 2:0.0 3:0.0 4:20.0 5:20.0"
        << QList<int>{} << 4 << "Loss: 20.0 % to the destination, beginning at hop 4 (10.0.0.4)";
    // Loss that grows past its start: the least of the later hops is what carries from there.
    QTest::newRow("loss growing on")
        << (rounds_of(10, "+++++", {2}, "+++--") + rounds_of(10, "+++++", {5, 6}, "++++-"))
        << "1:0.0 2:0.0 3:0.0 4:5.0 5:15.0" << QList<int>{} << 4
        << "Loss: 15.0 % to the destination, beginning at hop 4 (10.0.0.4)";
    QTest::newRow("a limiter and real loss")
        << [] {
               QStringList r = rounds_of(10, "+++++", {2, 7}, "+++--");
               r[0] = r[3] = r[5] = QStringLiteral("+-+++");
               return r;
           }()
        << "1:0.0 2:0.0 3:0.0 4:20.0 5:20.0" << QList<int>{2} << 4
        << "Loss: 20.0 % to the destination, beginning at hop 4 (10.0.0.4); hop 2 (10.0.0.2) "
           "limits its replies";
    // A limiter past the loss's start is no limiter: what it loses beyond the rest is its own,
    // but the traffic is already short there.
    QTest::newRow("more loss at a middle hop past the start")
        << [] {
               QStringList r = rounds_of(10, "+++++", {2}, "++---");
               r[4] = QStringLiteral("+++-+");
               return r;
           }()
        << "1:0.0 2:0.0 3:10.0 4:10.0 5:10.0" << QList<int>{} << 3
        << "Loss: 10.0 % to the destination, beginning at hop 3 (10.0.0.3)";
    QTest::newRow("several limiters")
        << [] {
               QStringList r = rounds_of(10, "+++++");
               r[0] = QStringLiteral("+-+++");
               r[1] = QStringLiteral("++-++");
               return r;
           }()
        << "1:0.0 2:0.0 3:0.0 4:0.0 5:0.0" << QList<int>{2, 3} << 0
        << "Loss: none to the destination; hops 2 (10.0.0.2) and 3 (10.0.0.3) limit their "
           "replies";
    QTest::newRow("three limiters")
        << [] {
               QStringList r = rounds_of(10, "+++++");
               r[0] = QStringLiteral("-++++");
               r[1] = QStringLiteral("+-+++");
               r[2] = QStringLiteral("+++-+");
               return r;
           }()
        << "1:0.0 2:0.0 3:0.0 4:0.0 5:0.0" << QList<int>{1, 2, 4} << 0
        << "Loss: none to the destination; hops 1 (10.0.0.1), 2 (10.0.0.2) and 4 (10.0.0.4) "
           "limit their replies";
    // A hop that never answers has no Loss % to read: it neither limits nor carries.
    QTest::newRow("a silent hop")
        << rounds_of(10, "++-++", {3}, "+---+") << "1:0.0 2:0.0 4:0.0 5:0.0" << QList<int>{2, 4}
        << 0
        << "Loss: none to the destination; hops 2 (10.0.0.2) and 4 (10.0.0.4) limit their "
           "replies";
    QTest::newRow("an unreached destination")
        << rounds_of(10, "++++--", {5}, "+-++--") << "1:0.0 2:0.0 3:0.0 4:0.0" << QList<int>{2}
        << 0
        << "Loss: none to hop 4 (10.0.0.4), the last that answered; hop 2 (10.0.0.2) limits its "
           "replies";
    QTest::newRow("loss before an unreached destination")
        << rounds_of(10, "++++--", {5}, "+++---") << "1:0.0 2:0.0 3:0.0 4:10.0" << QList<int>{}
        << 4
        << "Loss: 10.0 % to hop 4 (10.0.0.4), the last that answered, beginning at hop 4 "
           "(10.0.0.4)";
    QTest::newRow("one round") << QStringList{"+-++"} << "1:0.0 3:0.0 4:0.0" << QList<int>{} << 0
                               << "Loss: none to the destination";
    QTest::newRow("one round, the destination lost")
        << QStringList{"+++-"} << "1:0.0 2:0.0 3:0.0" << QList<int>{} << 0
        << "Loss: none to hop 3 (10.0.0.3), the last that answered";
    QTest::newRow("no hop answered") << rounds_of(3, "---") << "" << QList<int>{} << 0
                                     << "Loss: no hop answered";
}

void TestReading::carried_loss_and_its_origin() {
    QFETCH(QStringList, rounds);
    QFETCH(QString, carried);
    QFETCH(QList<int>, limiters);
    QFETCH(int, begins);
    QFETCH(QString, summary);

    const QList<HopStats> hops = statistics_of(rounds);
    const QList<CarriedLoss> read = carried_loss(hops);
    QCOMPARE(carried_text(read), carried);
    QList<int> limiting;
    QList<int> beginning;
    for (const CarriedLoss &hop : read) {
        const HopStats *stats = nullptr;
        for (const HopStats &h : hops)
            stats = h.hop == hop.hop ? &h : stats;
        QVERIFY(stats);
        QCOMPARE(hop.loss_pct, stats->loss_percent());
        if (hop.limits_replies)
            limiting << hop.hop;
        if (hop.loss_begins)
            beginning << hop.hop;
    }
    QCOMPARE(limiting, limiters);
    QCOMPARE(beginning, begins > 0 ? QList<int>{begins} : QList<int>{});

    const std::optional<LossOrigin> origin = loss_origin(hops);
    QCOMPARE(origin.has_value(), begins > 0);
    if (origin) {
        QCOMPARE(origin->hop, begins);
        QCOMPARE(origin->address, QStringLiteral("10.0.0.%1").arg(begins));
        QCOMPARE(origin->to_destination_pct, read.last().carried_pct);
    }
    // The destination answered when the last hop of the rounds ever did.
    const bool reached = hops.last().times.count() > 0;
    QCOMPARE(loss_summary(hops, reached), summary);
}

void TestReading::tooltips() {
    QCOMPARE(limiter_tooltip(33.333),
             QStringLiteral("33.3 % of this router's replies are missing, but later hops lose "
                            "none: the router limits its replies; traffic passes"));
    QCOMPARE(loss_begins_tooltip(20),
             QStringLiteral("Loss begins here and carries to the destination: 20.0 %"));
}

void TestReading::paths_and_changes_data() {
    QTest::addColumn<QStringList>("rounds");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("alternations");
    QTest::addColumn<QStringList>("paths");

    QTest::newRow("steady") << QStringList(4, "a b c") << QStringList{} << QStringList{}
                            << QStringList{"a b c|4|1-4|0.0|2.5"};
    QTest::newRow("a change")
        << (QStringList(3, "a b c") + QStringList(3, "a x y")) << QStringList{"4:2 b>x,3 c>y"}
        << QStringList{} << QStringList{"a b c|3|1-3|0.0|2.0", "a x y|3|4-6|0.0|5.0"};
    QTest::newRow("a change and back")
        << (QStringList(3, "a b c") + QStringList(3, "a x c") + QStringList(3, "a b c"))
        << QStringList{"4:2 b>x", "7:2 x>b"} << QStringList{}
        << QStringList{"a b c|6|1-9|0.0|5.0", "a x c|3|4-6|0.0|5.0"};
    // A route that flaps every few rounds says each change: it does not alternate.
    QTest::newRow("flapping slowly")
        << (QStringList(2, "a b c") + QStringList(2, "a x c") + QStringList(2, "a b c") +
            QStringList(2, "a x c"))
        << QStringList{"3:2 b>x", "5:2 x>b", "7:2 b>x"} << QStringList{}
        << QStringList{"a b c|4|1-6|0.0|3.5", "a x c|4|3-8|0.0|5.5"};
    QTest::newRow("a silent hop is no change")
        << QStringList{"a b c", "a * c", "a b c", "a * c"} << QStringList{} << QStringList{}
        << QStringList{"a b c|4|1-4|0.0|2.5"};
    QTest::newRow("rounds nothing answered in")
        << QStringList{"* * *", "a b c", "* * *", "a b c"} << QStringList{} << QStringList{}
        << QStringList{"a b c|2|2-4|0.0|3.0"};
    // A path first seen with a silent hop learns its router from a later round.
    QTest::newRow("a silent hop first")
        << QStringList{"a * c", "a b c", "a b c"} << QStringList{} << QStringList{}
        << QStringList{"a b c|3|1-3|0.0|2.0"};
    // What a hop answered last stands for it through its silent rounds.
    QTest::newRow("a change across a silent round")
        << QStringList{"a b c", "a * c", "a x c"} << QStringList{"3:2 b>x"} << QStringList{}
        << QStringList{"a b c|2|1-2|0.0|1.5", "a x c|1|3-3|0.0|3.0"};
    // The end lost in a round: that round's path is the one it agrees with, and loses there.
    QTest::newRow("the end lost")
        << QStringList{"a b c", "a b *", "a b c", "a b c"} << QStringList{} << QStringList{}
        << QStringList{"a b c|4|1-4|25.0|2.7"};
    QTest::newRow("a longer route")
        << QStringList{"a b c", "a b c", "a x y c", "a x y c"} << QStringList{"3:2 b>x,3 c>y"}
        << QStringList{} << QStringList{"a b c|2|1-2|0.0|1.5", "a x y c|2|3-4|0.0|3.5"};
    // Load balancing: two flips are said as changes, the third finds the hop alternating, and
    // it is never said again.
    QTest::newRow("alternation")
        << QStringList{"a b c", "a x c", "a b c", "a x c", "a b c", "a x c", "a b c", "a x c"}
        << QStringList{"2:2 b>x", "3:2 x>b"}
        << QStringList{"4:Hop 2 alternates between 2 routers (load balancing)"}
        << QStringList{"a b c|4|1-7|0.0|4.0", "a x c|4|2-8|0.0|5.0"};
    QTest::newRow("alternation, then a real change at another hop")
        << QStringList{"a b c", "a x c", "a b c", "a x c", "a b c", "a x z", "a b z"}
        << QStringList{"2:2 b>x", "3:2 x>b", "6:3 c>z"}
        << QStringList{"4:Hop 2 alternates between 2 routers (load balancing)"}
        << QStringList{"a b c|3|1-5|0.0|3.0", "a x c|2|2-4|0.0|3.0", "a x z|1|6-6|0.0|6.0",
                       "a b z|1|7-7|0.0|7.0"};
    QTest::newRow("alternation among three")
        << QStringList{"a b", "a x", "a y", "a b", "a x", "a y"}
        << QStringList{"2:2 b>x", "3:2 x>y", "4:2 y>b"}
        << QStringList{"5:Hop 2 alternates between 3 routers (load balancing)"}
        << QStringList{"a b|2|1-4|0.0|2.5", "a x|2|2-5|0.0|3.5", "a y|2|3-6|0.0|4.5"};
}

void TestReading::paths_and_changes() {
    QFETCH(QStringList, rounds);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, alternations);
    QFETCH(QStringList, paths);

    const Fed fed = feed_routes(rounds);
    QCOMPARE(fed.changes, changes);
    QCOMPARE(fed.alternations, alternations);
    QCOMPARE(fed.paths, paths);
}

void TestReading::change_text() {
    RouteChange change{37, QDateTime(QDate(2027, 1, 1), QTime(12, 4, 5), Qt::LocalTime),
                       {{4, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.9")}}};
    QCOMPARE(change.text(),
             QStringLiteral("Round 37 (12:04:05): the route changed at hop 4: 10.0.0.1 > 10.0.0.9"));
    // The time is the local clock's, whatever zone the round's start was taken in.
    change.time = change.time.toUTC();
    QVERIFY(change.text().startsWith(QStringLiteral("Round 37 (12:04:05): ")));
    change.hops.append({5, QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.10")});
    QCOMPARE(change.text(),
             QStringLiteral("Round 37 (12:04:05): the route changed at hop 4: 10.0.0.1 > "
                            "10.0.0.9; hop 5: 10.0.0.2 > 10.0.0.10"));
}

void TestReading::round_route_builder() {
    // A round's lines as they count: hop 2 lost, hop 3 answered on its second probe, then the
    // destination answers at hop 3, so that the hop 4 counted before goes.
    RoundRouteBuilder builder;
    builder.add(1, {answered("10.0.0.1", "", 1.5)});
    builder.add(2, {lost()});
    builder.add(3, {lost(), answered("10.0.0.3", "", 3.5)});
    builder.add(4, {answered("10.0.0.4", "", 4.5)});
    builder.end_path_at(3);
    builder.add(3, {answered("10.0.0.9", "", 9.5)});
    builder.add(0, {answered("10.0.0.7", "", 1)}); // no hop: counted nowhere
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const RouteRound round = builder.round(7, at, 3);
    QCOMPARE(round.number, 7);
    QCOMPARE(round.started, at);
    QCOMPARE(round.responders, (QStringList{"10.0.0.1", QString(), "10.0.0.3"}));
    QCOMPARE(round.end_ms, std::optional<double>(3.5));
    QCOMPARE(builder.round(7, at, 2).end_ms, std::nullopt);
    QCOMPARE(builder.round(7, at, 0).end_ms, std::nullopt);
    QCOMPARE(builder.round(7, at, 9).end_ms, std::nullopt);
}

void TestReading::paths_are_bounded() {
    // Every round a path of its own: the tracker keeps max_paths, those seen most and latest.
    RouteTracker tracker;
    tracker.add_round({1, kStart, {"a", "b"}, 1.0});
    tracker.add_round({2, kStart, {"a", "b"}, 1.0});
    for (int k = 3; k < 3 + 2 * RouteTracker::max_paths; ++k)
        tracker.add_round({k, kStart, {"a", QStringLiteral("r%1").arg(k)}, 1.0});
    QCOMPARE(tracker.paths().size(), RouteTracker::max_paths);
    QCOMPARE(tracker.paths().first().hops, (QStringList{"a", "b"}));
    QCOMPARE(tracker.paths().first().rounds, 2);
    QCOMPARE(tracker.paths().last().last_round, 2 + 2 * RouteTracker::max_paths);
    QCOMPARE(tracker.rounds(), 2 + 2 * RouteTracker::max_paths);
    // The route goes back to the path kept: it counts there, and no new path comes.
    tracker.add_round({500, kStart, {"a", "b"}, 1.0});
    QCOMPARE(tracker.paths().first().rounds, 3);
    QCOMPARE(tracker.paths().size(), RouteTracker::max_paths);
    tracker.clear();
    QVERIFY(tracker.paths().isEmpty());
    QVERIFY(tracker.changes().isEmpty());
    QCOMPARE(tracker.rounds(), 0);
}

QTEST_GUILESS_MAIN(TestReading)
#include "test_reading.moc"
