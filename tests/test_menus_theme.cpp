// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tools/traceroute_worker.h"
#include "support/fake_tools.h"
#include "support/modal_catcher.h"
#include "window/frame/vantorra.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleOptionSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Both fields are plain text and are compared as strings, so two spellings of one colour, #333 and
// #333333, would count as different.
struct Rule {
    QString selector;
    QStringList declarations;
};

// The theme as the program's look is defined: selector and declarations, in order.
QList<Rule> expected_rules() {
    // Order matters twice. Where rules of equal weight conflict, Qt lets the later one win, and
    // style_sheet_rules compares by index. QTableWidget therefore stands here twice, as two rules,
    // and folding the second into the first would change both the size and the indexes.
    return {
        {"QMainWindow, QWidget", {"background-color: #1a1a1a", "color: #e0e0e0"}},
        {"QGroupBox",
         {"border: 1px solid #444", "border-radius: 5px", "margin-top: 10px", "padding-top: 10px",
          "font-weight: bold", "color: #cc3333"}},
        {"QGroupBox::title", {"subcontrol-origin: margin", "left: 10px", "padding: 0 5px"}},
        {"QLineEdit, QSpinBox, QComboBox",
         {"background-color: #2a2a2a", "border: 1px solid #444", "border-radius: 3px",
          "padding: 5px", "color: #e0e0e0", "selection-background-color: #cc3333"}},
        {"QLineEdit:focus, QSpinBox:focus, QComboBox:focus", {"border: 1px solid #cc3333"}},
        {"QPushButton",
         {"background-color: #333", "border: 1px solid #555", "border-radius: 5px",
          "padding: 8px 16px", "color: #e0e0e0"}},
        {"QPushButton:hover", {"background-color: #444", "border-color: #cc3333"}},
        {"QPushButton:pressed", {"background-color: #cc3333"}},
        {"QPushButton:disabled", {"background-color: #222", "color: #666"}},
        {"QTextEdit",
         {"background-color: #0a0a0a", "border: 1px solid #333", "border-radius: 3px",
          "color: #00ff00", "font-family: Courier"}},
        {"QTableWidget",
         {"background-color: #1a1a1a", "alternate-background-color: #222", "border: 1px solid #333",
          "gridline-color: #333", "color: #e0e0e0"}},
        {"QTableWidget::item:selected", {"background-color: #cc3333"}},
        {"QHeaderView::section",
         {"background-color: #2a2a2a", "color: #cc3333", "padding: 5px", "border: 1px solid #333",
          "font-weight: bold"}},
        {"QProgressBar",
         {"border: 1px solid #444", "border-radius: 3px", "background-color: #222",
          "text-align: center", "color: #e0e0e0"}},
        {"QProgressBar::chunk", {"background-color: #cc3333"}},
        {"QStatusBar", {"background-color: #1a1a1a", "color: #888", "border-top: 1px solid #333"}},
        {"QMenuBar", {"background-color: #1a1a1a", "color: #e0e0e0"}},
        {"QMenuBar::item:selected", {"background-color: #cc3333"}},
        {"QMenu", {"background-color: #2a2a2a", "color: #e0e0e0", "border: 1px solid #444"}},
        {"QMenu::item:selected", {"background-color: #cc3333"}},
        {"QCheckBox", {"color: #e0e0e0"}},
        {"QCheckBox::indicator",
         {"width: 16px", "height: 16px", "border: 1px solid #555", "border-radius: 3px",
          "background-color: #2a2a2a"}},
        {"QCheckBox::indicator:checked", {"background-color: #cc3333"}},
        {"QLabel", {"color: #e0e0e0"}},
        {"QTableWidget:focus, QTextEdit:focus", {"border: 1px solid #cc3333"}},
        {"QLineEdit:disabled, QSpinBox:disabled, QComboBox:disabled",
         {"background-color: #222", "color: #666"}},
        {"QMenu:disabled", {"color: #666"}},
        {"QSpinBox::up-button, QSpinBox::down-button",
         {"subcontrol-origin: padding", "width: 16px", "border-left: 1px solid #444",
          "background-color: #333"}},
        {"QSpinBox::up-button", {"subcontrol-position: top right"}},
        {"QSpinBox::down-button", {"subcontrol-position: bottom right"}},
        {"QSpinBox::up-button:hover, QSpinBox::down-button:hover", {"background-color: #444"}},
        {"QSpinBox::up-button:pressed, QSpinBox::down-button:pressed",
         {"background-color: #cc3333"}},
        {"QSpinBox::up-button:disabled, QSpinBox::down-button:disabled",
         {"background-color: #222"}},
        {"QTableWidget", {"selection-background-color: #cc3333", "selection-color: #ffffff"}},
        {"QTabWidget::pane", {"border: 1px solid #444", "border-radius: 3px", "top: -1px"}},
        {"QTabBar::tab",
         {"background-color: #222", "border: 1px solid #444", "border-bottom: none",
          "border-top-left-radius: 4px", "border-top-right-radius: 4px", "padding: 3px 12px",
          "margin-right: 2px", "color: #aaa"}},
        {"QTabBar::tab:selected",
         {"background-color: #1a1a1a", "color: #cc3333", "font-weight: bold"}},
        {"QTabBar::tab:hover", {"border-color: #cc3333"}},
    };
}

