// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/display/trace_summary.h"

#include "engine/report/trace_report.h"
#include "engine/tools/trace_verdict.h"
#include "engine/tools/traceroute_worker.h"

// Reduces a trace to a state, with a mark and words to show it, and to the figures of one hop that
// stands for the whole path. Both summaries choose that hop with end_of_path() and fill in the
// result through take_figures(); one reads statistics gathered over rounds, the other the probes
// of single hop lines.
TraceState state_after(bool success, const QString &verdict) {
    if (success)
        return TraceState::reached;
    if (verdict == TracerouteWorker::kCancelledMessage)
        return TraceState::stopped;
    return is_not_reached_verdict(verdict) ? TraceState::not_reached : TraceState::failed;
}

namespace {

struct StateTexts {
    const char16_t *mark;
    const char16_t *words;
};

// In the order of TraceState.
constexpr StateTexts kStateTexts[] = {
    {u"", u"Idle"},
    {u"\u25CF ", u"Running"},
    {u"\u2713 ", u"Reached"},
    {u"\u2717 ", u"Not reached"},
    {u"! ", u"Failed"},
    {u"\u25A0 ", u"Stopped"},
};

// The enum value is used directly as the index, so a new state needs its row at the same position
// in the table.
const StateTexts &texts_of(TraceState state) {
    return kStateTexts[static_cast<int>(state)];
}

} // namespace

QString state_mark(TraceState state) {
    return QString::fromUtf16(texts_of(state).mark);
}

QString state_words(TraceState state) {
    return QString::fromUtf16(texts_of(state).words);
}

namespace {

// The figures of one hop: its loss, and its times when it has any.
void take_figures(TraceSummary &out, int hop, double loss, const RunningTimes &times) {
    out.hop = hop;
    out.loss_percent = loss;
    // The loss is already set, but the times stay unset, so a silent hop differs from one that
    // answered in 0 ms.
    if (times.count() == 0)
        return;
    out.last_ms = times.last();
    out.avg_ms = times.mean();
    out.worst_ms = times.worst();
}

// The last of `count` hops that answered, else the last one; -1 when there are none.
template <typename Answered> int end_of_path(int count, Answered answered) {
    // If hops 1, 2 and 4 of six answered, this gives index 3; if none did, index 5.
    for (int i = count - 1; i >= 0; --i) {
        if (answered(i))
            return i;
    }
    return count - 1;
}

} // namespace

TraceSummary summarize_rounds(const QList<HopStats> &hops) {
    TraceSummary out;
    out.hops = int(hops.size());
    const int at = end_of_path(out.hops, [&](int i) { return hops[i].times.count() > 0; });
    if (at >= 0)
        take_figures(out, hops[at].hop, hops[at].loss_percent(), hops[at].times);
    return out;
}

TraceSummary summarize_trace(const QList<HopDetail> &hops) {
    TraceSummary out;
    out.hops = int(hops.size());
    const int at =
        end_of_path(out.hops, [&](int i) { return answered_times(hops[i]).count() > 0; });
    if (at < 0)
        return out;
    const HopDetail &hop = hops[at];
    const qsizetype probes = hop.probes.size();
    // A hop line without probes counts as fully lost, which also avoids dividing by zero; one lost
    // of three gives about 33.3.
    const double loss = probes > 0 ? 100.0 * double(lost_probes(hop)) / double(probes) : 100.0;
    take_figures(out, hop.record.hop, loss, answered_times(hop));
    return out;
}
