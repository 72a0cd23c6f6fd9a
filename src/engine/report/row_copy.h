// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"

#include <QList>
#include <QString>
#include <QStringList>

// The hops as tab-separated text for the clipboard, ready to paste into a spreadsheet or a
// mail: a title line "Hop, IP Address, Hostname, RTT, Probe 1 (ms) .. Probe n (ms), Lost"
// (n: the most probes of any of the hops, none when no hop has any), then one line per hop in
// the given order. A probe time is written as the reports write it, a lost probe as "*", a
// probe the hop did not have as an empty field. Tabs and line breaks inside a field become
// spaces, so that a row stays one line of fields. Every line ends with LF.
QString rows_as_tsv(const QList<HopDetail> &hops);

// A title line and a line per row, their fields tab-separated (tabs and line breaks inside a
// field become spaces), each line ending with LF.
QString table_as_tsv(const QStringList &titles, const QList<QStringList> &rows);

// One field per hop, one per line (LF after each): the hop's address or its host name.
enum class HopField { Address, Hostname };
QString field_lines(const QList<HopDetail> &hops, HopField field);
