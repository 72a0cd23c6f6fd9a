// SPDX-License-Identifier: GPL-3.0-or-later
// What the rounds of a series say of its route and its loss: each counted round goes into the
// route tracker, whose changes and alternations the pane says as they come; the series' end
// says where its loss begins.
#include "engine/run/trace_run.h"

#include "engine/reading/carried_loss.h"

void TraceRun::track_route(const Round &r) {
    if (!track_routes)
        return;
    // The round's end is the destination's hop, else the farthest hop that has answered.
    int end_hop = statistics.destination_hop();
    if (end_hop == 0) {
        for (const HopStats &stats : statistics.hops()) {
            if (stats.times.count() > 0)
                end_hop = stats.hop;
        }
    }
    const RouteTracker::Said said =
        route_tracker.add_round(round_route.round(r.number, r.started, end_hop));
    for (const RouteAlternation &alternation : said.alternations) {
        emit paragraph(QStringLiteral("[!] ") + alternation.text());
        emit route_alternates(alternation);
    }
    if (said.change) {
        emit paragraph(QStringLiteral("[!] ") + said.change->text());
        emit route_changed(*said.change);
    }
    emit paths_changed();
}

void TraceRun::say_loss() {
    if (history.latest_round() == 0)
        return; // no round has counted
    emit paragraph(QStringLiteral("\n[*] ") +
                   loss_summary(statistics.hops(), statistics.destination_hop() > 0));
}
