// SPDX-License-Identifier: GPL-3.0-or-later
// The window's menu bar and its about box.

#include "common/app_info.h"
#include "window/frame/vantorra.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableWidget>

namespace {

// The owner deletes the action with itself, and the object name lets findChild reach it. The
// action shows up nowhere and its shortcut does nothing until the caller adds it to a menu.
QAction *make_action(const QString &text, const char *name, QObject *owner) {
    auto *action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

// Needs target_input and results_table to exist already, since both are dereferenced here. The
// actions belong to the window, not to the menus, so they outlive the menu bar when embed() drops
// it; the menus themselves go with the bar.
void Vantorra::create_menu_bar() {
    QMenuBar *bar = menuBar();

    QMenu *file_menu = bar->addMenu(QStringLiteral("&File"));
    file_menu->setObjectName(QStringLiteral("file_menu"));
    open_action = make_action(QStringLiteral("&Open Results..."), "open_action", this);
    open_action->setShortcut(QKeySequence::Open);
    connect(open_action, &QAction::triggered, this, &Vantorra::open_results_file);
    file_menu->addAction(open_action);
    setAcceptDrops(true); // a file dropped on the window opens as through the menu
    // The field takes drops of its own, which would never reach the window; the filter lets
    // eventFilter see them first.
    target_input->installEventFilter(this);
    recent_menu = file_menu->addMenu(QStringLiteral("Open &Recent"));
    recent_menu->setObjectName(QStringLiteral("recent_menu"));
    show_recent_files();
    file_menu->addSeparator();
    save_action = make_action(QStringLiteral("&Save Results..."), "save_action", this);
    save_action->setShortcut(QKeySequence::Save);
    connect(save_action, &QAction::triggered, this, &Vantorra::save_results);
    file_menu->addAction(save_action);
    // Something to save once the table has a row.
    QAbstractItemModel *rows = results_table->model();
    // Both signals come after the model has changed, so rowCount() is already the new count:
    // removing the last row reads 0 and disables Save. The destructor cuts these connections,
    // because the table's model outlives the window's own part.
    connect(rows, &QAbstractItemModel::rowsInserted, this, &Vantorra::update_save_action);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &Vantorra::update_save_action);
    // No row signal has come yet, so the starting state is set by hand; save_action must be
    // assigned by now, or the call does nothing.
    update_save_action();
    record_action = make_action(QStringLiteral("Record Series"), "record_action", this);
    record_action->setCheckable(true);
    // Setting the check in code emits toggled but not triggered, so it never reaches
    // keep_settings.
    record_action->setChecked(true);
    // Kept when the user changes it, not while the kept settings are restored.
    connect(record_action, &QAction::triggered, this, &Vantorra::keep_settings);
    file_menu->addAction(record_action);
    QAction *forget_action =
        make_action(QStringLiteral("Clear Target History"), "clear_history_action", this);
    connect(forget_action, &QAction::triggered, this, &Vantorra::clear_target_history);
    file_menu->addAction(forget_action);
    QAction *clear_action = make_action(QStringLiteral("&Clear Results"), "clear_action", this);
    clear_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(clear_action, &QAction::triggered, this, &Vantorra::clear_results);
    file_menu->addAction(clear_action);
    file_menu->addSeparator();
    QAction *exit_action = make_action(QStringLiteral("E&xit"), "exit_action", this);
    exit_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Leaves through closeEvent, which keeps the settings and shuts the run down before the window
    // goes.
    connect(exit_action, &QAction::triggered, this, &QWidget::close);
    file_menu->addAction(exit_action);

    QMenu *help_menu = bar->addMenu(QStringLiteral("&Help"));
    help_menu->setObjectName(QStringLiteral("help_menu"));
    QAction *about_action = make_action(QStringLiteral("&About"), "about_action", this);
    connect(about_action, &QAction::triggered, this, &Vantorra::show_about);
    help_menu->addAction(about_action);
}

// The three values go in with one arg() call, so a percent sign inside one of them is not taken
// for a later placeholder.
QString Vantorra::about_text() {
    return QStringLiteral("<h2>%1</h2>"
                          "<p>Version %2</p>"
                          "<p>A network traceroute utility with IPv4/IPv6 support.</p>"
                          "<p><b>Features:</b></p>"
                          "<ul>"
                          "<li>Trace routes to IP addresses and hostnames</li>"
                          "<li>IPv4 and IPv6 support with auto-detection</li>"
                          "<li>Real-time hop-by-hop results</li>"
                          "<li>Configurable max hops and timeout</li>"
                          "</ul>"
                          "<p><br><b>%3</b></p>")
        .arg(APP_NAME, APP_VERSION, ORG_NAME);
}

// Returns only once the box is closed; its nested event loop keeps a running trace updating the
// window meanwhile. The body's tags make the box show it as rich text.
void Vantorra::show_about() {
    QMessageBox::about(this, QStringLiteral("About ") + APP_NAME, about_text());
}
