// SPDX-License-Identifier: GPL-3.0-or-later
// Each hop's rounds over a series, as the history column and the chart will read them.
#include "engine/figures/hop_history.h"

#include <QtTest>

#include <cmath>

namespace {

// Checks how RoundHistory turns the probes of numbered rounds into samples per hop, and which
// samples it keeps. The tests share fixed helpers: answer() and kLost make the probes, and
// at_round() gives round n a start one second after round n - 1. Every test calls begin_series()
// first, then add() with rounds in rising order, and reads the result back through hop() and
// started(). The last test runs past max_rounds to see the oldest samples leave.
Probe answer(const char *address, double ms) {
    return {QLatin1String(address), QLatin1String(address), ms, {}};
}

const Probe kLost{};

const QDateTime kStart = QDateTime(QDate(2026, 12, 21), QTime(14, 5), Qt::UTC);

// Rounds count from 1, so round 1 starts at kStart itself and round 3 two seconds later.
QDateTime at_round(int round) {
    return kStart.addSecs(round - 1);
}

} // namespace

class TestHopHistory : public QObject {
    Q_OBJECT

private slots:
    void samples_data();
    void samples();
    void a_hop_missing_from_a_round_is_a_gap();
    void the_path_ends_at_the_destination();
    void the_bound();
};

void TestHopHistory::samples_data() {
    QTest::addColumn<QList<QList<Probe>>>("rounds"); // hop 1's probes, per round
    QTest::addColumn<QList<double>>("rtts");         // NaN: lost
    QTest::addColumn<QList<int>>("responders");      // -1: none
    QTest::newRow("one probe a round")
        << QList<QList<Probe>>{{answer("10.0.0.1", 1.5)}, {answer("10.0.0.1", 2.5)}}
        << QList<double>{1.5, 2.5} << QList<int>{0, 0};
    QTest::newRow("a lost round") << QList<QList<Probe>>{{answer("10.0.0.1", 1.0)}, {kLost}}
                                  << QList<double>{1.0, NAN} << QList<int>{0, -1};
    QTest::newRow("several probes: their mean, the first responder")
        << QList<QList<Probe>>{{kLost, answer("10.0.0.2", 3.0), answer("10.0.0.1", 5.0)}}
        << QList<double>{4.0} << QList<int>{0};
    QTest::newRow("responders in the order first seen")
        << QList<QList<Probe>>{{answer("10.0.0.2", 1.0)},
                               {answer("10.0.0.1", 1.0)},
                               {answer("10.0.0.2", 1.0)}}
        << QList<double>{1.0, 1.0, 1.0} << QList<int>{0, 1, 0};
}

void TestHopHistory::samples() {
    QFETCH(QList<QList<Probe>>, rounds);
    QFETCH(QList<double>, rtts);
    QFETCH(QList<int>, responders);
    RoundHistory history;
    history.begin_series(kStart);
    for (int round = 1; round <= rounds.size(); ++round)
        history.add(1, round, at_round(round), rounds.at(round - 1));
    const HopHistory *hop = history.hop(1);
    QVERIFY(hop);
    QCOMPARE(hop->samples.size(), size_t(rtts.size()));
    for (int i = 0; i < rtts.size(); ++i) {
        const RoundSample &s = hop->samples.at(i);
        QCOMPARE(s.round, quint32(i + 1));
        QCOMPARE(history.started(s), at_round(i + 1));
        // NaN in the table stands for a lost round, so such a row checks lost() and leaves rtt_ms
        // unread.
        if (std::isnan(rtts.at(i)))
            QVERIFY(s.lost());
        else
            QCOMPARE(double(s.rtt_ms), rtts.at(i));
        // kNoResponder is mapped to -1 so that one int column can hold both an index and its
        // absence.
        QCOMPARE(s.responder == RoundSample::kNoResponder ? -1 : int(s.responder),
                 responders.at(i));
    }
}

void TestHopHistory::a_hop_missing_from_a_round_is_a_gap() {
    RoundHistory history;
    history.begin_series(kStart);
    history.add(1, 1, at_round(1), {answer("10.0.0.1", 1.0)});
    history.add(2, 1, at_round(1), {answer("10.0.0.2", 2.0)});
    history.add(1, 2, at_round(2), {answer("10.0.0.1", 1.0)}); // hop 2 had no line in round 2
    history.add(1, 3, at_round(3), {answer("10.0.0.1", 1.0)});
    history.add(2, 3, at_round(3), {kLost});
    QCOMPARE(history.hops(), (QList<int>{1, 2}));
    const HopHistory *two = history.hop(2);
    // A lost round still makes a sample, an absent one does not: rounds 1 and 3 are here, round 2
    // is not.
    QCOMPARE(two->samples.size(), size_t(2));
    QCOMPARE(two->samples.at(0).round, quint32(1));
    QCOMPARE(two->samples.at(1).round, quint32(3));
    QVERIFY(two->samples.at(1).lost());
    // A second line for the hop in the same round adds to its sample.
    history.add(2, 3, at_round(3), {answer("10.0.0.2", 4.0)});
    // The pointer taken before this add() is read again, so the hop's object has to stay in place.
    QCOMPARE(two->samples.size(), size_t(2));
    QCOMPARE(double(two->samples.at(1).rtt_ms), 4.0);
    QCOMPARE(two->samples.at(1).probes, quint16(2));
}

