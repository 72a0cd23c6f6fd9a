#include "entry.h"

#include "common/app_info.h"
#include "release_memory.h"
#include "splash/splash.h"
#include "vantorra.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSplashScreen>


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

int run_vantorra(int argc, char **argv) {
    QApplication app(argc, argv);
    const std::unique_ptr<Vantorra> window = start_up();
    return app.exec();
}
