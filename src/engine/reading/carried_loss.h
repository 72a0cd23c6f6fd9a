// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/figures/hop_statistics.h"

#include <QList>
#include <QString>

#include <optional>

// What a hop's Loss % means over rounds. Loss that is real carries on: a probe lost at hop k
// is lost for every hop past it, so the least Loss % of a hop and every later hop is what the
// path loses up to there. A router that only limits its own replies shows loss that no later
// hop has.
struct CarriedLoss {
    int hop = 0;
    double loss_pct = 0;    // the hop's own Loss %
    double carried_pct = 0; // the least Loss % of this hop and every later hop that answered
    bool limits_replies = false; // loss_pct > 0 and carried_pct == 0
    bool loss_begins = false;    // the first hop whose carried_pct > 0
};

// One per hop that answered at least once, in the order of `hops` (hop order, as the
// statistics give them); a hop that never answered has no figures to read and is left out.
QList<CarriedLoss> carried_loss(const QList<HopStats> &hops);

// The table's tooltip and accessible text of a hop that limits its replies, and of the hop
// where loss begins; `pct` as the table shows a Loss % (one_decimal).
QString limiter_tooltip(double pct);
QString loss_begins_tooltip(double pct);

// Where loss begins: its hop, that hop's most-seen responder, and the loss that carries to the
// destination (the carried loss of the last hop that answered).
struct LossOrigin {
    int hop = 0;
    QString address;
    double to_destination_pct = 0;
};
// None when nothing carries to the last hop that answered.
std::optional<LossOrigin> loss_origin(const QList<HopStats> &hops);

// The series' reading of its loss, for the pane (after "[*] ") and the report:
//   "Loss: none to the destination"
//   "Loss: none to the destination; hop 2 (10.0.0.2) limits its replies"
//   "Loss: none to the destination; hops 2 (A) and 5 (B) limit their replies"
//   "Loss: 20.0 % to the destination, beginning at hop 4 (10.0.0.4)"
// and both, joined by "; ". `reached`: the destination answered; when it did not, the last hop
// that answered stands for it: "Loss: 20.0 % to hop 6 (10.0.0.6), the last that answered,
// beginning at hop 4 (10.0.0.4)". "Loss: no hop answered" when none did.
QString loss_summary(const QList<HopStats> &hops, bool reached);
