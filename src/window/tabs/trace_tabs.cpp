// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/tabs/trace_tabs.h"

#include "engine/records/series_recorder.h"
#include "engine/run/trace_run.h"
#include "window/frame/vantorra.h"
#include "window/pane/raw_pane.h"
#include "window/tabs/trace_overview.h"
#include "window/tabs/trace_watch.h"
#include "window/theme/theme.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How long closing a tab, or the window, lets the tabs' tools end by themselves before they are
// killed: the window's own grace, shared by all.
constexpr int kCloseGraceMs = 1000;

// Room around the tabs, as around the window's own part.
constexpr int kMargin = 6;

// The lines each tab's pane keeps over rounds while there are several tabs (one tab keeps the
// window's own number): about 50 rounds of a 15-hop trace, a tenth of a pane on its own, so
// that twenty traces all day stay within a few megabytes each.
constexpr int kTabPaneLines = 1000;

QAction *make_action(const QString &text, const char *name, const QKeySequence &keys,
                     QObject *owner) {
    auto *action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    return action;
}

// These keys and the platform's own for the same, each once: a key given twice to one action
// is ambiguous, and does nothing.
QList<QKeySequence> with_platform_keys(QList<QKeySequence> keys, QKeySequence::StandardKey also) {
    for (const QKeySequence &key : QKeySequence::keyBindings(also)) {
        if (!keys.contains(key))
            keys << key;
    }
    return keys;
}

// The settings of a tab shown as another's: every control but the target, and what the code
// sets in place of a control.
void copy_settings(Vantorra &to, const Vantorra &from) {
    to.ip_version_combo->setCurrentIndex(from.ip_version_combo->currentIndex());
    to.max_hops_spin->setValue(from.max_hops_spin->value());
    to.timeout_spin->setValue(from.timeout_spin->value());
    to.rounds_spin->setValue(from.rounds_spin->value());
    to.resolve_check->setChecked(from.resolve_check->isChecked());
    to.method_combo->setCurrentIndex(from.method_combo->currentIndex());
    to.port_spin->setValue(from.port_spin->value());
    to.round_interval_ms = from.round_interval_ms;
    to.family_lookup = from.family_lookup;
    to.name_lookup = from.name_lookup;
    to.choose_save_file = from.choose_save_file;
}

} // namespace

TraceTabs::TraceTabs(Vantorra *owner) : QObject(owner), window(owner) {
    setObjectName(QStringLiteral("trace_tabs"));
    save_action = owner->findChild<QAction *>(QStringLiteral("save_action"));
    clear_action = owner->findChild<QAction *>(QStringLiteral("clear_action"));
    auto *watch = new TraceWatch(owner);
    watches << watch;
    follow(watch);
    add_actions();
    owner->installEventFilter(this);
    update_actions();
}

