// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace_report.h"

#include "common/app_info.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

// Turns a finished trace into the bytes of a text, CSV or JSON report and puts them on disk. A
// caller settles the format first, from the file name or else the chosen dialog filter, then has
// write_report() build the whole document in memory and passes the bytes to save_report(). The
// three writers share the helpers for probes, responders and times, and look up the statistics of
// repeated rounds by hop number. Text and CSV are built as rows of cells, so a row must have as
// many cells as there are columns; JSON leaves a key out or writes null instead. No state is kept
// between calls.
struct Responder {
    QString address;
    QString hostname;
    // Both parts count: one address seen under two names makes two responders, and so two rows in
    // the text.
    bool operator==(const Responder &o) const {
        return address == o.address && hostname == o.hostname;
    }
};

// The distinct responders of a hop in the order they first answered.
QList<Responder> responders_of(const HopDetail &hop) {
    QList<Responder> out;
    for (const Probe &probe : hop.probes) {
        // A probe that was answered but names no address cannot be credited to a responder, though
        // lost_probes() does not count it as lost.
        if (probe.lost() || probe.address.isEmpty()) {
            continue;
        }
        const Responder responder{probe.address, probe.hostname};
        // Probes answered by A, B, A give the list A, B: the first answer fixes the place.
        if (!out.contains(responder)) {
            out.append(responder);
        }
    }
    return out;
}

// Only a hop with several responders lists them in text and CSV; one is already the row.
QList<Responder> extra_responders_of(const HopDetail &hop) {
    // The count is of distinct responders, so three probes answered by the same one give an empty
    // list here.
    QList<Responder> responders = responders_of(hop);
    if (responders.size() < 2) {
        responders.clear();
    }
    return responders;
}

} // namespace

qsizetype lost_probes(const HopDetail &hop) {
    return std::count_if(hop.probes.begin(), hop.probes.end(),
                         [](const Probe &p) { return p.lost(); });
}

// The fewest digits that still read back as the same number, without an exponent: 12.5 gives
// "12.5" and 3.0 gives "3". The point is a "." in every locale, which fraction_length() and the
// CSV rely on.
QString probe_ms_text(double ms) {
    return QString::number(ms, 'f', QLocale::FloatingPointShortest);
}

namespace {

// A hop with fewer probes than the widest one gives an empty cell past its end. A lost probe gives
// the caller's `lost` text, and the time is read only for a probe that was answered.
QString probe_text(const HopDetail &hop, qsizetype i, const QString &lost) {
    if (i >= hop.probes.size()) {
        return {};
    }
    const Probe &probe = hop.probes.at(i);
    return probe.lost() ? lost : probe_ms_text(*probe.rtt_ms);
}

// UTC, so that the text ends in "Z" and does not depend on the machine's time zone. An invalid
// time gives an empty text, which the JSON turns into null.
QString started_text(const QDateTime &started) {
    return started.isValid() ? started.toUTC().toString(Qt::ISODate) : QString();
}

// Sets the number of probe columns for the whole table; 0 when there are no hops, and then the
// table has none.
qsizetype widest_probes(const TraceReport &report) {
    qsizetype n = 0;
    for (const HopDetail &hop : report.hops) {
        n = std::max(n, hop.probes.size());
    }
    return n;
}

// ---- Text ----

// What a terminal or a mail shows as one character: a code point, not a UTF-16 unit.
qsizetype char_count(const QString &s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A character beyond the 16-bit range is stored as a high and a low surrogate. Skipping
        // the low one counts the pair once, where size() would say 2.
        if (!s.at(i).isLowSurrogate()) {
            ++n;
        }
    }
    return n;
}

// A field on one line: a name with a line break or a tab would tear the columns apart.
QString one_line(QString s) {
    // Works on the parameter's own copy. Each control character becomes one space, so a carriage
    // return with a line feed leaves two.
    for (QChar &c : s) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char(' ');
        }
    }
    return s;
}