// Splits a flat sheet into selector and body pairs with one regular expression. It has no notion
// of comments or quoted braces: a comment ahead of a selector would become part of that selector,
// and text that forms no complete pair is passed over.
QList<Rule> parse_style_sheet(const QString &sheet) {
    QList<Rule> rules;
    // The negated classes match line breaks too, so a selector list or a body may run over several
    // lines.
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    auto it = rule.globalMatch(sheet);
    while (it.hasNext()) {
        const auto m = it.next();
        Rule r;
        // Runs of white space become one space, so "QMainWindow,\n    QWidget" compares equal to
        // "QMainWindow, QWidget" and the sheet's layout is free to change.
        r.selector = m.captured(1).simplified();
        // SkipEmptyParts drops only pieces of length zero. The line break between the last
        // semicolon and the closing brace is a piece of its own, which is why the simplified text
        // is tested for emptiness again.
        for (const QString &d : m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString decl = d.simplified();
            if (!decl.isEmpty())
                r.declarations << decl;
        }
        // A rule with an empty body is kept, with no declarations, so it still counts towards the
        // number of rules.
        rules << r;
    }
    return rules;
}

// Pixels of text drawn in `fg` on `bg`: those at least half covered whose colour lies on the
// blend from `bg` to `fg`. Which font stands in for "Courier", and how thin its strokes are,
// changes how many pixels are pure `fg`, but never the colour they are blended from.
int count_text_pixels(const QImage &image, const QColor &fg, const QColor &bg) {
    // The vector from bg to fg. Each pixel is measured along it and across it.
    const double dr = fg.red() - bg.red(), dg = fg.green() - bg.green(), db = fg.blue() - bg.blue();
    // The two colours must differ. If they were equal this would be zero, the division below would
    // give NaN, and no pixel would be counted.
    const double length2 = dr * dr + dg * dg + db * db;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            const double r = c.red() - bg.red(), g = c.green() - bg.green(),
                         b = c.blue() - bg.blue();
            // Position along the blend: 0 at bg, 1 at fg. For #666 on #222 each channel differs by
            // 68, so a pixel of #444, 34 away in each, gives 6936 / 13872 = 0.5 and just counts.
            const double a = (r * dr + g * dg + b * db) / length2;
            // Largest distance of a channel from the blend line. For green #00ff00 on #0a0a0a, a
            // light grey of 200, 200, 200 reaches a = 0.71, but its red is about 197 off the line,
            // so it is rejected.
            const double off =
                std::max({std::abs(r - a * dr), std::abs(g - a * dg), std::abs(b - a * db)});
            // The upper limit shuts out colours that lie beyond fg: when #666 is counted on #222,
            // a pixel of #e0e0e0 has a = 190 / 68, about 2.8. The whole condition is what the
            // conditional operator tests, so n grows by 1 or 0.
            n += a >= 0.5 && a <= 1.05 && off <= 24 ? 1 : 0;
        }
    }
    return n;
}

