// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/record_format.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QString>

#include <memory>

// Writes one series as it runs to a record of its own in a folder: a JSON Lines file named
// from its start and target ("20270101-120405-example.org.jsonl"). Each line is written and
// flushed as it comes, so that a crash loses at most the round under way. Beginning a record
// prunes the folder: the newest `most_records` records are kept, within `most_bytes`.
class SeriesRecorder {
public:
    static constexpr int kMostRecords = 100;
    static constexpr qint64 kMostBytes = qint64(200) * 1024 * 1024;

    // The program's data folder's "sessions" (QStandardPaths::AppLocalDataLocation).
    static QString default_folder();
    // "20270101-120405-example.org.jsonl": the start in UTC, and the target with every
    // character but [A-Za-z0-9._-] made "_" (":" too: not every system takes it).
    static QString file_name(const QDateTime &started, const QString &target);

    explicit SeriesRecorder(const QString &folder);
    ~SeriesRecorder();
    SeriesRecorder(const SeriesRecorder &) = delete;
    SeriesRecorder &operator=(const SeriesRecorder &) = delete;

    // Made injectable for tests; they apply from the next begin().
    int most_records = kMostRecords;
    qint64 most_bytes = kMostBytes;

    // Creates the folder if need be, writes the first line (record_header_json) and prunes
    // the folder; false, with error() the system's reason, when it cannot.
    bool begin(const RecordSettings &settings, const QString &tool, const QDateTime &started,
               const QDateTime &series_start,
               const std::optional<OwnersSource> &owners = std::nullopt);
    // A round has been counted (or shown, for one begun before a Clear).
    void write_round(const RecordedRound &round);
    void write_clear(const QDateTime &at);
    // A responder's name has been found: written with the next line.
    void note_name(const QString &address, const QString &name);
    // The last line, and the file is closed.
    void finish(const QDateTime &ended, bool success, const QString &verdict);

    bool recording() const { return file && file->isOpen(); }
    QString path() const; // the record being written; empty when none
    // Why the latest begin() or write failed; empty when none did.
    QString error() const { return last_error; }

    // Keeps the newest `records` records (by name, which starts with the time) in `folder`
    // and, of those, as many of the newest as fit in `bytes`; `keep` (a path) stays whatever
    // it weighs. Other files are left alone.
    static void prune(const QString &folder, int records, qint64 bytes,
                      const QString &keep = QString());

private:
    void write(const QByteArray &line);
    QString folder;
    std::unique_ptr<QFile> file;
    QHash<QString, QString> names;
    QString last_error;
};
