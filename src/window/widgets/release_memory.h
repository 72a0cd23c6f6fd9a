// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hands the heap's free memory back to the system, where the C library can; after a large
// trace is cleared or the splash is gone, the heap would otherwise stay at its peak.
void release_free_memory();
