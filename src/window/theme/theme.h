// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

// The program's one style sheet: near-black backgrounds, light grey text, one red accent, and
// a green-on-black raw output pane.
QString dark_style_sheet();

// The target field's list of targets used before: a window of its own, which the window's
// sheet does not reach.
QString completer_style_sheet();

// The colours the hop table paints with: its texts, and the classes of the latency column.
namespace theme {
inline const QColor timeout_grey(150, 150, 150);
inline const QColor green(100, 200, 100);
inline const QColor yellow(200, 200, 100);
// The accent; a hop that refused the probes, and a slow one.
inline const QColor red(0xcc, 0x33, 0x33);
// A figure that reads as less than it seems: the loss of a router that only limits its
// replies. Dimmer than the text, yet readable on the table's rows.
inline const QColor dimmed(0x9a, 0x9a, 0x84);
// The table's text colour.
inline const QColor text(0xe0, 0xe0, 0xe0);
// Under the table's bars, so that they read on a selected row's red as on any other.
inline const QColor track(0x14, 0x14, 0x14);
} // namespace theme

// `text` where it reads on `background`, else white or black, whichever reads better there.
QColor readable_colour(const QColor &text, const QColor &background);

// The tabs of several traces: the bar's tabs on the window's background, the one shown in the
// accent.
QString tabs_style_sheet();
