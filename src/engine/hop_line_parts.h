// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "hop_detail.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Pieces every dialect of hop line is read with.

// "N  rest": the hop number at the start of a line, white space, then the rest.
const QRegularExpression &hop_number_pattern();

// The hop number and the rest of a line that `pattern` (two captures: the number, the rest)
// matches; nothing when it does not, or when the number is too large for an int.
std::optional<std::pair<int, QString>> split_hop(const QString &line,
                                                 const QRegularExpression &pattern);

// The words of a text, split at runs of white space.
QStringList words(const QString &text);

// Up to three times joined with " / " and " ms" after them, or "* * *" for none.
QString round_trip_text(const QStringList &times);

// The first annotation among the probes, or empty.
QString first_annotation(const QList<Probe> &probes);

// Why the hop refused the probes stays in sight, once, at the end of its round-trip text.
void show_annotation(HopDetail &detail);
