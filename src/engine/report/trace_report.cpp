// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/trace_report.h"

#include "engine/report/report_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Formats a report's figures, picks its file format and puts its bytes on disk. A save takes the
// format from format_for() and the name from with_report_extension(), which share one table of
// formats; write_report() then makes the bytes through the report_writer functions, and
// save_report() stores them. Ordinary files are replaced only once complete, while devices, pipes
// and sockets are written directly. Apart from that constant table the functions share no state.
qsizetype lost_probes(const HopDetail &hop) {
    return std::count_if(hop.probes.begin(), hop.probes.end(),
                         [](const Probe &p) { return p.lost(); });
}

// The 'f' format keeps the shortest form free of exponents, so 12.0 gives "12".
QString probe_ms_text(double ms) {
    return QString::number(ms, 'f', QLocale::FloatingPointShortest);
}

QString report_ms(double ms) {
    return QString::number(ms, 'f', 3);
}

QString report_percent(double percent) {
    return QString::number(percent, 'f', 1);
}

namespace {

struct FormatInfo {
    ReportFormat format;
    // Refers to the header's constant, which lives as long as the program; a temporary bound here
    // would dangle.
    const QString &filter;
    QLatin1String extension;
};

const FormatInfo kFormats[] = {
    {ReportFormat::Text, kTextReportFilter, QLatin1String("txt")},
    {ReportFormat::Csv, kCsvReportFilter, QLatin1String("csv")},
    {ReportFormat::Json, kJsonReportFilter, QLatin1String("json")},
};

const FormatInfo *by_extension(const QString &file_name) {
    // suffix() is what follows the last dot: "a.b.CSV" gives "CSV" and matches,
    // "route.example.net" gives "net" and does not.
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
        if (filter == f.filter) {
            return &f;
        }
    }
    return nullptr;
}

} // namespace

QString report_filters() {
    return QStringList{kTextReportFilter, kCsvReportFilter, kJsonReportFilter}.join(
        QStringLiteral(";;"));
}

// The typed extension wins over the filter: "route.json" saved under the CSV filter is JSON, and
// with_report_extension() leaves that name alone, so name and content agree.
std::optional<ReportFormat> format_for(const QString &selected_filter, const QString &file_name) {
    if (const FormatInfo *f = by_extension(file_name)) {
        return f->format;
    }
    if (const FormatInfo *f = by_filter(selected_filter)) {
        return f->format;
    }
    return std::nullopt;
}

QString with_report_extension(const QString &file_name, const QString &selected_filter) {
    const FormatInfo *f = by_filter(selected_filter);
    if (!f || by_extension(file_name)) {
        return file_name;
    }
    // A name already ending in a dot gets no second one: "route." becomes "route.csv".
    const QString dot = file_name.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return file_name + dot + f->extension;
}

QByteArray write_report(const TraceReport &report, ReportFormat format) {
    switch (format) {
    case ReportFormat::Text:
        return report_writer::write_text(report).toUtf8();
    case ReportFormat::Csv:
        return report_writer::write_csv(report).toUtf8();
    case ReportFormat::Json:
        return report_writer::write_json(report);
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return {};
}

namespace {

// A device, a pipe or a socket is written in place: a temporary file renamed over it would
// replace it.
bool written_in_place(const QFileInfo &info) {
    return info.exists() && !info.isFile() && !info.isDir();
}

} // namespace

bool write_all(QFileDevice &file, const QByteArray &bytes) {
    // A short write carries no reason, which only the next write gives.
    bool ok = true;
    // If 4 of 10 bytes are taken, the next turn offers the other 6 from offset 4. A result of 0
    // counts as failure like -1, or the loop could turn forever. Empty input writes nothing and
    // succeeds unless the file already has an error.
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        ok = n > 0;
        done += n;
    }
    return ok && file.error() == QFileDevice::NoError;
}

QString save_refusal(const QString &path) {
    const QFileInfo info(path);
    if (written_in_place(info)) {
        // Opening a pipe to try it would wait for its reader, and then end what it reads.
        return info.isWritable() ? QString() : QString::fromLocal8Bit(std::strerror(EACCES));
    }
    // Opening tries the directory as well as the file, since the temporary file is created beside
    // the target; cancelling discards it and leaves the target as it was.
    QSaveFile probe(path);
    if (probe.open(QIODevice::WriteOnly)) {
        probe.cancelWriting();
        return {};
    }
    return probe.errorString();
}

bool save_report(const QString &path, const QByteArray &bytes, QString *error) {
    if (written_in_place(QFileInfo(path))) {
        QFile file(path);
        const bool ok =
            file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && write_all(file, bytes);
        if (!ok && error) {
            *error = file.errorString();
        }
        return ok;
    }
    QSaveFile file(path);
    // Unbuffered: a buffered file's last flush can fail (a full disk, a file size limit)
    // without commit() noticing, which puts a cut-off file in place.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                    write_all(file, bytes) && file.commit();
    if (!ok) {
        // The reason is read before cancelWriting(), which sets an error text of its own.
        if (error) {
            *error = file.errorString();
        }
        // Removes the temporary file; the old file was never touched.
        file.cancelWriting();
    }
    return ok;
}

QList<AsPathStep> report_as_path(const TraceReport &report) {
    // The map's pointers lead to report.statistics, which must outlive it unchanged; a hop without
    // statistics yields a null pointer below.
    const QHash<int, const HopStats *> statistics = report_writer::statistics_by_hop(report);
    QList<std::pair<int, NetworkOwner>> hops;
    for (const HopDetail &hop : report.hops) {
        const QString address =
            report_writer::named_responder(hop, statistics.value(hop.record.hop)).address;
        // A hop whose address has no known owner is still added, with a default NetworkOwner, so
        // as_path() receives every hop in order.
        hops.append({hop.record.hop, report.owners.value(address)});
    }
    return as_path(hops);
}
