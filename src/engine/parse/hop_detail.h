// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_record.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One probe of a hop line, in the order the tool printed it.
struct Probe {
    QString address;              // the responder this probe's time belongs to; empty when lost
    QString hostname;             // the responder's name as printed, else its address
    std::optional<double> rtt_ms; // empty: the probe was lost ("*")
    QString annotation;           // "!N", "!H", "!F-1500", "!10"... after the time, or empty

    bool lost() const { return !rtt_ms.has_value(); }
    bool operator==(const Probe &o) const {
        return address == o.address && hostname == o.hostname && rtt_ms == o.rtt_ms &&
               annotation == o.annotation;
    }
};

// A hop line in full: the record the table shows and every probe behind it.
struct HopDetail {
    HopRecord record;
    QList<Probe> probes;
    // Why the hop refused the probes, if it said so: the first probe annotation ("!N"), or on
    // Windows the text after "reports:" or a bare notice ("Destination host unreachable.").
    QString annotation;

    bool operator==(const HopDetail &o) const {
        return record == o.record && probes == o.probes && annotation == o.annotation;
    }
};

Q_DECLARE_METATYPE(HopDetail)
