// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/series_recorder.h"

#include "engine/report/trace_report.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A record's name: its start, then its target ("20270101-120405-example.org.jsonl", a "-2"
// before the extension for a second one in the same second).
bool is_record_name(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{8}-[0-9]{6}-.*\\.jsonl\\z"));
    return pattern.match(name).hasMatch();
}

} // namespace

QString SeriesRecorder::default_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/sessions");
}

QString SeriesRecorder::file_name(const QDateTime &started, const QString &target) {
    QString safe = target;
    for (QChar &c : safe) {
        const bool kept = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!kept)
            c = QLatin1Char('_'); // ":" of an IPv6 address too, which some systems refuse
    }
    // Nothing that reads as a folder of its own, nor a name past what file systems take.
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    safe.truncate(200);
    return started.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-")) + safe +
           QStringLiteral(".jsonl");
}

SeriesRecorder::SeriesRecorder(const QString &folder) : folder(folder) {}

SeriesRecorder::~SeriesRecorder() = default;

bool SeriesRecorder::begin(const RecordSettings &settings, const QString &tool,
                           const QDateTime &started, const QDateTime &series_start,
                           const std::optional<OwnersSource> &owners) {
    file.reset();
    names.clear();
    last_error.clear();
    if (!QDir().mkpath(folder)) {
        // mkpath keeps the system's reason to itself: the nearest folder that exists says it.
        last_error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    const QString name = file_name(started, settings.target);
    auto f = std::make_unique<QFile>();
    for (int n = 1; n < 100; ++n) {
        QString path = QDir(folder).filePath(name);
        if (n > 1)
            path.insert(path.size() - 6, QStringLiteral("-%1").arg(n));
        f->setFileName(path);
        // Unbuffered: each line goes to the system as it is written, whatever becomes of the
        // program after.
        if (f->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!QFileInfo::exists(path)) {
            last_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                       f->errorString());
            return false;
        }
    }
    if (!f->isOpen()) {
        last_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(f->fileName()),
                                                   f->errorString());
        return false;
    }
    file = std::move(f);
    write(record_header_line(settings, tool, started, series_start, owners));
    if (!recording())
        return false;
    prune(folder, most_records, most_bytes, file->fileName());
    return true;
}

void SeriesRecorder::write(const QByteArray &line) {
    if (!recording())
        return;
    if (!write_all(*file, line)) {
        last_error =
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file->fileName()),
                                         file->errorString());
        file->close();
    }
}

void SeriesRecorder::write_round(const RecordedRound &round) {
    write(record_line(record_round_json(round, names)));
    names.clear();
}

void SeriesRecorder::write_clear(const QDateTime &at) {
    write(record_line(record_clear_json(at)));
}

void SeriesRecorder::note_name(const QString &address, const QString &name) {
    if (recording())
        names.insert(address, name);
}

void SeriesRecorder::finish(const QDateTime &ended, bool success, const QString &verdict) {
    write(record_line(record_end_json(ended, success, verdict, names)));
    names.clear();
    if (file)
        file->close();
}

QString SeriesRecorder::path() const {
    return file ? file->fileName() : QString();
}

void SeriesRecorder::prune(const QString &folder, int records, qint64 bytes,
                           const QString &keep) {
    QDir dir(folder);
    QFileInfoList found = dir.entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const QFileInfo &f) { return !is_record_name(f.fileName()); }),
                found.end());
    // Newest first: a name begins with its start. The one being written stays, first.
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    std::sort(found.begin(), found.end(), [&kept](const QFileInfo &a, const QFileInfo &b) {
        const bool a_kept = a.absoluteFilePath() == kept, b_kept = b.absoluteFilePath() == kept;
        if (a_kept != b_kept)
            return a_kept;
        return a.fileName() > b.fileName();
    });
    // Once one does not fit, none older than it stays.
    qint64 total = 0;
    int count = 0;
    bool dropping = false;
    for (const QFileInfo &f : found) {
        const bool is_kept = f.absoluteFilePath() == kept;
        dropping = dropping || (!is_kept && (count + 1 > records || total + f.size() > bytes));
        if (dropping && !is_kept) {
            QFile::remove(f.absoluteFilePath());
            continue;
        }
        total += f.size();
        ++count;
    }
}
