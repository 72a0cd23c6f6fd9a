#pragma once

// The program's entry: builds the application and its window and runs the event loop.
int run_vantorra(int argc, char **argv);
