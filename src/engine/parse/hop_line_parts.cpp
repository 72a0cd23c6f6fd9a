// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parse/hop_line_parts.h"

#include <algorithm>

namespace {

// White space as the tools' output has it: ASCII only.
bool is_blank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

bool is_letter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool all_digits(QStringView s) {
    // The empty text is refused because all_of is true of nothing; "!F-" would otherwise pass as
    // an annotation.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), is_ascii_digit);
}

// "!N", "!10", "!<10>", "!F-1500": the whole word.
bool is_annotation_word(QStringView word) {
    if (word.size() < 2 || word.front() != QLatin1Char('!'))
        return false;
    const QStringView rest = word.mid(1);
    // Three characters at least, so that something stands between the brackets: "<10>" has four,
    // and the middle two are tested as digits.
    if (rest.front() == QLatin1Char('<'))
        return rest.size() >= 3 && rest.back() == QLatin1Char('>') &&
               all_digits(rest.mid(1, rest.size() - 2));
    if (all_digits(rest))
        return true;
    if (!is_letter(rest.front()))
        return false;
    // A lone letter, or a letter, "-" and a number: "F-1500" tests "1500", while "Hx" is refused.
    return rest.size() == 1 || (rest.at(1) == QLatin1Char('-') && all_digits(rest.mid(2)));
}

} // namespace

bool is_ascii_digit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Tries a time, an annotation, a star and a parenthesis in turn, and takes the whole run up to the
// next blank as a word when none fits. That last resort means each call that finds text also moves
// `from` forward, so a loop over the tokens ends.
std::optional<UnixToken> next_unix_token(QStringView text, qsizetype &from) {
    const qsizetype n = text.size();
    qsizetype at = from;
    while (at < n && is_blank(text.at(at)))
        ++at;
    if (at >= n) {
        from = n;
        return std::nullopt;
    }
    const bool word_start = at == 0 || is_blank(text.at(at - 1));
    qsizetype word_end = at;
    while (word_end < n && !is_blank(text.at(word_end)))
        ++word_end;
    const QChar first = text.at(at);
    const auto token = [&](UnixToken::Kind kind, qsizetype start, qsizetype length,
                           qsizetype next) {
        from = next;
        return UnixToken{kind, text.mid(start, length)};
    };

    if (word_start && (is_ascii_digit(first) || first == QLatin1Char('.'))) {
        qsizetype digits_end = at;
        while (digits_end < n &&
               (is_ascii_digit(text.at(digits_end)) || text.at(digits_end) == QLatin1Char('.')))
            ++digits_end;
        qsizetype unit = digits_end;
        while (unit < n && is_blank(text.at(unit)))
            ++unit;
        // The bounds are tested before each character is read, and "ms" may be the last thing in
        // the text. A letter or digit after it, as in "5 msec", makes this no time.
        if (unit + 2 <= n && text.at(unit) == QLatin1Char('m') &&
            text.at(unit + 1) == QLatin1Char('s') &&
            (unit + 2 == n || !(is_ascii_digit(text.at(unit + 2)) || is_letter(text.at(unit + 2)))))
            return token(UnixToken::Time, at, digits_end - at, unit + 2);
    }
    if (word_start && first == QLatin1Char('!') && is_annotation_word(text.mid(at, word_end - at)))
        return token(UnixToken::Note, at, word_end - at, word_end);
    if (word_start && first == QLatin1Char('*') && word_end == at + 1)
        return token(UnixToken::Star, at, 1, at + 1);
    // Needs no white space before it. Without a closing parenthesis ahead of the next blank or
    // "(", the text falls through and is kept whole as a word, its "(" included.
    if (first == QLatin1Char('(')) {
        qsizetype close = at + 1;
        while (close < n && text.at(close) != QLatin1Char('(') &&
               text.at(close) != QLatin1Char(')') && !is_blank(text.at(close)))
            ++close;
        if (close < n && text.at(close) == QLatin1Char(')'))
            return token(UnixToken::Paren, at + 1, close - at - 1, close + 1);
    }
    return token(UnixToken::Word, at, word_end - at, word_end);
}

