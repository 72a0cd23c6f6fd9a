// SPDX-License-Identifier: GPL-3.0-or-later
// A series written to its record as it runs, and a file opened shown as it ended: a record's
// rounds are counted again by the code that counted them live (show_round), so that what shows
// is what showed.
#include "engine/run/trace_run.h"

#include "engine/owners/owner_lookup.h"
#include "engine/records/series_recorder.h"
#include "engine/tools/traceroute_worker.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

void TraceRun::set_record_folder(const QString &folder) {
    records_folder = folder;
}

void TraceRun::begin_record(const QDateTime &series_start) {
    recorder.reset();
    if (records_folder.isEmpty() || rounds_total == 1)
        return;
    RecordSettings s;
    s.target = asked.target;
    s.ip_version = asked.ip_version;
    s.family = trace_info.family;
    s.max_hops = asked.max_hops;
    s.timeout = asked.timeout;
    s.resolve = asked.resolve;
    s.rounds = asked.rounds;
    s.interval_ms = asked.interval_ms;
    s.platform = asked.platform;
    s.method = trace_info.method;
    s.port = trace_info.port;
    const QString tool = asked.platform == QLatin1String("windows") ? QStringLiteral("tracert")
                                                                     : QStringLiteral("traceroute");
    recorder = std::make_unique<SeriesRecorder>(records_folder);
    // The database the series' owners come from is opened by now, or about to be: a moment's
    // wait, once a series, names it in the record.
    std::optional<OwnersSource> owners_from;
    if (owners) {
        owners->settle();
        owners_from = owners->source();
    }
    if (!recorder->begin(s, tool, trace_info.started, series_start, owners_from)) {
        drop_record();
        return;
    }
    latest_record = recorder->path();
    emit record_started(latest_record);
}

void TraceRun::drop_record() {
    emit paragraph(QStringLiteral("[!] The series is not recorded: %1\n").arg(recorder->error()));
    recorder.reset();
}

void TraceRun::record_round(const Round &r) {
    if (!recorder)
        return;
    recorder->write_round(r);
    // The disk filled, say: the rounds so far stay, and the series goes on without more.
    if (!recorder->recording())
        drop_record();
}

void TraceRun::record_clear() {
    if (recorder)
        recorder->write_clear(QDateTime::currentDateTimeUtc());
}

void TraceRun::record_name(const QString &address) {
    if (recorder)
        recorder->note_name(address, names->name(address));
}

void TraceRun::end_record(bool success, const QString &verdict) {
    if (!recorder)
        return;
    recorder->finish(QDateTime::currentDateTimeUtc(), success, verdict);
    recorder.reset();
}

TraceSettings TraceRun::settings_of(const OpenedResults &opened) {
    const RecordSettings &s = opened.settings;
    TraceSettings out;
    out.target = s.target;
    out.ip_version = s.ip_version;
    out.max_hops = s.max_hops;
    out.timeout = s.timeout;
    out.resolve = s.resolve;
    out.rounds = s.rounds;
    out.interval_ms = s.interval_ms;
    if (!s.platform.isEmpty())
        out.platform = s.platform;
    out.method = method_named(s.method);
    if (s.port > 0)
        out.port = s.port;
    return out;
}

