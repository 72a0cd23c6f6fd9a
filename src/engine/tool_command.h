// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// "windows" on Windows, otherwise the kernel's name in lower case.
QString system_platform_key();

// The trace tool's argument vector for `platform`, program first, target not included.
// `probes` above 0 asks for that many probes per hop ("-q"); tracert has no such option.
QStringList build_command(const QString &platform, const QString &ip_version, int max_hops,
                          int timeout, bool resolve_hostnames, int probes = 0);

// Why `target` must not reach the tool (a leading "-" would be read as an option), or an empty
// text when it may.
QString target_refusal(const QString &target);

// The verdict's message when `program` could not be started: the missing-tool text when no such
// program is on PATH, otherwise "Error: " and the launcher's own `error`.
QString start_failure_message(const QString &program, const QString &error);
