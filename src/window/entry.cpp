#include "entry.h"

#include "app_info.h"
#include "splash/splash.h"
#include "vantorra.h"

#include <QApplication>
#include <QSplashScreen>

int run_vantorra(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);

    const std::unique_ptr<QSplashScreen> splash = create_splash();
    if (splash) {
        splash->show();
        run_splash_messages(*splash);
    }

    Vantorra window;
    window.show();

    if (splash)
        splash->finish(&window);

    return app.exec();
}
