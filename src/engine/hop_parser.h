#pragma once

#include "hop_record.h"

#include <QString>

#include <optional>

// Turns one trimmed, non-empty output line of the trace tool into a hop record, or nothing when
// it is not a hop line. `platform` is the platform key: "windows" picks the tracert dialect,
// anything else the traceroute one. Pure; safe from any thread.
std::optional<HopRecord> parse_hop_line(const QString &line, const QString &platform);
