#include "entry.h"

#include "app_info.h"

#include <QApplication>
#include <QMainWindow>

int run_vantorra(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(APP_NAME);
    QApplication::setOrganizationName(ORG_NAME);

    QMainWindow window;
    window.setWindowTitle(APP_NAME + QStringLiteral(" v") + APP_VERSION);
    window.resize(1000, 800);
    window.show();

    return app.exec();
}
