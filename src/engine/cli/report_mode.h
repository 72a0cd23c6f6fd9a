// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/cli/command_line.h"

// Exit statuses of the report mode.
enum ReportExit {
    kReached = 0,    // the destination answered (in at least one round)
    kNotReached = 1, // the trace ran, and the destination never answered
    kCannotRun = 2,  // no tool, a name that does not resolve, a refused target or method
};

// The status of a trace that ended with this verdict, not stopped by a signal.
int report_exit_status(bool success, const QString &verdict);

// Runs the trace of `command` (Action::Report) without a window, in the running
// QCoreApplication's event loop, and writes its report: to standard output, or through
// QSaveFile to command.output. Several targets are traced side by side, each at its own pace,
// and written as one document (write_reports); the status is the worst of theirs (2 over 1
// over 0). While it runs, and only when standard error is a terminal, one progress line a hop
// (a single trace) or a round goes there, after its target when there are several. SIGINT and
// SIGTERM stop it as Stop does: the report of what was done is written, and the status is 130
// or 143. A trace that cannot run, or a report that cannot be written, says why on standard
// error, in one line (after its target, of several). `lookup`: how Auto-detect looks a name
// up.
int run_report(const CommandLine &command, const FamilyLookupFn &lookup = system_lookup_families);
