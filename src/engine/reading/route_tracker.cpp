// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/route_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kSilent = QStringLiteral("*");

// Responders a hop remembers having seen, for telling a return from a new router.
constexpr int kSeen = 16;
// A hop alternates (load balancing) when, over its latest kWindow answered rounds, its
// responder changed in at least kChanges of them and at least kReturns of those changes went
// back to a router it had before. A route that changes and later changes back is two changes;
// one that flips round after round among a few routers is found after a few flips, said once,
// and from then on its flips at that hop are no change. It stays so for the series.
constexpr int kWindow = 4;
constexpr int kChanges = 3;
constexpr int kReturns = 2;

bool same(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A path's hop and a round's responder agree when either is silent or both are the same.
bool agree(const QString &path_hop, const QString &responder) {
    return responder.isEmpty() || path_hop == kSilent || same(path_hop, responder);
}

} // namespace

void RoundRouteBuilder::add(int hop, const QList<Probe> &probes) {
    if (hop < 1 || hop > RoundStatistics::max_hop)
        return;
    while (responders.size() < hop) {
        responders.append(QString());
        times.append(std::numeric_limits<double>::quiet_NaN());
    }
    for (const Probe &probe : probes) {
        if (probe.lost())
            continue;
        if (std::isnan(times[hop - 1]))
            times[hop - 1] = *probe.rtt_ms;
        if (responders[hop - 1].isEmpty() && !probe.address.isEmpty())
            responders[hop - 1] = probe.address;
    }
}

void RoundRouteBuilder::end_path_at(int hop) {
    if (hop >= 0 && hop < responders.size()) {
        responders.resize(hop);
        times.resize(hop);
    }
}

RouteRound RoundRouteBuilder::round(int number, const QDateTime &started, int end_hop) const {
    RouteRound out{number, started, responders, std::nullopt};
    if (end_hop >= 1 && end_hop <= times.size() && !std::isnan(times[end_hop - 1]))
        out.end_ms = times[end_hop - 1];
    return out;
}