std::optional<std::pair<int, QString>> split_hop_number(const QString &line) {
    const qsizetype n = line.size();
    qsizetype at = 0;
    while (at < n && is_blank(line.at(at)))
        ++at;
    const qsizetype digits = at;
    while (at < n && is_ascii_digit(line.at(at)))
        ++at;
    const qsizetype digits_end = at;
    while (at < n && is_blank(line.at(at)))
        ++at;
    if (digits_end == digits || at == digits_end)
        return std::nullopt;
    if (at == n) {
        // The rest may not be empty: a run of two or more spaces leaves it its last one.
        if (at - digits_end < 2)
            return std::nullopt;
        // "5" and two spaces gives hop 5 and a rest of one space, as the pattern would by giving
        // its last space back to the second capture.
        at = n - 1;
    }
    bool ok = false;
    const int hop = QStringView(line).mid(digits, digits_end - digits).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::make_pair(hop, line.mid(at));
}

std::optional<std::pair<int, QString>> split_hop(const QString &line,
                                                 const QRegularExpression &pattern) {
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int hop = match.captured(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::make_pair(hop, match.captured(2));
}

QStringList words(const QString &text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts);
}

HopRecord make_record(int hop, const QString &address, const QString &hostname,
                      const QStringList &times) {
    const QString shown_address = address.isEmpty() ? QStringLiteral("*") : address;
    // An unnamed responder is often printed "10.0.0.1 (10.0.0.1)": one text serves both, which
    // a table of a hundred thousand rows keeps once a row rather than twice.
    const QString shown_name =
        hostname.isEmpty() || hostname == shown_address ? shown_address : hostname;
    return {hop, shown_address, shown_name, round_trip_text(times)};
}

QString round_trip_text(const QStringList &times) {
    if (times.isEmpty())
        return QStringLiteral("* * *");
    // Built in one piece: every row of a flood has one.
    const qsizetype shown = std::min<qsizetype>(times.size(), 3);
    // Three characters for " ms" and three for each " / ". The times "1.2", "3.4" and "5.6" need 3
    // + 6 + 9 = 18, so the text is allocated once.
    qsizetype length = 3 + (shown - 1) * 3;
    for (qsizetype i = 0; i < shown; ++i)
        length += times.at(i).size();
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < shown; ++i) {
        if (i > 0)
            text += QLatin1String(" / ");
        text += times.at(i);
    }
    text += QLatin1String(" ms");
    return text;
}

void show_lost_probes(HopDetail &detail) {
    // Only the untouched "* * *" is rewritten, and the test for no probes also keeps the index
    // below from becoming -1.
    if (detail.probes.isEmpty() || detail.record.rtt != QLatin1String("* * *") ||
        !std::all_of(detail.probes.begin(), detail.probes.end(),
                     [](const Probe &p) { return p.lost(); }))
        return;
    static const QString stars[] = {QStringLiteral("*"), QStringLiteral("* *")};
    // One probe takes "*", two take "* *"; three or more keep the text they have.
    if (detail.probes.size() < 3)
        detail.record.rtt = stars[detail.probes.size() - 1];
}

QString first_annotation(const QList<Probe> &probes) {
    for (const Probe &probe : probes) {
        if (!probe.annotation.isEmpty())
            return probe.annotation;
    }
    return {};
}

void show_annotation(HopDetail &detail) {
    // Adds to the text at each call, so it must run once for a hop. Only the three-star text is
    // left alone: after show_lost_probes has shortened it to "*", an annotation would be added, so
    // the order of the two matters.
    if (!detail.annotation.isEmpty() && detail.record.rtt != QLatin1String("* * *"))
        detail.record.rtt += QLatin1Char(' ') + detail.annotation;
}
