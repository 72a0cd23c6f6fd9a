// SPDX-License-Identifier: GPL-3.0-or-later
// A series written to its record as it runs, and a file opened shown as it ended.
#include "engine/run/trace_run.h"

#include "engine/records/series_recorder.h"

void TraceRun::set_record_folder(const QString &folder) {
    records_folder = folder;
}

bool TraceRun::show_opened(const OpenedResults &opened) {
    if (busy || !opened.ok())
        return false;
    opened_as = settings_of(opened);
    return false;
}

TraceSettings TraceRun::settings_of(const OpenedResults &opened) {
    TraceSettings s;
    s.target = opened.settings.target;
    return s;
}

void TraceRun::begin_record() {}

void TraceRun::record_round(const Round &) {}

void TraceRun::record_clear() {}

void TraceRun::end_record(bool, const QString &) {}
