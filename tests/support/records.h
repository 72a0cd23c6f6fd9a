#pragma once

#include "engine/hop_record.h"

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
