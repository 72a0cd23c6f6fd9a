// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/figures/hop_history.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

// Keeps each hop's recent rounds as small samples, and each round's start once, as an offset that
// the hops share. add() and count_round() both go through note_round(), which extends the offsets,
// so a sample's start is found from its round number alone. add() fills the hop's newest sample
// from a running sum kept beside it, so a hop's lines must come in round order. end_path_at()
// joins two hops' samples and drops the hops beyond, and count_round() moves the first and latest
// rounds and trims old offsets.
double RoundSample::rtt() const {
    if (lost())
        return rtt_ms;
    char text[32];
    // One byte is held back for the terminator: to_chars writes none, and strtod needs it.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text - 1, rtt_ms);
    *end.ptr = '\0';
    return std::strtod(text, nullptr);
}

void RoundHistory::begin_series(const QDateTime &start) {
    clear();
    series_start = start;
    series_start_ms = start.toMSecsSinceEpoch();
}

// Leaves the series' start alone, so rounds noted afterwards still take their offsets from it.
void RoundHistory::clear() {
    by_hop.clear();
    round_offsets.clear();
    first_noted = 0;
    first = 0;
    latest = 0;
}

void RoundHistory::note_round(int round, const QDateTime &started) {
    // Without a begin_series(), the first round noted becomes the start and gets offset 0.
    if (!series_start.isValid()) {
        series_start = started;
        series_start_ms = started.toMSecsSinceEpoch();
    }
    // A round that seems to begin before the series, after a clock change say, gets 0 instead of
    // wrapping to a huge offset.
    const auto offset = static_cast<quint32>(
        std::clamp<qint64>(series_start.msecsTo(started), 0, std::numeric_limits<quint32>::max()));
    // Index i stands for round first_noted + i. With first_noted 5 and three offsets, noting 9
    // adds two (for 8 and 9); noting 7 again adds none, so a round keeps the start it was first
    // noted with.
    if (round_offsets.empty())
        first_noted = round;
    if (round < first_noted)
        return; // older than what is kept
    // Rounds skipped over (begun before a Clear, say) hold no sample; they share the next one's
    // start.
    while (first_noted + static_cast<int>(round_offsets.size()) <= round)
        round_offsets.push_back(offset);
}

void RoundHistory::forget_old_rounds() {
    // Now and then, not every round: a pass over the hops.
    if (round_offsets.size() < static_cast<size_t>(max_rounds) + 1000)
        return;
    // With no samples at all, every start before the latest round goes. Otherwise the hop with the
    // oldest sample decides, even if it has had no line for long.
    int oldest = latest;
    for (const auto &entry : by_hop) {
        if (!entry.second.samples.empty())
            oldest = std::min(oldest, static_cast<int>(entry.second.samples.front().round));
    }
    // The pop and the increment belong together: one without the other would shift every later
    // round's start.
    while (first_noted < oldest && !round_offsets.empty()) {
        round_offsets.pop_front();
        ++first_noted;
    }
}

void RoundHistory::count_round(int round, const QDateTime &started) {
    note_round(round, started);
    if (first == 0)
        first = round;
    // Before forget_old_rounds(), which takes the latest round as its upper bound.
    latest = std::max(latest, round);
    forget_old_rounds();
}

// The index of `address` among the hop's responders, which it joins if it is new.
static quint16 responder_index(HopHistory &history, const QString &address) {
    qsizetype index = history.responders.indexOf(address);
    if (index < 0) {
        history.responders.append(address);
        index = history.responders.size() - 1;
    }
    // Kept below kNoResponder, so that an answered sample is not taken for one without a
    // responder.
    return static_cast<quint16>(std::min<qsizetype>(index, RoundSample::kNoResponder - 1));
}

void RoundHistory::add(int hop, int round, const QDateTime &started, const QList<Probe> &probes) {
    note_round(round, started);
    HopHistory &history = by_hop[hop];
    // Only the newest sample can grow, since the running sum is kept for that one alone.
    const bool same_round =
        !history.samples.empty() && history.samples.back().round == static_cast<quint32>(round);
    if (!same_round) {
        RoundSample sample;
        sample.round = static_cast<quint32>(round);
        history.samples.push_back(sample);
        history.round_sum = 0;
        history.round_answered = 0;
        if (history.samples.size() > static_cast<size_t>(max_rounds))
            history.samples.pop_front();
    }
    RoundSample &sample = history.samples.back();
    for (const Probe &probe : probes) {
        // Stops at 65535 instead of wrapping to 0. Lost probes count here too.
        sample.probes = static_cast<quint16>(std::min<int>(sample.probes + 1, 0xFFFF));
        if (probe.lost())
            continue;
        // The mean is worked out anew from the sum: 10 ms, a loss and 14 ms give a sum of 24 over
        // 2 answers, so 12 ms, with 3 probes.
        history.round_sum += *probe.rtt_ms;
        ++history.round_answered;
        sample.rtt_ms = static_cast<float>(history.round_sum / history.round_answered);
        if (sample.responder == RoundSample::kNoResponder && !probe.address.isEmpty())
            sample.responder = responder_index(history, probe.address);
    }
}

