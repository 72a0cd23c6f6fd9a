// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

#include <array>
#include <memory>

// One hop of a single trace as a trace keeps it, shared by everyone who shows it. A trace may
// hold a hundred thousand of them, so the common hop (up to three probes, each lost or
// answered by the hop's own responder, none annotated) keeps only its times; any other keeps
// its probes as they are.
class HopRow : public QSharedData {
public:
    enum class Tone : quint8 { answered, silent, refused };

    explicit HopRow(HopDetail detail);

    const HopRecord &record() const { return hop_record; }
    HopDetail detail() const; // as it was given, exactly
    // The slowest answered probe's time, in ms; 0 when none answered.
    double worst_ms() const;
    // Every responder, one a line, when more than one answered; else empty.
    const QString &tooltip() const;
    Tone tone() const { return row_tone; }

private:
    static constexpr int kTimes = 3;

    // What the common hop has none of, kept apart so that it costs the common hop a pointer.
    struct Rare {
        QString annotation;
        QString responders;  // every responder, when more than one answered
        QList<Probe> probes; // empty when the times say it all
    };

    HopRecord hop_record;
    std::unique_ptr<const Rare> rare;   // null: no annotation, and the times say it all
    std::array<double, kTimes> times{}; // NaN: lost
    quint8 time_count = 0;
    Tone row_tone = Tone::answered;
};

using HopRowRef = QExplicitlySharedDataPointer<const HopRow>;
