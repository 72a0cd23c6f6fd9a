// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/record_format.h"
#include "engine/report/trace_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// A saved report (Save Results, --report=json) or a record, read back as far as it goes.
struct OpenedResults {
    enum class Kind { report, record };

    QString path;
    // The file's first fault, naming it: "FILE: line 7 is not a round", "FILE: not JSON (...)",
    // "FILE: not a Vantorra report or record", "FILE: the system's reason". Empty: it opened.
    QString error;
    QString fault; // the same without the file's name
    Kind kind = Kind::report;

    RecordSettings settings;
    QString tool;      // a record's; empty for a report
    QDateTime started;      // when the trace was asked for: its report's start
    QDateTime series_start; // a record's: when its first round began
    QDateTime ended;   // its end: the verdict line's time, else the latest round's start
    // As the file ends: empty when a record has no last line (the series never ended there).
    QString verdict;
    bool success = false;

    // A record: its whole rounds in order (round(), for_each_round), and where each Clear
    // came (the number of round lines before it); names found for responders. A round is kept
    // as its line, read right once and read again when asked for: ten thousand rounds of 30
    // hops take 21 MiB as lines and five times that as rounds.
    RecordedRound round(int index) const;
    // Only the first `count` rounds stay (what a series showed at its round `count`).
    void keep_rounds(int count);
    std::vector<int> clears;
    QHash<QString, QString> names;
    // A record cut inside its last line (a crash while writing it): the whole lines stand.
    bool partial_tail = false;

    // A report: its figures as it holds them (hops, statistics over rounds, history).
    TraceReport report;
    // What other parts of the program write beside the figures, as they are: null when none.
    QJsonValue owners_source;
    QJsonValue owners;
    QJsonValue paths;
    QJsonValue changes;

    // The file's bytes, and where each round's line is in them.
    QByteArray record_bytes;
    std::vector<std::pair<qsizetype, qsizetype>> round_lines; // start, length
    int last_round_number = 0;

    bool ok() const { return error.isEmpty(); }
    bool rounds_mode() const;
    // Rounds the file holds: a record's round lines, a report's "rounds".
    int round_count() const;
};

// Reads the file at `path`.
OpenedResults open_results(const QString &path);
// Reads `bytes` as the contents of a file called `path` (for errors).
OpenedResults read_results(const QByteArray &bytes, const QString &path);

// Calls `count` with each round of a record, in order; the lines are read a batch at a time,
// side by side on the machine's cores.
void for_each_round(const OpenedResults &opened,
                    const std::function<void(RecordedRound &)> &count);
