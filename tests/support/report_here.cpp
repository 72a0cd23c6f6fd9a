// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_here.h"

#include "engine/cli/command_line.h"
#include "engine/cli/report_mode.h"

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Captures a report by pointing descriptors 1 and 2 at temporary files while run_report runs, then
// restoring them and reading the files back; the list form parses its arguments and hands over to
// the CommandLine form.
ReportRun run_report_here(const QStringList &args, const FamilyLookupFn &lookup) {
    return run_report_here(parse_command_line(QStringList{QStringLiteral("vantorra")} + args),
                           lookup);
}

ReportRun run_report_here(const CommandLine &command, const FamilyLookupFn &lookup) {
    QTemporaryFile out_file;
    QTemporaryFile err_file;
    ReportRun ran;
    if (command.action != CommandLine::Action::Report || !out_file.open() || !err_file.open())
        return ran;
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = ::dup(STDOUT_FILENO);
    const int saved_err = ::dup(STDERR_FILENO);
    ::dup2(out_file.handle(), STDOUT_FILENO);
    ::dup2(err_file.handle(), STDERR_FILENO);
    ran.status = run_report(command, lookup);
    // Flushed while the descriptors still point at the files; text left in the stdio buffers would
    // otherwise come out on the restored streams.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_out);
    ::close(saved_err);
    out_file.seek(0);
    err_file.seek(0);
    ran.out = out_file.readAll();
    ran.err = err_file.readAll();
    return ran;
}
