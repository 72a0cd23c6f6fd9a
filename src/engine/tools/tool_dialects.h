// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"
#include "engine/tools/tool_kind.h"

#include <QString>

#include <optional>

// Turns one trimmed, non-empty output line of the tool `kind` into a hop, or nothing when it
// is not a hop line. On "windows", and for Linux2x, BusyBox (same line form), Unknown and None,
// this is the hop line parser's reading. Inetutils reads "addr (name)". Tracepath reads
// "N:  responder  time"; its "N?:", "pmtu" and "Resume:" lines are not hops, "N:  no reply" is
// the timeout record, and a hop printed on several lines yields that hop number for each line.
// The record keeps the parser's conventions: no empty field, "*" where nothing is known, times
// as "a / b / c ms". Pure; safe from any thread.
std::optional<HopDetail> parse_tool_line(ToolKind kind, const QString &line,
                                         const QString &platform);

// Whether a hop line says that it is the destination (tracepath's "reached"), which a tool
// that prints no destination address in a header tells no other way.
bool is_destination_line(ToolKind kind, const QString &line);