// Decimal: right-aligned on the decimal point, so that times of one column compare at a glance.
enum class Align { Left, Right, Decimal };

qsizetype fraction_length(const QString &s) {
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    // The point itself is counted: "12.5" gives 2, while "12" and "*" give 0.
    return dot < 0 ? 0 : s.size() - dot;
}

// Pads the cells of a decimal column (below its title) on the right to a common fraction.
void align_decimals(QList<QStringList> &rows, qsizetype c) {
    // Row 0 is the title and is left out of both loops. With "12.345" in the column the widest
    // fraction is 4, so "7" gets four blanks and "1.5" two; right-aligning the cells afterwards
    // puts the points under each other.
    qsizetype widest = 0;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        widest = std::max(widest, fraction_length(rows.at(r).at(c)));
    }
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QString &cell = rows[r][c];
        if (!cell.isEmpty()) {
            cell += QString(widest - fraction_length(cell), QLatin1Char(' '));
        }
    }
}

// Rows (the first one the titles) in columns aligned by character count.
QString aligned(QList<QStringList> rows, const QList<Align> &aligns) {
    QString out;
    // Must come before the widths are measured, since it makes cells longer. `rows` is a copy, so
    // the caller's cells stay as they were.
    for (qsizetype c = 0; c < aligns.size(); ++c) {
        if (aligns.at(c) == Align::Decimal) {
            align_decimals(rows, c);
        }
    }
    QList<qsizetype> widths(aligns.size(), 0);
    for (QStringList &row : rows) {
        // Widths are indexed by the row's own cells, so no row may have more cells than `aligns`
        // has entries.
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Cleaned before it is measured, and stored back so that the second pass prints
            // exactly what was measured.
            row[c] = one_line(row.at(c));
            widths[c] = std::max(widths[c], char_count(row.at(c)));
        }
    }
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0) {
                line += QStringLiteral("  ");
            }
            // Never negative, since the width is the largest count in the column.
            const QString pad(widths[c] - char_count(row.at(c)), QLatin1Char(' '));
            // A decimal cell is padded on the left like a right-aligned one; its fraction was
            // evened out above.
            line += aligns[c] == Align::Left ? row.at(c) + pad : pad + row.at(c);
        }
        // Trailing blanks of the last columns are noise in a mail.
        while (line.endsWith(QLatin1Char(' '))) {
            line.chop(1);
        }
        out += line + QLatin1Char('\n');
    }
    return out;
}

// The figures of every hop over the rounds, and of each responder where a hop had several.
QString statistics_table(const TraceReport &r) {
    QList<QStringList> rows{{QStringLiteral("Hop"), QStringLiteral("Address"),
                             QStringLiteral("Hostname"), QStringLiteral("Loss %"),
                             QStringLiteral("Sent"), QStringLiteral("Last"), QStringLiteral("Avg"),
                             QStringLiteral("Best"), QStringLiteral("Worst"),
                             QStringLiteral("StDev")}};
    QList<Align> aligns{Align::Right, Align::Left, Align::Left};
    // The seven figures from "Loss %" to "StDev", which brings `aligns` to ten entries, one for
    // each title.
    for (int c = 3; c < 10; ++c) {
        aligns << Align::Right;
    }
    for (const HopStats &stats : r.statistics) {
        const HopRowTexts t = hop_row_texts(stats);
        rows << QStringList{t.hop,  t.address, t.hostname, t.loss,  t.sent,
                            t.last, t.avg,     t.best,     t.worst, t.stdev};
        if (stats.responders.size() < 2) {
            continue;
        }
        for (const ResponderStats &responder : stats.responders) {
            const RunningTimes &times = responder.times;
            // The hop number is blank because the hop's row stands above, and the loss because a
            // lost probe has no responder to charge it to. The "Sent" column holds the number of
            // answers here.
            rows << QStringList{QString(),
                                responder.address,
                                responder.name,
                                QString(),
                                QString::number(responder.answers()),
                                one_decimal(times.last()),
                                one_decimal(times.mean()),
                                one_decimal(times.best()),
                                one_decimal(times.worst()),
                                one_decimal(times.stdev())};
        }
    }
    return aligned(rows, aligns);
}

