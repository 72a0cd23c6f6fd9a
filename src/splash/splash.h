// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSplashScreen;

// The folders looked in for "splash.png", first match wins: the program's own folder, then
// the install's data folder, ../share/vantorra/ from it.
QStringList splash_search_dirs();

// The start-up splash screen: "splash.png" from the first of `dirs` that has one, with both
// names painted on it, or a drawn picture when there is none. Null when it cannot be built
// ("Splash error: ..." is then printed on standard output).
std::unique_ptr<QSplashScreen> create_splash(const QStringList &dirs = splash_search_dirs());

// Shows the start-up messages one after another, each for `pause_ms`.
void run_splash_messages(QSplashScreen &splash, int pause_ms = 400);

// The start-up messages, in the order they are shown.
QStringList splash_messages();
