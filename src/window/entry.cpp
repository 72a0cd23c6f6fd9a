#include "entry.h"

#include "app_info.h"
#include "vantorra.h"

#include <QApplication>

int run_vantorra(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);

    Vantorra window;
    window.show();

    return app.exec();
}
