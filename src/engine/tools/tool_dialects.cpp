// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/tool_dialects.h"

#include "engine/parse/hop_line_parts.h"
#include "engine/parse/hop_parser.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kStar = QStringLiteral("*");

struct Time {
    double ms;
    QString text; // the tool's own digits, as the record shows them
};

// A time printed as one word ("0.009ms", inetutils and tracepath) or as a number before "ms";
// `i` moves past the "ms" of the second form.
std::optional<Time> time_at(const QStringList &tokens, qsizetype &i) {
    static const QRegularExpression glued(QStringLiteral("\\A([0-9]+(?:\\.[0-9]+)?)ms\\z"));
    static const QRegularExpression bare(QStringLiteral("\\A[0-9]+(?:\\.[0-9]+)?\\z"));
    const QString &token = tokens.at(i);
    if (const auto m = glued.match(token); m.hasMatch())
        return Time{m.captured(1).toDouble(), m.captured(1)};
    if (bare.match(token).hasMatch() && i + 1 < tokens.size() &&
        tokens.at(i + 1) == QLatin1String("ms")) {
        ++i;
        return Time{token.toDouble(), token};
    }
    return std::nullopt;
}

bool is_ipv4_address(const QString &token) {
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\z"));
    return pattern.match(token).hasMatch();
}

QString unparenthesised(const QString &token) {
    if (token.size() > 2 && token.front() == QLatin1Char('(') && token.back() == QLatin1Char(')'))
        return token.mid(1, token.size() - 2);
    return {};
}

// The record of a hop from its probes: the first responder, its name, the first three times.
// The times keep the tool's own digits.
HopRecord record_of(int hop, const QList<Probe> &probes, const QStringList &times) {
    for (const Probe &probe : probes) {
        if (probe.lost())
            continue;
        return make_record(hop, probe.address, probe.hostname, times);
    }
    return HopRecord::timeout(hop);
}

// "  1   10.77.0.2 (r1.lab)  0.009ms  0.005ms  0.003ms": each probe is "*" or a time; an
// address (and with --resolve-hostnames its name in parentheses) comes before the first time
// of each new responder, and "!X" follows a time.
std::optional<HopDetail> parse_inetutils(const QString &line) {
    const auto hop_rest = split_hop_number(line);
    if (!hop_rest)
        return std::nullopt;
    const QStringList tokens = words(hop_rest->second);

    HopDetail detail;
    QStringList times;
    QString address;
    QString name;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        if (token == kStar) {
            detail.probes.append(Probe{});
        } else if (const auto time = time_at(tokens, i)) {
            detail.probes.append(Probe{address, name.isEmpty() ? address : name, time->ms, {}});
            times.append(time->text);
        } else if (token.startsWith(QLatin1Char('!'))) {
            if (!detail.probes.isEmpty())
                detail.probes.last().annotation = token;
        } else if (is_ipv4_address(token)) {
            address = token;
            name.clear();
        } else if (const QString inner = unparenthesised(token); !inner.isEmpty()) {
            if (!address.isEmpty())
                name = inner;
        }
    }
    detail.record = record_of(hop_rest->first, detail.probes, times);
    detail.annotation = first_annotation(detail.probes);
    show_annotation(detail);
    return detail;
}

// " 1:  r1.lab   0.168ms" or with -b " 1:  r1.lab (10.77.0.2)  0.274ms", one probe a line,
// then words such as "reached" or "asymm 4".
std::optional<HopDetail> parse_tracepath(const QString &line) {
    // "N?:" (no answer to tell the hop by) does not match "N:"; "Resume:" has no number.
    static const QRegularExpression hop_line(QStringLiteral("\\A\\s*([0-9]+):\\s+(.+)\\z"));
    const auto hop_rest = split_hop(line, hop_line);
    if (!hop_rest)
        return std::nullopt;
    const QStringList tokens = words(hop_rest->second);
    // A pmtu report names the hop before the one it is numbered with.
    if (tokens.contains(QLatin1String("pmtu")))
        return std::nullopt;

    HopDetail detail;
    const int hop = hop_rest->first;
    // Nothing answered, or the probe could not even be sent: either way no responder.
    const QString opening = tokens.mid(0, 2).join(QLatin1Char(' '));
    if (opening == QLatin1String("no reply") || opening == QLatin1String("send failed")) {
        detail.record = HopRecord::timeout(hop);
        detail.probes.append(Probe{});
        return detail;
    }

    const QString &responder = tokens.at(0);
    qsizetype i = 1;
    QString address = responder;
    if (i < tokens.size()) {
        if (const QString inner = unparenthesised(tokens.at(i)); !inner.isEmpty()) {
            address = inner;
            ++i;
        }
    }
    Probe probe{address, responder, std::nullopt, {}};
    QStringList times;
    for (; i < tokens.size(); ++i) {
        if (const auto time = time_at(tokens, i)) {
            probe.rtt_ms = time->ms;
            times.append(time->text);
            break;
        }
    }
    for (++i; i < tokens.size(); ++i) {
        if (tokens.at(i).startsWith(QLatin1Char('!')))
            probe.annotation = tokens.at(i);
    }
    detail.probes.append(probe);
    detail.annotation = probe.annotation;
    // A responder without a time still names the hop, as in the other dialects.
    detail.record = probe.lost() ? HopRecord{hop, address, responder, QStringLiteral("* * *")}
                                 : record_of(hop, detail.probes, times);
    show_annotation(detail);
    return detail;
}

} // namespace

std::optional<HopDetail> parse_tool_line(ToolKind kind, const QString &line,
                                         const QString &platform) {
    if (platform != QLatin1String("windows")) {
        if (kind == ToolKind::Inetutils)
            return parse_inetutils(line);
        if (kind == ToolKind::Tracepath)
            return parse_tracepath(line);
    }
    return parse_hop_detail(line, platform);
}

bool is_destination_line(ToolKind kind, const QString &line) {
    return kind == ToolKind::Tracepath && words(line).endsWith(QStringLiteral("reached"));
}