TraceTabs *TraceTabs::of(const Vantorra *window) {
    return window ? window->findChild<TraceTabs *>(QStringLiteral("trace_tabs"),
                                                  Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void TraceTabs::add_actions() {
    auto *new_action = make_action(QStringLiteral("New &Tab"), "new_tab_action",
                                   QKeySequence(QStringLiteral("Ctrl+T")), window);
    connect(new_action, &QAction::triggered, this, [this] { open_tab(); });
    close_action = make_action(QStringLiteral("Close Ta&b"), "close_tab_action",
                               QKeySequence(QStringLiteral("Ctrl+W")), window);
    connect(close_action, &QAction::triggered, this, [this] { close_tab(current()); });
    if (auto *file_menu = window->findChild<QMenu *>(QStringLiteral("file_menu"))) {
        // First, before the items there were before them.
        QAction *first = file_menu->actions().value(0);
        file_menu->insertAction(first, new_action);
        file_menu->insertAction(first, close_action);
        file_menu->insertSeparator(first);
    } else {
        window->addAction(new_action);
        window->addAction(close_action);
    }
    auto *next = make_action(QStringLiteral("Next Tab"), "next_tab_action", QKeySequence(), window);
    next->setShortcuts(with_platform_keys({QKeySequence(Qt::CTRL | Qt::Key_Tab)},
                                          QKeySequence::NextChild));
    connect(next, &QAction::triggered, this, [this] { step(1); });
    auto *previous =
        make_action(QStringLiteral("Previous Tab"), "previous_tab_action", QKeySequence(), window);
    // Shift turns Tab into Backtab on the way; either is the same keys to the user.
    previous->setShortcuts(with_platform_keys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
                                              QKeySequence::PreviousChild));
    connect(previous, &QAction::triggered, this, [this] { step(-1); });
    window->addAction(next);
    window->addAction(previous);
    // The menu's Save Results and Clear Results act on the tab shown.
    if (save_action) {
        disconnect(save_action, &QAction::triggered, window, nullptr);
        connect(save_action, &QAction::triggered, this, [this] {
            if (Vantorra *tab = current())
                tab->save_results();
        });
    }
    if (clear_action) {
        disconnect(clear_action, &QAction::triggered, window, nullptr);
        connect(clear_action, &QAction::triggered, this, [this] {
            if (Vantorra *tab = current())
                tab->clear_results();
        });
    }
}

void TraceTabs::follow(TraceWatch *watch) {
    Vantorra *tab = watch->tab();
    connect(watch, &TraceWatch::title_changed, this, [this, watch] {
        show_title(watch);
        if (!current())
            show_status(); // the overview's count of traces running
    });
    // After the tab's own: with several tabs, a pane keeps fewer lines.
    connect(tab->trace_run(), &TraceRun::trace_launched, this, [this, tab](bool rounds) {
        if (rounds && count() > 1)
            tab->pane->set_line_limit(kTabPaneLines);
    });
    // A trace started: the tabs' targets and settings are worth keeping.
    connect(tab->trace_run(), &TraceRun::running_changed, this, [this](bool running) {
        if (running)
            keep_tabs();
    });
    connect(tab->status_bar, &QStatusBar::messageChanged, this, [this, tab](const QString &text) {
        if (status && current() == tab)
            status->showMessage(text);
    });
    // After the tab's own: whether Save Results has anything to save is the tab shown's. By
    // way of the tab's run, which goes first when the tab does: a table that empties itself as
    // it is destroyed says nothing here.
    QAbstractItemModel *rows = tab->results_table->model();
    const auto update = [guard = QPointer<TraceTabs>(this)] {
        if (guard)
            guard->update_actions();
    };
    connect(rows, &QAbstractItemModel::rowsInserted, tab->trace_run(), update);
    connect(rows, &QAbstractItemModel::rowsRemoved, tab->trace_run(), update);
    connect(rows, &QAbstractItemModel::modelReset, tab->trace_run(), update);
    // Every tab offers the targets any tab has used.
    connect(tab, &Vantorra::target_history_changed, this, [this, tab] {
        for (Vantorra *other : traces()) {
            if (other != tab)
                other->set_target_history(tab->target_history());
        }
    });
}

QList<Vantorra *> TraceTabs::traces() const {
    QList<Vantorra *> out;
    for (const TraceWatch *watch : watches)
        out << watch->tab();
    return out;
}

Vantorra *TraceTabs::current() const {
    if (!tabs || count() < 2)
        return window;
    const int index = tabs->currentIndex();
    return index >= 1 && index <= count() ? watches[index - 1]->tab() : nullptr;
}

QString TraceTabs::title_of(const Vantorra *tab) const {
    for (const TraceWatch *watch : watches) {
        if (watch->tab() == tab)
            return watch->title();
    }
    return {};
}

int TraceTabs::index_of(const Vantorra *tab) const {
    for (int i = 0; i < count(); ++i) {
        if (watches[i]->tab() == tab)
            return i + 1; // after the overview
    }
    return -1;
}

QWidget *TraceTabs::page_of(const Vantorra *tab) const {
    return tab == window ? own_part : const_cast<Vantorra *>(tab);
}

void TraceTabs::enter_tabs() {
    if (!frame) {
        frame = new QWidget;
        frame->setObjectName(QStringLiteral("tabs_frame"));
        frame_layout = new QVBoxLayout(frame);
        frame_layout->setContentsMargins(kMargin, kMargin, kMargin, 0);
        frame_layout->setSpacing(kMargin);
        tabs = new QTabWidget;
        tabs->setObjectName(QStringLiteral("trace_tabs_widget"));
        tabs->setDocumentMode(true);
        tabs->setTabsClosable(true);
        tabs->setMovable(false);
        tabs->setElideMode(Qt::ElideRight);
        tabs->setUsesScrollButtons(true);
        tabs->setStyleSheet(tabs_style_sheet());
        tabs->tabBar()->setDrawBase(false);
        overview_table = new TraceOverview;
        tabs->addTab(overview_table, QStringLiteral("Overview"));
        frame_layout->addWidget(tabs, 1);
        status = new QStatusBar;
        status->setObjectName(QStringLiteral("tabs_status_bar"));
        frame_layout->addWidget(status);
        connect(tabs, &QTabWidget::currentChanged, this, [this] {
            if (Vantorra *tab = current())
                last_shown = tab;
            show_status();
            update_actions();
        });
        connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
            if (index >= 1 && index <= count())
                close_tab(watches[index - 1]->tab());
        });
        connect(overview_table, &TraceOverview::trace_activated, this, [this](int row) {
            if (row >= 0 && row < count())
                show_trace(watches[row]->tab());
        });
    }
    // The window's own part, its banner above the tabs: the tabs below the program's name.
    own_part = window->takeCentralWidget();
    // The frame has the margins around the tabs: a page keeps only a gap below the tab bar.
    own_margins = own_part->layout()->contentsMargins();
    own_part->layout()->setContentsMargins(0, kMargin, 0, 0);
    frame_layout->insertWidget(0, window->banner);
    tabs->insertTab(1, own_part, QString());
    for (const QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        for (int index : {0, 1}) {
            if (QWidget *button = tabs->tabBar()->tabButton(index, side))
                button->hide();
            tabs->tabBar()->setTabButton(index, side, nullptr);
        }
    }
    show_title(watches.first());
    window->setCentralWidget(frame);
    frame->show();
    window->status_bar->hide();
}

