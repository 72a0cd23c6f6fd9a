// SPDX-License-Identifier: GPL-3.0-or-later
// A record's lines. A round keeps what its tool said that counted, event by event, so that
// counting it again gives the figures, the history and the latest lines it gave as it ran. What
// a reader can work out is left out of each line (a probe's name when it is its address, a
// line's address and name when they are its first responder's), to keep a round of 30 hops
// near two kilobytes.
#include "engine/records/record_format.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Turns the parts of a record into JSON objects and lines, and reads settings and rounds back.
// Writing goes from the outside in: record_round_json hands hop lines to line_json, which hands
// their probes to probes_json; round_from_json takes the same path back through event_from_json
// and probes_from_json, where a value of the wrong type refuses the whole round. The functions
// keep no state between calls, yet the two sides depend on each other: what a writer leaves out,
// its reader works out again by the same rule, so both must change together.
const QString kSchema = QStringLiteral("schema");
const QString kSettings = QStringLiteral("settings");
const QString kRound = QStringLiteral("round");
const QString kStart = QStringLiteral("start");
const QString kEvents = QStringLiteral("events");
const QString kNames = QStringLiteral("names");
const QString kHop = QStringLiteral("hop");
const QString kProbes = QStringLiteral("probes");
const QString kMore = QStringLiteral("more");
const QString kDestination = QStringLiteral("destination");
const QString kIp = QStringLiteral("ip");
const QString kName = QStringLiteral("name");
const QString kMs = QStringLiteral("ms");
const QString kNote = QStringLiteral("note");
const QString kAddress = QStringLiteral("address");
const QString kHostname = QStringLiteral("hostname");
const QString kRtt = QStringLiteral("rtt");

QJsonObject probe_json(const Probe &p) {
    QJsonObject o;
    if (!p.address.isEmpty())
        o.insert(kIp, p.address);
    // An empty name beside a real address differs from it, so it is written as "" and comes back
    // empty, not as the address.
    if (p.hostname != p.address)
        o.insert(kName, p.hostname);
    // Without a time the key is left out, which keeps such a probe distinct from one of 0 ms.
    if (p.rtt_ms)
        o.insert(kMs, *p.rtt_ms);
    if (!p.annotation.isEmpty())
        o.insert(kNote, p.annotation);
    return o;
}

QJsonArray probes_json(const QList<Probe> &probes) {
    QJsonArray out;
    for (const Probe &p : probes)
        out.append(probe_json(p));
    return out;
}

// A key may be missing, and then gives its default, but not be of another type: null or a number
// for "ip" refuses the probe.
std::optional<Probe> probe_from_json(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Probe p;
    const QJsonValue ip = o.value(kIp), name = o.value(kName), ms = o.value(kMs),
                     note = o.value(kNote);
    if ((!ip.isUndefined() && !ip.isString()) || (!name.isUndefined() && !name.isString()) ||
        (!ms.isUndefined() && !ms.isDouble()) || (!note.isUndefined() && !note.isString()))
        return std::nullopt;
    p.address = ip.toString();
    p.hostname = name.isUndefined() ? p.address : name.toString();
    if (ms.isDouble())
        p.rtt_ms = ms.toDouble();
    p.annotation = note.toString();
    return p;
}

// One bad probe refuses the whole list: skipping it would give the hop fewer probes than were
// recorded.
std::optional<QList<Probe>> probes_from_json(const QJsonValue &value) {
    if (!value.isArray())
        return std::nullopt;
    QList<Probe> out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue v : array) {
        std::optional<Probe> p = probe_from_json(v);
        if (!p)
            return std::nullopt;
        out.append(std::move(*p));
    }
    return out;
}

// Who a line names unless it says otherwise: its first responder, "*" for none.
std::pair<QString, QString> first_responder(const QList<Probe> &probes) {
    for (const Probe &p : probes) {
        if (!p.address.isEmpty())
            return {p.address, p.hostname};
    }
    return {QStringLiteral("*"), QStringLiteral("*")};
}

QJsonObject line_json(const HopDetail &line) {
    QJsonObject o{{kHop, line.record.hop},
                  {kRtt, line.record.rtt},
                  {kProbes, probes_json(line.probes)}};
    const auto [address, hostname] = first_responder(line.probes);
    if (line.record.address != address)
        o.insert(kAddress, line.record.address);
    if (line.record.hostname != hostname)
        o.insert(kHostname, line.record.hostname);
    if (!line.annotation.isEmpty())
        o.insert(kNote, line.annotation);
    return o;
}