QString write_text(const TraceReport &r) {
    QString out;
    const auto header = [&out](const char *label, const QString &value) {
        // Labels are filled up to 11 characters so that the values start in one column: "Target:"
        // gets four blanks, "Max hops:" two. A line break inside a value cannot start a new header
        // line.
        out += QString::fromLatin1(label).leftJustified(11) + one_line(value) + QLatin1Char('\n');
    };
    out += APP_NAME + QStringLiteral(" trace report\n");
    header("Target:", r.target);
    header("Family:", r.family);
    header("Max hops:", QString::number(r.max_hops));
    header("Timeout:", QString::number(r.timeout) + QStringLiteral(" s"));
    header("Resolve:", r.resolve ? QStringLiteral("yes") : QStringLiteral("no"));
    header("Started:", started_text(r.started));
    header("Verdict:", r.verdict);
    if (!r.statistics.isEmpty()) {
        header("Rounds:", QString::number(r.rounds));
    }
    out += QLatin1Char('\n');

    const qsizetype probes = widest_probes(r);
    // `aligns` and `titles` must grow together, because aligned() matches them by position.
    QList<Align> aligns{Align::Right, Align::Left, Align::Left, Align::Left};
    QStringList titles{QStringLiteral("Hop"), QStringLiteral("Address"), QStringLiteral("Hostname"),
                       QStringLiteral("RTT")};
    for (qsizetype i = 0; i < probes; ++i) {
        titles << QStringLiteral("Probe %1").arg(i + 1);
        aligns << Align::Decimal;
    }
    titles << QStringLiteral("Lost") << QStringLiteral("Note");
    aligns << Align::Right << Align::Left;

    QList<QStringList> rows{titles};
    for (const HopDetail &hop : r.hops) {
        QStringList row{QString::number(hop.record.hop), hop.record.address, hop.record.hostname,
                        hop.record.rtt};
        // Runs to the widest hop's count, not this hop's: a "*" is a lost probe, a blank one this
        // hop does not have.
        for (qsizetype i = 0; i < probes; ++i) {
            row << probe_text(hop, i, QStringLiteral("*"));
        }
        row << QString::number(lost_probes(hop)) << hop.annotation;
        rows << row;
        // One line per responder with the probes it answered, under the row it belongs to.
        for (const Responder &responder : extra_responders_of(hop)) {
            QStringList line{QString(), responder.address, responder.hostname, QString()};
            for (qsizetype i = 0; i < probes; ++i) {
                // The bounds check comes first, as this hop may have fewer probes than the table
                // has columns. With probes A 1.2, B 3.4, A 1.3, the line of A reads 1.2, blank,
                // 1.3 and the line of B only 3.4 in the middle.
                const bool its =
                    i < hop.probes.size() &&
                    Responder{hop.probes.at(i).address, hop.probes.at(i).hostname} == responder;
                line << (its ? probe_text(hop, i, QString()) : QString());
            }
            // Blank "Lost" and "Note" cells keep the line as long as the titles.
            line << QString() << QString();
            rows << line;
        }
    }

    out += aligned(rows, aligns);
    if (!r.statistics.isEmpty()) {
        out += QLatin1Char('\n') + statistics_table(r);
    }
    return out;
}

// The statistics of each hop number.
QHash<int, const HopStats *> statistics_by_hop(const TraceReport &r) {
    // The values point into the report's own list, so the hash may be used only while the report
    // lives unchanged. If a hop number occurs twice, the later entry wins.
    QHash<int, const HopStats *> out;
    for (const HopStats &stats : r.statistics) {
        out.insert(stats.hop, &stats);
    }
    return out;
}

// ---- CSV ----

