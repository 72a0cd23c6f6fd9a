// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/start/entry.h"

// Passes the arguments on unchanged; run_vantorra's result becomes the exit status.
int main(int argc, char **argv) {
    return run_vantorra(argc, argv);
}