void TraceTabs::leave_tabs() {
    tabs->removeTab(1);
    window->takeCentralWidget();
    // Kept for the next time there are tabs, out of sight.
    frame->setParent(window);
    frame->hide();
    own_part->layout()->setContentsMargins(own_margins);
    if (auto *layout = qobject_cast<QBoxLayout *>(own_part->layout()))
        layout->insertWidget(0, window->banner);
    window->setCentralWidget(own_part);
    own_part = nullptr;
    window->status_bar->show();
}

Vantorra *TraceTabs::open_tab() {
    const Vantorra *from = current() ? current() : last_shown ? last_shown.data() : window.data();
    auto *tab = new Vantorra(window->platform_key);
    tab->embed();
    tab->centralWidget()->layout()->setContentsMargins(0, kMargin, 0, 0);
    copy_settings(*tab, *from);
    tab->set_target_history(window->target_history());
    // A tab's series are recorded where the window's are, while File > Record Series is checked.
    tab->record_folder = window->record_folder.isEmpty() && window->remembering
                             ? SeriesRecorder::default_folder()
                             : window->record_folder;
    tab->record_action->setChecked(window->record_action->isChecked());
    connect(window->record_action, &QAction::toggled, tab->record_action, &QAction::setChecked);
    auto *watch = new TraceWatch(tab);
    watches << watch;
    follow(watch);
    if (count() == 2)
        enter_tabs();
    tabs->addTab(tab, watch->title());
    show_title(watch);
    traces_changed();
    show_trace(tab);
    tab->target_input->setFocus(Qt::OtherFocusReason);
    return tab;
}

