// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>

class QAction;
class QSettings;
class QStatusBar;
class QTabWidget;
class QVBoxLayout;
class TraceOverview;
class TraceWatch;
class Vantorra;

// The traces of one window, a tab each. The window itself is the first trace tab, and a
// window with one tab shows it alone, as a window without tabs. With a second tab, the
// window's own part goes into a tab of its own after the "Overview", each further tab is
// another window made a tab (Vantorra::embed), and the window's status bar shows the
// status of the tab shown. File > "New Tab" (Ctrl+T) opens a tab with the settings of the
// tab shown and an empty target; "Close Tab" (Ctrl+W) or a tab's close button stops its trace,
// lets its tool end and closes it; Ctrl+Tab and Ctrl+Shift+Tab go from tab to tab. The first
// tab, whose parts are the window's own, is not closed. Save Results and Clear Results act on
// the tab shown.
class TraceTabs : public QObject {
    Q_OBJECT

public:
    // Becomes the window's child, and adds the menu items and keys.
    explicit TraceTabs(Vantorra *window);

    // The tabs of a window, if it has them.
    static TraceTabs *of(const Vantorra *window);

    // The trace tabs in tab order, the window first.
    QList<Vantorra *> traces() const;
    int count() const { return int(watches.size()); }
    // The trace tab shown; none while the overview is.
    Vantorra *current() const;
    // The tab's title as it stands: its state's mark and its target ("New Trace").
    QString title_of(const Vantorra *tab) const;

    // A new tab with the settings of the tab shown (or last shown) and an empty target,
    // shown.
    Vantorra *open_tab();
    // Stops the tab's trace, waits for its tool to end, and closes the tab. False for the
    // window's own tab and for one that is not a tab of this window.
    bool close_tab(Vantorra *tab);
    void show_trace(Vantorra *tab);
    void show_overview();

    // With two tabs or more; none before.
    QTabWidget *tab_widget() const { return tabs; }
    TraceOverview *overview() const { return overview_table; }

    // The targets and settings of the open tabs, kept with the window's settings when it
    // keeps them (two tabs or more; none for one), and put back at the next start.
    void keep_tabs() const;
    // The tabs kept, their settings and targets set, none started; how many (0: none kept).
    int restore_tabs();

signals:
    void tabs_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void add_actions();
    void follow(TraceWatch *watch);
    void enter_tabs();
    void leave_tabs();
    int index_of(const Vantorra *tab) const;
    QWidget *page_of(const Vantorra *tab) const;
    void show_title(const TraceWatch *watch);
    void show_status();
    void update_actions();
    void step(int by);
    void shut_down_tabs();
    void traces_changed();
    static void restore_tab(Vantorra *tab, const QSettings &kept);

    QPointer<Vantorra> window;
    QList<TraceWatch *> watches; // the window's first
    QPointer<Vantorra> last_shown;
    QWidget *own_part = nullptr; // the window's own central part
    QMargins own_margins;
    QWidget *frame = nullptr;    // with tabs: the banner, the tabs and the status
    QVBoxLayout *frame_layout = nullptr;
    QTabWidget *tabs = nullptr;
    TraceOverview *overview_table = nullptr;
    QStatusBar *status = nullptr;
    QAction *save_action = nullptr;
    QAction *clear_action = nullptr;
    QAction *close_action = nullptr;
    bool restoring = false;
};
