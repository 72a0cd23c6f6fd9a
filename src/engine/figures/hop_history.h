// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <limits>
#include <map>

// One round's sample of one hop, in 12 bytes: its round number, the round's RTT or a loss, and
// which responder answered. When the round began is kept once per round, for every hop
// (RoundHistory::started).
struct RoundSample {
    static constexpr quint16 kNoResponder = std::numeric_limits<quint16>::max();

    quint32 round = 0;
    float rtt_ms = std::numeric_limits<float>::quiet_NaN(); // NaN: lost
    quint16 responder = kNoResponder;                       // into HopHistory::responders
    quint16 probes = 0;                                     // of the round, for merging

    bool lost() const { return rtt_ms != rtt_ms; }
    // The RTT as the tool wrote it (the float's shortest decimal, "0.416" and not the
    // 0.41600000858... that widening gives); NaN when lost.
    double rtt() const;
};
static_assert(sizeof(RoundSample) == 12, "a round of a hop costs 12 bytes");

// The rounds of one hop, oldest first, and the responders its samples name.
struct HopHistory {
    std::deque<RoundSample> samples;
    QStringList responders; // addresses, in the order first seen
    // Who answered in `sample`'s round; empty when nobody did.
    QString responder(const RoundSample &sample) const {
        return sample.responder == RoundSample::kNoResponder ? QString()
                                                             : responders.value(sample.responder);
    }

    // The latest sample's answered probes, their times summed, for merging more of its round.
    double round_sum = 0;
    int round_answered = 0;
};

// Every hop's rounds over a series, a sample per hop and round, the last `max_rounds` rounds
// of each hop at most (the oldest go first). A round that did not probe a hop has no sample
// for it: a gap, not a loss.
class RoundHistory {
public:
    static constexpr int max_rounds = 10000;

    // The series' first round began at `start`; every offset counts from it.
    void begin_series(const QDateTime &start);
    void clear();

    // A hop line of round `round`, which began at `started`. A second line for the hop in the
    // same round (or a continuation's probes) adds its probes to that round's sample: the
    // RTT is the mean of its answered probes, and the responder the first that answered.
    void add(int hop, int round, const QDateTime &started, const QList<Probe> &probes);
    // The path ends at `hop`, where the destination answers (see RoundStatistics): the rounds
    // of `from`, the hop it answered at before (0: none), join `hop`'s, and every hop past `hop`
    // goes. A round that both have a sample of is answered if either answered it, with `hop`'s
    // own time when both did.
    void end_path_at(int hop, int from);

    // Round `round`, which began at `started`, has been counted, with or without a line for each
    // hop: a hop it has no sample for shows a gap there.
    void count_round(int round, const QDateTime &started);
    // The first and the latest round counted since the series began or was cleared; 0: none.
    int first_round() const { return first; }
    int latest_round() const { return latest; }
    // When the latest counted round began.
    QDateTime latest_started() const;

    const HopHistory *hop(int number) const;
    bool empty() const { return by_hop.empty(); }
    QList<int> hops() const; // in hop order
    // When the sample's round began.
    QDateTime started(const RoundSample &sample) const;
    qint64 started_ms(const RoundSample &sample) const; // since the epoch

private:
    // Notes when round `round` began, if it is newer than those noted.
    void note_round(int round, const QDateTime &started);
    qint64 round_started_ms(qint64 round) const;
    // Forgets the starts of rounds older than every hop's oldest sample.
    void forget_old_rounds();

    QDateTime series_start;
    qint64 series_start_ms = 0;
    // When each round from `first_noted` on began, as an offset from the series' start (which
    // holds for 49 days).
    std::deque<quint32> round_offsets;
    int first_noted = 0;
    std::map<int, HopHistory> by_hop;
    int first = 0;
    int latest = 0;
};
