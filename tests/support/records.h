// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"
#include "engine/parse/hop_record.h"

#include <QList>
#include <QString>

#include <optional>

using Records = QList<HopRecord>;

inline HopRecord rec(int hop, const char *address, const char *hostname, const char *rtt) {
    return {hop, QString::fromUtf8(address), QString::fromUtf8(hostname), QString::fromUtf8(rtt)};
}

// How QCOMPARE prints a record it found unequal.
char *toString(const HopRecord &record);
char *toString(const std::optional<HopRecord> &record);

// A probe that came back from `address` (named `hostname`) after `ms`, with its annotation.
inline Probe answered(const char *address, const char *hostname, double ms,
                      const char *annotation = "") {
    return {QString::fromUtf8(address), QString::fromUtf8(hostname), ms,
            QString::fromUtf8(annotation)};
}

// A lost probe ("*").
inline Probe lost() {
    return {QString(), QString(), std::nullopt, QString()};
}

char *toString(const Probe &probe);
char *toString(const QList<Probe> &probes);
char *toString(const HopDetail &detail);
char *toString(const std::optional<HopDetail> &detail);
char *toString(const std::optional<QList<Probe>> &probes);