void RoundHistory::end_path_at(int hop, int from) {
    // A `from` of 0, or one not past `hop`, joins nothing; the hops past `hop` go all the same.
    const auto moved = from > hop ? by_hop.find(from) : by_hop.end();
    if (moved != by_hop.end()) {
        // May create the hop. Inserting into a std::map leaves `moved` valid.
        HopHistory &into = by_hop[hop];
        const HopHistory &source = moved->second;
        // Whether the latest sample stays this hop's own answered one, whose sum goes on.
        const bool had_answered_latest = !into.samples.empty() && !into.samples.back().lost();
        const quint32 own_latest = into.samples.empty() ? 0 : into.samples.back().round;
        std::deque<RoundSample> merged;
        auto mine = into.samples.begin();
        const auto take = [&](RoundSample sample) {
            // Its responder by the index it has here.
            const QString responder = source.responder(sample);
            if (!responder.isEmpty())
                sample.responder = responder_index(into, responder);
            return sample;
        };
        // Both lists are in round order, so one pass merges them: rounds 1, 2, 4 here and 2, 3
        // there give 1, 2, 3, 4, with round 2 combined.
        for (const RoundSample &theirs : source.samples) {
            while (mine != into.samples.end() && mine->round < theirs.round)
                merged.push_back(*mine++);
            if (mine != into.samples.end() && mine->round == theirs.round) {
                RoundSample both = *mine++;
                if (both.lost() && !theirs.lost()) {
                    const RoundSample answered = take(theirs);
                    both.rtt_ms = answered.rtt_ms;
                    both.responder = answered.responder;
                }
                both.probes =
                    static_cast<quint16>(std::min<int>(both.probes + theirs.probes, 0xFFFF));
                merged.push_back(both);
            } else {
                merged.push_back(take(theirs));
            }
        }
        merged.insert(merged.end(), mine, into.samples.end());
        while (merged.size() > static_cast<size_t>(max_rounds))
            merged.pop_front();
        into.samples = std::move(merged);
        if (!into.samples.empty() &&
            !(had_answered_latest && into.samples.back().round == own_latest)) {
            // A further line of the latest round merges with what it has.
            const RoundSample &latest = into.samples.back();
            // The single times behind a joined sample are not known, so its mean goes on as one
            // answer: 12 ms here and a further probe of 14 ms give 26 over 2, so 13 ms.
            into.round_sum = latest.lost() ? 0 : latest.rtt();
            into.round_answered = latest.lost() ? 0 : 1;
        }
    }
    // Last, because `source` refers to one of the hops erased here.
    by_hop.erase(by_hop.upper_bound(hop), by_hop.end());
}

const HopHistory *RoundHistory::hop(int number) const {
    const auto it = by_hop.find(number);
    return it == by_hop.end() ? nullptr : &it->second;
}

QList<int> RoundHistory::hops() const {
    QList<int> out;
    for (const auto &entry : by_hop)
        out.append(entry.first);
    return out;
}

qint64 RoundHistory::started_ms(const RoundSample &sample) const {
    return round_started_ms(sample.round);
}

qint64 RoundHistory::round_started_ms(qint64 round) const {
    const qint64 index = round - first_noted;
    if (index < 0 || index >= static_cast<qint64>(round_offsets.size()))
        return series_start_ms; // not noted: cannot happen for a sample that add() made
    return series_start_ms + round_offsets[static_cast<size_t>(index)];
}

// With no round counted this is the series' start itself.
QDateTime RoundHistory::latest_started() const {
    return series_start.addMSecs(latest > 0 ? round_started_ms(latest) - series_start_ms : 0);
}

QDateTime RoundHistory::started(const RoundSample &sample) const {
    // Added to the series' start and not built from the epoch, so the result keeps that start's
    // time zone.
    return series_start.addMSecs(started_ms(sample) - series_start_ms);
}