// Renders the widget and its children into an image instead of copying the screen, so a window in
// front does not matter. The tests index the result with widget coordinates, which agree with its
// pixels at a device pixel ratio of 1.
QImage grab(QWidget *widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// On #222, kDisabledText lies only 68 / 190 = 0.36 of the way to kText, below the half that
// count_text_pixels asks for. That is why a count of kText over purely disabled text can be
// required to be exactly 0.
const QColor kText(0xe0, 0xe0, 0xe0);
const QColor kDisabledText(0x66, 0x66, 0x66);
const QColor kDisabledBackground(0x22, 0x22, 0x22);

} // namespace

// Qt Test runs the private slots, with init() before and cleanup() after each test function and
// each data row, so every one gets its own FakeTools and window. A test may therefore leave menus,
// text or disabled boxes behind. A slot whose name ends in _data supplies the rows for the slot of
// the same name without that ending.
class TestMenusTheme : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test runs the slots in the order of these declarations, not of the definitions below, so
    // this one has to stay ahead of the other tests.
    void start_up_loads_no_image_plugin();
    void menus_in_order();
    void menu_overflow_button_shows_its_icon();
    void ctrl_l_clears_during_trace();
    void ctrl_q_during_trace_stops_and_closes();
    void about_box();
    void style_sheet_rules();
    void disabled_stop_button_pixels();
    void raw_pane_pixels();
    void header_section_pixels();
    void focus_border_pixels();
    void disabled_menu_item_pixels();
    void disabled_boxes_data();
    void disabled_boxes();
    void spin_arrows_data();
    void spin_arrows();

private:
    // Declared before the window, so that destruction in reverse order also takes the window
    // first, as cleanup() does.
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<Vantorra> window;
};