bool TraceRun::show_opened(const OpenedResults &opened) {
    if (busy || !opened.ok())
        return false;
    retire_session();
    end_series_now();
    end_course(false, TracerouteWorker::kCancelledMessage);
    recorder.reset(); // what is shown now is the file's, and nothing of it is recorded again
    opened_as = settings_of(opened);
    asked = opened_as;
    lookup_failed.clear();
    opened_report.reset();
    // A report names its owners; a record's come from the database, as when it ran.
    owners_from_file = opened.kind != OpenedResults::Kind::record;
    if (!owners_from_file)
        reset_owners();
    names->reset(); // an opened file looks nothing up: the names it holds are the names
    for (auto it = opened.names.cbegin(); it != opened.names.cend(); ++it)
        names->know(it.key(), it.value());

    // A report's figures show from opened_report; what the run keeps of a trace is its own.
    trace_info = opened.report;
    trace_info.hops.clear();
    trace_info.statistics.clear();
    trace_info.rounds = 0;
    trace_info.history = RoundHistory{};
    if (opened.kind == OpenedResults::Kind::record) {
        trace_info = TraceReport{};
        trace_info.target = opened.settings.target;
        trace_info.family = opened.settings.family;
        trace_info.max_hops = opened.settings.max_hops;
        trace_info.timeout = opened.settings.timeout;
        trace_info.resolve = opened.settings.resolve;
        trace_info.method = opened.settings.method;
        trace_info.port = opened.settings.port;
        trace_info.started = opened.started;
    }
    trace_info.verdict = opened.verdict;
    rounds = opened.rounds_mode();
    rounds_total = rounds ? opened.settings.rounds : 1;
    clear_rows();
    emit trace_launched(rounds);

    int last_round = 0;
    bool last_reached = false;
    if (opened.kind == OpenedResults::Kind::record) {
        statistics = RoundStatistics{};
        history.begin_series(opened.series_start);
        route_tracker.clear();
        flight.clear();
        round_number = rounds_shown = rounds_reached = 0;
        round_result.clear();
        {
            // Counted as live, quietly: the window is told once, of the end.
            const QSignalBlocker quiet(this);
            replaying = true;
            size_t clear_at = 0;
            size_t index = 0;
            for_each_round(opened, [&](RecordedRound &recorded) {
                while (clear_at < opened.clears.size() && size_t(opened.clears[clear_at]) <= index) {
                    clear_series();
                    ++clear_at;
                }
                ++index;
                Round r;
                static_cast<RecordedRound &>(r) = std::move(recorded);
                r.ended = true;
                round_number = r.number;
                const int reached_before = rounds_reached;
                show_round(r);
                last_reached = rounds_reached > reached_before;
                last_round = r.number;
            });
            if (clear_at < opened.clears.size())
                clear_series();
            replaying = false;
        }
        sync_latest();
        const QList<HopStats> shown = shown_hops();
        emit statistics_synced(shown);
        for (int index = 0; index < shown.size() && index < latest_lines.size(); ++index)
            emit statistics_line(shown, index, names->named(latest_lines[index]));
    } else if (rounds) {
        opened_report = opened.report;
        route_tracker.restore(opened.report.paths, opened.report.route_changes);
        history = opened.report.history;
        round_number = rounds_shown = opened.report.rounds;
        rounds_total = opened.report.rounds;
        emit statistics_synced(opened.report.statistics);
        for (int index = 0;
             index < opened.report.statistics.size() && index < opened.report.hops.size(); ++index)
            emit statistics_line(opened.report.statistics, index, opened.report.hops[index]);
        last_round = history.latest_round();
    } else {
        for (const HopDetail &hop : opened.report.hops) {
            hop_rows.append(HopRowRef(new HopRow(hop)));
            emit hop_added(hop_rows.last());
        }
    }
    if (owners && !owners_from_file)
        owners->settle(); // the replay's look-ups: microseconds each
    emit owners_changed();
    if (rounds) {
        emit paths_changed(); // the replay's, or the report's, told once
        emit rounds_counted(rounds_text());
        if (last_round > 0)
            emit round_ended(last_round, last_reached);
    }

    course_open = true; // the file's verdict ends its course
    const auto when = [](const QDateTime &t) {
        return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                           : QStringLiteral("an unknown time");
    };
    const int count = rounds ? opened.round_count() : 1;
    emit paragraph(QStringLiteral("[*] Opened %1: %2, %3 %4, from %5 to %6\n")
                       .arg(QDir::toNativeSeparators(opened.path), opened.settings.target)
                       .arg(count)
                       .arg(count == 1 ? QStringLiteral("round") : QStringLiteral("rounds"),
                            when(opened.started), when(opened.ended)));
    if (opened.partial_tail)
        emit paragraph(
            QStringLiteral("[!] The record ends in a partial line, cut off as it was written: "
                           "every whole round is shown\n"));

    if (opened.verdict == TracerouteWorker::kCancelledMessage) {
        enter_stopped_state();
        end_stopped();
    } else if (opened.verdict.isEmpty()) {
        // The series never ended in its record: the program ended first.
        show_verdict(false, QStringLiteral("The record ends after round %1, before the "
                                           "series' end")
                                .arg(last_round));
    } else {
        show_verdict(opened.success, opened.verdict);
    }
    return true;
}
