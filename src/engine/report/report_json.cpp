// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/report/report_writer.h"

#include "engine/reading/carried_loss.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace report_writer {
namespace {

// Turns an empty string into JSON null, so a reader can tell a missing value from text by type.
// Fields that insert their QString directly, such as the address and hostname in line_json(), keep
// "" instead.
QJsonValue string_or_null(const QString &s) {
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// A figure over rounds as a number: the one the text and CSV reports write.
QJsonValue figure(const QString &text) {
    return QJsonValue(text.toDouble());
}

// With no answers there is no time to report, and a 0 would read as a very fast hop. The caller
// has already worked out `ms` when the count is looked at, so the accessors of RunningTimes get
// called on empty times too; just their result is dropped.
QJsonValue ms_or_null(const RunningTimes &times, double ms) {
    return times.count() > 0 ? figure(report_ms(ms)) : QJsonValue(QJsonValue::Null);
}

// Whose network an address is in; null while unknown.
QJsonValue owner_json(const TraceReport &r, const QString &address) {
    const auto it = r.owners.constFind(address);
    // Two cases end in null: an address without an entry, and an entry whose known() is false.
    // constFind() looks the address up without copying the owner.
    if (it == r.owners.cend() || !it->known())
        return QJsonValue(QJsonValue::Null);
    const NetworkOwner &o = *it;
    // The AS number is tested for presence, not for its value. It is widened to qint64 because
    // QJsonValue takes no unsigned integers: 4200000000, a legal 32-bit AS number, would not fit a
    // signed 32-bit int.
    return QJsonObject{
        {QStringLiteral("network"), string_or_null(o.network)},
        {QStringLiteral("asn"), o.asn ? QJsonValue(qint64(*o.asn)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("as_name"), string_or_null(o.as_name)},
        {QStringLiteral("country"), string_or_null(o.country)},
        {QStringLiteral("country_name"), string_or_null(o.country_name)},
        {QStringLiteral("flags"), QJsonArray::fromStringList(o.flags)},
        {QStringLiteral("class"), string_or_null(o.address_class)},
    };
}

// Keeps the order report_as_path() gives the steps; with no steps the result is an empty array,
// not null.
QJsonArray as_path_json(const TraceReport &r) {
    QJsonArray out;
    for (const AsPathStep &step : report_as_path(r)) {
        out.append(QJsonObject{
            {QStringLiteral("asn"), qint64(step.asn)},
            {QStringLiteral("as_name"), string_or_null(step.as_name)},
            {QStringLiteral("first_hop"), step.first_hop},
            {QStringLiteral("last_hop"), step.last_hop},
        });
    }
    return out;
}

QJsonValue owners_source_json(const TraceReport &r) {
    // Null stands for a report written without a location database. When there is one, an invalid
    // creation date gives an empty started_text(), which string_or_null() turns into null.
    if (!r.owners_source)
        return QJsonValue(QJsonValue::Null);
    const OwnersSource &s = *r.owners_source;
    return QJsonObject{
        {QStringLiteral("path"), s.path},
        {QStringLiteral("vendor"), string_or_null(s.vendor)},
        {QStringLiteral("created"), string_or_null(started_text(s.created))},
    };
}

QJsonObject statistics_json(const TraceReport &r, const HopStats &stats) {
    QJsonArray responders;
    for (const ResponderStats &responder : stats.responders) {
        // A listed responder is taken to have answered at least once, so its times go straight to
        // figure() without the null case that the hop's own times need below.
        responders.append(QJsonObject{
            {QStringLiteral("address"), responder.address},
            {QStringLiteral("hostname"), responder.name},
            {QStringLiteral("answers"), responder.answers()},
            {QStringLiteral("avg_ms"), figure(report_ms(responder.times.mean()))},
            {QStringLiteral("best_ms"), figure(report_ms(responder.times.best()))},
            {QStringLiteral("worst_ms"), figure(report_ms(responder.times.worst()))},
            {QStringLiteral("owner"), owner_json(r, responder.address)},
        });
    }
    const RunningTimes &t = stats.times;
    // The five times share one count, so for a hop that lost all its rounds they are null
    // together, while the sent and lost counts and the loss stay numbers.
    return QJsonObject{
        {QStringLiteral("sent"), stats.sent},
        {QStringLiteral("lost"), stats.lost},
        {QStringLiteral("loss_pct"), figure(report_percent(stats.loss_percent()))},
        {QStringLiteral("last_ms"), ms_or_null(t, t.last())},
        {QStringLiteral("avg_ms"), ms_or_null(t, t.mean())},
        {QStringLiteral("best_ms"), ms_or_null(t, t.best())},
        {QStringLiteral("worst_ms"), ms_or_null(t, t.worst())},
        {QStringLiteral("stdev_ms"), ms_or_null(t, t.stdev())},
        {QStringLiteral("responders"), responders},
    };
}

// A hop line as the tool printed it: a single trace's hop, or a hop's latest round.
QJsonObject line_json(const HopDetail &hop) {
    QJsonArray probes;
    for (const Probe &probe : hop.probes) {
        // A lost probe still takes its place as null, so that the index in the array remains the
        // probe's index: answers of 1.2 and 1.4 around a lost one give [1.2, null, 1.4]. The test
        // must come first, as rtt_ms is dereferenced for answered probes. These are the measured
        // values, not passed through report_ms().
        probes.append(probe.lost() ? QJsonValue(QJsonValue::Null) : QJsonValue(*probe.rtt_ms));
    }
    QJsonArray responders;
    // Uses the full list, so a lone responder appears here as well; the text report leaves it out
    // because its row already names it.
    for (const Responder &responder : responders_of(hop)) {
        responders.append(QJsonObject{{QStringLiteral("address"), responder.address},
                                      {QStringLiteral("hostname"), responder.hostname}});
    }
    // Leaves out "hop" and "owner", which write_json() adds where they belong in the finished
    // object.
    return QJsonObject{
        {QStringLiteral("address"), hop.record.address},
        {QStringLiteral("hostname"), hop.record.hostname},
        {QStringLiteral("rtt"), hop.record.rtt},
        {QStringLiteral("probes_ms"), probes},
        {QStringLiteral("lost"), qint64(lost_probes(hop))},
        {QStringLiteral("annotation"), string_or_null(hop.annotation)},
        {QStringLiteral("responders"), responders},
    };
}

// A hop's rounds: when each began, its RTT (null when lost) and who answered.
QJsonArray rounds_json(const RoundHistory &history, int hop) {
    QJsonArray out;
    const HopHistory *rounds = history.hop(hop);
    // A hop without history gives an empty array, so "rounds" keeps its type for the reader.
    if (!rounds)
        return out;
    for (const RoundSample &sample : rounds->samples) {
        out.append(QJsonObject{
            {QStringLiteral("round"), qint64(sample.round)},
            {QStringLiteral("time"), round_started_text(history, sample)},
            {QStringLiteral("rtt_ms"),
             sample.lost() ? QJsonValue(QJsonValue::Null) : QJsonValue(sample.rtt())},
            {QStringLiteral("responder"), string_or_null(rounds->responder(sample))},
        });
    }
    return out;
}

// Over rounds, what the figures mean: where the loss begins, the paths and the route changes.
void insert_reading(QJsonObject &root, const TraceReport &r) {
    // The key is inserted either way, with null when no origin is found, so a reader need not tell
    // an absent key from an absent loss.
    const std::optional<LossOrigin> origin = loss_origin(r.statistics);
    root.insert(QStringLiteral("loss_origin"),
                origin ? QJsonValue(QJsonObject{
                             {QStringLiteral("hop"), origin->hop},
                             {QStringLiteral("address"), origin->address},
                             {QStringLiteral("to_destination_pct"),
                              figure(report_percent(origin->to_destination_pct))},
                         })
                       : QJsonValue(QJsonValue::Null));
    QJsonArray paths;
    for (const RoutePath &path : r.paths) {
        paths.append(QJsonObject{
            {QStringLiteral("hops"), QJsonArray::fromStringList(path.hops)},
            {QStringLiteral("rounds"), path.rounds},
            {QStringLiteral("first_round"), path.first_round},
            {QStringLiteral("last_round"), path.last_round},
            {QStringLiteral("loss_pct"), figure(report_percent(path.loss_pct))},
            {QStringLiteral("avg_ms"), ms_or_null(path.end_times, path.avg_ms)},
        });
    }
    root.insert(QStringLiteral("paths"), paths);
    QJsonArray changes;
    // Stays nested, one object per changed round with its hops inside, where the text report
    // spreads the same data over one row per hop.
    for (const RouteChange &change : r.route_changes) {
        QJsonArray hops;
        for (const RouteChange::Hop &hop : change.hops) {
            hops.append(QJsonObject{{QStringLiteral("hop"), hop.hop},
                                    {QStringLiteral("from"), hop.from},
                                    {QStringLiteral("to"), hop.to}});
        }
        changes.append(QJsonObject{{QStringLiteral("round"), change.round},
                                   {QStringLiteral("time"), change_time_text(change)},
                                   {QStringLiteral("changes"), hops}});
    }
    root.insert(QStringLiteral("route_changes"), changes);
}

} // namespace

QByteArray write_json(const TraceReport &r) {
    // Empty for a single trace, which sends each hop below to the else branch. The pointers lead
    // into r.statistics, so the report must stay unchanged while they are in use.
    const QHash<int, const HopStats *> statistics = statistics_by_hop(r);
    // Holds percentages already formatted by report_percent(). The lookup below asks contains()
    // first, since a missing entry means null and must not be confused with a carried loss of 0.
    const QHash<int, QString> carried = carried_loss_by_hop(r);
    QJsonArray hops;
    for (const HopDetail &hop : r.hops) {
        QJsonObject object;
        // value() returns a null pointer for a hop number that has no statistics.
        if (const HopStats *stats = statistics.value(hop.record.hop)) {
            // Over rounds the hop is its most frequent responder; the latest round is one of many.
            const Responder named = named_responder(hop, stats);
            // The owner is looked up by the named address, not by the latest round's, so that the
            // two fields agree when another router answered last. The latest line stays available
            // whole under "latest".
            object = QJsonObject{
                {QStringLiteral("address"), named.address},
                {QStringLiteral("hostname"), named.hostname},
                {QStringLiteral("owner"), owner_json(r, named.address)},
                {QStringLiteral("latest"), line_json(hop)},
                {QStringLiteral("statistics"), statistics_json(r, *stats)},
                {QStringLiteral("rounds"), rounds_json(r.history, hop.record.hop)},
                {QStringLiteral("carried_loss_pct"),
                 carried.contains(hop.record.hop) ? figure(carried.value(hop.record.hop))
                                                  : QJsonValue(QJsonValue::Null)},
            };
        } else {
            // For a single trace the line's own fields sit at the top of the hop object instead of
            // under "latest".
            object = line_json(hop);
            object.insert(QStringLiteral("owner"), owner_json(r, hop.record.address));
        }
        // Added after the branches because both assign a new object. The position does not matter:
        // QJsonObject keeps its keys sorted.
        object.insert(QStringLiteral("hop"), hop.record.hop);
        hops.append(object);
    }
    QJsonObject root{
        {QStringLiteral("target"), r.target},
        {QStringLiteral("family"), r.family},
        {QStringLiteral("max_hops"), r.max_hops},
        {QStringLiteral("timeout_s"), r.timeout},
        {QStringLiteral("resolve"), r.resolve},
        {QStringLiteral("method"), r.method},
        {QStringLiteral("port"), r.port > 0 ? QJsonValue(r.port) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("started"), string_or_null(started_text(r.started))},
        {QStringLiteral("verdict"), r.verdict},
        {QStringLiteral("hops"), hops},
        {QStringLiteral("as_path"), as_path_json(r)},
        {QStringLiteral("owners_source"), owners_source_json(r)},
    };
    // The top-level "rounds", "loss_origin", "paths" and "route_changes" exist only in a report
    // with statistics, so their presence tells a reader which kind it has.
    if (!r.statistics.isEmpty()) {
        root.insert(QStringLiteral("rounds"), r.rounds);
        insert_reading(root, r);
    }
    // QJsonObject would write "schema" in sorted place, after "rounds" and before "started", so
    // putting it first takes a join of two texts.
    return json_with_schema_first(root, kReportSchema, true);
}

} // namespace report_writer

QByteArray json_with_schema_first(const QJsonObject &object, const QString &schema,
                                  bool indented) {
    QJsonObject rest = object;
    // Drops a "schema" the caller may have set; otherwise the key would appear twice in the
    // output.
    rest.remove(QStringLiteral("schema"));
    QByteArray head = QJsonDocument(QJsonObject{{QStringLiteral("schema"), schema}})
                                .toJson(indented ? QJsonDocument::Indented
                                                 : QJsonDocument::Compact);
    const QByteArray body =
        QJsonDocument(rest).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
    // With nothing to join, going on would leave a comma before the closing brace.
    if (rest.isEmpty())
        return head;
    // "{...schema...}" and "{...rest...}" joined: the head without its closing brace (and line
    // end), a comma, the body without its opening brace.
    QByteArray out = head.left(head.lastIndexOf('}'));
    // The indented form has a line break before the closing brace. It is removed so that the comma
    // follows the schema value directly; the next line break comes from the body.
    while (out.endsWith('\n') || out.endsWith(' '))
        out.chop(1);
    out += ',';
    // The body brings its own closing brace. In compact form, {"schema":"x"} and {"a":1} become
    // {"schema":"x","a":1}.
    out += body.mid(body.indexOf('{') + 1);
    return out;
}
