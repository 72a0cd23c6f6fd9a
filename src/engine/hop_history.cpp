// SPDX-License-Identifier: GPL-3.0-or-later
#include "hop_history.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

// Gives back the shortest decimal that names the stored float, so 12.3f returns 12.3 and not
// 12.300000190734863, which is what a plain widening to double yields. A lost sample returns its
// stored value untouched.
double RoundSample::rtt() const {
    if (lost())
        return rtt_ms;
    char text[32];
    // One byte is held back because to_chars writes no terminator and strtod needs one.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text - 1, rtt_ms);
    *end.ptr = '\0';
    return std::strtod(text, nullptr);
}

void RoundHistory::begin_series(const QDateTime &start) {
    clear();
    series_start = start;
}

void RoundHistory::clear() {
    by_hop.clear();
    sums.clear();
    answered.clear();
    first = 0;
    latest = 0;
    latest_offset_ms = 0;
}

// A zero first means no round has been counted since the last clear. latest only grows, while
// latest_offset_ms follows the most recent call and is 0 when that round began before the series.
void RoundHistory::count_round(int round, const QDateTime &started) {
    if (!series_start.isValid())
        series_start = started;
    if (first == 0)
        first = round;
    latest = std::max(latest, round);
    latest_offset_ms = std::max<qint64>(0, series_start.msecsTo(started));
}

// Can be called several times for one hop and round: the probes then merge into the same sample.
// Only the newest sample is compared, so a hop's rounds must arrive in order.
void RoundHistory::add(int hop, int round, const QDateTime &started, const QList<Probe> &probes) {
    if (!series_start.isValid())
        series_start = started;
    HopHistory &history = by_hop[hop];
    const bool same_round =
        !history.samples.empty() && history.samples.back().round == static_cast<quint32>(round);
    if (!same_round) {
        RoundSample sample;
        // Clamped before narrowing, since an offset past about 49.7 days would otherwise wrap
        // round in 32 bits.
        sample.offset_ms = static_cast<quint32>(std::clamp<qint64>(
            series_start.msecsTo(started), 0, std::numeric_limits<quint32>::max()));
        sample.round = static_cast<quint32>(round);
        history.samples.push_back(sample);
        // The running totals serve the newest sample alone, so they restart with it.
        sums[hop] = 0;
        answered[hop] = 0;
        if (history.samples.size() > static_cast<size_t>(max_rounds))
            history.samples.pop_front();
    }
    RoundSample &sample = history.samples.back();
    for (const Probe &probe : probes) {
        // Lost probes count too, and the count stops at 65535 instead of wrapping to 0.
        sample.probes = static_cast<quint16>(std::min<int>(sample.probes + 1, 0xFFFF));
        if (probe.lost())
            continue;
        sums[hop] += *probe.rtt_ms;
        ++answered[hop];
        // The mean comes from the totals and covers answered probes only: 10, lost, 20 gives 15
        // with three probes.
        sample.rtt_ms = static_cast<float>(sums[hop] / answered[hop]);
        if (sample.responder == RoundSample::kNoResponder && !probe.address.isEmpty()) {
            qsizetype index = history.responders.indexOf(probe.address);
            if (index < 0) {
                history.responders.append(probe.address);
                index = history.responders.size() - 1;
            }
            // Capped one below kNoResponder so that a real index can't read as "none". The first
            // answering probe with an address decides the sample's responder.
            sample.responder =
                static_cast<quint16>(std::min<qsizetype>(index, RoundSample::kNoResponder - 1));
        }
    }
}

// Uses find so that asking about an unknown hop adds no entry. The pointer leads into by_hop and
// must not be kept past clear() or begin_series().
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

QDateTime RoundHistory::started(const RoundSample &sample) const {
    return series_start.addMSecs(sample.offset_ms);
}
