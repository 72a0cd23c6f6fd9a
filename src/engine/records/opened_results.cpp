// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a report or a record back. Whatever the bytes, the reader ends with the file's
// figures or with its first fault, never with a part of a file that does not hold together: a
// record is taken line by line up to the first line that is not what a record has there, and
// only a last line that the file ends inside is left out, as a crash leaves it.
#include "engine/records/opened_results.h"

#include "engine/owners/network_owner.h"
#include "engine/reading/route_tracker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

namespace {

// Said for bytes that parse as JSON but are neither kind, and for a report whose settings, hop
// list or verdict cannot be read; bytes that do not parse get parse_fault() instead.
const QString kNotOurs = QStringLiteral("not a Vantorra report or record");

// A missing, null or wrongly typed value gives an empty text, so a field read through here can
// never make a file fail.
QString string_or_empty(const QJsonValue &v) {
    return v.isString() ? v.toString() : QString();
}

std::optional<double> number(const QJsonValue &v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

// A hop line as a report writes it (line_json): its probes answered, in order, by the
// responders it names in the order they answered; a report does not say which probe each
// answered, so the first takes the first answered probe, and the last every one left.
std::optional<HopDetail> report_line(const QJsonObject &o, int hop) {
    const QJsonValue probes = o.value(QStringLiteral("probes_ms"));
    // These four are what makes an object a hop line. Without one of them there is no line, and
    // read_report() turns that into the file's fault; annotation and responders may be missing.
    if (!o.value(QStringLiteral("address")).isString() ||
        !o.value(QStringLiteral("hostname")).isString() ||
        !o.value(QStringLiteral("rtt")).isString() || !probes.isArray())
        return std::nullopt;
    HopDetail line;
    line.record = {hop, o.value(QStringLiteral("address")).toString(),
                   o.value(QStringLiteral("hostname")).toString(),
                   o.value(QStringLiteral("rtt")).toString()};
    line.annotation = string_or_empty(o.value(QStringLiteral("annotation")));
    QList<std::pair<QString, QString>> responders;
    for (const QJsonValue r : o.value(QStringLiteral("responders")).toArray()) {
        const QJsonObject responder = r.toObject();
        responders.append({string_or_empty(responder.value(QStringLiteral("address"))),
                           string_or_empty(responder.value(QStringLiteral("hostname")))});
    }
    // Counts answered probes only, so a lost probe uses up no responder. With responders A and B
    // and probes 5, null, 7, 9 the first probe takes A, the third B, and the fourth B again, as
    // the index stops at the last one.
    qsizetype next = 0;
    for (const QJsonValue p : probes.toArray()) {
        Probe probe;
        if (const std::optional<double> ms = number(p)) {
            probe.rtt_ms = *ms;
            // With no responders named, an answered probe keeps its time and has no address.
            if (!responders.isEmpty()) {
                const auto &[address, hostname] =
                    responders[std::min(next++, responders.size() - 1)];
                probe.address = address;
                probe.hostname = hostname;
            }
        } else if (!p.isNull()) {
            // Only null stands for a probe without an answer: it is still appended, without a
            // time, so the number and order of probes hold. A text or an object in its place
            // refuses the whole line.
            return std::nullopt;
        }
        line.probes.append(probe);
    }
    // The report has one annotation for the line; it is also set on the first probe, but only if
    // that probe is a lost one.
    if (!line.probes.isEmpty() && line.probes.front().lost() && !line.annotation.isEmpty())
        line.probes.front().annotation = line.annotation;
    return line;
}

std::optional<HopStats> report_statistics(const QJsonObject &o, int hop) {
    // Both counts are required and lost may not exceed sent, since their difference is the number
    // of answers and must not be negative. All the other figures fall back to 0 when they are
    // missing.
    const auto sent = number(o.value(QStringLiteral("sent")));
    const auto lost = number(o.value(QStringLiteral("lost")));
    if (!sent || !lost || *sent < 0 || *lost < 0 || *lost > *sent)
        return std::nullopt;
    HopStats stats;
    stats.hop = hop;
    stats.sent = qint64(*sent);
    stats.lost = qint64(*lost);
    const auto ms = [&o](const char *key) {
        return number(o.value(QLatin1String(key))).value_or(0);
    };
    // The running times are set from the finished figures, as the single samples are not at hand:
    // sent 10 and lost 3 give 7 answers with the last, best, worst, average and spread the report
    // holds.
    stats.times = RunningTimes::from_figures(stats.sent - stats.lost, ms("last_ms"),
                                             ms("best_ms"), ms("worst_ms"), ms("avg_ms"),
                                             ms("stdev_ms"));
    qint64 most = 0;
    for (const QJsonValue r : o.value(QStringLiteral("responders")).toArray()) {
        const QJsonObject responder = r.toObject();
        ResponderStats rs;
        rs.address = string_or_empty(responder.value(QStringLiteral("address")));
        rs.name = string_or_empty(responder.value(QStringLiteral("hostname")));
        // A missing or negative count reads as 0 answers; the responder is still listed.
        const qint64 answers =
            std::max<qint64>(0, qint64(number(responder.value(QStringLiteral("answers"))).value_or(0)));
        const auto rms = [&responder](const char *key) {
            return number(responder.value(QLatin1String(key))).value_or(0);
        };
        // A responder's last time and spread are not in a report.
        rs.times = RunningTimes::from_figures(answers, rms("avg_ms"), rms("best_ms"),
                                              rms("worst_ms"), rms("avg_ms"), 0);
        // Strictly more, so the earlier responder wins a tie: answers of 5, 5 and 3 leave index 0.
        // The index is taken before the append below, when the list's size is still this
        // responder's own position. One with no answers never sets it.
        if (answers > most) {
            most = answers;
            stats.most_seen = int(stats.responders.size());
        }
        stats.responders.append(rs);
    }
    return stats;
}

// Every hop's rounds of a report, counted again round by round as a series counts them.
void report_history(const QJsonArray &hops, TraceReport &report) {
    struct Sample {
        int hop;
        QDateTime started;
        Probe probe;
    };
    // The report lists rounds under each hop, while the history is fed hops under each round, so
    // the samples are regrouped first. The map also sorts by round number, which makes the rounds
    // count in ascending order whatever their order in the file.
    std::map<int, std::vector<Sample>> by_round;
    for (const QJsonValue h : hops) {
        const QJsonObject hop = h.toObject();
        const int hop_number = hop.value(QStringLiteral("hop")).toInt();
        for (const QJsonValue r : hop.value(QStringLiteral("rounds")).toArray()) {
            const QJsonObject round = r.toObject();
            const int n = round.value(QStringLiteral("round")).toInt();
            const QDateTime started = record_time(round.value(QStringLiteral("time")));
            // toInt() gives 0 for a missing number, so a sample without a round number or a
            // readable time is passed over here. That is no fault of the file.
            if (n <= 0 || !started.isValid())
                continue;
            Probe probe;
            probe.address = string_or_empty(round.value(QStringLiteral("responder")));
            // A sample names its responder by one text only, so that text serves as both address
            // and hostname.
            probe.hostname = probe.address;
            // Without a number the probe keeps no time but is still added, so the round counts for
            // this hop.
            if (const auto ms = number(round.value(QStringLiteral("rtt_ms"))))
                probe.rtt_ms = *ms;
            by_round[n].push_back({hop_number, started, probe});
        }
    }
    // The series has to begin before any round is counted. It starts with the lowest numbered
    // round, or with the report itself when no sample was usable.
    report.history.begin_series(by_round.empty() ? report.started
                                                 : by_round.begin()->second.front().started);
    for (const auto &[round, samples] : by_round) {
        // Each round is counted once, before its hops are added, and all its hops get the first
        // sample's start, so one round has one time. A round is in the map only with at least one
        // sample, so front() always has something to return.
        report.history.count_round(round, samples.front().started);
        for (const Sample &s : samples)
            report.history.add(s.hop, round, samples.front().started, {s.probe});
    }
}

// An owner as a report writes it ("owner"); none for null or anything else.
std::optional<NetworkOwner> owner_from_json(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    NetworkOwner owner;
    owner.network = o.value(QStringLiteral("network")).toString();
    // The bound is the largest value a quint32 holds; converting a double beyond it would be
    // undefined. A number out of range leaves the owner's default and the other fields still
    // count.
    if (const std::optional<double> asn = number(o.value(QStringLiteral("asn")));
        asn && *asn >= 0 && *asn <= 4294967295.0)
        owner.asn = quint32(*asn);
    owner.as_name = o.value(QStringLiteral("as_name")).toString();
    owner.country = o.value(QStringLiteral("country")).toString();
    owner.country_name = o.value(QStringLiteral("country_name")).toString();
    for (const auto &flag : o.value(QStringLiteral("flags")).toArray())
        owner.flags << flag.toString();
    owner.address_class = o.value(QStringLiteral("class")).toString();
    if (!owner.known())
        return std::nullopt;
    return owner;
}

// The owners a report names, by address: each hop's (of its line, or over rounds of its most
// frequent responder) and each responder's over rounds; and the database they came from.
void report_owners(const QJsonObject &o, TraceReport &r) {
    // An insert replaces what is there, so an address named more than once keeps the owner read
    // last; an entry without an owner leaves an earlier one in place.
    const auto note = [&r](const QJsonObject &holder, const QString &address) {
        if (const std::optional<NetworkOwner> owner =
                owner_from_json(holder.value(QStringLiteral("owner")));
            owner && !address.isEmpty())
            r.owners.insert(address, *owner);
    };
    for (const auto &value : o.value(QStringLiteral("hops")).toArray()) {
        const QJsonObject hop = value.toObject();
        note(hop, hop.value(QStringLiteral("address")).toString());
        // A hop without statistics gives an empty object here, so the loop over its responders
        // does not run and only the hop's own owner is noted.
        const QJsonObject stats = hop.value(QStringLiteral("statistics")).toObject();
        for (const auto &responder : stats.value(QStringLiteral("responders")).toArray())
            note(responder.toObject(), responder.toObject().value(QStringLiteral("address")).toString());
    }
    const QJsonValue source = o.value(QStringLiteral("owners_source"));
    if (source.isObject()) {
        const QJsonObject s = source.toObject();
        r.owners_source = OwnersSource{s.value(QStringLiteral("path")).toString(),
                                       s.value(QStringLiteral("vendor")).toString(),
                                       record_time(s.value(QStringLiteral("created")))};
    }
}

// A report's paths and route changes, as its JSON gives them; what is not there stays out.
void report_reading(const QJsonObject &o, TraceReport &r) {
    for (const auto &value : o.value(QStringLiteral("paths")).toArray()) {
        const QJsonObject p = value.toObject();
        RoutePath path;
        for (const auto &hop : p.value(QStringLiteral("hops")).toArray())
            path.hops << hop.toString();
        path.rounds = p.value(QStringLiteral("rounds")).toInt();
        path.first_round = p.value(QStringLiteral("first_round")).toInt();
        path.last_round = p.value(QStringLiteral("last_round")).toInt();
        path.loss_pct = p.value(QStringLiteral("loss_pct")).toDouble();
        // No number here means the average stays 0 and end_times stays empty.
        if (const std::optional<double> avg = number(p.value(QStringLiteral("avg_ms")))) {
            path.avg_ms = *avg;
            // The report has only the average, so it stands as a single answer: 12.5 becomes one
            // time with last, best, worst and average 12.5 and a spread of 0.
            path.end_times = RunningTimes::from_figures(1, *avg, *avg, *avg, *avg, 0);
        }
        r.paths << path;
    }
    for (const auto &value : o.value(QStringLiteral("route_changes")).toArray()) {
        const QJsonObject c = value.toObject();
        RouteChange change;
        change.round = c.value(QStringLiteral("round")).toInt();
        change.time = record_time(c.value(QStringLiteral("time")));
        for (const auto &hop : c.value(QStringLiteral("changes")).toArray()) {
            const QJsonObject h = hop.toObject();
            change.hops.append({h.value(QStringLiteral("hop")).toInt(),
                                h.value(QStringLiteral("from")).toString(),
                                h.value(QStringLiteral("to")).toString()});
        }
        r.route_changes << change;
    }
}

// A JSON report: a trace's object, or the first of a document of several.
bool read_report(const QJsonObject &document, OpenedResults &out, QString &fault) {
    QJsonObject o = document;
    if (document.value(QStringLiteral("reports")).isArray()) {
        const QJsonArray reports = document.value(QStringLiteral("reports")).toArray();
        if (reports.isEmpty() || !reports.first().isObject()) {
            fault = QStringLiteral("the report holds no trace");
            return false;
        }
        o = reports.first().toObject();
    }
    // These are checked before anything is written to `out`, and a document that fails them is
    // refused as no report at all, not as a damaged one.
    const std::optional<RecordSettings> settings = report_settings_from_json(o);
    if (!settings || !o.value(QStringLiteral("hops")).isArray() ||
        !o.value(QStringLiteral("verdict")).isString()) {
        fault = kNotOurs;
        return false;
    }
    // From here `out` is filled in place, and a bad hop further on leaves it half filled. The
    // caller has to drop it when this returns false, as read_results() does by returning failed().
    out.kind = OpenedResults::Kind::report;
    out.settings = *settings;
    TraceReport &r = out.report;
    r.target = settings->target;
    r.family = settings->family;
    r.max_hops = settings->max_hops;
    r.timeout = settings->timeout;
    r.resolve = settings->resolve;
    r.method = settings->method;
    r.port = settings->port;
    r.started = record_time(o.value(QStringLiteral("started")));
    r.verdict = o.value(QStringLiteral("verdict")).toString();
    const QJsonArray hops = o.value(QStringLiteral("hops")).toArray();
    // The presence of this key, not its value, decides the shape of each hop: with it the line is
    // under "latest" and the figures under "statistics", without it the hop object is itself the
    // line.
    const bool rounds = o.contains(QStringLiteral("rounds"));
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const QJsonObject hop = hops[i].toObject();
        const std::optional<double> n = number(hop.value(QStringLiteral("hop")));
        std::optional<HopDetail> line;
        std::optional<HopStats> stats;
        // Only a whole number from 0 to a million passes, so the conversion to int below is exact;
        // 3.5 or a missing number leaves `line` empty and ends in the fault.
        if (n && *n >= 0 && *n <= 1e6 && *n == std::floor(*n)) {
            line = report_line(rounds ? hop.value(QStringLiteral("latest")).toObject() : hop, int(*n));
            if (rounds)
                stats = report_statistics(hop.value(QStringLiteral("statistics")).toObject(), int(*n));
        }
        // Over rounds a hop needs both its line and its statistics, which keeps r.hops and
        // r.statistics parallel. The fault gives the hop's position in the list, from 1, as its
        // own number may be what cannot be read.
        if (!line || (rounds && !stats)) {
            fault = QStringLiteral("hop %1 of the report is not a hop").arg(i + 1);
            return false;
        }
        r.hops.append(*line);
        if (stats)
            r.statistics.append(*stats);
    }
    if (rounds) {
        r.rounds = std::max(0, o.value(QStringLiteral("rounds")).toInt());
        report_history(hops, r);
    }
    if (rounds)
        report_reading(o, r);
    report_owners(o, r);
    // A report without rounds is a single trace, so its settings say 1, while round_count() goes
    // by the report's own figure.
    out.settings.rounds = rounds ? r.rounds : 1;
    out.started = r.started;
    // The history gives the start of the latest round; with no round counted the report's start
    // has to do.
    out.ended = r.history.latest_round() > 0 ? r.history.latest_started() : r.started;
    out.verdict = r.verdict;
    // A report keeps no flag: its verdicts of success are these (TraceRun, VerdictTracker).
    out.success = r.verdict.startsWith(QLatin1String("Traceroute completed")) ||
                  r.verdict.startsWith(QLatin1String("Completed "));
    // The destination answered at the last hop of a report whose trace reached it.
    if (rounds && out.success && !r.statistics.isEmpty())
        r.destination_hop = r.statistics.last().hop;
    out.owners = o.value(QStringLiteral("owners"));
    out.paths = o.value(QStringLiteral("paths"));
    out.changes = o.value(QStringLiteral("changes"));
    out.owners_source = o.value(QStringLiteral("owners_source"));
    return true;
}

bool read_record_header(const QJsonObject &o, OpenedResults &out, QString &fault) {
    const std::optional<RecordSettings> settings =
        settings_from_json(o.value(QStringLiteral("settings")).toObject());
    out.started = record_time(o.value(QStringLiteral("start")));
    out.series_start = record_time(o.value(QStringLiteral("series_start")));
    if (!settings || !out.started.isValid() || !o.value(QStringLiteral("tool")).isString()) {
        fault = QStringLiteral("line 1 is not a record's first line");
        return false;
    }
    // The series' start is optional in a header, while the start, the tool and the settings are
    // not.
    if (!out.series_start.isValid())
        out.series_start = out.started;
    out.kind = OpenedResults::Kind::record;
    out.settings = *settings;
    out.tool = o.value(QStringLiteral("tool")).toString();
    out.owners_source = o.value(QStringLiteral("owners_source"));
    // Holds for a record of its header alone; read_record_lines() moves it on with each round and
    // with the end line.
    out.ended = out.started;
    return true;
}

// Calls `work(from, to)` over [0, n) in parts side by side, one a core (up to 8), and waits
// for all of them; a few items are worked through here.
void in_parallel(size_t n, const std::function<void(size_t, size_t)> &work) {
    // Below 64 items everything runs on the calling thread. The core count is held between 1 and
    // 8, so the division below never has a zero divisor.
    const size_t threads =
        n < 64 ? 1 : std::min<size_t>(8, std::max(1, QThread::idealThreadCount()));
    if (threads <= 1) {
        work(0, n);
        return;
    }
    std::vector<std::thread> running;
    // Rounded up, so the parts cover every item: 100 items on 8 threads give parts of 13, seven of
    // them on new threads with the last being 91 to 100, and the first, 0 to 13, on this one.
    // `work` may write only to items in its own range, as nothing is locked.
    const size_t part = (n + threads - 1) / threads;
    for (size_t from = part; from < n; from += part)
        running.emplace_back(work, from, std::min(n, from + part));
    work(0, std::min(n, part));
    // The work refers to the caller's variables, so no thread may outlive this call; destroying a
    // thread that was not joined would also end the program.
    for (std::thread &t : running)
        t.join();
}

// What one line of a record is, for the checks that follow the lines' order.
struct LineKind {
    // Starts as bad, so line_kind() only has to mark what it recognises and every other way out
    // counts as a fault.
    enum Kind : quint8 { round, clear, end, bad, partial } kind = bad;
    int number = 0; // a round's
    QDateTime at;   // a round's start, the end's time
    bool success = false;
    QString verdict;
    QHash<QString, QString> names;
};

LineKind line_kind(const QByteArray &line, bool last_unended) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    LineKind k;
    // Only a last line without its newline may fail to parse and be forgiven. If that line parses,
    // it lacks nothing but the newline and is taken like any other.
    if (error.error != QJsonParseError::NoError) {
        k.kind = last_unended ? LineKind::partial : LineKind::bad; // a crash cut the line
        return k;
    }
    const QJsonObject o = doc.object();
    if (!doc.isObject())
        return k;
    // The first of these keys found decides the kind: a line with "round" that does not read as a
    // round stays bad, even if it has "clear" or "end" too.
    if (o.contains(QStringLiteral("round"))) {
        if (const std::optional<RecordedRound> r = round_from_json(o)) {
            k.kind = LineKind::round;
            k.number = r->number;
            k.at = r->started;
            names_from_json(o.value(QStringLiteral("names")), k.names);
        }
    } else if (o.contains(QStringLiteral("clear"))) {
        if (record_time(o.value(QStringLiteral("clear"))).isValid())
            k.kind = LineKind::clear;
    } else if (o.contains(QStringLiteral("end"))) {
        k.at = record_time(o.value(QStringLiteral("end")));
        if (k.at.isValid() && o.value(QStringLiteral("verdict")).isString() &&
            o.value(QStringLiteral("success")).isBool()) {
            k.kind = LineKind::end;
            k.verdict = o.value(QStringLiteral("verdict")).toString();
            k.success = o.value(QStringLiteral("success")).toBool();
            names_from_json(o.value(QStringLiteral("names")), k.names);
        }
    }
    return k;
}

