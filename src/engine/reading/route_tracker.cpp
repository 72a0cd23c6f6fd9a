// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/route_tracker.h"

QString RouteChange::text() const {
    return {};
}

QString RouteAlternation::text() const {
    return {};
}

RouteTracker::Said RouteTracker::add_round(const RouteRound &) {
    ++round_count;
    return {};
}

void RouteTracker::clear() {
    *this = RouteTracker{};
}

bool RouteTracker::alternates(int) const {
    return false;
}
