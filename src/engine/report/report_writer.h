// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/report/trace_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What the three report formats share, behind write_report(); nothing outside the engine's
// report files includes this.
namespace report_writer {

struct Responder {
    QString address;
    QString hostname;
    bool operator==(const Responder &o) const {
        return address == o.address && hostname == o.hostname;
    }
};

// The distinct responders of a hop in the order they first answered.
QList<Responder> responders_of(const HopDetail &hop);

// Only a hop with several responders lists them in text and CSV; one is already the row.
QList<Responder> extra_responders_of(const HopDetail &hop);

// Probe i of a hop: its time, `lost` when it was lost, empty when the hop had no such probe.
QString probe_text(const HopDetail &hop, qsizetype i, const QString &lost);

// ISO 8601 in UTC; empty when the start is not known.
QString started_text(const QDateTime &started);

// When a round began, ISO 8601 in UTC to the millisecond.
QString round_started_text(const RoundHistory &history, const RoundSample &sample);

// The most probes of any hop: how many probe columns a report has.
qsizetype widest_probes(const TraceReport &report);

// The statistics of each hop number.
QHash<int, const HopStats *> statistics_by_hop(const TraceReport &r);

// A report's figures over rounds: times to 3 decimals, percentages to 1.
inline constexpr FigureTexts kReportFigures{report_ms, report_percent};

// Who a report names a hop by: over rounds (with its statistics) its most frequent responder,
// "*" when none ever answered, however its latest round went; else the line's own.
Responder named_responder(const HopDetail &hop, const HopStats *stats);

// The CSV report's columns that vary with its hops: probes, responders beyond the first, and
// the statistics over rounds. One table of several reports has the widest of theirs.
struct CsvColumns {
    qsizetype probes = 0;
    qsizetype responders = 0;
    bool statistics = false;
    CsvColumns widest(const CsvColumns &other) const;
};
CsvColumns csv_columns(const TraceReport &r);

// A CSV table's fields, before quoting: the titles, then a list a row.
struct CsvTable {
    QStringList header;
    QList<QStringList> rows;
    qsizetype target_column; // where the report's target is; -1: nowhere
};
// The hops' table, with `columns` (at least the report's own); the rounds' table (empty
// without statistics).
CsvTable csv_hops_table(const TraceReport &r, const CsvColumns &columns);
CsvTable csv_rounds_table(const TraceReport &r);
// One line of RFC 4180, with its CRLF; a table's header and rows, a line each.
QString csv_row(const QStringList &fields);
QString csv_rows(const CsvTable &table);

// The formats, as write_report() describes them.
QString write_text(const TraceReport &r);
QString write_csv(const TraceReport &r);
QByteArray write_json(const TraceReport &r);

} // namespace report_writer