// The tools are set up before the window that may run them. When a check in here fails, Qt Test
// does not run the test function that would follow.
void TestMenusTheme::init() {
    tools = std::make_unique<FakeTools>();
    window = std::make_unique<Vantorra>(QStringLiteral("linux"));
    window->show();
    // Shortcuts sent with keyClick and the hasFocus() checks need an active window; being visible
    // is not enough.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

// Runs after a failed test as well. The window goes first, while the tools its traces may still be
// using exist.
void TestMenusTheme::cleanup() {
    window.reset();
    tools.reset();
}

void TestMenusTheme::menus_in_order() {
    // A menu bar holds its menus as actions in display order, so comparing by index fixes the
    // order too.
    const QList<QAction *> menus = window->menuBar()->actions();
    // QCOMPARE leaves the function on failure, so the size checks here and below also guard the
    // at() calls that follow them.
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus.at(0)->text(), QStringLiteral("&File"));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("&Help"));

    const QList<QAction *> file = menus.at(0)->menu()->actions();
    QCOMPARE(file.size(), 9);
    QCOMPARE(file.at(0)->text(), QStringLiteral("&Open Results..."));
    QCOMPARE(file.at(0)->objectName(), QStringLiteral("open_action"));
    QCOMPARE(file.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(file.at(1)->text(), QStringLiteral("Open &Recent"));
    QVERIFY(file.at(1)->menu());
    QVERIFY(file.at(2)->isSeparator());
    QCOMPARE(file.at(3)->text(), QStringLiteral("&Save Results..."));
    QCOMPARE(file.at(3)->objectName(), QStringLiteral("save_action"));
    QCOMPARE(file.at(3)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(file.at(4)->text(), QStringLiteral("Record Series"));
    QVERIFY(file.at(4)->isCheckable());
    // An empty shortcut is part of what is expected: giving this entry a key has to be reflected
    // here.
    QVERIFY(file.at(4)->shortcut().isEmpty());
    QCOMPARE(file.at(5)->text(), QStringLiteral("Clear Target History"));
    QVERIFY(file.at(5)->shortcut().isEmpty());
    QCOMPARE(file.at(6)->text(), QStringLiteral("&Clear Results"));
    QCOMPARE(file.at(6)->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QVERIFY(file.at(7)->isSeparator());
    QCOMPARE(file.at(8)->text(), QStringLiteral("E&xit"));
    QCOMPARE(file.at(8)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    const QList<QAction *> help = menus.at(1)->menu()->actions();
    QCOMPARE(help.size(), 1);
    QCOMPARE(help.at(0)->text(), QStringLiteral("&About"));
    QVERIFY(help.at(0)->shortcut().isEmpty());

    // The window, not the menu, has to own these actions. The submenu's own action and the two
    // separators, indexes 1, 2 and 7, are left out.
    for (QAction *a : {file.at(0), file.at(3), file.at(4), file.at(5), file.at(6), file.at(8),
                       help.at(0)})
        QCOMPARE(a->parent(), window.get());
}

void TestMenusTheme::start_up_loads_no_image_plugin() {
    // First in this file, so that nothing before it has read an image. The window's own
    // images are PNGs, which Qt reads itself; the plugins are for what it may show later.
#ifdef Q_OS_LINUX
    QFile maps(QStringLiteral("/proc/self/maps"));
    // The file lists the path of each library mapped into the process, and Qt keeps its image
    // plugins in a directory named imageformats. init() has already shown the window, so building
    // and first showing it are both covered.
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QVERIFY(!maps.readAll().contains("/imageformats/"));
#else
    QSKIP("reads the process's mappings from /proc");
#endif
}

void TestMenusTheme::menu_overflow_button_shows_its_icon() {
    // The icon of the button that holds the menus which do not fit is read only when shown;
    // shown, it is the style's own.
    QMenuBar *bar = window->menuBar();
    // Far more menus than the bar has room for, which makes it show the overflow button. They need
    // no removal, since the window is thrown away after the test.
    for (int i = 0; i < 40; ++i)
        bar->addMenu(QStringLiteral("Menu %1").arg(i));
    // The object name is the one Qt itself gives to this button inside QMenuBar.
    auto *overflow = bar->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(overflow);
    // The bar arranges its items when events are processed, so the button may appear only after a
    // moment.
    QTRY_VERIFY(overflow->isVisible());
    // The application's style is asked, because a window with its own style sheet gives its
    // widgets a style wrapped around it. The test relies on that application style being a proxy.
    const auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(style);
    // Taken from the style beneath the proxy, so the expected icon does not depend on what the
    // proxy itself returns.
    const QIcon own = style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    const QSize size = overflow->iconSize();
    QVERIFY(!overflow->icon().isNull());
    // Sizes are compared first, so that a difference in size is reported as such and not as
    // differing images.
    QCOMPARE(overflow->icon().actualSize(size), own.actualSize(size));
    const QImage shown = overflow->icon().pixmap(size).toImage();
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, own.pixmap(size).toImage());
    QVERIFY(!grab(overflow).isNull()); // and it paints
}

void TestMenusTheme::ctrl_l_clears_during_trace() {
    // The script prints one hop and then holds at gate 1, so there is exactly one row, and a
    // running trace, when the key is pressed.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("echo ' 1  a (10.0.0.1)  1.0 ms'\nwait_gate 1\n"
                                  "echo ' 2  b (10.0.0.2)  2.0 ms'\nwait_gate 2\n"));
    window->ip_version_combo->setCurrentIndex(0);
    window->target_input->setText(QStringLiteral("10.0.0.2"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_COMPARE(window->results_table->rowCount(), 1);

    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    // Checked at once, without waiting: the shortcut has to clear everything before keyClick
    // returns.
    QCOMPARE(window->results_table->rowCount(), 0);
    QCOMPARE(window->raw_output->toPlainText(), QString());
    QCOMPARE(window->progress_bar->value(), 0);
    QCOMPARE(window->progress_bar->text(), QStringLiteral("Ready"));
    // The trace goes on, and the status bar keeps saying so.
    QCOMPARE(window->status_bar->currentMessage(), QStringLiteral("Tracing route to 10.0.0.2..."));
    QVERIFY(window->stop_btn->isEnabled());

    tools->open_gate(1);
    // The second hop lands in row 0 although its number is 2. Rows follow what has arrived since
    // the clearing, not the hop number.
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    QCOMPARE(window->results_table->item(0, 0)->text(), QStringLiteral("2"));
    // Lets the script run out, and the wait for the start button sees the trace finished before
    // the window is destroyed.
    tools->open_gate(2);
    QTRY_VERIFY(window->start_btn->isEnabled());
}

void TestMenusTheme::ctrl_q_during_trace_stops_and_closes() {
    // The trap makes the script ignore SIGTERM, so a polite request alone cannot end it.
    tools->install(QStringLiteral("traceroute"),
                   QStringLiteral("trap '' TERM\necho ' 1  a (10.0.0.1)  1.0 ms'\nwait_release\n"));
    window->ip_version_combo->setCurrentIndex(0);
    window->target_input->setText(QStringLiteral("10.0.0.9"));
    QTest::mouseClick(window->start_btn, Qt::LeftButton);
    QTRY_COMPARE(window->results_table->rowCount(), 1);
    // Read while the tool is held; the first row has shown that it is running.
    const qint64 pid = tools->recorded_pid();
    // A QPointer turns null when its object is deleted, so the check below can tell a worker that
    // has stopped from one that is gone.
    QPointer<TracerouteWorker> worker = window->worker;

    // The same as closing the window: every trace ends, a tool that ignores the request to
    // end is killed.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    // None of these three checks waits. By the time the key press returns, the window must be
    // hidden, the thread finished and the process dead.
    QVERIFY(!window->isVisible());
    QVERIFY(worker && !worker->isRunning());
    QVERIFY(!FakeTools::process_alive(pid));
}

void TestMenusTheme::about_box() {
    // Has to exist before the action is triggered, so that it is in place when the box opens.
    ModalCatcher catcher;
    window->findChild<QAction *>(QStringLiteral("about_action"))->trigger();
    QCOMPARE(catcher.count, 1);
    QCOMPARE(catcher.title, QStringLiteral("About Vantorra"));
    QCOMPARE(catcher.text,
             QStringLiteral("<h2>Vantorra</h2><p>Version 1.0.0</p>"
                            "<p>A network traceroute utility with IPv4/IPv6 support.</p>"
                            "<p><b>Features:</b></p><ul>"
                            "<li>Trace routes to IP addresses and hostnames</li>"
                            "<li>IPv4 and IPv6 support with auto-detection</li>"
                            "<li>Real-time hop-by-hop results</li>"
                            "<li>Configurable max hops and timeout</li></ul>"
                            "<p><br><b>Quillmarsh</b></p>"));
    // The box shows the program's icon, taken from the window.
    QVERIFY(!window->windowIcon().isNull());
    // Checked before its size is used, since a null pixmap has an empty size and the comparison
    // would mean nothing.
    QVERIFY(!catcher.icon_pixmap.isNull());
    const QImage shown = catcher.icon_pixmap.toImage();
    // An icon may hold different pictures for different sizes, so the window's icon is asked for
    // the size the box shows. Both images are then brought to one format, so that only their
    // pixels are compared.
    const QImage own = window->windowIcon().pixmap(catcher.icon_pixmap.size()).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
             own.convertToFormat(QImage::Format_ARGB32));
}

void TestMenusTheme::style_sheet_rules() {
    QVERIFY(qApp->styleSheet().isEmpty()); // the window's own, not the application's
    const QList<Rule> got = parse_style_sheet(window->styleSheet());
    const QList<Rule> want = expected_rules();
    // Catches additional rules at the end, which the loop would not reach, and keeps got.at(i)
    // within range.
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        QCOMPARE(got.at(i).selector, want.at(i).selector);
        QCOMPARE(got.at(i).declarations, want.at(i).declarations);
    }
}

