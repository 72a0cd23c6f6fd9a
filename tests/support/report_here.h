// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/tools/address_family.h"

#include <QByteArray>
#include <QStringList>

struct CommandLine;

// What the report mode wrote, and its exit status.
struct ReportRun {
    int status = -1; // -1: the arguments ask for no report
    QByteArray out;
    QByteArray err;
};

// Runs the report mode in this process for `args` (the program's name not included), with
// Auto-detect looking names up through `lookup`, and catches what it writes to standard output
// and standard error. Needs a QCoreApplication.
ReportRun run_report_here(const QStringList &args, const FamilyLookupFn &lookup);
// The same for a command line read already, which a test may have changed (its platform).
ReportRun run_report_here(const CommandLine &command, const FamilyLookupFn &lookup);
