// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/owners/location_database.h"
#include "engine/parse/hop_detail.h"
#include "engine/report/trace_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// The two file formats the program writes and reads back, named by their first key:
// docs/vantorra-report-1.schema.json (kReportSchema) and docs/vantorra-record-1.schema.json
// describe them.
inline const QString kRecordSchema = QStringLiteral("vantorra-record/1");

// What a series was asked to do and how it ran, as a record keeps it (the run's own settings
// type lives above this room; TraceRun converts).
struct RecordSettings {
    QString target;
    QString ip_version = QStringLiteral("Auto-detect"); // as asked
    QString family;                                      // "IPv4" or "IPv6", as it ran
    int max_hops = 30;
    int timeout = 5; // per probe, in seconds
    bool resolve = true;
    int rounds = 0;         // asked for; 0: until Stop
    int interval_ms = 1000; // between the rounds' starts
    QString platform;       // "linux", "windows"...
    QString method = QStringLiteral("UDP"); // "UDP", "ICMP" or "TCP"
    int port = 0;                           // TCP's port; 0 for the others
};

// What one round's tool said that counts: its hop lines and continuation lines, and the
// destination its header named, in the order they came.
struct RoundEvent {
    enum class Kind : quint8 { line, continuation, destination };
    Kind kind;
    HopDetail detail; // a line; a continuation's probes
    QString text;     // the destination
};

// One round as a record keeps it: enough to count it again exactly as it was counted.
struct RecordedRound {
    int number = 0;
    QDateTime started;   // UTC
    bool counted = true; // false: begun before a Clear, shown for its verdict alone
    bool success = false;
    QString message; // the round's tool's verdict
    std::vector<RoundEvent> events;
};

// The lines of a record, each one JSON object (JSON Lines, UTF-8, LF).
// The first line: `started` when the trace was asked for (its report's start), `series_start`
// when its first round began (where its history counts from).
// `owners`: the location database the responders' owners come from, none without one.
QJsonObject record_header_json(const RecordSettings &settings, const QString &tool,
                               const QDateTime &started, const QDateTime &series_start,
                               const std::optional<OwnersSource> &owners = std::nullopt);
// A round's line; `names`: responders' names found since the previous line (may be empty).
QJsonObject record_round_json(const RecordedRound &round, const QHash<QString, QString> &names);
QJsonObject record_clear_json(const QDateTime &at);
QJsonObject record_end_json(const QDateTime &ended, bool success, const QString &verdict,
                            const QHash<QString, QString> &names);
// One object as one line, the line end included.
QByteArray record_line(const QJsonObject &object);
// The first line, "schema" its first key.
QByteArray record_header_line(const RecordSettings &settings, const QString &tool,
                              const QDateTime &started, const QDateTime &series_start,
                              const std::optional<OwnersSource> &owners = std::nullopt);

// The reverse of record_round_json; nothing when `object` is not a round's line.
std::optional<RecordedRound> round_from_json(const QJsonObject &object);
// The header's "settings"; nothing when a key is missing or of the wrong type.
std::optional<RecordSettings> settings_from_json(const QJsonObject &object);
// A report's settings, from the keys a JSON report has at its top.
std::optional<RecordSettings> report_settings_from_json(const QJsonObject &object);
// Names found for responders ("names" of a round's or the last line): address -> name.
void names_from_json(const QJsonValue &value, QHash<QString, QString> &into);

// ISO 8601 UTC with milliseconds ("2027-01-01T12:04:05.123Z"); and back (invalid when not).
QString record_time_text(const QDateTime &t);
QDateTime record_time(const QJsonValue &value);