// The lines after a record's first, up to the first that is not what a record has there. Each
// line is read on its own, side by side; what their order must be is checked after.
bool read_record_lines(const QByteArray &bytes, qsizetype from, OpenedResults &out,
                       QString &fault) {
    // Start and length of each line, without its newline. A newline at the very end adds no entry,
    // but an empty line between others does, and it is then refused because it does not parse.
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        lines.emplace_back(from, (end < 0 ? bytes.size() : end) - from);
        from = end < 0 ? bytes.size() : end + 1;
    }
    const bool last_unended = !bytes.endsWith('\n');
    // Sized beforehand, so each thread writes to its own elements and the vector never moves under
    // them.
    std::vector<LineKind> kinds(lines.size());
    in_parallel(lines.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            // The line is a view into `bytes`, not a copy; it stays valid because in_parallel()
            // returns only when all parts are done.
            kinds[i] = line_kind(QByteArray::fromRawData(bytes.constData() + lines[i].first,
                                                         lines[i].second),
                                 last_unended && i + 1 == lines.size());
        }
    });
    bool ended = false;
    for (size_t i = 0; i < kinds.size(); ++i) {
        LineKind &k = kinds[i];
        const int line_number = int(i) + 2;
        // Checked before `ended`, so a cut line after the end line is left out as well and does
        // not become a fault. It can only be the last one, so leaving the loop skips nothing.
        if (k.kind == LineKind::partial) {
            out.partial_tail = true;
            break;
        }
        if (ended) {
            fault = QStringLiteral("line %1 comes after the series' end").arg(line_number);
            return false;
        }
        // Round numbers must rise but may have gaps: 1, 2, 5 is accepted, 5 after 5 is not. The
        // first round may have any number that round_from_json() accepts, hence the test for an
        // empty list.
        if (k.kind == LineKind::bad ||
            (k.kind == LineKind::round && !out.round_lines.empty() && k.number <= out.last_round_number)) {
            fault = QStringLiteral("line %1 is not a round").arg(line_number);
            return false;
        }
        // A later line's name for an address replaces the earlier one. Names are taken only after
        // the line has passed the checks above.
        for (auto it = k.names.cbegin(); it != k.names.cend(); ++it)
            out.names.insert(it.key(), it.value());
        switch (k.kind) {
        case LineKind::round:
            out.round_lines.push_back(lines[i]);
            out.last_round_number = k.number;
            out.ended = k.at;
            break;
        case LineKind::clear:
            // A Clear after three rounds is noted as 3, one right after the header as 0.
            out.clears.push_back(int(out.round_lines.size()));
            break;
        case LineKind::end:
            out.ended = k.at;
            out.verdict = k.verdict;
            out.success = k.success;
            ended = true;
            break;
        default:
            break;
        }
    }
    // The offsets in round_lines point into exactly these bytes, so the two must be kept together
    // and unchanged.
    out.record_bytes = bytes;
    return true;
}

