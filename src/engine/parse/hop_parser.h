// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"
#include "engine/parse/hop_record.h"

#include <QList>
#include <QString>

#include <optional>

// Turns one trimmed, non-empty output line of the trace tool into a hop, or nothing when it is
// not a hop line. `platform` is the platform key: "windows" picks the tracert dialect, anything
// else the traceroute one. Pure; safe from any thread.
//
// The detail holds the record the table shows and each probe in printed order: "*" is a lost
// probe at its place; on Unix each time belongs to the responder named last before it (a line
// can name several), on Windows to the line's one responder, "<1" counting as 1.0 ms. A time
// printed before any responder has an empty address. A Unix annotation after a time ("!N")
// goes on its probe, becomes the detail's annotation (the first one) and ends the record's
// round-trip text ("0.025 / 0.010 / 0.010 ms !N"). On Windows the annotation is the text after
// "reports:" (or its translation: a word ending in ":" after the address) or a line that is
// only a notice ("Destination host unreachable."); the round-trip text stays as it is there.
std::optional<HopDetail> parse_hop_detail(const QString &line, const QString &platform);

// The record of parse_hop_detail.
std::optional<HopRecord> parse_hop_line(const QString &line, const QString &platform);

// BSD and macOS traceroute print further responders of a hop on lines of their own with no hop
// number ("b.example (10.0.0.2)  6.0 ms  7.2 ms"). The probes of such a line, or nothing when
// the line is not one (a hop line, a header, an error, anything without a time or "*"; and
// always on Windows, whose tracert has no such lines).
std::optional<QList<Probe>> parse_continuation_line(const QString &line, const QString &platform);

// Whether the line holds one of the texts that mark a line as never a hop line: "traceroute",
// "tracing route", "over a maximum" or "trace complete", in any letter case.
bool has_marker_text(const QString &line);
