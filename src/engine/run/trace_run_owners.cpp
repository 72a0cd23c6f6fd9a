// SPDX-License-Identifier: GPL-3.0-or-later
// The responders' owners, found by the run off its thread (see ResponderOwners).
#include "engine/run/trace_run.h"

NetworkOwner TraceRun::owner_of(const QString &) const {
    return {};
}