void TestHopHistory::the_path_ends_at_the_destination() {
    // Rounds 1 and 3 lost the destination's reply at hop 2 and got its answer at hop 3; round 2
    // had hop 2 answered by another responder; round 4 had no hop 2 line. Hop 4 was silent.
    RoundHistory history;
    history.begin_series(kStart);
    history.add(2, 1, at_round(1), {kLost});
    history.add(3, 1, at_round(1), {answer("10.0.0.9", 3.0)});
    history.add(2, 2, at_round(2), {answer("10.0.0.8", 2.0)});
    history.add(4, 2, at_round(2), {kLost});
    history.add(2, 3, at_round(3), {kLost});
    history.add(3, 3, at_round(3), {answer("10.0.0.9", 3.5)});
    history.add(3, 4, at_round(4), {answer("10.0.0.9", 4.0)});
    history.end_path_at(2, 3);
    QCOMPARE(history.hops(), (QList<int>{2}));
    const HopHistory *two = history.hop(2);
    QCOMPARE(two->responders, (QStringList{"10.0.0.8", "10.0.0.9"}));
    QList<double> rtts;
    QStringList responders;
    QList<int> probes;
    for (const RoundSample &sample : two->samples) {
        QCOMPARE(sample.round, quint32(rtts.size() + 1));
        rtts << sample.rtt();
        responders << two->responder(sample);
        probes << sample.probes;
    }
    QCOMPARE(rtts, (QList<double>{3.0, 2.0, 3.5, 4.0}));
    QCOMPARE(responders, (QStringList{"10.0.0.9", "10.0.0.8", "10.0.0.9", "10.0.0.9"}));
    QCOMPARE(probes, (QList<int>{2, 1, 2, 1}));
    // A further line of round 4, the latest, merges with what it has.
    history.add(2, 4, at_round(4), {answer("10.0.0.9", 6.0)});
    QCOMPARE(two->samples.back().rtt(), 5.0);

    // The destination found for the first time: only the hops past it go.
    RoundHistory first;
    first.begin_series(kStart);
    first.add(1, 1, at_round(1), {answer("10.0.0.1", 1.0)});
    first.add(2, 1, at_round(1), {kLost});
    first.add(3, 1, at_round(1), {kLost});
    first.end_path_at(2, 0);
    QCOMPARE(first.hops(), (QList<int>{1, 2}));
    QCOMPARE(first.hop(2)->samples.size(), size_t(1));
}

void TestHopHistory::the_bound() {
    RoundHistory history;
    history.begin_series(kStart);
    // With 2500 rounds past the bound, rounds 1 to 2500 must have left hop 1, and 2501 is the
    // oldest kept.
    const int rounds = RoundHistory::max_rounds + 2500;
    for (int round = 1; round <= rounds; ++round) {
        history.count_round(round, at_round(round));
        history.add(1, round, at_round(round), {answer("10.0.0.1", round)});
        if (round <= 3) // a hop seen at the start only
            history.add(2, round, at_round(round), {answer("10.0.0.2", round)});
    }
    const HopHistory *hop = history.hop(1);
    QCOMPARE(hop->samples.size(), size_t(RoundHistory::max_rounds));
    // The oldest went first.
    QCOMPARE(hop->samples.front().round, quint32(2501));
    QCOMPARE(hop->samples.back().round, quint32(rounds));
    QCOMPARE(history.started(hop->samples.front()), at_round(2501));
    QCOMPARE(history.started(hop->samples.back()), at_round(rounds));
    // The rounds' start times stay for as long as a hop has a sample of them.
    const HopHistory *early = history.hop(2);
    QCOMPARE(early->samples.size(), size_t(3));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(history.started(early->samples.at(i)), at_round(i + 1));
    QCOMPARE(history.latest_started(), at_round(rounds));

    // Without it, the starts older than every sample go, and those kept still match.
    RoundHistory one;
    one.begin_series(kStart);
    for (int round = 1; round <= rounds; ++round) {
        one.count_round(round, at_round(round));
        one.add(1, round, at_round(round), {answer("10.0.0.1", round)});
    }
    const HopHistory *kept = one.hop(1);
    QCOMPARE(one.started(kept->samples.front()), at_round(2501));
    // The front is round 2501, so index 5000 is round 7501; starts trimmed by another amount than
    // the samples would give a different time.
    QCOMPARE(one.started(kept->samples.at(5000)), at_round(7501));
    QCOMPARE(one.started(kept->samples.back()), at_round(rounds));
}

// Makes a main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestHopHistory)
#include "test_hop_history.moc"
