// SPDX-License-Identifier: GPL-3.0-or-later
#include "hop_line_parts.h"

const QRegularExpression &hop_number_pattern() {
    // A number with nothing after it does not match, as the second capture needs at least one
    // character.
    static const QRegularExpression pattern(QStringLiteral("\\A\\s*([0-9]+)\\s+(.+)\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

std::optional<std::pair<int, QString>> split_hop(const QString &line,
                                                 const QRegularExpression &pattern) {
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern puts no limit on the digits, so toInt decides: 99999999999 matches but clears
    // ok.
    const int hop = match.captured(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::make_pair(hop, match.captured(2));
}

QStringList words(const QString &text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Dropping empty parts keeps leading or trailing white space from yielding an empty word.
    return text.split(whitespace, Qt::SkipEmptyParts);
}

QString round_trip_text(const QStringList &times) {
    if (times.isEmpty())
        return QStringLiteral("* * *");
    // mid accepts a shorter list, so two times give "1 / 2 ms".
    return times.mid(0, 3).join(QStringLiteral(" / ")) + QStringLiteral(" ms");
}

QString first_annotation(const QList<Probe> &probes) {
    for (const Probe &probe : probes) {
        if (!probe.annotation.isEmpty())
            return probe.annotation;
    }
    return {};
}

void show_annotation(HopDetail &detail) {
    // A hop with no times keeps its exact "* * *" text. Each call appends again, so call this once
    // per record.
    if (!detail.annotation.isEmpty() && detail.record.rtt != QLatin1String("* * *"))
        detail.record.rtt += QLatin1Char(' ') + detail.annotation;
}
