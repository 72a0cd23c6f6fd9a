// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

// One parsed hop line: what the hop table shows in its four columns.
struct HopRecord {
    int hop = 0;
    QString address;
    QString hostname;
    QString rtt;

    bool operator==(const HopRecord &other) const {
        return hop == other.hop && address == other.address && hostname == other.hostname &&
               rtt == other.rtt;
    }
    bool operator!=(const HopRecord &other) const { return !(*this == other); }

    // The record of a hop that answered no probe.
    static HopRecord timeout(int hop) {
        return {hop, QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("* * *")};
    }
};

Q_DECLARE_METATYPE(HopRecord)