// Starts from a fresh result, so nothing read before the fault reaches the caller; the non-empty
// error is what makes ok() false.
OpenedResults failed(const QString &path, const QString &fault) {
    OpenedResults out;
    out.path = path;
    out.fault = fault;
    out.error = QStringLiteral("%1: %2").arg(path, fault);
    return out;
}

QString parse_fault(const QJsonParseError &error) {
    // The parser counts its offset from 0, the message from 1.
    return QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset + 1);
}

bool is_record(const QJsonObject &o) {
    return o.value(QStringLiteral("schema")).toString() == kRecordSchema;
}

// A report names its format, or (written before it did) has a report's keys.
bool is_report(const QJsonObject &o) {
    const QJsonValue schema = o.value(QStringLiteral("schema"));
    // A schema that is there must match: a document naming another format is refused even if it
    // has all the keys tested below.
    if (schema.isString())
        return schema.toString() == kReportSchema;
    return o.contains(QStringLiteral("target")) && o.contains(QStringLiteral("hops")) &&
           o.contains(QStringLiteral("verdict"));
}

} // namespace

bool OpenedResults::rounds_mode() const {
    return kind == Kind::record || report.rounds > 0 || !report.statistics.isEmpty();
}

int OpenedResults::round_count() const {
    return kind == Kind::record ? static_cast<int>(round_lines.size()) : report.rounds;
}