// False means present but not a string. When the key is missing, `into` keeps what it held, so a
// caller puts the default there before the call.
bool optional_string(const QJsonObject &o, const QString &key, QString &into) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return true;
    if (!v.isString())
        return false;
    into = v.toString();
    return true;
}

std::optional<RoundEvent> event_from_json(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // The kinds are told apart by their keys, tested in this order: "destination", then "more";
    // anything else must be a hop line with "hop", "rtt" and "probes".
    if (o.contains(kDestination)) {
        if (!o.value(kDestination).isString())
            return std::nullopt;
        return RoundEvent{RoundEvent::Kind::destination, {}, o.value(kDestination).toString()};
    }
    if (o.contains(kMore)) {
        std::optional<QList<Probe>> probes = probes_from_json(o.value(kMore));
        if (!probes)
            return std::nullopt;
        return RoundEvent{RoundEvent::Kind::continuation, HopDetail{{}, *probes, {}}, {}};
    }
    const QJsonValue hop = o.value(kHop);
    std::optional<QList<Probe>> probes = probes_from_json(o.value(kProbes));
    if (!hop.isDouble() || !probes || !o.value(kRtt).isString())
        return std::nullopt;
    // JSON has one kind of number, read here as a double: 0 and whole numbers up to 1,000,000
    // pass, while 3.5 is refused because its floor is 3.
    const double number = hop.toDouble();
    // In range before it is made an int: a number past int's range is no hop.
    if (number < 0 || number > 1e6 || number != std::floor(number))
        return std::nullopt;
    HopDetail line;
    line.record.hop = int(number);
    line.record.rtt = o.value(kRtt).toString();
    // The defaults go in first, for optional_string to replace where the line says otherwise. This
    // also has to come before the list is moved from, as first_responder reads the probes.
    std::tie(line.record.address, line.record.hostname) = first_responder(*probes);
    line.probes = std::move(*probes);
    if (!optional_string(o, kAddress, line.record.address) ||
        !optional_string(o, kHostname, line.record.hostname) ||
        !optional_string(o, kNote, line.annotation))
        return std::nullopt;
    return RoundEvent{RoundEvent::Kind::line, std::move(line), {}};
}

// QJsonObject keeps its keys sorted, so the hash's changing order does not reach the file.
QJsonObject names_json(const QHash<QString, QString> &names) {
    QJsonObject o;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Both limits are included, and a missing key fails the first test. The range is checked before
// the casts, so that d fits them; the cast to qint64 then drops a fraction, so 2.5 becomes 2,
// differs and is refused, while 30.0 passes.
std::optional<int> whole(const QJsonValue &v, int least, int most) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d < least || d > most || d != double(qint64(d)))
        return std::nullopt;
    return int(d);
}

} // namespace

