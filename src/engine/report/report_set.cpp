// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report_set.h"

#include "engine/report/report_writer.h"

#include <QStringList>

namespace {

using namespace report_writer;

// The row with its field at `column` moved to the front.
QStringList target_first(QStringList row, qsizetype column) {
    // The other fields keep their order: with column 1, [3, host, addr] becomes [host, 3, addr].
    // The column must be a valid index of the row.
    row.prepend(row.takeAt(column));
    return row;
}

QString csv_of_several(const QList<TraceReport> &reports) {
    CsvColumns columns;
    // Needs a pass of its own: the widest columns must be known before the first table is built,
    // or early rows would be narrower than later ones.
    for (const TraceReport &r : reports)
        columns = columns.widest(csv_columns(r));
    CsvTable hops{{}, {}, 0};
    CsvTable rounds{{}, {}, 0};
    for (const TraceReport &r : reports) {
        const CsvTable table = csv_hops_table(r, columns);
        // Assigned anew for each report, which is harmless as all tables are built from the same
        // columns.
        hops.header = target_first(table.header, table.target_column);
        for (const QStringList &row : table.rows)
            hops.rows << target_first(row, table.target_column);
        const CsvTable its_rounds = csv_rounds_table(r);
        // This table has no target column to move, so the target is put in front of header and
        // rows alike.
        rounds.header = QStringList{QStringLiteral("target")} + its_rounds.header;
        for (const QStringList &row : its_rounds.rows)
            rounds.rows << QStringList{r.target} + row;
    }
    QString out = csv_rows(hops);
    if (!rounds.rows.isEmpty())
        out += QStringLiteral("\r\n") + csv_rows(rounds);
    return out;
}

// Each report's own indented object, one level deeper, so that the document reads as one
// indented whole; its lines are its own (a JSON string holds no line break).
QByteArray json_of_several(const QList<TraceReport> &reports) {
    const QByteArray indent(8, ' ');
    QByteArray out = "{\n    \"schema\": \"" + kReportSchema.toUtf8() +
                     "\",\n    \"reports\": [\n";
    for (qsizetype i = 0; i < reports.size(); ++i) {
        // trimmed() removes the final line break, which the replace below would turn into a line
        // of blanks before the comma. With the extra 8 spaces, keys indented by 4 end up at 12.
        QByteArray object = write_json(reports.at(i)).trimmed();
        object.replace('\n', '\n' + indent);
        out += indent + object + (i + 1 < reports.size() ? ",\n" : "\n");
    }
    return out + "    ]\n}\n";
}

} // namespace

QByteArray write_reports(const QList<TraceReport> &reports, ReportFormat format) {
    // An empty list passes on to the switch: text gives an empty document, JSON an empty "reports"
    // array.
    if (reports.size() == 1)
        return write_report(reports.first(), format);
    switch (format) {
    case ReportFormat::Text: {
        QStringList texts;
        for (const TraceReport &r : reports)
            texts << write_text(r);
        // write_text() ends with a line break, so the leading one here makes a blank line above
        // the rule.
        return texts.join(QLatin1Char('\n') + QString(72, QLatin1Char('=')) + QStringLiteral("\n\n"))
            .toUtf8();
    }
    case ReportFormat::Csv:
        return csv_of_several(reports).toUtf8();
    case ReportFormat::Json:
        return json_of_several(reports);
    }
    return {};
}
