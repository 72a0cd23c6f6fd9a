// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/series_recorder.h"

#include <QStandardPaths>

QString SeriesRecorder::default_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/sessions");
}

QString SeriesRecorder::file_name(const QDateTime &started, const QString &target) {
    return started.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-")) + target +
           QStringLiteral(".jsonl");
}

SeriesRecorder::SeriesRecorder(const QString &folder) : folder(folder) {}

SeriesRecorder::~SeriesRecorder() = default;

bool SeriesRecorder::begin(const RecordSettings &, const QString &, const QDateTime &) {
    return false;
}

void SeriesRecorder::write_round(const RecordedRound &) {}

void SeriesRecorder::write_clear(const QDateTime &) {}

void SeriesRecorder::note_name(const QString &address, const QString &name) {
    names.insert(address, name);
}

void SeriesRecorder::finish(const QDateTime &, bool, const QString &) {}

QString SeriesRecorder::path() const {
    return file ? file->fileName() : QString();
}

void SeriesRecorder::prune(const QString &, int, qint64, const QString &) {}

void SeriesRecorder::write(const QJsonObject &) {}
