// SPDX-License-Identifier: GPL-3.0-or-later
// How a trace ended, told from the tool's own output.

#include "engine/tools/trace_verdict.h"

#include "engine/parse/hop_parser.h"
#include "engine/tools/address_family.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Follows a trace's output line by line and turns it into a final verdict, with helpers that
// compare addresses, put refusal codes into words and quote the command for display.
// VerdictTracker::feed sorts each line as a hop, a continuation of the last hop, a header or some
// other text, and keeps the last hop, the destination, the first refusal reason and the last other
// line. verdict reads that state once the output has ended. Lines must come in order, and
// note_reached must follow the feed of the hop it speaks of.
bool is_windows(const QString &platform) {
    return platform == QLatin1String("windows");
}

// The first capture of `re` in the line that is a numeric address.
std::optional<QString> first_enclosed_address(const QString &line, const QRegularExpression &re) {
    auto matches = re.globalMatch(line);
    while (matches.hasNext()) {
        const QString inner = matches.next().captured(1);
        if (numeric_address(inner))
            return inner;
    }
    return std::nullopt;
}

// Punctuation a sentence may glue to a bare address ("... к 10.0.0.1, ...").
std::optional<QString> bare_address(const QString &token) {
    // The whole token is tried before anything is stripped, because an IPv6 address such as
    // "fd77::" may itself end in a colon. "10.0.0.1.," fails here and loses both marks below.
    if (numeric_address(token))
        return token;
    QString stripped = token;
    while (!stripped.isEmpty() && QStringLiteral(",;:.").contains(stripped.back()))
        stripped.chop(1);
    if (stripped != token && numeric_address(stripped))
        return stripped;
    return std::nullopt;
}

// Letters and digits of any script count as plain. A backslash does not, so a Windows path with
// one is shown in quotes.
bool is_plain_argument_char(QChar c) {
    return c.isLetterOrNumber() || QStringLiteral("_@%+=:,./-").contains(c);
}

} // namespace

std::optional<QString> destination_in_line(const QString &line, const QString &platform) {
    if (!is_windows(platform)) {
        static const QRegularExpression parenthesised(QStringLiteral("\\(([^()\\s]+)\\)"));
        return first_enclosed_address(line, parenthesised);
    }
    static const QRegularExpression bracketed(QStringLiteral("\\[([^\\[\\]\\s]+)\\]"));
    if (auto address = first_enclosed_address(line, bracketed))
        return address;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    for (const QString &token : line.split(whitespace, Qt::SkipEmptyParts)) {
        if (auto address = bare_address(token))
            return address;
    }
    return std::nullopt;
}

bool same_address(const QString &a, const QString &b) {
    const auto x = numeric_address(a);
    const auto y = numeric_address(b);
    // An address against a name falls through to the text comparison and is unequal. Two empty
    // texts are equal, which is why reached() rules out an empty destination first.
    if (x && y)
        return *x == *y;
    return a == b;
}

QString annotation_reason(const QString &annotation) {
    if (annotation.isEmpty())
        return QString();
    if (!annotation.startsWith(QLatin1Char('!'))) {
        // A Windows notice reads as part of a sentence.
        QString text = annotation.trimmed();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        // A notice of "." alone is empty by now, and at(0) would be out of range.
        if (!text.isEmpty())
            text[0] = text.at(0).toLower();
        return text;
    }
    // "!<10>" becomes "<10>", then "10", and matches the digits test below. "!Z" matches nothing
    // and ends as "unreachable (!Z)".
    QString code = annotation.mid(1);
    if (code.startsWith(QLatin1Char('<')) && code.endsWith(QLatin1Char('>')))
        code = code.mid(1, code.size() - 2);
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]+\\z"));
    if (digits.match(code).hasMatch())
        return QStringLiteral("unreachable code ") + code;
    // Kept out of the table because a size may follow the dash: "!F-1480" gives the same words as
    // "!F", and the number is dropped.
    if (code == QLatin1String("F") || code.startsWith(QLatin1String("F-")))
        return QStringLiteral("fragmentation needed");
    static const QList<std::pair<QString, QString>> letters{
        {QStringLiteral("H"), QStringLiteral("host unreachable")},
        {QStringLiteral("N"), QStringLiteral("network unreachable")},
        {QStringLiteral("P"), QStringLiteral("protocol unreachable")},
        {QStringLiteral("S"), QStringLiteral("source route failed")},
        {QStringLiteral("X"), QStringLiteral("communication administratively prohibited")},
        {QStringLiteral("V"), QStringLiteral("host precedence violation")},
        {QStringLiteral("C"), QStringLiteral("precedence cutoff")},
    };
    for (const auto &[letter, reason] : letters) {
        if (code == letter)
            return reason;
    }
    return QStringLiteral("unreachable (") + annotation + QLatin1Char(')');
}

QString display_command(const QStringList &args, const QString &platform) {
    const bool windows = is_windows(platform);
    QStringList shown;
    for (const QString &arg : args) {
        // all_of is true for an empty range, so without the first test an empty argument would be
        // shown as nothing instead of a pair of quotes.
        if (!arg.isEmpty() && std::all_of(arg.begin(), arg.end(), is_plain_argument_char)) {
            shown << arg;
        } else if (windows) {
            shown << QLatin1Char('"') +
                         QString(arg).replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                         QLatin1Char('"');
        } else {
            // A quote inside closes the quoted text, adds an escaped quote and opens it again:
            // it's becomes 'it'\''s'. replace() edits in place, so it works on a copy of the
            // argument.
            shown << QLatin1Char('\'') +
                         QString(arg).replace(QLatin1Char('\''), QLatin1String("'\\''")) +
                         QLatin1Char('\'');
        }
    }
    return shown.join(QLatin1Char(' '));
}

