// SPDX-License-Identifier: GPL-3.0-or-later
// The hop line parser: one line of tracert or traceroute output to a hop record.

#include "engine/parse/hop_parser.h"

#include "engine/parse/hop_line_parts.h"

#include <QRegularExpression>
#include <QStringList>
#include <QStringMatcher>

#include <algorithm>

namespace {

const QString kStar = QStringLiteral("*");
const QString kTimeoutTimes = QStringLiteral("* * *");

bool is_hex_digit(QChar c) {
    return is_ascii_digit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A time as printed ("0.025"): digits with at most one dot. Exact, as the general conversion
// is: below 16 digits, the digits as an integer and the power of ten are both exact doubles,
// and their quotient is rounded once. Anything else takes the general conversion.
double decimal_value(const QString &text, bool *ok) {
    constexpr int kExactDigits = 15;
    double digits = 0;
    double scale = 1;
    int count = 0;
    bool dot = false;
    for (QChar c : text) {
        if (c == QLatin1Char('.') && !dot) {
            dot = true;
        } else if (is_ascii_digit(c) && count < kExactDigits) {
            digits = digits * 10 + (c.unicode() - '0');
            if (dot)
                scale *= 10;
            ++count;
        } else {
            return text.toDouble(ok);
        }
    }
    if (count == 0)
        return text.toDouble(ok);
    *ok = true;
    return digits / scale;
}

// Digits and dots with at least one digit: a stray number, never a responder.
bool is_number_word(const QString &word) {
    bool digit = false;
    for (QChar c : word) {
        if (is_ascii_digit(c))
            digit = true;
        else if (c != QLatin1Char('.'))
            return false;
    }
    return digit;
}

// An IPv4-looking token: leads with a digit or ".", and four dot-separated pieces.
bool is_ipv4_token(const QString &token) {
    if (token.isEmpty() || !(is_ascii_digit(token.front()) || token.front() == QLatin1Char('.')))
        return false;
    return token.count(QLatin1Char('.')) == 3;
}

// An IPv6-looking token: leads with a hex digit or ":", and holds a ":".
bool is_ipv6_token(const QString &token) {
    if (token.isEmpty() || !(is_hex_digit(token.front()) || token.front() == QLatin1Char(':')))
        return false;
    return token.contains(QLatin1Char(':'));
}

bool is_address_token(const QString &token) {
    return is_ipv4_token(token) || is_ipv6_token(token);
}

// tracert on a Chinese system prints its unit as "毫秒".
bool is_ms_word(const QString &token) {
    return token == QLatin1String("ms") || token == QStringLiteral("毫秒");
}

// The probes of a Unix hop line's remainder or of a continuation line, in printed order, and
// the time texts as printed (for the round-trip text).
QList<Probe> unix_probes(const QString &text, QStringList *times) {
    // A time is a word of its own, so digits inside a host name never count; an annotation is
    // a word that follows a time.
    QList<Probe> probes;
    probes.reserve(3); // the tools' default number of probes per hop
    QString address;
    QString hostname;
    QString name_before_paren;
    bool after_time = false;
    qsizetype from = 0;
    while (const std::optional<UnixToken> token = next_unix_token(text, from)) {
        const bool was_after_time = after_time;
        after_time = false;
        if (token->kind == UnixToken::Time) {
            const QString value = token->text.toString();
            if (times)
                times->append(value);
            bool ok = false;
            const double ms = decimal_value(value, &ok);
            // A run of dots is a time to the round-trip text but measures nothing.
            if (ok) {
                probes.append({address, hostname, ms, QString()});
                after_time = true;
            }
            name_before_paren.clear();
        } else if (token->kind == UnixToken::Note) {
            if (was_after_time && probes.last().annotation.isEmpty())
                probes.last().annotation = token->text.toString();
        } else if (token->kind == UnixToken::Star) {
            probes.append({QString(), QString(), std::nullopt, QString()});
            name_before_paren.clear();
        } else if (token->kind == UnixToken::Paren) {
            if (token->text.isEmpty())
                continue;
            const QString inner = token->text.toString();
            address = inner;
            hostname = name_before_paren.isEmpty() ? inner : name_before_paren;
            name_before_paren.clear();
        } else {
            const QString word = token->text.toString();
            // Extension words ("[AS64500]", "<MPLS:...>"), an unclosed "(", a stray number or
            // a stray annotation name no responder.
            const QChar first = word.front();
            if (first == QLatin1Char('[') || first == QLatin1Char('<') ||
                first == QLatin1Char('(') || first == QLatin1Char('!'))
                continue;
            if (!is_ipv4_token(word) && is_number_word(word))
                continue;
            address = word;
            hostname = word;
            name_before_paren = word;
        }
    }
    return probes;
}

HopDetail parse_windows(int hop, const QString &remainder) {
    const QStringList tokens = words(remainder);

    // tracert pads its columns with runs of spaces, so the asterisks are compared folded.
    const QString folded = remainder.simplified();
    if (folded == QLatin1String("Request timed out.") || folded.contains(kTimeoutTimes)) {
        HopDetail detail{HopRecord::timeout(hop), {}, {}};
        for (const QString &token : tokens) {
            if (token == kStar)
                detail.probes.append({QString(), QString(), std::nullopt, QString()});
        }
        return detail;
    }

    QStringList times;
    QList<Probe> probes;
    QString address;
    QString hostname;
    qsizetype address_at = -1;
    qsizetype report_at = -1;
    bool any_star = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        if (is_ms_word(token)) {
            if (i > 0) {
                const QString &value = tokens.at(i - 1);
                times.append(value);
                bool ok = value == QLatin1String("<1");
                // "<1" is an upper bound: the probe took at most a millisecond.
                const double ms = ok ? 1.0 : value.toDouble(&ok);
                if (ok)
                    probes.append({QString(), QString(), ms, QString()});
            }
            continue;
        }
        if (is_address_token(token)) {
            address = token;
            address_at = i;
            continue;
        }
        // tracert names a responder as "name [address]".
        if (token.size() > 2 && token.front() == QLatin1Char('[') &&
            token.back() == QLatin1Char(']')) {
            const QString inner = token.mid(1, token.size() - 2);
            if (is_address_token(inner)) {
                address = inner;
                address_at = i;
                continue;
            }
        }
        if (token == kStar) {
            any_star = true;
            probes.append({QString(), QString(), std::nullopt, QString()});
            continue;
        }
        if (token == QLatin1String("<1"))
            continue;
        if (is_number_word(token))
            continue;
        // "reports:" (in any language, a word ending in ":") after the responder starts why
        // it refused the probes.
        if (address_at >= 0 && report_at < 0 && token.size() > 1 &&
            token.back() == QLatin1Char(':') && i + 1 < tokens.size())
            report_at = i;
        if (address.isEmpty())
            hostname = token;
    }

    HopDetail detail;
    if (report_at >= 0)
        detail.annotation = tokens.mid(report_at + 1).join(QLatin1Char(' '));
    else if (address_at < 0 && times.isEmpty() && !any_star)
        detail.annotation = folded; // the line is only a notice

    if (address.isEmpty() && !hostname.isEmpty()) {
        address = hostname;
        hostname.clear();
    }
    detail.record = make_record(hop, address, hostname, times);
    for (Probe &p : probes) {
        if (!p.lost()) {
            p.address = detail.record.address;
            p.hostname = detail.record.hostname;
        }
    }
    detail.probes = probes;
    return detail;
}

HopDetail parse_unix(int hop, const QString &remainder) {
    QStringList times;
    times.reserve(3); // the tools' default number of probes per hop
    HopDetail detail;
    detail.probes = unix_probes(remainder, &times);
    detail.annotation = first_annotation(detail.probes);

    // Probes lost before the hop answered leave leading asterisks; the rest still describes
    // the responder.
    QString rest = remainder.trimmed();
    while (rest.startsWith(kStar))
        rest = rest.mid(1).trimmed();
    if (rest.isEmpty()) {
        detail.record = HopRecord::timeout(hop);
        return detail;
    }

    QString address;
    const qsizetype open = rest.indexOf(QLatin1Char('('));
    if (open >= 0) {
        const qsizetype close = rest.indexOf(QLatin1Char(')'), open + 1);
        if (close > open + 1)
            address = rest.mid(open + 1, close - open - 1);
    }

    qsizetype name_end = 0;
    while (name_end < rest.size() && !rest.at(name_end).isSpace() &&
           rest.at(name_end) != QLatin1Char('('))
        ++name_end;
    const QString hostname = rest.left(name_end);
    if (address.isEmpty())
        address = hostname;

    detail.record = make_record(hop, address, hostname, times);
    // A row may be kept for hours among a hundred thousand: its probes name the responder
    // with the record's own strings rather than copies of them.
    for (Probe &p : detail.probes) {
        if (p.address == detail.record.address)
            p.address = detail.record.address;
        if (p.hostname == detail.record.hostname)
            p.hostname = detail.record.hostname;
    }
    show_annotation(detail);
    return detail;
}

bool is_windows(const QString &platform) {
    return platform == QLatin1String("windows");
}

} // namespace

