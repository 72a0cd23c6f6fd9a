// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/widgets/release_memory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Asks glibc to return free heap memory; does nothing with other C libraries.
void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
