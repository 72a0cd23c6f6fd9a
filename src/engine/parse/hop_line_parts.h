// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parse/hop_detail.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Pieces every dialect of hop line is read with.

// "N  rest": the hop number at the start of a line (after any white space), white space, then
// the rest, which is not empty. What the pattern \A\s*([0-9]+)\s+(.+)\z matches, with \s the
// ASCII white space; found without one, as every line of every trace passes here. Nothing when
// the line is not so, or when the number is too large for an int.
std::optional<std::pair<int, QString>> split_hop_number(const QString &line);

// The hop number and the rest of a line that `pattern` (two captures: the number, the rest)
// matches; nothing when it does not, or when the number is too large for an int.
std::optional<std::pair<int, QString>> split_hop(const QString &line,
                                                 const QRegularExpression &pattern);

// 0 to 9, and nothing else that Unicode calls a digit: the tools print ASCII.
bool is_ascii_digit(QChar c);

// One token of the probes part of a Unix hop line, as the tools print it.
struct UnixToken {
    enum Kind { Time, Note, Star, Paren, Word };
    Kind kind;
    // A time's digits (before "ms"), an annotation ("!N"), "*", the text inside parentheses,
    // or any other word.
    QStringView text;
};

// The next token of `text` at or after `from`, which moves past it; nothing at the end. A
// time, an annotation and "*" are words of their own (white space or the start before them);
// a time is digits and dots, optional white space, then "ms" not followed by a letter or
// digit; an annotation is "!" with a number, a number in angle brackets, or a letter with an
// optional "-number"; parentheses hold no white space and no parenthesis.
std::optional<UnixToken> next_unix_token(QStringView text, qsizetype &from);

// The words of a text, split at runs of white space.
QStringList words(const QString &text);

// Up to three times joined with " / " and " ms" after them, or "* * *" for none.
QString round_trip_text(const QStringList &times);

// A hop line none of whose probes was answered reads "* * *" whatever their count; this makes
// it read a "*" for each of them (three at most), for a trace that asked for fewer than three:
// a round's one lost probe is "*".
void show_lost_probes(HopDetail &detail);

// A hop's record: its responder's address ("*" when none), its name (the address when it has
// none, or when the tool printed the address as the name) and the round-trip text of `times`.
HopRecord make_record(int hop, const QString &address, const QString &hostname,
                      const QStringList &times);

// The first annotation among the probes, or empty.
QString first_annotation(const QList<Probe> &probes);

// Why the hop refused the probes stays in sight, once, at the end of its round-trip text.
void show_annotation(HopDetail &detail);