bool has_marker_text(const QString &line) {
    // Every hop line passes here: searched in place, not through a lower-case copy.
    static const QStringMatcher markers[] = {
        QStringMatcher(QStringLiteral("traceroute"), Qt::CaseInsensitive),
        QStringMatcher(QStringLiteral("tracing route"), Qt::CaseInsensitive),
        QStringMatcher(QStringLiteral("over a maximum"), Qt::CaseInsensitive),
        QStringMatcher(QStringLiteral("trace complete"), Qt::CaseInsensitive)};
    return std::any_of(std::begin(markers), std::end(markers),
                       [&line](const QStringMatcher &m) { return m.indexIn(line) >= 0; });
}

std::optional<HopDetail> parse_hop_detail(const QString &line, const QString &platform) {
    if (has_marker_text(line))
        return std::nullopt;

    const auto hop_rest = split_hop_number(line);
    if (!hop_rest)
        return std::nullopt;
    if (is_windows(platform))
        return parse_windows(hop_rest->first, hop_rest->second);
    return parse_unix(hop_rest->first, hop_rest->second);
}

std::optional<HopRecord> parse_hop_line(const QString &line, const QString &platform) {
    if (auto detail = parse_hop_detail(line, platform))
        return detail->record;
    return std::nullopt;
}

std::optional<QList<Probe>> parse_continuation_line(const QString &line, const QString &platform) {
    if (is_windows(platform) || has_marker_text(line) || split_hop_number(line))
        return std::nullopt;
    QList<Probe> probes = unix_probes(line, nullptr);
    if (probes.isEmpty())
        return std::nullopt;
    return probes;
}
