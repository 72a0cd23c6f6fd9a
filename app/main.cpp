#include "window/entry.h"

int main(int argc, char **argv) {
    return run_vantorra(argc, argv);
}
