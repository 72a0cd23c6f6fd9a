// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class Vantorra;
struct CommandLine;

// The start-up sequence inside a running QApplication: the application's names, the splash
// screen with its messages, then the main window with its tabs (TraceTabs), shown.
// `splash_ns`, if given, receives how long the splash held the start-up.
std::unique_ptr<Vantorra> start_up(long long *splash_ns = nullptr);

// Sets the window's controls that the command line's options gave; with a target, puts it in
// the target field and starts its trace once the event loop runs (the window has shown); with
// a saved report or record instead of a target, opens it then. Each further target opens a tab
// of its own (a window with TraceTabs), with the same settings, and starts there; with none,
// the tabs kept from the last time open again, not started.
void apply_command_line(Vantorra &window, const CommandLine &command);

// The program's entry: builds the application and its window and runs the event loop.
int run_vantorra(int argc, char **argv);
