// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAbstractScrollArea;

// Makes the scroll area's viewport opaque: it paints its own background, where Qt would have
// painted it (and, under a style sheet, the widgets behind it) before each paint. Qt scrolls an
// opaque widget by moving the pixels it shows and paints only what scrolled into view; a
// viewport that lets its parents show through is painted whole, its parents with it, on every
// scroll. Views that follow new lines down scroll on every line. Its scroll bars, where the
// style draws them solid, are marked opaque too.
void paint_own_background(QAbstractScrollArea *area);