bool TraceTabs::close_tab(Vantorra *tab) {
    const int index = index_of(tab);
    if (!tab || tab == window || index < 0)
        return false;
    // Its tool ends before the tab goes, and no trace of it outlives it.
    TraceRun *run = tab->trace_run();
    run->stop();
    run->shut_down(kCloseGraceMs);
    delete watches.takeAt(index - 1);
    tabs->removeTab(index);
    tab->hide();
    tab->deleteLater();
    if (count() == 1)
        leave_tabs();
    traces_changed();
    return true;
}

void TraceTabs::traces_changed() {
    for (const TraceWatch *watch : std::as_const(watches)) {
        if (count() > 1 && watch->tab()->showing_rounds())
            watch->tab()->pane->set_line_limit(kTabPaneLines);
    }
    if (overview_table) {
        QList<TraceWatch *> shown;
        if (count() > 1)
            shown = watches;
        overview_table->set_traces(shown);
    }
    update_actions();
    keep_tabs();
    emit tabs_changed();
}

void TraceTabs::show_trace(Vantorra *tab) {
    const int index = index_of(tab);
    if (tabs && count() > 1 && index >= 0)
        tabs->setCurrentIndex(index);
}

void TraceTabs::show_overview() {
    if (tabs && count() > 1)
        tabs->setCurrentIndex(0);
}

void TraceTabs::step(int by) {
    if (!tabs || count() < 2)
        return;
    const int n = tabs->count();
    tabs->setCurrentIndex((tabs->currentIndex() + by + n) % n);
}

void TraceTabs::show_title(const TraceWatch *watch) {
    if (!tabs)
        return;
    const int index = index_of(watch->tab());
    if (index < 0 || index >= tabs->count())
        return;
    QString text = watch->title();
    // A target with "&" is not a mnemonic.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    tabs->setTabText(index, text);
    // A screen reader says the state in words, not the mark.
    const QString spoken = state_words(watch->state()) + QStringLiteral(": ") + watch->target();
    tabs->setTabToolTip(index, spoken);
    tabs->tabBar()->setAccessibleTabName(index, spoken);
}

void TraceTabs::show_status() {
    if (!status)
        return;
    if (const Vantorra *tab = current()) {
        status->showMessage(tab->status_bar->currentMessage());
        return;
    }
    const int running = int(std::count_if(watches.begin(), watches.end(), [](const TraceWatch *w) {
        return w->state() == TraceState::running;
    }));
    status->showMessage(QStringLiteral("%1 traces, %2 running").arg(count()).arg(running));
}

void TraceTabs::update_actions() {
    const Vantorra *tab = current();
    if (save_action)
        save_action->setEnabled(tab && tab->results_table->rowCount() > 0);
    if (clear_action)
        clear_action->setEnabled(tab != nullptr);
    close_action->setEnabled(tab && tab != window);
}

void TraceTabs::shut_down_tabs() {
    // All are told first, so that their tools end side by side within one grace.
    QList<TraceRun *> runs;
    for (const TraceWatch *watch : watches) {
        if (watch->tab() != window)
            runs << watch->tab()->trace_run();
    }
    for (TraceRun *run : runs)
        run->stop();
    QElapsedTimer grace;
    grace.start();
    for (TraceRun *run : runs)
        run->shut_down(int(std::max<qint64>(0, kCloseGraceMs - grace.elapsed())));
}

bool TraceTabs::eventFilter(QObject *watched, QEvent *event) {
    // The type first: the window may be half destroyed when it loses its children.
    if (event->type() == QEvent::Close && watched == window) {
        keep_tabs();
        shut_down_tabs();
    }
    return QObject::eventFilter(watched, event);
}
