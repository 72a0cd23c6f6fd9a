// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/carried_loss.h"

#include <QStringList>

#include <algorithm>

namespace {

bool answered(const HopStats &stats) {
    return stats.times.count() > 0;
}

QString address_of(const HopStats &stats) {
    const ResponderStats *top = stats.most_seen_responder();
    // A hop without a responder to name shows an asterisk instead of an address.
    return top ? top->address : QStringLiteral("*");
}

// "hop 2 (10.0.0.2)"
QString hop_words(const HopStats &stats) {
    return QStringLiteral("hop %1 (%2)").arg(stats.hop).arg(address_of(stats));
}

// Null when no entry has that hop number. The callers below dereference the result unchecked,
// which holds because they look up only hop numbers that carried_loss took from the same list.
const HopStats *stats_of(const QList<HopStats> &hops, int hop) {
    for (const HopStats &stats : hops) {
        if (stats.hop == hop)
            return &stats;
    }
    return nullptr;
}

} // namespace

// Silent hops are dropped first, so they neither raise nor lower the minimum. Own losses of 0, 50,
// 0, 20, 30 % give carried losses of 0, 0, 0, 20, 30 %: the second hop limits its replies and loss
// begins at the fourth.
QList<CarriedLoss> carried_loss(const QList<HopStats> &hops) {
    QList<CarriedLoss> out;
    for (const HopStats &stats : hops) {
        if (answered(stats))
            out.append(CarriedLoss{stats.hop, stats.loss_percent(), 0, false, false});
    }
    // The least loss from each hop to the end, from the end back.
    double least = 0;
    // The last hop that answered has nothing after it, so its own loss seeds the minimum; it can
    // therefore never count as a limiter.
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        least = i == out.size() - 1 ? out[i].loss_pct : std::min(least, out[i].loss_pct);
        out[i].carried_pct = least;
    }
    bool begun = false;
    // Carried loss never falls from one hop to the next, so a single flag is enough to mark only
    // the first hop above zero.
    for (CarriedLoss &hop : out) {
        hop.limits_replies = hop.loss_pct > 0 && hop.carried_pct <= 0;
        hop.loss_begins = !begun && hop.carried_pct > 0;
        begun = begun || hop.loss_begins;
    }
    return out;
}

QString limiter_tooltip(double pct) {
    return QStringLiteral("%1 % of this router's replies are missing, but later hops lose none: "
                          "the router limits its replies; traffic passes")
        .arg(one_decimal(pct));
}

QString loss_begins_tooltip(double pct) {
    return QStringLiteral("Loss begins here and carries to the destination: %1 %")
        .arg(one_decimal(pct));
}

std::optional<LossOrigin> loss_origin(const QList<HopStats> &hops) {
    const QList<CarriedLoss> carried = carried_loss(hops);
    for (const CarriedLoss &hop : carried) {
        if (hop.loss_begins)
            return LossOrigin{hop.hop, address_of(*stats_of(hops, hop.hop)),
                              carried.last().carried_pct};
    }
    return std::nullopt;
}

QString loss_summary(const QList<HopStats> &hops, bool reached) {
    const QList<CarriedLoss> carried = carried_loss(hops);
    if (carried.isEmpty())
        return QStringLiteral("Loss: no hop answered");
    // carried is not empty here, so last() is valid.
    const QString to = reached ? QStringLiteral("to the destination")
                               : QStringLiteral("to %1, the last that answered")
                                     .arg(hop_words(*stats_of(hops, carried.last().hop)));
    QString text;
    if (const std::optional<LossOrigin> origin = loss_origin(hops)) {
        text = QStringLiteral("Loss: %1 % %2, beginning at %3")
                   .arg(one_decimal(origin->to_destination_pct), to,
                        hop_words(*stats_of(hops, origin->hop)));
    } else {
        text = QStringLiteral("Loss: none ") + to;
    }
    QStringList limiters;
    for (const CarriedLoss &hop : carried) {
        if (hop.limits_replies)
            limiters << hop_words(*stats_of(hops, hop.hop));
    }
    if (limiters.isEmpty())
        return text;
    // Returning here for a single limiter leaves at least one name in the list after takeLast
    // below, so the plural form always has something before "and".
    if (limiters.size() == 1)
        return text + QStringLiteral("; %1 limits its replies").arg(limiters.first());
    // "hops 2 (A), 3 (B) and 5 (C) limit their replies"
    for (QString &limiter : limiters)
        limiter.remove(0, 4); // "hop "
    const QString last = limiters.takeLast();
    return text + QStringLiteral("; hops %1 and %2 limit their replies")
                      .arg(limiters.join(QStringLiteral(", ")), last);
}
