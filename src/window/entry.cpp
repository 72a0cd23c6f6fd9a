#include "entry.h"

#include "app_info.h"
#include "splash/splash.h"
#include "vantorra.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSplashScreen>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
    return window;
}

int run_vantorra(int argc, char **argv) {
    QApplication app(argc, argv);
    const std::unique_ptr<Vantorra> window = start_up();
    return app.exec();
}