QString csv_field(const QString &s) {
    // Only a field that holds a separator, a quote or a line break is quoted; the rest go out as
    // they are.
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) &&
        !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r'))) {
        return s;
    }
    QString quoted = s;
    // A quote inside a quoted field is written twice: a "b",c becomes "a ""b"",c".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csv_row(const QStringList &fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &f : fields) {
        quoted << csv_field(f);
    }
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QString write_csv(const TraceReport &r) {
    const qsizetype probes = widest_probes(r);
    // The hop with the most responders decides how many column pairs there are. If no hop had two
    // or more, there are none.
    qsizetype responders = 0;
    for (const HopDetail &hop : r.hops) {
        responders = std::max(responders, extra_responders_of(hop).size());
    }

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
    const bool with_statistics = !r.statistics.isEmpty();
    const QHash<int, const HopStats *> statistics = statistics_by_hop(r);
    // The order must match the cells appended for each hop below; the size also tells how many
    // blanks a hop without statistics needs.
    const QStringList statistics_columns{QStringLiteral("loss_pct"), QStringLiteral("sent"),
                                         QStringLiteral("last_ms"),  QStringLiteral("avg_ms"),
                                         QStringLiteral("best_ms"),  QStringLiteral("worst_ms"),
                                         QStringLiteral("stdev_ms"), QStringLiteral("responders")};
    if (with_statistics) {
        header << statistics_columns;
    }
    // Repeated at the end of every row, so that each row can be read by itself. The values must
    // keep the order of the names added to the header next.
    QStringList trace{r.target,
                      r.family,
                      QString::number(r.max_hops),
                      QString::number(r.timeout),
                      r.resolve ? QStringLiteral("true") : QStringLiteral("false"),
                      started_text(r.started),
                      r.verdict};
    header << QStringLiteral("target") << QStringLiteral("family") << QStringLiteral("max_hops")
           << QStringLiteral("timeout_s") << QStringLiteral("resolve") << QStringLiteral("started")
           << QStringLiteral("verdict");
    if (with_statistics) {
        // Value and name are added under the same condition; a mismatch would also throw off the
        // column count taken below.
        trace << QString::number(r.rounds);
        header << QStringLiteral("rounds");
    }

    QString out = csv_row(header);
    // Everything in the header before the trace's own columns. Without hops or statistics the
    // header has 13 names and the trace 7 values, which leaves 6.
    const qsizetype hop_columns = header.size() - trace.size();
    // A trace without hops still gets one row, with blank hop cells, so that its target and
    // verdict are in the file.
    if (r.hops.isEmpty()) {
        QStringList row;
        for (qsizetype i = 0; i < hop_columns; ++i) {
            row << QString();
        }
        out += csv_row(row + trace);
    }
    for (const HopDetail &hop : r.hops) {
        QStringList row{QString::number(hop.record.hop), hop.record.address, hop.record.hostname,
                        hop.record.rtt};
        for (qsizetype i = 0; i < probes; ++i) {
            // A lost probe and one the hop does not have are both blank, which keeps the column
            // numeric; the "lost" column gives the number lost.
            row << probe_text(hop, i, QString());
        }
        row << QString::number(lost_probes(hop)) << hop.annotation;
        const QList<Responder> extra = extra_responders_of(hop);
        for (qsizetype i = 0; i < responders; ++i) {
            if (i < extra.size()) {
                row << extra.at(i).address << extra.at(i).hostname;
            } else {
                row << QString() << QString();
            }
        }
        if (with_statistics) {
            // A hop number without statistics gives a null pointer, and then blanks fill the
            // columns so that the trace's values stay under their names.
            if (const HopStats *stats = statistics.value(hop.record.hop)) {
                const HopRowTexts t = hop_row_texts(*stats);
                // The responders' text may run over several lines; joined with "; " it stays on
                // one line of the file.
                row << t.loss << t.sent << t.last << t.avg << t.best << t.worst << t.stdev
                    << responders_tooltip(*stats).replace(QLatin1Char('\n'), QStringLiteral("; "));
            } else {
                for (qsizetype i = 0; i < statistics_columns.size(); ++i) {
                    row << QString();
                }
            }
        }
        out += csv_row(row + trace);
    }
    return out;
}

