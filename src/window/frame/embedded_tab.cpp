// SPDX-License-Identifier: GPL-3.0-or-later
// A window made a tab of another, and the targets used before shared between tabs.

#include "window/frame/vantorra.h"

#include <QLabel>
#include <QStatusBar>

void Vantorra::embed() {
    is_embedded = true;
    setWindowFlags(Qt::Widget);
    // The menu bar's actions stay, with no keys: the window around this one has the menus.
    setMenuBar(nullptr);
    banner->hide();
    status_bar->hide();
    // The window's own least size is the whole window's: a tab's is its layout's.
    setMinimumSize(0, 0);
    // The window around it has the same sheet, which its children inherit.
    setStyleSheet(QString());
}

void Vantorra::set_target_history(const TargetHistory &targets) {
    history = targets;
    show_history();
    keep_settings();
}
