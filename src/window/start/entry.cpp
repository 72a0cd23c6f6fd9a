// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/start/entry.h"

#include "common/app_info.h"
#include "engine/cli/command_line.h"
#include "engine/cli/report_mode.h"
#include "splash/splash.h"
#include "window/frame/vantorra.h"
#include "window/tabs/trace_tabs.h"
#include "window/widgets/release_memory.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>

std::unique_ptr<Vantorra> start_up(long long *splash_ns) {
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);

    QElapsedTimer splash_clock;
    splash_clock.start();
    std::unique_ptr<QSplashScreen> splash = create_splash();
    if (splash) {
        splash->show();
        run_splash_messages(*splash);
    }
    if (splash_ns)
        *splash_ns = splash_clock.nsecsElapsed();

    auto window = std::make_unique<Vantorra>();
    new TraceTabs(window.get());
    window->remember_settings();
    window->show();
    if (splash) {
        // finish() returns once the window is up and the splash closed; its picture and
        // window are not kept for the whole run.
        splash->finish(window.get());
        splash.reset();
        release_free_memory();
    }
    return window;
}

namespace {

// Whether the window has no display to open on, where one is an X11 or Wayland server.
bool no_display() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A Wayland client finds its server by WAYLAND_SOCKET, WAYLAND_DISPLAY or the default
    // socket, which all count.
    QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (wayland.isEmpty())
        wayland = qEnvironmentVariable("WAYLAND_SOCKET");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (wayland.isEmpty() && !runtime.isEmpty() &&
        QFileInfo::exists(runtime + QStringLiteral("/wayland-0")))
        wayland = QStringLiteral("wayland-0");
    return display_missing(qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
                           wayland);
#else
    return false;
#endif
}

} // namespace

namespace {

// The options given set their controls; the others keep theirs.
void apply_options(Vantorra &window, const CommandLine &command) {
    const TraceSettings &s = command.settings;
    if (command.family_given)
        window.ip_version_combo->setCurrentText(s.ip_version);
    if (command.max_hops_given)
        window.max_hops_spin->setValue(s.max_hops);
    if (command.timeout_given)
        window.timeout_spin->setValue(s.timeout);
    if (command.rounds_given)
        window.rounds_spin->setValue(s.rounds);
    if (command.numeric_given)
        window.resolve_check->setChecked(false);
    if (command.method_given && s.method)
        window.method_combo->setCurrentText(method_name(*s.method));
    if (command.port_given)
        window.port_spin->setValue(s.port);
    window.set_location_db(command.location_db);
}

// Several targets start this far apart: their tools' output, and their rounds a second
// apart, then come in turns rather than all in the same moment of the event loop.
constexpr int kStaggerMs = 100;

void start_with(Vantorra &tab, const QString &target, int delay_ms = 0) {
    tab.target_input->setText(target);
    // Once the window shows.
    if (delay_ms <= 0)
        QMetaObject::invokeMethod(&tab, "start_traceroute", Qt::QueuedConnection);
    else
        QTimer::singleShot(delay_ms, &tab, SLOT(start_traceroute()));
}

} // namespace

void apply_command_line(Vantorra &window, const CommandLine &command) {
    TraceTabs *tabs = TraceTabs::of(&window);
    QStringList targets = command.targets;
    if (targets.isEmpty() && !command.settings.target.isEmpty())
        targets << command.settings.target;
    // No target: the tabs kept from the last time, with the options given.
    if (targets.isEmpty() && tabs)
        tabs->restore_tabs();
    const QList<Vantorra *> open = tabs ? tabs->traces() : QList<Vantorra *>{&window};
    for (Vantorra *tab : open)
        apply_options(*tab, command);
    if (!command.open_file.isEmpty()) {
        // Once the window shows, so that a box for a file that does not open stands over it.
        QMetaObject::invokeMethod(&window, "open_results", Qt::QueuedConnection,
                                  Q_ARG(QString, command.open_file));
        return;
    }
    if (targets.isEmpty())
        return;
    start_with(window, targets.first());
    // A tab for each further target, with the first's settings; the overview shows them all.
    for (qsizetype i = 1; i < targets.size() && tabs; ++i)
        start_with(*tabs->open_tab(), targets[i], int(i) * kStaggerMs);
    if (tabs && targets.size() > 1)
        tabs->show_overview();
}

int run_vantorra(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command = parse_command_line(arguments);
    switch (command.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(qPrintable(command.text), stdout);
        return 0;
    case CommandLine::Action::Usage:
        std::fputs(qPrintable(command.text + QLatin1Char('\n') + kTryHelp + QLatin1Char('\n')),
                   stderr);
        return 2;
    case CommandLine::Action::Report: {
        // No window, so no display either.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(APP_NAME);
        QCoreApplication::setOrganizationName(ORG_NAME);
        return run_report(command);
    }
    case CommandLine::Action::Window:
        break;
    }
    if (no_display()) {
        // Qt would abort, with a message about plugins that does not say what to do.
        std::fputs(qPrintable(kNoDisplay + QLatin1Char('\n')), stderr);
        return 2;
    }
    QApplication app(argc, argv);
    const std::unique_ptr<Vantorra> window = start_up();
    apply_command_line(*window, command);
    return app.exec();
}
