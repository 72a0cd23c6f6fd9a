// SPDX-License-Identifier: GPL-3.0-or-later
// What the history column and the chart of a hop draw, read from the rounds: the bars of a
// cell, and the chart's points, title, axes and tool tips.
#include "engine/display/hop_chart.h"

#include <QtTest>

namespace {

// Rounds written as short strings are played into a RoundHistory, and what would be drawn from it
// is checked as plain values, with no window. history_bars() gives the bars of a cell, hop_chart()
// and update_hop_chart() the points and axis ends of a chart, and the tick functions the marks
// along its axes. Each round is counted first and the hop's probe added after, so a round counted
// without a probe is a gap, while a default Probe is a loss. The tests share only this fixed start
// time, from which the expected times and clock labels follow.
const QDateTime kStart(QDate(2026, 12, 21), QTime(14, 5), Qt::LocalTime);

// One hop's rounds from round `first` on, as "12.5" (answered), "*" (lost) or "-" (the round
// had no line for the hop), each round a second after the one before.
RoundHistory rounds_of(const QStringList &rounds, int first = 1) {
    RoundHistory history;
    history.begin_series(kStart);
    for (int i = 0; i < rounds.size(); ++i) {
        const int round = first + i;
        // Offset by the index, not the round number: with first = 1, round 4 starts 3 seconds
        // after kStart.
        const QDateTime started = kStart.addSecs(i);
        // Counted even when the hop has no line, or the round would be unknown and could not show
        // as a gap.
        history.count_round(round, started);
        if (rounds[i] == QLatin1String("-"))
            continue;
        // Left as it is for "*": a Probe without an address or a time is a lost one.
        Probe probe;
        if (rounds[i] != QLatin1String("*"))
            probe = {
                QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"), rounds[i].toDouble(), {}};
        history.add(1, round, started, {probe});
    }
    return history;
}

// A cell's bars as text: "12.5" answered (its RTT), "*" lost, "-" a gap.
QStringList bar_texts(const QList<HistoryBar> &bars) {
    QStringList out;
    for (const HistoryBar &bar : bars) {
        switch (bar.kind) {
        case HistoryBar::Kind::gap:
            out << QStringLiteral("-");
            break;
        case HistoryBar::Kind::lost:
            out << QStringLiteral("*");
            break;
        case HistoryBar::Kind::answered:
            // Prints the shortest form, so 12.0 is "12" and 7.25 is "7.25", the way the rounds are
            // written in the tests.
            out << QString::number(bar.rtt_ms);
            break;
        }
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. One with a partner ending in _data runs once for each
// row that the partner adds, and fetches the columns by name.
class TestHopChart : public QObject {
    Q_OBJECT

private slots:
    void bars_data();
    void bars();
    void a_hop_never_seen_is_all_gaps();
    void a_round_figure_scale_data();
    void a_round_figure_scale();
    void chart_points_and_title();
    void titles_data();
    void titles();
    void chart_after_clear_starts_at_the_next_round();
    void an_updated_chart_is_the_chart_built_anew();
    void nearest_round_data();
    void nearest_round();
    void rtt_marks_data();
    void rtt_marks();
    void time_marks_data();
    void time_marks();
};

void TestHopChart::bars_data() {
    QTest::addColumn<QStringList>("rounds");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("bars");
    // A height is a share of the cell: 5 ms gives 5 / 20 = 0.25. A lost round is 1.0 and a gap is
    // 0, whatever the scale.
    QTest::addColumn<QList<double>>("heights"); // on a 20 ms scale

    QTest::newRow("every round, oldest first")
        << QStringList{"5", "10", "20"} << 10 << QStringList{"5", "10", "20"}
        << QList<double>{0.25, 0.5, 1.0};
    QTest::newRow("a lost round is full height")
        << QStringList{"5", "*", "5"} << 10 << QStringList{"5", "*", "5"}
        << QList<double>{0.25, 1.0, 0.25};
    QTest::newRow("a round without the hop is a gap")
        << QStringList{"5", "-", "5"} << 10 << QStringList{"5", "-", "5"}
        << QList<double>{0.25, 0, 0.25};
    // The hop's own last sample is from round 2 here, so the gap for round 3 can come only from
    // the counted rounds.
    QTest::newRow("the latest round without the hop, at the right")
        << QStringList{"5", "5", "-"} << 10 << QStringList{"5", "5", "-"}
        << QList<double>{0.25, 0.25, 0};
    // Rounds 4 and 5 stay, still oldest first, with heights 4 / 20 = 0.2 and 5 / 20 = 0.25.
    QTest::newRow("only as many as fit: the newest")
        << QStringList{"1", "2", "3", "4", "5"} << 2 << QStringList{"4", "5"}
        << QList<double>{0.2, 0.25};
    // 30 / 20 would be 1.5, so the height is held at 1.0 while the bar keeps its true RTT.
    QTest::newRow("past the scale: full height")
        << QStringList{"30"} << 5 << QStringList{"30"} << QList<double>{1.0};
    QTest::newRow("no room") << QStringList{"5"} << 0 << QStringList{} << QList<double>{};
}

void TestHopChart::bars() {
    QFETCH(QStringList, rounds);
    QFETCH(int, count);
    QFETCH(QStringList, bars);
    QFETCH(QList<double>, heights);
    const QList<HistoryBar> drawn = history_bars(rounds_of(rounds), 1, count, 20.0);
    QCOMPARE(bar_texts(drawn), bars);
    // The texts matched just above, so there are as many bars as expected, and each row lists one
    // height for each bar.
    for (int i = 0; i < drawn.size(); ++i)
        QCOMPARE(drawn[i].height, heights[i]);
    // Each bar is its round's: the newest is the latest round.
    if (!drawn.isEmpty())
        QCOMPARE(drawn.back().round, rounds.size());
}

void TestHopChart::a_hop_never_seen_is_all_gaps() {
    const RoundHistory history = rounds_of({"5", "5", "5"});
    // Hop 7 has no samples, yet each counted round gives a gap. Room for ten bars does not pad the
    // three rounds.
    QCOMPARE(bar_texts(history_bars(history, 7, 10, 20.0)), (QStringList{"-", "-", "-"}));
    QVERIFY(history_bars(RoundHistory{}, 1, 10, 20.0).isEmpty());
}

// The steps repeat in each power of ten: 0.31 goes to 0.4 as 31 goes to 40 in the chart test. Zero
// stays zero, so a caller that needs an axis with some height must choose one itself.
void TestHopChart::a_round_figure_scale_data() {
    QTest::addColumn<double>("ms");
    QTest::addColumn<double>("scale");
    QTest::newRow("a round figure stays") << 20.0 << 20.0;
    QTest::newRow("up to the next step") << 21.0 << 25.0;
    QTest::newRow("below one") << 0.31 << 0.4;
    QTest::newRow("past 8: the next power") << 8.5 << 10.0;
    QTest::newRow("nothing") << 0.0 << 0.0;
}

void TestHopChart::a_round_figure_scale() {
    QFETCH(double, ms);
    QFETCH(double, scale);
    // QCOMPARE allows for rounding in doubles, so 0.4 need not match to the last bit.
    QCOMPARE(round_scale_up(ms), scale);
}

void TestHopChart::chart_points_and_title() {
    const RoundHistory history = rounds_of({"12", "*", "-", "31"});
    const HopChart chart =
        hop_chart(history, 1, QStringLiteral("10.0.0.1"), QStringLiteral("gw.lab"));
    QCOMPARE(chart.hop, 1);
    QCOMPARE(chart.title, QStringLiteral("Hop 1 - 10.0.0.1 (gw.lab)"));
    // A point a round the hop was in; the lost one marked, the gap left out.
    QCOMPARE(chart.points.size(), 3);
    QCOMPARE(chart.points[0].round, 1);
    QCOMPARE(chart.points[0].rtt_ms, 12.0);
    QVERIFY(!chart.points[0].lost);
    QCOMPARE(chart.points[1].round, 2);
    QVERIFY(chart.points[1].lost);
    // The third point is round 4, as round 3 was a gap. A point's index therefore does not tell
    // its round.
    QCOMPARE(chart.points[2].round, 4);
    QCOMPARE(chart.points[2].time_ms, kStart.addSecs(3).toMSecsSinceEpoch());
    // The time axis from the first round to the latest, RTT from 0 to a round top.
    QCOMPARE(chart.first_ms, kStart.toMSecsSinceEpoch());
    QCOMPARE(chart.last_ms, kStart.addSecs(3).toMSecsSinceEpoch());
    // The slowest answer is 31 ms, which rounds up to 40.
    QCOMPARE(chart.top_ms, 40.0);

    // A hop that never answered: its losses, on a 1 ms axis; the title says it answered none.
    const HopChart silent = hop_chart(rounds_of({"*", "*"}), 1, QStringLiteral("*"), {});
    QCOMPARE(silent.title, QStringLiteral("Hop 1 - no answer"));
    QCOMPARE(silent.points.size(), 2);
    QVERIFY(silent.points[0].lost && silent.points[1].lost);
    // With no answer there is no slowest time to round up; 1 ms keeps the axis from having no
    // height.
    QCOMPARE(silent.top_ms, 1.0);
}

void TestHopChart::titles_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("title");
    QTest::newRow("named") << "10.0.0.1"
                           << "gw.lab"
                           << "Hop 2 - 10.0.0.1 (gw.lab)";
    // Without a hostname the parentheses go too.
    QTest::newRow("unnamed") << "10.0.0.1"
                             << ""
                             << "Hop 2 - 10.0.0.1";
    // As the table shows a hop that has not answered.
    QTest::newRow("silent, as the table shows it") << "*"
                                                   << "*"
                                                   << "Hop 2 - no answer";
    QTest::newRow("silent, nothing given") << ""
                                           << ""
                                           << "Hop 2 - no answer";
}

void TestHopChart::titles() {
    QFETCH(QString, address);
    QFETCH(QString, hostname);
    QFETCH(QString, title);
    QCOMPARE(hop_chart_title(2, address, hostname), title);
    // The history is empty, so the title comes from the arguments alone and is there before any
    // round.
    QCOMPARE(hop_chart(RoundHistory(), 2, address, hostname).title, title);
}

void TestHopChart::chart_after_clear_starts_at_the_next_round() {
    RoundHistory history = rounds_of({"5", "6"});
    history.clear();
    QVERIFY(hop_chart(history, 1, {}, {}).points.isEmpty());
    QVERIFY(history_bars(history, 1, 10, 20.0).isEmpty());
    Probe probe{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"), 7.0, {}};
    // The numbering goes on at 3 after the clear; it does not start again at 1.
    history.count_round(3, kStart.addSecs(2));
    history.add(1, 3, kStart.addSecs(2), {probe});
    const HopChart chart = hop_chart(history, 1, {}, {});
    QCOMPARE(chart.points.size(), 1);
    QCOMPARE(chart.points[0].round, 3);
    // A single round leaves the time axis with no length, so code that divides by its span must
    // allow for zero.
    QCOMPARE(chart.first_ms, chart.last_ms);
    // The cell starts at round 3 too: no gaps for the rounds before the Clear.
    QCOMPARE(bar_texts(history_bars(history, 1, 10, 20.0)), QStringList{"7"});
}

void TestHopChart::an_updated_chart_is_the_chart_built_anew() {
    // Round by round past the bound, then a Clear: updated in place at each step, the chart is
    // what building it from scratch gives.
    RoundHistory history;
    history.begin_series(kStart);
    // Built from a series without rounds, so each point it holds later was put there by
    // update_hop_chart().
    HopChart live = hop_chart(history, 1, {}, {});
    // Captures by reference, so each call compares the chart and the history as they are at that
    // moment. It covers the points and the ends of the time axis; top_ms is checked apart.
    const auto same = [&] {
        const HopChart fresh = hop_chart(history, 1, {}, {});
        // Checked first, so that the loop can index both lists with the same i.
        if (live.points.size() != fresh.points.size())
            return false;
        for (qsizetype i = 0; i < fresh.points.size(); ++i) {
            const ChartPoint &a = live.points[i];
            const ChartPoint &b = fresh.points[i];
            if (a.round != b.round || a.time_ms != b.time_ms || a.lost != b.lost ||
                a.rtt_ms != b.rtt_ms)
                return false;
        }
        return live.first_ms == fresh.first_ms && live.last_ms == fresh.last_ms;
    };
    // Runs well past the limit, so that the history has to drop old samples and the chart must
    // drop their points.
    const int rounds = RoundHistory::max_rounds + 1500;
    for (int round = 1; round <= rounds; ++round) {
        const QDateTime started = kStart.addSecs(round);
        history.count_round(round, started);
        if (round % 7 != 0) { // every seventh round without the hop
            Probe probe;
            // Every fifth round is lost, unless it is also a seventh: round 35 is a gap. Multiples
            // of 40 are multiples of 5 too, so answered times run from 1 to 39 ms and never reach
            // 0.
            if (round % 5 != 0)
                probe = {QStringLiteral("10.0.0.1"), {}, double(round % 40), {}};
            history.add(1, round, started, {probe});
        }
        // The first 19 rounds are taken in one at a time, later ones in a large batch: after round
        // 19 the next update is at round 1000 and brings 981 rounds at once. Rebuilding for each
        // comparison is also too slow to do every round.
        if (round % 1000 == 0 || round < 20) {
            update_hop_chart(live, history);
            QVERIFY2(same(), qPrintable(QString::number(round)));
        }
    }
    // The chart begins at the oldest sample the history still holds, not at round 1.
    QCOMPARE(live.points.front().round, history.hop(1)->samples.front().round);
    // The slowest time is 39 ms, from rounds such as 39 and 79, and rounds up to 40.
    QCOMPARE(live.top_ms, 40.0);
    history.clear();
    // The update must also notice that samples are gone, not just add new ones.
    update_hop_chart(live, history);
    QVERIFY(live.points.isEmpty());
    history.count_round(rounds + 1, kStart.addSecs(rounds + 1));
    // A default Probe makes this a lost round, so the restarted chart is one point without an RTT.
    history.add(1, rounds + 1, kStart.addSecs(rounds + 1), {Probe{}});
    update_hop_chart(live, history);
    QVERIFY(same());
    QCOMPARE(live.points.size(), 1);
}

// The four rounds start at 0, 1000, 2000 and 3000 ms. At 1400, round 2 is 400 away and round 3 is
// 600, so round 2 wins; at 1600 it is the other way round. Times outside the range take the first
// or the last round.
void TestHopChart::nearest_round_data() {
    QTest::addColumn<int>("at_ms"); // after the first round's start
    QTest::addColumn<int>("round");
    QTest::newRow("before the first") << -5000 << 1;
    QTest::newRow("on a round") << 2000 << 3;
    QTest::newRow("nearer the earlier") << 1400 << 2;
    QTest::newRow("nearer the later") << 1600 << 3;
    QTest::newRow("after the latest") << 60000 << 4;
}

void TestHopChart::nearest_round() {
    QFETCH(int, at_ms);
    QFETCH(int, round);
    // Round 2 is lost, and the row at 1400 expects it: a lost round is found like any other.
    const HopChart chart = hop_chart(rounds_of({"5", "*", "7.25", "8"}), 1, {}, {});
    const ChartPoint *point = chart.nearest(kStart.toMSecsSinceEpoch() + at_ms);
    QVERIFY(point);
    QCOMPARE(point->round, round);
    // A chart without points gives null, so callers must test the pointer before using it.
    QVERIFY(!HopChart{}.nearest(0));

    // Its tool tip: the round, its clock time and its RTT, or "lost".
    QCOMPARE(HopChart::point_text(chart.points[2]), QStringLiteral("Round 3\n14:05:02\n7.25 ms"));
    QCOMPARE(HopChart::point_text(chart.points[1]), QStringLiteral("Round 2\n14:05:01\nlost"));
}

void TestHopChart::rtt_marks_data() {
    // The limit bounds the steps up to the top, and the mark at 0 comes on top of them: 40 with a
    // limit of 4 gives five labels.
    QTest::addColumn<double>("top");
    QTest::addColumn<int>("most");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("tens") << 40.0 << 4 << QStringList{"0", "10", "20", "30", "40"};
    // Steps of 10 would need 40 / 10 = 4, more than 3, so the step grows to 20 and two are enough.
    QTest::newRow("fewer fit: twenties") << 40.0 << 3 << QStringList{"0", "20", "40"};
    QTest::newRow("below a millisecond") << 0.4 << 2 << QStringList{"0", "0.2", "0.4"};
    // Steps of 20 go 1.25 times into 25, over the limit of 1. The next step, 50, lies past the
    // top, so only 0 is left.
    QTest::newRow("room for one") << 25.0 << 1 << QStringList{"0"};
    QTest::newRow("a step of five") << 1.5 << 3 << QStringList{"0", "0.5", "1", "1.5"};
}

void TestHopChart::rtt_marks() {
    QFETCH(double, top);
    QFETCH(int, most);
    QFETCH(QStringList, labels);
    QStringList out;
    for (const ChartTick &tick : rtt_ticks(top, most)) {
        QCOMPARE(tick.label.toDouble(), tick.at);
        out << tick.label;
    }
    QCOMPARE(out, labels);
}

void TestHopChart::time_marks_data() {
    QTest::addColumn<int>("span_s"); // from 14:05:00 local time
    QTest::addColumn<int>("most");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("seconds") << 4 << 10
                             << QStringList{"14:05:00", "14:05:01", "14:05:02", "14:05:03",
                                            "14:05:04"};
    // Steps of 10 seconds would give seven marks; 15 seconds gives five, with one at each end.
    QTest::newRow("a round step that fits")
        << 60 << 5 << QStringList{"14:05:00", "14:05:15", "14:05:30", "14:05:45", "14:06:00"};
    // Marks fall on whole quarters of the clock, not at steps from the start: from 14:05 the first
    // is 14:15, and the last before 15:05 is 15:00.
    QTest::newRow("minutes: no seconds")
        << 3600 << 4 << QStringList{"14:15", "14:30", "14:45", "15:00"};
    QTest::newRow("one round: one mark") << 0 << 5 << QStringList{"14:05:00"};
}

void TestHopChart::time_marks() {
    QFETCH(int, span_s);
    QFETCH(int, most);
    QFETCH(QStringList, labels);
    // kStart is in local time, so the labels come out the same in whatever time zone the test
    // runs.
    const qint64 first = kStart.toMSecsSinceEpoch();
    QStringList out;
    for (const ChartTick &tick : time_ticks(first, first + span_s * 1000LL, most)) {
        // Both ends count as inside: the 60 second row has a mark at each, and with a span of 0
        // the start is the one place left.
        QVERIFY(tick.at >= first && tick.at <= first + span_s * 1000.0);
        out << tick.label;
    }
    QCOMPARE(out, labels);
}

// Runs with a QCoreApplication, so no display is needed; a test here that used widgets would need
// QTEST_MAIN instead.
QTEST_GUILESS_MAIN(TestHopChart)
#include "test_hop_chart.moc"
