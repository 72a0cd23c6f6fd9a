// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/owners/as_path.h"

#include <QStringList>

#include <algorithm>

QList<AsPathStep> as_path(const QList<std::pair<int, NetworkOwner>> &hops) {
    QList<AsPathStep> path;
    for (const auto &item : hops) {
        const int hop = item.first;
        const NetworkOwner &owner = item.second;
        if (!owner.asn)
            continue;
        // Searches the whole path, not just its last step: AS 1, 2, 1 at hops 1, 2, 3 gives AS 1
        // over hops 1 to 3 and AS 2 at hop 2. The name is kept from the first meeting.
        auto step = std::find_if(path.begin(), path.end(),
                                 [&owner](const AsPathStep &s) { return s.asn == *owner.asn; });
        if (step != path.end())
            step->last_hop = hop;
        else
            path.append({*owner.asn, owner.as_name, hop, hop});
    }
    return path;
}

QString as_path_text(const QList<AsPathStep> &path) {
    QStringList parts;
    for (const AsPathStep &step : path) {
        // A temporary owner with just these two fields lets as_text() do the wording.
        NetworkOwner owner;
        owner.asn = step.asn;
        owner.as_name = step.as_name;
        parts << owner.as_text();
    }
    return parts.join(QStringLiteral(" > "));
}
