// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QFileDialog;

// Gives the program's own file dialog (not a desktop's native one, which sizes itself) columns
// wide enough for a report's name, size, type and date, and a size that shows them all.
void fit_save_dialog(QFileDialog &dialog);