QString RouteChange::text() const {
    QString text = QStringLiteral("Round %1 (%2): the route changed at ")
                       .arg(round)
                       .arg(time.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    for (qsizetype i = 0; i < hops.size(); ++i) {
        if (i > 0)
            text += QStringLiteral("; ");
        text += QStringLiteral("hop %1: %2 > %3").arg(hops[i].hop).arg(hops[i].from, hops[i].to);
    }
    return text;
}

QString RouteAlternation::text() const {
    return QStringLiteral("Hop %1 alternates between %2 routers (load balancing)")
        .arg(hop)
        .arg(routers.size());
}

RouteTracker::HopNews RouteTracker::follow_hop(HopTrack &track, const QString &responder) {
    if (track.last.isEmpty()) {
        track.last = responder;
        track.seen.append(responder);
        track.recent.push_back(0);
        return HopNews::none;
    }
    int kind = 0;
    if (!same(track.last, responder)) {
        const bool known = std::any_of(track.seen.cbegin(), track.seen.cend(),
                                       [&](const QString &s) { return same(s, responder); });
        kind = known ? 2 : 1;
        if (!known && track.seen.size() < kSeen)
            track.seen.append(responder);
    }
    track.last = responder;
    track.recent.push_back(kind);
    if (track.recent.size() > kWindow)
        track.recent.pop_front();
    if (kind == 0)
        return HopNews::none;
    if (track.alternating)
        return HopNews::quiet;
    const auto changes = std::count_if(track.recent.cbegin(), track.recent.cend(),
                                       [](int k) { return k > 0; });
    const auto returns = std::count(track.recent.cbegin(), track.recent.cend(), 2);
    if (changes >= kChanges && returns >= kReturns) {
        track.alternating = true;
        return HopNews::alternates;
    }
    return HopNews::change;
}

int RouteTracker::path_for(const QStringList &hops) const {
    const auto matches = [&](const RoutePath &path) {
        const qsizetype n = std::min(path.hops.size(), hops.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (!agree(path.hops[i], hops[i]))
                return false;
        }
        return true;
    };
    // The route mostly stays as it was: the previous round's path first, then the one seen
    // latest of those that match.
    if (current_path >= 0 && matches(path_list[current_path]))
        return current_path;
    int best = -1;
    for (int i = 0; i < path_list.size(); ++i) {
        if (matches(path_list[i]) && (best < 0 || path_list[i].last_round > path_list[best].last_round))
            best = i;
    }
    return best;
}

void RouteTracker::add_path(const QStringList &hops) {
    if (path_list.size() >= max_paths) {
        // The path seen in the fewest rounds (the oldest of those) gives way.
        int gone = 0;
        for (int i = 1; i < path_list.size(); ++i) {
            const RoutePath &p = path_list[i];
            const RoutePath &g = path_list[gone];
            if (p.rounds < g.rounds || (p.rounds == g.rounds && p.last_round < g.last_round))
                gone = i;
        }
        path_list.removeAt(gone);
        if (current_path > gone)
            --current_path;
        else if (current_path == gone)
            current_path = -1;
    }
    RoutePath path;
    path.hops = hops;
    path_list.append(path);
}

RouteTracker::Said RouteTracker::add_round(const RouteRound &round) {
    Said said;
    ++round_count;
    QStringList hops = round.responders;
    while (!hops.isEmpty() && hops.last().isEmpty())
        hops.removeLast();

    // Changes and alternation, hop by hop, against what each hop answered before.
    if (tracks.size() < size_t(hops.size()))
        tracks.resize(size_t(hops.size()));
    RouteChange change{round.number, round.started, {}};
    for (qsizetype i = 0; i < hops.size(); ++i) {
        if (hops[i].isEmpty())
            continue;
        HopTrack &track = tracks[size_t(i)];
        const QString before = track.last;
        switch (follow_hop(track, hops[i])) {
        case HopNews::change:
            change.hops.append({int(i + 1), before, hops[i]});
            break;
        case HopNews::alternates: {
            QStringList routers;
            for (const QString &s : track.seen)
                routers.append(s);
            RouteAlternation found{int(i + 1), round.number, routers};
            alternation_list.append(found);
            said.alternations.append(found);
            break;
        }
        case HopNews::none:
        case HopNews::quiet:
            break;
        }
    }
    if (!change.hops.isEmpty()) {
        change_list.append(change);
        if (change_list.size() > max_changes)
            change_list.removeFirst();
        said.change = change;
    }

    // The round's path: one it agrees with, which takes in the hops it knew nothing of, or a
    // new one. A round that nothing answered in has no path to tell.
    if (hops.isEmpty())
        return said;
    int index = path_for(hops);
    if (index < 0) {
        for (QString &hop : hops) {
            if (hop.isEmpty())
                hop = kSilent;
        }
        add_path(hops);
        index = int(path_list.size() - 1);
    } else {
        QStringList &known = path_list[index].hops;
        for (qsizetype i = 0; i < hops.size(); ++i) {
            if (i >= known.size())
                known.append(hops[i].isEmpty() ? kSilent : hops[i]);
            else if (known[i] == kSilent && !hops[i].isEmpty())
                known[i] = hops[i];
        }
    }
    current_path = index;
    RoutePath &path = path_list[index];
    if (path.rounds == 0)
        path.first_round = round.number;
    ++path.rounds;
    path.last_round = round.number;
    path.last_seen = round.started;
    if (round.end_ms)
        path.end_times.add(*round.end_ms);
    else
        ++path.end_lost;
    path.loss_pct = 100.0 * double(path.end_lost) / double(path.rounds);
    path.avg_ms = path.end_times.mean();
    return said;
}

void RouteTracker::clear() {
    *this = RouteTracker{};
}

bool RouteTracker::alternates(int hop) const {
    return hop >= 1 && size_t(hop) <= tracks.size() && tracks[size_t(hop - 1)].alternating;
}

void RouteTracker::restore(const QList<RoutePath> &paths, const QList<RouteChange> &changes) {
    clear();
    path_list = paths.mid(0, max_paths);
    change_list = changes.mid(std::max<qsizetype>(0, changes.size() - max_changes));
    for (const RoutePath &path : path_list)
        round_count = std::max(round_count, path.last_round);
}
