// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/report/trace_report.h"
#include "engine/run/trace_run.h"

#include <QString>
#include <QStringList>

// What the program's command line asks: `vantorra [options] [target...]`, in GNU's conventions.
struct CommandLine {
    enum class Action {
        Window,  // the window, with the options set and, given a target, its trace started
        Report,  // --report: the traces without a window, their report written
        Help,    // print `text` and exit 0
        Version, // print `text` and exit 0
        Usage,   // bad input: print `text` (one line) and "Try 'vantorra --help'.", exit 2
    };
    Action action = Action::Window;
    // The trace's settings, with the options given; its target is the first of `targets`,
    // empty when none was given.
    TraceSettings settings;
    // Every target, in the order given, each checked as the trace's would be; the options
    // apply to all.
    QStringList targets;
    // Which settings an option gave, for the window to set those controls alone.
    bool family_given = false;
    bool max_hops_given = false;
    bool timeout_given = false;
    bool rounds_given = false;
    bool numeric_given = false;
    bool method_given = false;
    bool port_given = false;
    ReportFormat format = ReportFormat::Text;
    QString output; // -o: the report's file; empty: standard output
    QString text;
};

// Reads `arguments` (the program's name first, as QCoreApplication::arguments() has them).
// Needs no application object.
CommandLine parse_command_line(const QStringList &arguments);

// The line that follows a usage error.
inline const QString kTryHelp = QStringLiteral("Try 'vantorra --help'.");

// The line that says the window has nowhere to open.
inline const QString kNoDisplay =
    QStringLiteral("vantorra: no display (set DISPLAY or WAYLAND_DISPLAY, or use --report)");

// Whether the window would find no display on an X11 or Wayland system, from the values of
// QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (empty when unset): the platform is unset or
// names X11 ("xcb") and Wayland ones only, and neither display is set. Needs no application.
bool display_missing(const QString &platform, const QString &display,
                     const QString &wayland_display);