void TestMenusTheme::disabled_stop_button_pixels() {
    // No trace has been started in this new window, so nothing needs to be done to disable the
    // button.
    QVERIFY(!window->stop_btn->isEnabled());
    const QImage image = grab(window->stop_btn);
    // By the sheet, the border takes 1 pixel and the side padding 16, so x = 12 is plain
    // background: past the corner's radius of 5 and before any text.
    QCOMPARE(QColor(image.pixel(12, image.height() / 2)), QColor(0x22, 0x22, 0x22));
    QVERIFY(count_text_pixels(image, QColor(0x66, 0x66, 0x66), QColor(0x22, 0x22, 0x22)) > 20);
}

void TestMenusTheme::raw_pane_pixels() {
    window->raw_output->setPlainText(QStringLiteral("[*] Executing: traceroute -4 10.0.0.1"));
    // The viewport leaves out the pane's border. The single line of text is at the top, so the
    // bottom right corner shows the bare background.
    const QImage image = grab(window->raw_output->viewport());
    QCOMPARE(QColor(image.pixel(image.width() - 5, image.height() - 5)), QColor(0x0a, 0x0a, 0x0a));
    QVERIFY(count_text_pixels(image, QColor(0x00, 0xff, 0x00), QColor(0x0a, 0x0a, 0x0a)) > 20);
}

