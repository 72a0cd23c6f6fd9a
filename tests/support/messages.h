// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Collects every Qt message of the process from install() on; a test reads and clears them.
namespace Messages {
void install();
QStringList &all();
} // namespace Messages