// ---- JSON ----

QJsonValue string_or_null(const QString &s) {
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

QJsonValue ms_or_null(const RunningTimes &times, double ms) {
    // Without a single answer there is no time to report, and null keeps a reader from taking the
    // figure for a measurement. The caller has already computed `ms` by then, so the figures are
    // asked of empty times too.
    return times.count() > 0 ? QJsonValue(ms) : QJsonValue(QJsonValue::Null);
}

QJsonObject statistics_json(const HopStats &stats) {
    QJsonArray responders;
    for (const ResponderStats &responder : stats.responders) {
        responders.append(QJsonObject{
            {QStringLiteral("address"), responder.address},
            {QStringLiteral("hostname"), responder.name},
            {QStringLiteral("answers"), responder.answers()},
            {QStringLiteral("avg_ms"), responder.times.mean()},
            {QStringLiteral("best_ms"), responder.times.best()},
            {QStringLiteral("worst_ms"), responder.times.worst()},
        });
    }
    const RunningTimes &t = stats.times;
    return QJsonObject{
        {QStringLiteral("sent"), stats.sent},
        {QStringLiteral("lost"), stats.lost},
        {QStringLiteral("loss_pct"), stats.loss_percent()},
        {QStringLiteral("last_ms"), ms_or_null(t, t.last())},
        {QStringLiteral("avg_ms"), ms_or_null(t, t.mean())},
        {QStringLiteral("best_ms"), ms_or_null(t, t.best())},
        {QStringLiteral("worst_ms"), ms_or_null(t, t.worst())},
        {QStringLiteral("stdev_ms"), ms_or_null(t, t.stdev())},
        {QStringLiteral("responders"), responders},
    };
}

QByteArray write_json(const TraceReport &r) {
    const QHash<int, const HopStats *> statistics = statistics_by_hop(r);
    QJsonArray hops;
    for (const HopDetail &hop : r.hops) {
        QJsonArray probes;
        for (const Probe &probe : hop.probes) {
            // A lost probe stays in the array as null, so that an entry's index is still the
            // probe's place in the hop.
            probes.append(probe.lost() ? QJsonValue(QJsonValue::Null) : QJsonValue(*probe.rtt_ms));
        }
        QJsonArray responders;
        // Lists a lone responder as well, unlike the text and the CSV.
        for (const Responder &responder : responders_of(hop)) {
            responders.append(QJsonObject{{QStringLiteral("address"), responder.address},
                                          {QStringLiteral("hostname"), responder.hostname}});
        }
        QJsonObject object{
            {QStringLiteral("hop"), hop.record.hop},
            {QStringLiteral("address"), hop.record.address},
            {QStringLiteral("hostname"), hop.record.hostname},
            {QStringLiteral("rtt"), hop.record.rtt},
            {QStringLiteral("probes_ms"), probes},
            {QStringLiteral("lost"), qint64(lost_probes(hop))},
            {QStringLiteral("annotation"), string_or_null(hop.annotation)},
            {QStringLiteral("responders"), responders},
        };
        // The key is left out, rather than set to null, for a hop that has no statistics.
        if (const HopStats *stats = statistics.value(hop.record.hop)) {
            object.insert(QStringLiteral("statistics"), statistics_json(*stats));
        }
        hops.append(object);
    }
    QJsonObject root{
        {QStringLiteral("target"), r.target},
        {QStringLiteral("family"), r.family},
        {QStringLiteral("max_hops"), r.max_hops},
        {QStringLiteral("timeout_s"), r.timeout},
        {QStringLiteral("resolve"), r.resolve},
        {QStringLiteral("started"), string_or_null(started_text(r.started))},
        {QStringLiteral("verdict"), r.verdict},
        {QStringLiteral("hops"), hops},
    };
    if (!r.statistics.isEmpty()) {
        root.insert(QStringLiteral("rounds"), r.rounds);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Ties a format to its dialog filter and its file extension; the filter refers to the shared
// constant instead of copying it.
struct FormatInfo {
    ReportFormat format;
    const QString &filter;
    QLatin1String extension;
};

// A new format needs an entry here, its filter in report_filters() and a case in write_report().
const FormatInfo kFormats[] = {
    {ReportFormat::Text, kTextReportFilter, QLatin1String("txt")},
    {ReportFormat::Csv, kCsvReportFilter, QLatin1String("csv")},
    {ReportFormat::Json, kJsonReportFilter, QLatin1String("json")},
};

const FormatInfo *by_extension(const QString &file_name) {
    // Only what follows the last dot, compared without regard to case: "run.1.CSV" is CSV. A name
    // without a dot has an empty suffix and matches nothing.
    const QString suffix = QFileInfo(file_name).suffix();
    for (const FormatInfo &f : kFormats) {
        if (suffix.compare(f.extension, Qt::CaseInsensitive) == 0) {
            return &f;
        }
    }
    return nullptr;
}

const FormatInfo *by_filter(const QString &filter) {
    for (const FormatInfo &f : kFormats) {
        // The whole filter text must be equal, so callers pass it as report_filters() listed it.
        if (filter == f.filter) {
            return &f;
        }
    }
    return nullptr;
}

} // namespace

QString report_filters() {
    // Qt's file dialogs expect ";;" between filters.
    return QStringList{kTextReportFilter, kCsvReportFilter, kJsonReportFilter}.join(
        QStringLiteral(";;"));
}

std::optional<ReportFormat> format_for(const QString &selected_filter, const QString &file_name) {
    // The extension typed by the user outranks the filter: "out.json" under the CSV filter is
    // written as JSON.
    if (const FormatInfo *f = by_extension(file_name)) {
        return f->format;
    }
    if (const FormatInfo *f = by_filter(selected_filter)) {
        return f->format;
    }
    // Neither the name nor the filter is known; the caller has to deal with having no format.
    return std::nullopt;
}

QString with_report_extension(const QString &file_name, const QString &selected_filter) {
    const FormatInfo *f = by_filter(selected_filter);
    // Any known extension is kept, even if the filter names another format, which agrees with
    // format_for(). An unknown one is added to: "trace.v2" under the text filter becomes
    // "trace.v2.txt".
    if (!f || by_extension(file_name)) {
        return file_name;
    }
    // A name that already ends in a dot gets no second one: "trace." becomes "trace.txt".
    const QString dot = file_name.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return file_name + dot + f->extension;
}

QByteArray write_report(const TraceReport &report, ReportFormat format) {
    switch (format) {
    case ReportFormat::Text:
        return write_text(report).toUtf8();
    case ReportFormat::Csv:
        return write_csv(report).toUtf8();
    case ReportFormat::Json:
        return write_json(report);
    }
    // Reached only by a value outside the enumerators; the result is empty.
    return {};
}

bool save_report(const QString &path, const QByteArray &bytes, QString *error) {
    // Writes go to a temporary file, which takes the place of `path` only in commit().
    QSaveFile file(path);
    // Unbuffered and written to the end by hand: a buffered file's last flush can fail (a full
    // disk, a file size limit) without commit() noticing, which puts a cut-off file in place;
    // and a short write carries no reason, which only the next write gives.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A write may take only part of the data: if 4096 of 10000 bytes went through, the next one
    // starts at 4096 with 5904 left. Empty `bytes` skip the loop and leave an empty file.
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero counts as failure too, or the loop could go round forever without progress.
        ok = n > 0;
        done += n;
    }
    // The order matters: commit() replaces the old file, so it runs only when everything before it
    // went well.
    ok = ok && file.error() == QFileDevice::NoError && file.commit();
    if (!ok) {
        // `error` may be null, and is left alone on success. The reason is read before the writing
        // is cancelled.
        if (error) {
            *error = file.errorString();
        }
        // Removes the temporary file; the old file was never touched.
        file.cancelWriting();
    }
    return ok;
}