void TestMenusTheme::header_section_pixels() {
    QHeaderView *header = window->results_table->horizontalHeader();
    const QImage image = grab(header);
    // Eight pixels into the second section is past its 1 pixel border and 5 pixels of padding. The
    // title must begin further right for this to be background.
    const int x = header->sectionViewportPosition(1) + 8;
    QCOMPARE(QColor(image.pixel(x, image.height() / 2)), QColor(0x2a, 0x2a, 0x2a));
    QVERIFY(count_text_pixels(image, QColor(0xcc, 0x33, 0x33), QColor(0x2a, 0x2a, 0x2a)) > 20);
}

void TestMenusTheme::focus_border_pixels() {
    // The table and the pane show in the accent's border which of them has the keyboard.
    for (QWidget *widget : {static_cast<QWidget *>(window->results_table),
                            static_cast<QWidget *>(window->raw_output)}) {
        // Focus is moved away first, so that the first picture shows the plain border even if the
        // widget had the keyboard when its turn came.
        window->target_input->setFocus();
        QTRY_VERIFY(!widget->hasFocus());
        const QImage before = grab(widget);
        // Column 0 is the left border, and half the height keeps clear of the rounded corners.
        QCOMPARE(QColor(before.pixel(0, before.height() / 2)), QColor(0x33, 0x33, 0x33));
        widget->setFocus();
        QTRY_VERIFY(widget->hasFocus());
        const QImage after = grab(widget);
        QCOMPARE(QColor(after.pixel(0, after.height() / 2)), QColor(0xcc, 0x33, 0x33));
    }
}

void TestMenusTheme::disabled_menu_item_pixels() {
    // With no results to save, Save Results is disabled and shows it.
    auto *menu = window->findChild<QMenu *>(QStringLiteral("file_menu"));
    auto *save = window->findChild<QAction *>(QStringLiteral("save_action"));
    auto *clear = window->findChild<QAction *>(QStringLiteral("clear_action"));
    QVERIFY(menu && save && clear);
    QVERIFY(!save->isEnabled());
    QCOMPARE(menu->palette().color(QPalette::Disabled, QPalette::Text), kDisabledText);
    QCOMPARE(menu->palette().color(QPalette::Active, QPalette::Text), kText);
    // popup() returns at once, where exec() would block the test until the menu closed.
    menu->popup(window->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu->isVisible());
    const QImage image = grab(menu);
    // Closed before the checks, since one that fails leaves the function and would otherwise leave
    // the menu open.
    menu->close();
    const QColor background(0x2a, 0x2a, 0x2a);
    // actionGeometry() is in the menu's own coordinates, the same as those of the grabbed image,
    // so this cuts out the one item.
    const QImage disabled = image.copy(menu->actionGeometry(save));
    QVERIFY(count_text_pixels(disabled, kDisabledText, background) > 20);
    // Zero can be asked for because #666 on #2a2a2a reaches only 60 / 182 = 0.33 of the way to the
    // light text.
    QCOMPARE(count_text_pixels(disabled, kText, background), 0);
    // An item that works keeps the light text.
    QVERIFY(count_text_pixels(image.copy(menu->actionGeometry(clear)), kText, background) > 20);
}

void TestMenusTheme::disabled_boxes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("by_method"); // disabled by the method, or as a trace disables it
    QTest::newRow("the port under UDP") << "port_spin" << true;
    QTest::newRow("the target") << "target_input" << false;
    QTest::newRow("the method") << "method_combo" << false;
    QTest::newRow("a spin box") << "max_hops_spin" << false;
}

