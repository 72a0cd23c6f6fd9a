// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class QFileDialog;

// Gives the program's own file dialog (not a desktop's native one, which sizes itself) columns
// wide enough for a report's name, size, type and date, and a size that shows them all.
// `widest` gives other texts for the first columns to hold: another kind of file's.
void fit_save_dialog(QFileDialog &dialog, const QStringList &widest = {});
