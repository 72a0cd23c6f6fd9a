// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_statistics.h"
#include "engine/parse/hop_detail.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

// One counted round as the route tracker takes it.
struct RouteRound {
    int number = 0;
    QDateTime started;
    // The responder of each hop, hop 1 first; empty: the hop was silent in this round.
    QStringList responders;
    // The RTT at the round's last hop (the destination's, else the farthest hop that answers);
    // none: lost there.
    std::optional<double> end_ms;
};

// A distinct path: its responder per hop ("*" where none of its rounds answered), the rounds it
// was seen in, and the loss and average RTT at its end over those rounds.
struct RoutePath {
    QStringList hops;
    int rounds = 0;
    int first_round = 0;
    int last_round = 0;
    double loss_pct = 0;
    double avg_ms = 0; // 0 while no round of it answered at its end
    QDateTime last_seen;

    // Internal figures behind loss_pct and avg_ms.
    int end_lost = 0;
    RunningTimes end_times;
};

// A round whose path differs from the round before it at a hop where both answered.
struct RouteChange {
    int round = 0;
    QDateTime time; // when the round began
    struct Hop {
        int hop = 0;
        QString from;
        QString to;
    };
    QList<Hop> hops;
    // "Round 37 (12:04:05): the route changed at hop 4: 10.0.0.1 > 10.0.0.9", further hops
    // after "; hop 5: ..."; the time in local clock time.
    QString text() const;
};

// A hop whose responder flips among a few routers round after round: load balancing.
struct RouteAlternation {
    int hop = 0;
    int round = 0;       // the round it was found in
    QStringList routers; // those seen at the hop when it was found
    // "Hop 4 alternates between 2 routers (load balancing)"
    QString text() const;
};

// A round's route as its counted lines and continuations say it, gathered as they count:
// the first responder and time of each hop.
class RoundRouteBuilder {
public:
    void add(int hop, const QList<Probe> &probes);
    // The destination answered at `hop`: nothing of this round lies past it.
    void end_path_at(int hop);
    // The round, its end being hop `end_hop` (0: none, and the end counts as lost).
    RouteRound round(int number, const QDateTime &started, int end_hop) const;

private:
    QStringList responders;  // hop 1 first; empty: silent
    QList<double> times;     // parallel; NaN: no answer
};

// The paths of a series and its route changes, fed one counted round at a time. A round's path
// is its responder at each hop, a silent hop agreeing with any; a round that agrees with a path
// seen counts for it (the previous round's first, else the one seen latest), and one that
// nothing answered in counts for none. Memory is
// bounded by the paths kept (max_paths) and the changes kept (max_changes), not the rounds.
class RouteTracker {
public:
    static constexpr int max_paths = 100;
    static constexpr int max_changes = 1000;

    // What a round added.
    struct Said {
        std::optional<RouteChange> change;
        QList<RouteAlternation> alternations; // hops found alternating in this round
    };

    Said add_round(const RouteRound &round);
    void clear();
    // The paths and changes a saved report holds, shown as they were; rounds that follow would
    // start from no previous path.
    void restore(const QList<RoutePath> &paths, const QList<RouteChange> &changes);

    // In the order first seen.
    const QList<RoutePath> &paths() const { return path_list; }
    // Oldest first.
    const QList<RouteChange> &changes() const { return change_list; }
    const QList<RouteAlternation> &alternations() const { return alternation_list; }
    bool alternates(int hop) const;
    int rounds() const { return round_count; }

private:
    // What the tracker keeps of one hop number, for its changes and alternation.
    struct HopTrack {
        QString last;         // the latest responder that answered; empty: none yet
        QStringList seen;     // every responder seen (the first kSeen)
        std::deque<int> recent; // of its latest answered rounds: 0 same, 1 changed, 2 returned
        bool alternating = false;
    };
    // What a round's answer at a hop says: nothing, a change, or that the hop alternates.
    enum class HopNews { none, change, alternates, quiet };
    HopNews follow_hop(HopTrack &track, const QString &responder);
    int path_for(const QStringList &hops) const;
    void add_path(const QStringList &hops);

    QList<RoutePath> path_list;
    int current_path = -1; // the previous round's
    std::vector<HopTrack> tracks; // by hop, hop 1 first
    QList<RouteChange> change_list;
    QList<RouteAlternation> alternation_list;
    int round_count = 0;
};