void TestMenusTheme::disabled_boxes() {
    QFETCH(QString, name);
    QFETCH(bool, by_method);
    // Gives the target box some text, without which its row would have no strokes of that text to
    // count.
    window->target_input->setText(QStringLiteral("10.0.0.1"));
    window->method_combo->setCurrentText(QStringLiteral("UDP"));
    auto *box = window->findChild<QWidget *>(name);
    QVERIFY(box);
    // For the port's row nothing is done here: choosing UDP must have disabled it already.
    if (!by_method)
        box->setEnabled(false);
    QVERIFY(!box->isEnabled());
    const QPalette palette = box->palette();
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), kDisabledText);
    QCOMPARE(palette.color(QPalette::Active, QPalette::Text), kText);
    const QImage image = grab(box);
    // Inside the border, in the padding before the text.
    QCOMPARE(QColor(image.pixel(3, image.height() / 2)), kDisabledBackground);
    QVERIFY(count_text_pixels(image, kDisabledText, kDisabledBackground) > 10);
    QCOMPARE(count_text_pixels(image, kText, kDisabledBackground), 0);
    // Enabled again, it looks it.
    window->method_combo->setCurrentText(QStringLiteral("TCP"));
    // Needed by the rows disabled by hand. That TCP alone enables the port is checked by
    // spin_arrows.
    box->setEnabled(true);
    QVERIFY(box->isEnabled());
    // The same point as before, now #2a2a2a instead of #222, so the background follows the state
    // as well as the text.
    QCOMPARE(QColor(grab(box).pixel(3, image.height() / 2)), QColor(0x2a, 0x2a, 0x2a));
}

void TestMenusTheme::spin_arrows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("at_top"); // at its highest value, where it cannot step up
    // Two rows for each of the four boxes. The names are C strings, which Qt Test stores as
    // QString to match the column's type.
    for (const char *name : {"max_hops_spin", "timeout_spin", "rounds_spin", "port_spin"}) {
        QTest::addRow("%s", name) << name << false;
        QTest::addRow("%s, at its highest", name) << name << true;
    }
}

void TestMenusTheme::spin_arrows() {
    // Each step button shows its arrow: light where it can step, grey where it cannot. Only the
    // buttons are looked at, which hold no text.
    QFETCH(QString, name);
    QFETCH(bool, at_top);
    // The port box takes part too, and it is disabled under UDP.
    window->method_combo->setCurrentText(QStringLiteral("TCP"));
    auto *spin = window->findChild<QSpinBox *>(name);
    QVERIFY(spin && spin->isEnabled());
    // The middle allows a step both ways as long as the range holds at least three values: 1 to 3
    // gives 2, but 1 to 2 would give 1, the lowest.
    spin->setValue(at_top ? spin->maximum() : (spin->minimum() + spin->maximum()) / 2);
    const QImage image = grab(spin);
    // Filled in by hand because QSpinBox's own initStyleOption() is protected. It has to describe
    // the box as it was drawn, or the rectangles asked for below would not match the image.
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_All;
    option.frame = spin->hasFrame();
    option.buttonSymbols = spin->buttonSymbols();
    option.stepEnabled = at_top
                             ? QAbstractSpinBox::StepDownEnabled
                             : QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QColor button(0x33, 0x33, 0x33);
    for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        // Asks the box's own style, which takes the sheet's button width and position into
        // account, so the test holds no coordinates of its own.
        const QRect rect =
            spin->style()->subControlRect(QStyle::CC_SpinBox, &option, control, spin);
        // A smaller button would leave little room for the 15 arrow pixels required below; 9 by 5
        // gives 45 in all.
        QVERIFY(rect.width() >= 9 && rect.height() >= 5);
        QVERIFY(image.rect().contains(rect));
        const QImage part = image.copy(rect);
        // At the highest value only the up button is blocked; the down button must still be light.
        const bool can_step = !(at_top && control == QStyle::SC_SpinBoxUp);
        const int light = count_text_pixels(part, kText, button);
        const int grey = count_text_pixels(part, kDisabledText, button);
        // Grey is not required to be absent from a light arrow, since its blended edges can pass
        // through that grey. In a blocked arrow no light pixel may appear.
        QVERIFY2(can_step ? light >= 15 : (light == 0 && grey >= 15),
                 qPrintable(QStringLiteral("%1 light, %2 grey").arg(light).arg(grey)));
    }
}

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMenusTheme)
#include "test_menus_theme.moc"
