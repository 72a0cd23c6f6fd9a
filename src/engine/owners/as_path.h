// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/owners/network_owner.h"

#include <QList>
#include <QString>

#include <utility>

// One autonomous system on a route: the first and last hop it answered at.
struct AsPathStep {
    quint32 asn = 0;
    QString as_name;
    int first_hop = 0;
    int last_hop = 0;
    bool operator==(const AsPathStep &o) const {
        return asn == o.asn && as_name == o.as_name && first_hop == o.first_hop &&
               last_hop == o.last_hop;
    }
};

// The route's distinct ASes in the order first met, from each hop's number and owner in hop
// order; a hop without an AS is left out, and an AS met again extends its last hop.
QList<AsPathStep> as_path(const QList<std::pair<int, NetworkOwner>> &hops);

// "AS64501 LAB-ONE > AS64502 LAB-TWO"; empty for no step.
QString as_path_text(const QList<AsPathStep> &path);
