// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class Vantorra;

// The start-up sequence inside a running QApplication: the application's names, the splash
// screen with its messages, then the main window, shown. `splash_ns`, if given, receives how
// long the splash held the start-up.
std::unique_ptr<Vantorra> start_up(long long *splash_ns = nullptr);

// The program's entry: builds the application and its window and runs the event loop.
int run_vantorra(int argc, char **argv);