// Parses the line anew on each call and changes nothing in the object, which lets for_each_round()
// call it from several threads at once. An index out of range throws, as at() does. The line
// already read as a round when the file was opened, so the empty round is only a fallback.
RecordedRound OpenedResults::round(int index) const {
    const auto [start, length] = round_lines.at(size_t(index));
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromRawData(record_bytes.constData() + start, length)).object();
    return round_from_json(o).value_or(RecordedRound{});
}

// A count at or above what is there changes nothing, and a negative one drops every round. Only
// the index shrinks; the bytes stay, so the offsets left remain right.
void OpenedResults::keep_rounds(int count) {
    if (count < int(round_lines.size()))
        round_lines.resize(size_t(std::max(0, count)));
}

void for_each_round(const OpenedResults &opened,
                    const std::function<void(RecordedRound &)> &count) {
    // A batch at a time: read side by side, then counted in order, and gone.
    constexpr int kBatch = 512;
    // A report keeps its rounds' figures, not the rounds themselves: none to count.
    const int total = opened.kind == OpenedResults::Kind::record ? opened.round_count() : 0;
    std::vector<RecordedRound> batch;
    for (int first = 0; first < total; first += kBatch) {
        // The last batch takes what is left: 1100 rounds are read as 512, 512 and 76.
        const int n = std::min(kBatch, total - first);
        batch.assign(size_t(n), RecordedRound{});
        in_parallel(size_t(n), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                batch[i] = opened.round(first + int(i));
        });
        // Runs on the calling thread after the whole batch is read, so `count` needs no locking
        // and sees the rounds in file order. It may change or move from a round, as the batch is
        // refilled before its next use.
        for (RecordedRound &r : batch)
            count(r);
    }
}