VerdictTracker::VerdictTracker(const QString &target, const QString &platform)
    : platform_(platform) {
    // A host name leaves the destination empty until a line of output names an address.
    if (numeric_address(target))
        destination_ = target;
}

std::optional<QList<Probe>> VerdictTracker::feed(const QString &line,
                                                 const std::optional<HopDetail> &hop) {
    // A hop line replaces the stored hop whole, so when a tool prints one hop on several lines,
    // only the latest line's probes remain. A refusal seen on an earlier line is still kept by
    // note_annotation.
    if (hop) {
        last_hop_ = *hop;
        note_annotation(hop->record.hop, hop->annotation);
        return std::nullopt;
    }
    // Once a hop has come, a line is either a continuation or other text. Header lines are no
    // longer looked for, so the destination cannot change in mid-trace.
    if (last_hop_) {
        if (auto probes = parse_continuation_line(line, platform_)) {
            last_hop_->probes += *probes;
            for (const Probe &p : *probes) {
                // The hop keeps its first non-empty annotation; later probes do not overwrite it.
                if (last_hop_->annotation.isEmpty())
                    last_hop_->annotation = p.annotation;
                note_annotation(last_hop_->record.hop, p.annotation);
            }
            return probes;
        }
        other_line_ = line;
        return std::nullopt;
    }
    // The first address the output names replaces a numeric target, and later lines cannot replace
    // it again.
    if (!destination_from_output_) {
        if (const auto address = destination_in_line(line, platform_)) {
            destination_ = *address;
            destination_from_output_ = true;
            after_destination_line_ = true;
            return std::nullopt;
        }
    }
    if (!is_header(line))
        other_line_ = line;
    // Cleared only after is_header has used it, so it holds for just the one line after the
    // destination. Cleared earlier, a translated "over a maximum of 30 hops:" would count as other
    // text and turn a clean exit without hops into a failure.
    after_destination_line_ = false;
    return std::nullopt;
}

void VerdictTracker::note_reached() {
    if (last_hop_)
        reached_hop_ = last_hop_->record.hop;
}

bool VerdictTracker::is_header(const QString &line) const {
    // The tool's own complaints carry its name as a prefix ("traceroute: unknown host x"); they
    // are the reason, not a header.
    if (line.startsWith(QLatin1String("traceroute:")))
        return false;
    // tracert continues its banner on the next line ("over a maximum of 30 hops:"), which in
    // other languages holds no marker text.
    if (after_destination_line_ && line.endsWith(QLatin1Char(':')))
        return true;
    return has_marker_text(line);
}

void VerdictTracker::note_annotation(int hop, const QString &annotation) {
    // reason_hop_ and reason_ are set together and only once, so verdict() can use the reason
    // whenever the hop is set. With "!N" at hop 4 and "!H" at hop 6, hop 4 stays.
    if (reason_hop_ || annotation.isEmpty())
        return;
    reason_hop_ = hop;
    reason_ = annotation_reason(annotation);
}

bool VerdictTracker::reached() const {
    // The mark is a hop number, so it lapses when a later hop arrives: hop 7 marked and then hop 8
    // fed is no longer reached by this test. An unset mark equals no number.
    if (last_hop_ && reached_hop_ == last_hop_->record.hop)
        return true;
    if (!last_hop_ || destination_.isEmpty())
        return false;
    if (same_address(last_hop_->record.address, destination_))
        return true;
    // A hop can have several responders; the destination among them is the destination reached.
    return std::any_of(last_hop_->probes.begin(), last_hop_->probes.end(), [this](const Probe &p) {
        return !p.lost() && same_address(p.address, destination_);
    });
}

Verdict VerdictTracker::verdict(bool exit_ok) const {
    if (last_hop_) {
        // This is the number of the last hop, not a count of lines: hops 1, 2 and 5 give "5 hops".
        const QString hops = QString::number(last_hop_->record.hop);
        if (reached())
            return {true, QStringLiteral("Traceroute completed - %1 hops").arg(hops), true};
        QString message = QStringLiteral("Destination not reached - %1 hops").arg(hops);
        if (reason_hop_)
            message += QStringLiteral(" (%1 at hop %2)").arg(reason_).arg(*reason_hop_);
        return {false, message, false};
    }
    // The exit status matters only here, when no hop was seen. The result is a success whose
    // `reached` is still false.
    if (exit_ok && other_line_.isEmpty())
        return {true, QStringLiteral("Traceroute completed - 0 hops"), false};
    QString message = QStringLiteral("Traceroute failed or no hops detected");
    if (!other_line_.isEmpty())
        message += QStringLiteral(": ") + other_line_;
    return {false, message, false};
}

bool is_not_reached_verdict(const QString &verdict) {
    // Relies on the opening words that verdict() writes, so a change to that message must be made
    // here too.
    return verdict.startsWith(QLatin1String("Destination not reached"));
}
