// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/figures/hop_row.h"

#include "engine/figures/hop_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Goes by the record's text, not the probes. Silence is tested first, so a text with both "* * *"
// and " !" counts as silent.
HopRow::Tone tone_of(const HopRecord &r) {
    if (r.address == QLatin1String("*") || r.rtt.contains(QLatin1String("* * *")))
        return HopRow::Tone::silent;
    if (r.rtt.contains(QLatin1String(" !")))
        return HopRow::Tone::refused;
    return HopRow::Tone::answered;
}

// Several routers answered the hop's probes: the row names the first, its tooltip each.
QString tooltip_of(const HopDetail &detail) {
    const QString &address = detail.record.address;
    const bool several =
        std::any_of(detail.probes.begin(), detail.probes.end(),
                    [&](const Probe &p) { return !p.address.isEmpty() && p.address != address; });
    if (!several)
        return {};
    // A throwaway one-line round, so that the text is the same as in the statistics. It needs no
    // end_round(), as add_hop() counts answers at once. A hop number outside 1 to 255 is not
    // counted and gives no tooltip.
    RoundStatistics one;
    one.add_hop(detail);
    const HopStats *stats = one.hop(detail.record.hop);
    return stats ? responders_tooltip(*stats) : QString();
}

} // namespace

// hop_record is declared before row_tone, so the tone is read from the record already moved in.
HopRow::HopRow(HopDetail detail)
    : hop_record(std::move(detail.record)), row_tone(tone_of(hop_record)) {
    hop_record.rtt.squeeze(); // built by appending, it has room to spare
    // Plain means that detail() can rebuild the probe from the record and its time alone; a lost
    // probe that names a host cannot be.
    const auto plain = [this](const Probe &p) {
        if (!p.annotation.isEmpty())
            return false;
        if (p.lost())
            return p.address.isEmpty() && p.hostname.isEmpty();
        return p.address == hop_record.address && p.hostname == hop_record.hostname;
    };
    if (detail.probes.size() <= kTimes &&
        std::all_of(detail.probes.begin(), detail.probes.end(), plain)) {
        for (const Probe &p : detail.probes)
            times[time_count++] = p.rtt_ms.value_or(std::numeric_limits<double>::quiet_NaN());
        if (!detail.annotation.isEmpty())
            rare = std::make_unique<const Rare>(Rare{std::move(detail.annotation), {}, {}});
    } else {
        // The record has moved into this row.
        QString responders = tooltip_of(HopDetail{hop_record, detail.probes, detail.annotation});
        // time_count stays 0 on this path, so detail() and worst_ms() do not meet a probe twice.
        // The tooltip is made first because this line moves the probes and the annotation away.
        rare = std::make_unique<const Rare>(
            Rare{std::move(detail.annotation), std::move(responders), std::move(detail.probes)});
    }
}

const QString &HopRow::tooltip() const {
    static const QString none;
    return rare ? rare->responders : none;
}

// Undoes the constructor's split: the probes come from `rare` or from the times, not from both, so
// their order is kept.
HopDetail HopRow::detail() const {
    HopDetail out{hop_record, {}, {}};
    if (rare) {
        out.probes = rare->probes;
        out.annotation = rare->annotation;
    }
    for (int i = 0; i < time_count; ++i) {
        if (std::isnan(times[i]))
            out.probes.append(Probe{QString(), QString(), std::nullopt, QString()});
        else
            out.probes.append(Probe{hop_record.address, hop_record.hostname, times[i], QString()});
    }
    return out;
}

double HopRow::worst_ms() const {
    double worst = 0;
    if (rare) {
        for (const Probe &probe : rare->probes)
            worst = std::max(worst, probe.rtt_ms.value_or(0.0));
    }
    for (int i = 0; i < time_count; ++i) {
        // NaN marks a loss and must stay out of the comparison.
        if (!std::isnan(times[i]))
            worst = std::max(worst, times[i]);
    }
    return worst;
}
