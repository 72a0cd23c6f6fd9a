// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/carried_loss.h"

QList<CarriedLoss> carried_loss(const QList<HopStats> &) {
    return {};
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

std::optional<LossOrigin> loss_origin(const QList<HopStats> &) {
    return std::nullopt;
}

QString loss_summary(const QList<HopStats> &, bool) {
    return QStringLiteral("Loss: none to the destination");
}
