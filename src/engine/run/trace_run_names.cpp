// SPDX-License-Identifier: GPL-3.0-or-later
// A series' responder names, found by the run rather than by its tool (see ResponderNames):
// each name found renames what shows the address.
#include "engine/run/trace_run.h"

#include <algorithm>

void TraceRun::on_name_found(const QString &address) {
    if (!rounds)
        return;
    record_name(address);
    const QList<HopStats> shown = shown_hops();
    for (int index = 0; index < shown.size() && index < latest_lines.size(); ++index) {
        const QList<Probe> &probes = latest_lines[index].probes;
        if (std::any_of(probes.cbegin(), probes.cend(),
                        [&address](const Probe &p) { return p.address == address; }))
            emit statistics_line(shown, index, names->named(latest_lines[index]));
    }
    emit statistics_synced(shown);
    emit names_changed();
}
