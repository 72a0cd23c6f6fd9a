#pragma once

#include <QString>

// The program's one style sheet: near-black backgrounds, light grey text, one red accent, and
// a green-on-black raw output pane.
QString dark_style_sheet();
