// The hop line parser: one line of tracert or traceroute output to a hop record.

#include "hop_parser.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Stands for one lost probe in the input, and for the address in a record when the line gives
// none.
const QString kStar = QStringLiteral("*");
const QString kTimeoutTimes = QStringLiteral("* * *");

// Looks for the phrases anywhere in the line and in either case, to tell headers and footers from
// hops.
bool is_marker_line(const QString &line) {
    const QString lower = line.toLower();
    return lower.contains(QLatin1String("traceroute")) ||
           lower.contains(QLatin1String("tracing route")) ||
           lower.contains(QLatin1String("over a maximum")) ||
           lower.contains(QLatin1String("trace complete"));
}

// Compares code points because QChar::isDigit also accepts the digits of other scripts.
bool is_ascii_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool is_hex_digit(QChar c) {
    return is_ascii_digit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool is_digit_string(const QString &s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (!is_ascii_digit(c))
            return false;
    }
    return true;
}

// An IPv4-looking token: leads with a digit or ".", and four dot-separated pieces.
bool is_ipv4_token(const QString &token) {
    if (token.isEmpty() || !(is_ascii_digit(token.front()) || token.front() == QLatin1Char('.')))
        return false;
    // Tests the shape only: neither the range nor the content of the four pieces is looked at.
    return token.contains(QLatin1Char('.')) && token.split(QLatin1Char('.')).size() == 4;
}

// An IPv6-looking token: leads with a hex digit or ":", and holds a ":".
bool is_ipv6_token(const QString &token) {
    // The test on the first character turns away "[2001:db8::1]", so parse_windows has to take the
    // brackets off before asking.
    if (token.isEmpty() || !(is_hex_digit(token.front()) || token.front() == QLatin1Char(':')))
        return false;
    return token.contains(QLatin1Char(':'));
}

bool is_address_token(const QString &token) {
    return is_ipv4_token(token) || is_ipv6_token(token);
}

QString round_trip_text(const QStringList &values) {
    if (values.isEmpty())
        return kTimeoutTimes;
    return values.mid(0, 3).join(QStringLiteral(" / ")) + QStringLiteral(" ms");
}

HopRecord make_record(int hop, const QString &address, const QString &hostname,
                      const QStringList &times) {
    // The name falls back to the address, and the address to an asterisk, so neither field is ever
    // empty.
    const QString shown_address = address.isEmpty() ? kStar : address;
    const QString shown_name = !hostname.isEmpty() ? hostname : shown_address;
    return {hop, shown_address, shown_name, round_trip_text(times)};
}

HopRecord parse_windows(int hop, const QString &remainder) {
    // tracert pads its columns with runs of spaces, so the asterisks are compared folded.
    const QString folded = remainder.simplified();
    if (folded == QLatin1String("Request timed out.") || folded.contains(kTimeoutTimes))
        return HopRecord::timeout(hop);

    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList tokens = remainder.split(whitespace, Qt::SkipEmptyParts);

    QStringList times;
    QString address;
    QString hostname;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &token = tokens.at(i);
        if (token == QLatin1String("ms")) {
            // The unit marks a time, so the value is fetched from the word before it; numbers met
            // on their own are passed over further down.
            if (i > 0)
                times.append(tokens.at(i - 1));
            continue;
        }
        if (is_address_token(token)) {
            address = token;
            continue;
        }
        // tracert names a responder as "name [address]".
        if (token.size() > 2 && token.front() == QLatin1Char('[') &&
            token.back() == QLatin1Char(']')) {
            const QString inner = token.mid(1, token.size() - 2);
            if (is_address_token(inner)) {
                address = inner;
                continue;
            }
        }
        if (token == QLatin1String("<1") || token == kStar)
            continue;
        // Dots are removed so that "1.5" counts as a number too. Dotted addresses have already
        // been taken above, so they don't get this far.
        if (is_digit_string(QString(token).remove(QLatin1Char('.'))))
            continue;
        // Only words ahead of the address can be the name, and the last of them wins. Words after
        // it, such as "reports:", are ignored.
        if (address.isEmpty())
            hostname = token;
    }

    // With no address on the line, the name takes its place, and make_record then shows it in both
    // fields.
    if (address.isEmpty() && !hostname.isEmpty()) {
        address = hostname;
        hostname.clear();
    }
    return make_record(hop, address, hostname, times);
}

HopRecord parse_unix(int hop, const QString &remainder) {
    // Probes lost before the hop answered leave leading asterisks; the rest still describes
    // the responder.
    QString rest = remainder.trimmed();
    while (rest.startsWith(kStar))
        rest = rest.mid(1).trimmed();
    if (rest.isEmpty())
        return HopRecord::timeout(hop);

    QString address;
    const qsizetype open = rest.indexOf(QLatin1Char('('));
    if (open >= 0) {
        // The length test also covers a missing ")", where close is -1, and an empty "()". Both
        // leave the address to be filled from the name.
        const qsizetype close = rest.indexOf(QLatin1Char(')'), open + 1);
        if (close > open + 1)
            address = rest.mid(open + 1, close - open - 1);
    }

    // The name is the first word, cut at "(" even without a space before it. A line that opens
    // with "(" has no name, and make_record shows the address instead.
    qsizetype name_end = 0;
    while (name_end < rest.size() && !rest.at(name_end).isSpace() &&
           rest.at(name_end) != QLatin1Char('('))
        ++name_end;
    const QString hostname = rest.left(name_end);
    if (address.isEmpty())
        address = hostname;

    // A time is a word of its own, so digits inside a host name never count.
    static const QRegularExpression time_pattern(
        QStringLiteral("(?<!\\S)([0-9.]+)\\s*ms(?![A-Za-z0-9])"));
    // Both "5.1 ms" and "5ms" yield a time, while "host5 ms" and "5msec" do not. Every match on
    // the line is gathered; make_record shows the first three.
    QStringList times;
    auto matches = time_pattern.globalMatch(rest);
    while (matches.hasNext())
        times.append(matches.next().captured(1));

    return make_record(hop, address, hostname, times);
}

} // namespace

std::optional<HopRecord> parse_hop_line(const QString &line, const QString &platform) {
    // Tested before the hop number so that a header or footer can't pass for a hop, whatever it
    // begins with.
    if (is_marker_line(line))
        return std::nullopt;

    static const QRegularExpression hop_pattern(QStringLiteral("\\A\\s*([0-9]+)\\s+(.+)\\z"),
                                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = hop_pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;

    bool ok = false;
    const int hop = match.captured(1).toInt(&ok);
    // The pattern accepts digits of any length, so a number beyond the int range is turned away
    // here.
    if (!ok)
        return std::nullopt;

    const QString remainder = match.captured(2);
    if (platform == QLatin1String("windows"))
        return parse_windows(hop, remainder);
    return parse_unix(hop, remainder);
}
