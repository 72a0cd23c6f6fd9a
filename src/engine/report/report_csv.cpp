// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report_writer.h"

#include <QStringList>

#include <algorithm>

namespace report_writer {
namespace {

// Writes a trace report as CSV. write_csv measures the report with csv_columns, lays out one row
// per hop with csv_hops_table and, for a report over rounds, adds the table of csv_rounds_table;
// csv_rows makes text of a table through csv_row and csv_field, which quotes a field holding a
// comma, a quote or a line break. Measuring is a step of its own so that reports of different
// widths can share one header: CsvColumns::widest joins their measures, and csv_hops_table pads
// the narrower ones.
QString csv_field(const QString &s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r'))) {
        return s;
    }
    QString quoted = s;
    // Inner quotes are doubled before the outer ones go on, or those would be doubled too: a "b"
    // becomes "a ""b""".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}


// A hop's figures over rounds, as numbers: a figure it has none of is empty; then its
// responders' addresses, whose figures only the JSON report has room for.
QStringList statistics_fields(const HopStats &stats) {
    const HopRowTexts t = hop_row_texts(stats, kReportFigures);
    // These seven and the addresses after them follow the order of statistics_columns in
    // csv_hops_table; a change to one needs the same change in the other.
    QStringList fields{t.loss, t.sent, t.last, t.avg, t.best, t.worst, t.stdev};
    for (QString &field : fields) {
        if (field == QLatin1String("-")) {
            field.clear();
        }
    }
    QStringList addresses;
    for (const ResponderStats &responder : stats.responders) {
        addresses << responder.address;
    }
    // Joined by spaces, the addresses stay one field however many there are.
    return fields << addresses.join(QLatin1Char(' '));
}

} // namespace

// The line end is part of the row, so the last row of a table has one too.
QString csv_row(const QStringList &fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &f : fields) {
        quoted << csv_field(f);
    }
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QString csv_rows(const CsvTable &table) {
    QString out = csv_row(table.header);
    for (const QStringList &row : table.rows) {
        out += csv_row(row);
    }
    return out;
}

CsvColumns csv_columns(const TraceReport &r) {
    CsvColumns columns;
    columns.probes = widest_probes(r);
    for (const HopDetail &hop : r.hops) {
        columns.responders = std::max(columns.responders, extra_responders_of(hop).size());
    }
    columns.statistics = !r.statistics.isEmpty();
    return columns;
}

// Takes the larger of each measure: 3 probes, 0 responders and no statistics with 2, 4 and
// statistics give 3, 4 and statistics.
CsvColumns CsvColumns::widest(const CsvColumns &other) const {
    return {std::max(probes, other.probes), std::max(responders, other.responders),
            statistics || other.statistics};
}

// `columns` should be at least as wide as the report's own csv_columns: a wider one is padded with
// empty fields, while a narrower one leaves out the probes and responders past its counts.
CsvTable csv_hops_table(const TraceReport &r, const CsvColumns &columns) {
    const qsizetype probes = columns.probes;
    const qsizetype responders = columns.responders;

    QStringList header{QStringLiteral("hop"), QStringLiteral("address"), QStringLiteral("hostname"),
                       QStringLiteral("rtt")};
    for (qsizetype i = 0; i < probes; ++i) {
        header << QStringLiteral("probe_%1_ms").arg(i + 1);
    }
    header << QStringLiteral("lost") << QStringLiteral("annotation");
    for (qsizetype i = 0; i < responders; ++i) {
        header << QStringLiteral("responder_%1_address").arg(i + 1)
               << QStringLiteral("responder_%1_hostname").arg(i + 1);
    }
    const bool with_statistics = columns.statistics;
    const QHash<int, const HopStats *> statistics = statistics_by_hop(r);
    const QStringList statistics_columns{QStringLiteral("loss_pct"), QStringLiteral("sent"),
                                         QStringLiteral("last_ms"),  QStringLiteral("avg_ms"),
                                         QStringLiteral("best_ms"),  QStringLiteral("worst_ms"),
                                         QStringLiteral("stdev_ms"), QStringLiteral("responders")};
    if (with_statistics) {
        header << statistics_columns;
    }
    // What is the same for the whole trace, repeated at the end of each row. Its order must match
    // the names added to the header just below.
    QStringList trace{r.target,
                      r.family,
                      QString::number(r.max_hops),
                      QString::number(r.timeout),
                      r.resolve ? QStringLiteral("true") : QStringLiteral("false"),
                      r.method,
                      r.port > 0 ? QString::number(r.port) : QString(),
                      started_text(r.started),
                      r.verdict};
    header << QStringLiteral("target") << QStringLiteral("family") << QStringLiteral("max_hops")
           << QStringLiteral("timeout_s") << QStringLiteral("resolve") << QStringLiteral("method")
           << QStringLiteral("port") << QStringLiteral("started") << QStringLiteral("verdict");
    if (with_statistics) {
        // A single trace beside reports over rounds has none.
        trace << (r.statistics.isEmpty() ? QString() : QString::number(r.rounds));
        header << QStringLiteral("rounds");
    }

    // The trace's values come last, so their count gives where they begin. With 3 probes, 1 extra
    // responder and statistics, the header has 4 + 3 + 2 + 2 + 8 + 10 = 29 columns and the target
    // is at index 29 - 10 = 19.
    CsvTable table{header, {}, header.size() - trace.size()};
    const qsizetype hop_columns = table.target_column;
    // A trace without hops still gets one row, empty up to the target, so that its settings and
    // verdict are kept.
    if (r.hops.isEmpty()) {
        QStringList row;
        for (qsizetype i = 0; i < hop_columns; ++i) {
            row << QString();
        }
        table.rows << row + trace;
    }
    for (const HopDetail &hop : r.hops) {
        // Null also when the table has statistics but this hop has none; the code below tests for
        // it.
        const HopStats *stats = with_statistics ? statistics.value(hop.record.hop) : nullptr;
        const Responder named = named_responder(hop, stats);
        QStringList row{QString::number(hop.record.hop), named.address, named.hostname,
                        hop.record.rtt};
        for (qsizetype i = 0; i < probes; ++i) {
            row << probe_text(hop, i, QString());
        }
        row << QString::number(lost_probes(hop)) << hop.annotation;
        const QList<Responder> extra = extra_responders_of(hop);
        // Runs to the table's count, not the hop's: with 2 responder pairs and 1 extra responder,
        // the second pair is left empty and later columns stay in line.
        for (qsizetype i = 0; i < responders; ++i) {
            if (i < extra.size()) {
                row << extra.at(i).address << extra.at(i).hostname;
            } else {
                row << QString() << QString();
            }
        }
        if (with_statistics) {
            if (stats) {
                row << statistics_fields(*stats);
            } else {
                // As many empty fields as statistics_fields would have given.
                for (qsizetype i = 0; i < statistics_columns.size(); ++i) {
                    row << QString();
                }
            }
        }
        table.rows << row + trace;
    }
    return table;
}

// The -1 stands where csv_hops_table puts the target's index, as this table has no target column.
CsvTable csv_rounds_table(const TraceReport &r) {
    CsvTable table{{QStringLiteral("hop"), QStringLiteral("round"), QStringLiteral("time"),
                    QStringLiteral("rtt_ms"), QStringLiteral("responder")},
                   {},
                   -1};
    for (const HopStats &stats : r.statistics) {
        const HopHistory *rounds = r.history.hop(stats.hop);
        // A hop with statistics but no history gives no rows.
        if (!rounds)
            continue;
        for (const RoundSample &sample : rounds->samples) {
            // A lost round keeps its row with an empty time, so a gap is not mistaken for a round
            // that was never run.
            table.rows << QStringList{QString::number(stats.hop), QString::number(sample.round),
                                      round_started_text(r.history, sample),
                                      sample.lost() ? QString() : probe_ms_text(sample.rtt()),
                                      rounds->responder(sample)};
        }
    }
    return table;
}

QString write_csv(const TraceReport &r) {
    const CsvColumns columns = csv_columns(r);
    QString out = csv_rows(csv_hops_table(r, columns));
    // Over rounds, a second table after a blank line: one row per hop and round.
    if (columns.statistics && !r.history.empty())
        out += QStringLiteral("\r\n") + csv_rows(csv_rounds_table(r));
    return out;
}

} // namespace report_writer