OpenedResults read_results(const QByteArray &bytes, const QString &path) {
    OpenedResults out;
    out.path = path;
    QString fault;
    const auto fail = [&path](const QString &why) { return failed(path, why); };

    // A report is one JSON document; a record is one on each line, its first saying so (a
    // record of its first line alone is both).
    QJsonParseError whole_error{};
    const QJsonDocument whole = QJsonDocument::fromJson(bytes, &whole_error);
    // A record of two or more lines fails this parse, since JSON allows nothing after the first
    // object, and goes on to the reading by lines below.
    if (whole_error.error == QJsonParseError::NoError) {
        if (!whole.isObject())
            return fail(kNotOurs);
        const QJsonObject o = whole.object();
        if (is_record(o)) {
            if (!read_record_header(o, out, fault))
                return fail(fault);
            return out;
        }
        // `fault` is still empty when is_report() refused the document, as read_report() was then
        // never called.
        if (!is_report(o) || !read_report(o, out, fault))
            return fail(fault.isEmpty() ? kNotOurs : fault);
        return out;
    }
    // Without a newline there is no first line to try as a record's header, so the error of the
    // whole parse stands.
    const qsizetype first_end = bytes.indexOf('\n');
    if (first_end < 0)
        return fail(parse_fault(whole_error));
    QJsonParseError first_error{};
    const QJsonDocument first = QJsonDocument::fromJson(bytes.left(first_end), &first_error);
    // A first line that is not JSON by itself may belong to a damaged report spread over many
    // lines, so the error reported is the one from parsing the whole, with its place in the file.
    if (first_error.error != QJsonParseError::NoError)
        return fail(parse_fault(whole_error));
    if (!first.isObject() || !is_record(first.object()))
        return fail(kNotOurs);
    // The header has to come first: it sets the start and end that the lines then build on, and if
    // it fails the lines are not read.
    if (!read_record_header(first.object(), out, fault) ||
        !read_record_lines(bytes, first_end + 1, out, fault))
        return fail(fault);
    return out;
}

OpenedResults open_results(const QString &path) {
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Covers both a file that did not open and a read that broke off, so bytes cut short by a read
    // error are never parsed as if they were the whole file.
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        return failed(path, file.errorString());
    return read_results(bytes, path);
}
