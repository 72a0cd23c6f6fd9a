// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/record_format.h"

#include <QJsonDocument>

QJsonObject record_header_json(const RecordSettings &, const QString &, const QDateTime &) {
    return {{QStringLiteral("schema"), kRecordSchema}};
}

QJsonObject record_round_json(const RecordedRound &, const QHash<QString, QString> &) {
    return {};
}

QJsonObject record_clear_json(const QDateTime &) {
    return {};
}

QJsonObject record_end_json(const QDateTime &, bool, const QString &,
                            const QHash<QString, QString> &) {
    return {};
}

QByteArray record_line(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<RecordedRound> round_from_json(const QJsonObject &) {
    return std::nullopt;
}

std::optional<RecordSettings> settings_from_json(const QJsonObject &) {
    return std::nullopt;
}

QString record_time_text(const QDateTime &t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime record_time(const QJsonValue &value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}