// An invalid time becomes an empty string, which record_time reads back as an invalid time.
QString record_time_text(const QDateTime &t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime record_time(const QJsonValue &value) {
    if (!value.isString())
        return {};
    QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    // A time written with an offset is brought to UTC: 14:00+02:00 becomes 12:00Z. An invalid one
    // is returned as it is, for the caller to test.
    return t.isValid() ? t.toUTC() : t;
}

QJsonObject record_header_json(const RecordSettings &s, const QString &tool,
                               const QDateTime &started, const QDateTime &series_start,
                               const std::optional<OwnersSource> &owners) {
    // A port of 0 is written as null, not left out: settings_from_json takes null or 1 to 65535
    // and refuses settings without the key.
    const QJsonObject settings{
        {QStringLiteral("target"), s.target},
        {QStringLiteral("ip_version"), s.ip_version},
        {QStringLiteral("family"), s.family},
        {QStringLiteral("max_hops"), s.max_hops},
        {QStringLiteral("timeout_s"), s.timeout},
        {QStringLiteral("resolve"), s.resolve},
        {QStringLiteral("rounds"), s.rounds},
        {QStringLiteral("interval_ms"), s.interval_ms},
        {QStringLiteral("platform"), s.platform},
        {QStringLiteral("method"), s.method},
        {QStringLiteral("port"), s.port > 0 ? QJsonValue(s.port) : QJsonValue(QJsonValue::Null)},
    };
    return QJsonObject{
        {kSchema, kRecordSchema},
        {kSettings, settings},
        {QStringLiteral("tool"), tool},
        {kStart, record_time_text(started)},
        {QStringLiteral("series_start"), record_time_text(series_start)},
        // Where the responders' network owners come from: opened again, the record's
        // responders are looked up there.
        {QStringLiteral("owners_source"),
         owners ? QJsonValue(QJsonObject{
                      {QStringLiteral("path"), owners->path},
                      {QStringLiteral("vendor"), owners->vendor},
                      {QStringLiteral("created"), owners->created.isValid()
                                                      ? QJsonValue(record_time_text(owners->created))
                                                      : QJsonValue(QJsonValue::Null)},
                  })
                : QJsonValue(QJsonValue::Null)},
    };
}

// The numbers, "target", "resolve" and "port" must be there. "ip_version", "family", "platform"
// and "method" may be missing and then keep the defaults of RecordSettings, but a value that is
// not a string refuses the settings.
std::optional<RecordSettings> settings_from_json(const QJsonObject &o) {
    RecordSettings s;
    const std::optional<int> max_hops = whole(o.value(QStringLiteral("max_hops")), 1, 255);
    const std::optional<int> timeout = whole(o.value(QStringLiteral("timeout_s")), 0, 86400);
    const std::optional<int> rounds = whole(o.value(QStringLiteral("rounds")), 0, 1 << 30);
    const std::optional<int> interval =
        whole(o.value(QStringLiteral("interval_ms")), -1, 1 << 30);
    const QJsonValue port = o.value(QStringLiteral("port"));
    if (!o.value(QStringLiteral("target")).isString() || !max_hops || !timeout || !rounds ||
        !interval || !o.value(QStringLiteral("resolve")).isBool() ||
        !(port.isNull() || whole(port, 1, 65535)))
        return std::nullopt;
    s.target = o.value(QStringLiteral("target")).toString();
    s.max_hops = *max_hops;
    s.timeout = *timeout;
    s.rounds = *rounds;
    s.interval_ms = *interval;
    s.resolve = o.value(QStringLiteral("resolve")).toBool();
    // Null goes back to 0, the value record_header_json turned into null.
    s.port = port.isNull() ? 0 : port.toInt();
    if (!optional_string(o, QStringLiteral("ip_version"), s.ip_version) ||
        !optional_string(o, QStringLiteral("family"), s.family) ||
        !optional_string(o, QStringLiteral("platform"), s.platform) ||
        !optional_string(o, QStringLiteral("method"), s.method))
        return std::nullopt;
    return s;
}

// Here "family" and "method" must be there, unlike in settings_from_json. interval_ms and platform
// are not read and keep their defaults, 1000 and empty.
std::optional<RecordSettings> report_settings_from_json(const QJsonObject &o) {
    // A report says how the trace ran, not all that was asked: it traces again in the family
    // it ran in, as many rounds as it had.
    RecordSettings s;
    const std::optional<int> max_hops = whole(o.value(QStringLiteral("max_hops")), 1, 255);
    const std::optional<int> timeout = whole(o.value(QStringLiteral("timeout_s")), 0, 86400);
    const QJsonValue port = o.value(QStringLiteral("port"));
    if (!o.value(QStringLiteral("target")).isString() || !max_hops || !timeout ||
        !o.value(QStringLiteral("resolve")).isBool() || !o.value(QStringLiteral("family")).isString() ||
        !o.value(QStringLiteral("method")).isString() || !(port.isNull() || whole(port, 1, 65535)))
        return std::nullopt;
    s.target = o.value(QStringLiteral("target")).toString();
    s.family = o.value(QStringLiteral("family")).toString();
    // A family other than these two exact texts still gives settings, with the choice left to
    // "Auto-detect".
    s.ip_version = s.family == QLatin1String("IPv4") || s.family == QLatin1String("IPv6")
                       ? s.family
                       : QStringLiteral("Auto-detect");
    s.max_hops = *max_hops;
    s.timeout = *timeout;
    s.resolve = o.value(QStringLiteral("resolve")).toBool();
    s.method = o.value(QStringLiteral("method")).toString();
    s.port = port.isNull() ? 0 : port.toInt();
    const std::optional<int> rounds = whole(o.value(QStringLiteral("rounds")), 0, 1 << 30);
    // A missing or out-of-range count does not refuse the report: it is taken as one round.
    s.rounds = rounds.value_or(1);
    return s;
}

// The events keep their order, which counting the round again relies on. The names come from the
// caller, as RecordedRound has no place for them.
QJsonObject record_round_json(const RecordedRound &round, const QHash<QString, QString> &names) {
    QJsonArray events;
    for (const RoundEvent &e : round.events) {
        switch (e.kind) {
        case RoundEvent::Kind::line:
            events.append(line_json(e.detail));
            break;
        case RoundEvent::Kind::continuation:
            events.append(QJsonObject{{kMore, probes_json(e.detail.probes)}});
            break;
        case RoundEvent::Kind::destination:
            events.append(QJsonObject{{kDestination, e.text}});
            break;
        }
    }
    QJsonObject o{{kRound, round.number},
                  {kStart, record_time_text(round.started)},
                  {QStringLiteral("ok"), round.success},
                  {QStringLiteral("message"), round.message},
                  {kEvents, events}};
    // Written when false alone; round_from_json takes a missing key as true.
    if (!round.counted)
        o.insert(QStringLiteral("counted"), false);
    if (!names.isEmpty())
        o.insert(kNames, names_json(names));
    return o;
}

// The number must be at least 1 and the start a valid time, so a RecordedRound left at its
// defaults does not survive the trip. "names" is not looked at here; names_from_json reads it.
std::optional<RecordedRound> round_from_json(const QJsonObject &o) {
    RecordedRound r;
    const std::optional<int> number = whole(o.value(kRound), 1, std::numeric_limits<int>::max());
    r.started = record_time(o.value(kStart));
    const QJsonValue counted = o.value(QStringLiteral("counted"));
    if (!number || !r.started.isValid() || !o.value(QStringLiteral("ok")).isBool() ||
        !o.value(QStringLiteral("message")).isString() || !o.value(kEvents).isArray() ||
        !(counted.isUndefined() || counted.isBool()))
        return std::nullopt;
    r.number = *number;
    r.counted = counted.toBool(true);
    r.success = o.value(QStringLiteral("ok")).toBool();
    r.message = o.value(QStringLiteral("message")).toString();
    const QJsonArray events = o.value(kEvents).toArray();
    r.events.reserve(size_t(events.size()));
    for (const QJsonValue v : events) {
        // One unreadable event refuses the round, as counting the rest would give other figures
        // than the first time.
        std::optional<RoundEvent> e = event_from_json(v);
        if (!e)
            return std::nullopt;
        r.events.push_back(std::move(*e));
    }
    return r;
}

// Adds to `into` without emptying it, so that it can gather names line after line; a later name
// for an address replaces the earlier one. A missing or wrong value reads as an empty object and
// adds nothing, and a name that is not a string is skipped.
void names_from_json(const QJsonValue &value, QHash<QString, QString> &into) {
    const QJsonObject o = value.toObject();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (it.value().isString())
            into.insert(it.key(), it.value().toString());
    }
}

QJsonObject record_clear_json(const QDateTime &at) {
    return QJsonObject{{QStringLiteral("clear"), record_time_text(at)}};
}

// The names are those noted since the last round's line, which would otherwise have no line to go
// in.
QJsonObject record_end_json(const QDateTime &ended, bool success, const QString &verdict,
                            const QHash<QString, QString> &names) {
    QJsonObject o{{QStringLiteral("end"), record_time_text(ended)},
                  {QStringLiteral("success"), success},
                  {QStringLiteral("verdict"), verdict}};
    if (!names.isEmpty())
        o.insert(kNames, names_json(names));
    return o;
}

// The compact form has no line breaks of its own, and one inside a string is written as an escape,
// so the '\n' added here ends exactly one object.
QByteArray record_line(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray record_header_line(const RecordSettings &settings, const QString &tool,
                              const QDateTime &started, const QDateTime &series_start,
                              const std::optional<OwnersSource> &owners) {
    // Sorted keys would put "owners_source" before "schema", so this line does not go through
    // record_line.
    return json_with_schema_first(record_header_json(settings, tool, started, series_start, owners),
                                  kRecordSchema, false) +
           '\n';
}
