// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/row_copy.h"

#include "engine/report/trace_report.h"

#include <QStringList>

#include <algorithm>

namespace {

// Turns hops into plain text for pasting, either a tab-separated table or a single column of
// addresses or host names. rows_as_tsv() gathers raw titles and fields and hands them to
// table_as_tsv(), which cleans and joins them; field_lines() builds no table and cleans its own
// fields. Without hops the table is its title line alone and the column is an empty string.
QString one_field(QString s) {
    for (QChar &c : s) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return s;
}

} // namespace

QString rows_as_tsv(const QList<HopDetail> &hops) {
    // The widest hop is found first, because the titles and every row need the same number of
    // probe columns.
    qsizetype probes = 0;
    for (const HopDetail &hop : hops)
        probes = std::max(probes, hop.probes.size());

    QStringList titles{QStringLiteral("Hop"), QStringLiteral("IP Address"),
                       QStringLiteral("Hostname"), QStringLiteral("RTT")};
    for (qsizetype i = 1; i <= probes; ++i)
        titles << QStringLiteral("Probe %1 (ms)").arg(i);
    titles << QStringLiteral("Lost");

    QList<QStringList> rows;
    for (const HopDetail &hop : hops) {
        const HopRecord &r = hop.record;
        QStringList fields{QString::number(r.hop), r.address, r.hostname, r.rtt};
        // Hops with 3 and 1 probes give three columns, the second row having two empty fields
        // before its lost count. The length test must come before at(), and lost() before rtt_ms
        // is dereferenced.
        for (qsizetype i = 0; i < probes; ++i) {
            if (i >= hop.probes.size())
                fields << QString();
            else if (hop.probes.at(i).lost())
                fields << QStringLiteral("*");
            else
                fields << probe_ms_text(*hop.probes.at(i).rtt_ms);
        }
        fields << QString::number(lost_probes(hop));
        rows << fields;
    }
    return table_as_tsv(titles, rows);
}

QString field_lines(const QList<HopDetail> &hops, HopField field) {
    QString text;
    for (const HopDetail &hop : hops) {
        text += one_field(field == HopField::Address ? hop.record.address : hop.record.hostname) +
                QLatin1Char('\n');
    }
    return text;
}

QString table_as_tsv(const QStringList &titles, const QList<QStringList> &rows) {
    // Cleaning comes before joining, so the only tabs left are separators; a CRLF inside a field
    // becomes two spaces.
    const auto line = [](const QStringList &fields) {
        QStringList clean;
        for (const QString &field : fields)
            clean << one_field(field);
        return clean.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    QString text = line(titles);
    for (const QStringList &row : rows)
        text += line(row);
    return text;
}
