// SPDX-License-Identifier: GPL-3.0-or-later
// The responders' owners, looked up by the run off its thread (OwnerLookup), and the route's
// ASes said at the end of its course.
#include "engine/run/trace_run.h"

#include "engine/owners/owner_lookup.h"

NetworkOwner TraceRun::owner_of(const QString &address) const {
    if (owners_from_file)
        return (opened_report ? opened_report->owners : trace_info.owners).value(address);
    return owners ? owners->owner(address) : NetworkOwner{};
}

void TraceRun::reset_owners() {
    if (!owners) {
        // Made with the first trace, like its thread and the database it opens: a window that
        // traces nothing holds none of them.
        owners = new OwnerLookup(this);
        connect(owners, &OwnerLookup::owners_found, this, &TraceRun::owners_changed);
        connect(owners, &OwnerLookup::unavailable, this, [this](const QString &reason) {
            emit paragraph(QStringLiteral("[!] Network owners are not shown: %1\n").arg(reason));
        });
    }
    owners->reset(location_db, location_db_defaults);
}

void TraceRun::ask_owners(const HopDetail &line) {
    if (!owners)
        return;
    owners->ask(line.record.address);
    for (const Probe &probe : line.probes) {
        if (!probe.lost())
            owners->ask(probe.address);
    }
}

void TraceRun::say_as_path() {
    if (!owners)
        return;
    // The last hops' owners may be on their way; they come in microseconds.
    owners->settle();
    const QString path = as_path_text(report_as_path(report()));
    if (!path.isEmpty())
        emit paragraph(QStringLiteral("[*] AS path: %1\n").arg(path));
}
