// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every test program that runs outside the namespace lab: the machine's resolver
// may ask a real name server, so no trace run or window of a test looks a responder's name up
// with it. Such a lookup finds no name; a test that wants names gives its own lookup.
#include "engine/run/responder_names.h"

namespace {

const bool installed = [] {
    set_default_name_lookup([](const QString &) { return QString(); });
    return true;
}();

} // namespace
