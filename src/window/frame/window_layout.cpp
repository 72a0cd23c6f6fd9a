// SPDX-License-Identifier: GPL-3.0-or-later
// The window's layout: its parts, built once, and the room they give each other as its size
// changes.
#include "window/frame/vantorra.h"

#include "common/app_info.h"
#include "common/read_png.h"
#include "engine/run/trace_run.h"
#include "window/pane/raw_pane.h"
#include "window/table/results_table.h"
#include "window/widgets/arrow_spin_box.h"
#include "window/widgets/glyph_button.h"
#include "window/widgets/results_splitter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The raw output pane's least height: three lines of its text and its margins.
constexpr int kRawPaneMinimum = 60;

// Room around and between the window's parts; the table's rows want the height more.
constexpr int kMargin = 6;

// A window shorter than this leaves out the banner with the program's name (its title bar
// names it): the rows want the height more.
constexpr int kBannerLeastHeight = 700;
constexpr int kSpacing = 6;

template <typename W> W *named(W *widget, const char *name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QPushButton *make_button(QPushButton *button, const char *name) {
    named(button, name);
    button->setFont(QFont(QStringLiteral("Courier"), 12, QFont::Bold));
    button->setMinimumHeight(40);
    return button;
}

QSpinBox *make_spin(int low, int high, int value, const char *name) {
    auto *spin = named(new ArrowSpinBox, name);
    spin->setRange(low, high);
    spin->setValue(value);
    // No fixed least width: the style's own hint holds the range's widest value and the
    // arrows, and a fixed one would cut the text when the arrows are wider than it allows for.
    return spin;
}

// Room between a setting and the next label, which gives way at the window's least width
// rather than push the row's last setting out of view.
void add_gap(QHBoxLayout *row) {
    row->addSpacerItem(new QSpacerItem(20, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
}

// A control's label, its buddy: Alt and the keyboard reach the control through it, and a
// screen reader names the control by it, without its colon.
QLabel *label_for(const QString &text, QWidget *control) {
    auto *label = new QLabel(text);
    label->setBuddy(control);
    QString name = text;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name);
    return label;
}

} // namespace

QGroupBox *Vantorra::group_of(const QString &title, QWidget *content) {
    auto *group = new QGroupBox(title);
    auto *layout = new QVBoxLayout(group);
    // Thin margins: the table's height is rows to read. The title sits in the box's own top
    // margin.
    layout->setContentsMargins(6, 0, 6, 2);
    layout->addWidget(content);
    return group;
}

void Vantorra::init_ui() {
    setWindowTitle(APP_NAME + QStringLiteral(" v") + APP_VERSION);
    // The about box takes its icon from its parent, this window.
    setWindowIcon(
        QIcon(QPixmap::fromImage(read_png(QStringLiteral(":/vantorra/vantorra-256.png")))));
    // At 800 x 600 everything still fits at its least size: the table's four rows, the chart's
    // plot over rounds and three lines of the pane.
    setMinimumSize(800, 600);
    resize(1000, 800);

    auto *central = new QWidget(this);
    auto *main_layout = new QVBoxLayout(central);
    main_layout->setSpacing(kSpacing);
    main_layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    auto *header = banner = new QLabel(APP_NAME);
    header->setFont(QFont(QStringLiteral("Courier"), 20, QFont::Bold));
    header->setAlignment(Qt::AlignCenter);
    header->setStyleSheet(QStringLiteral("color: #cc3333; padding: 0px;"));
    main_layout->addWidget(header);

    // Target configuration.
    auto *config_group = new QGroupBox(QStringLiteral("Target Configuration"));
    auto *config_layout = new QVBoxLayout(config_group);
    config_layout->setContentsMargins(8, 2, 8, 6);
    config_layout->setSpacing(4);

    auto *target_row = new QHBoxLayout;
    target_input = named(new QLineEdit, "target_input");
    auto *target_label = label_for(QStringLiteral("Target:"), target_input);
    target_label->setMinimumWidth(80);
    target_input->setPlaceholderText(
        QStringLiteral("Enter IP address or hostname (e.g., 8.8.8.8 or example.com)"));
    target_row->addWidget(target_label);
    target_row->addWidget(target_input);
    config_layout->addLayout(target_row);

    auto *options_row = new QHBoxLayout;
    ip_version_combo = named(new QComboBox, "ip_version_combo");
    ip_version_combo->addItems(
        {QStringLiteral("IPv4"), QStringLiteral("IPv6"), QStringLiteral("Auto-detect")});
    ip_version_combo->setCurrentIndex(2);
    ip_version_combo->setMinimumWidth(120);
    max_hops_spin = make_spin(1, 64, 30, "max_hops_spin");
    timeout_spin = make_spin(1, 30, 5, "timeout_spin");
    rounds_spin = make_spin(0, 9999, 1, "rounds_spin");
    rounds_spin->setSpecialValueText(QStringLiteral("\u221E"));
    rounds_spin->setToolTip(QStringLiteral("Runs of the trace, one probe per hop each, a "
                                           "second apart; \u221E until Stop"));
    resolve_check = named(new QCheckBox(QStringLiteral("Resolve Hostnames")), "resolve_check");
    resolve_check->setChecked(true);
    auto *ip_version_label = label_for(QStringLiteral("IP Version:"), ip_version_combo);
    options_row->addWidget(ip_version_label);
    options_row->addWidget(ip_version_combo);
    add_gap(options_row);
    options_row->addWidget(label_for(QStringLiteral("Max Hops:"), max_hops_spin));
    options_row->addWidget(max_hops_spin);
    add_gap(options_row);
    options_row->addWidget(label_for(QStringLiteral("Timeout (s):"), timeout_spin));
    options_row->addWidget(timeout_spin);
    add_gap(options_row);
    options_row->addWidget(label_for(QStringLiteral("Rounds:"), rounds_spin));
    options_row->addWidget(rounds_spin);
    add_gap(options_row);
    options_row->addWidget(resolve_check);
    options_row->addStretch();
    config_layout->addLayout(options_row);

    auto *method_row = new QHBoxLayout;
    method_combo = named(new QComboBox, "method_combo");
    method_combo->addItems({QStringLiteral("UDP"), QStringLiteral("ICMP"), QStringLiteral("TCP")});
    // tracert probes with ICMP alone.
    method_combo->setCurrentText(method_name(default_method(platform_key)));
    method_combo->setMinimumWidth(120);
    port_spin = make_spin(1, 65535, 443, "port_spin");
    port_spin->setToolTip(QStringLiteral("The port the TCP method probes"));
    auto *method_label = label_for(QStringLiteral("Method:"), method_combo);
    // The method's box lines up with the IP version's above it.
    method_label->setMinimumWidth(ip_version_label->sizeHint().width());
    method_row->addWidget(method_label);
    method_row->addWidget(method_combo);
    add_gap(method_row);
    method_row->addWidget(label_for(QStringLiteral("Port:"), port_spin));
    method_row->addWidget(port_spin);
    method_row->addStretch();
    config_layout->addLayout(method_row);
    main_layout->addWidget(config_group);
    connect(method_combo, &QComboBox::currentTextChanged, this,
            [this] { set_running(!start_btn->isEnabled()); });

    // Buttons.
    auto *button_row = new QHBoxLayout;
    start_btn = make_button(new QPushButton(QStringLiteral("Start Traceroute")), "start_btn");
    stop_btn = make_button(
        new GlyphButton(QStringLiteral("\u2B1B Stop"), GlyphButton::Glyph::Square), "stop_btn");
    stop_btn->setEnabled(false);
    clear_btn = make_button(
        new GlyphButton(QStringLiteral("\U0001F5D1 Clear"), GlyphButton::Glyph::Bin), "clear_btn");
    button_row->addWidget(start_btn);
    button_row->addWidget(stop_btn);
    button_row->addWidget(clear_btn);
    main_layout->addLayout(button_row);

    progress_bar = named(new QProgressBar, "progress_bar");
    progress_bar->setMaximum(100);
    progress_bar->setTextVisible(true);
    progress_bar->setAccessibleName(QStringLiteral("Progress"));
    // Down to a line of its text in a short window.
    progress_bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    show_progress(0, QStringLiteral("Ready"));
    main_layout->addWidget(progress_bar);

    // Hop table.
    hop_table = named(new ResultsTable(run->round_history()), "results_table");
    results_table = hop_table;
    latency_delegate = hop_table->latency_delegate();

    // Raw output.
    pane = named(new RawPane, "raw_output");
    raw_output = pane;
    // Three lines of output at the least: the hop table needs the height more, and the user
    // can move the splitter to read the pane.
    pane->setMinimumHeight(kRawPaneMinimum);
    // Tab goes on to the next control; it has no text to put in.
    pane->setTabChangesFocus(true);

    // The table gets three quarters of the height to begin with; the user may move the handle.
    auto *splitter = results_splitter = named(new ResultsSplitter, "results_splitter");
    splitter->addWidget(group_of(QStringLiteral("Hop Results"), results_table));
    splitter->addWidget(group_of(QStringLiteral("Raw Output"), raw_output));
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({3000, 1000});
    main_layout->addWidget(splitter, 1);

    setCentralWidget(central);

    status_bar = named(new QStatusBar(this), "status_bar");
    setStatusBar(status_bar);
    status_bar->showMessage(TraceRun::ready_status());

    connect(target_input, &QLineEdit::returnPressed, this, &Vantorra::start_traceroute);
    connect(start_btn, &QPushButton::clicked, this, &Vantorra::start_traceroute);
    connect(stop_btn, &QPushButton::clicked, this, &Vantorra::stop_traceroute);
    connect(clear_btn, &QPushButton::clicked, this, &Vantorra::clear_results);
    // Of the central part: in a tab, only the tab shown answers it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), central);
    connect(escape, &QShortcut::activated, this, [this] {
        if (stop_btn->isEnabled())
            stop_traceroute();
    });

    // Tab follows the layout: the target, the settings row, the method row, the buttons, the
    // table, the pane.
    QWidget *order[] = {target_input,  ip_version_combo, max_hops_spin, timeout_spin, rounds_spin,
                        resolve_check, method_combo,     port_spin,     start_btn,    stop_btn,
                        clear_btn,     results_table,    raw_output};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    set_running(false); // the port only for TCP
    connect_run();
    create_menu_bar();
}

void Vantorra::resizeEvent(QResizeEvent *event) {
    banner->setVisible(!is_embedded && event->size().height() >= kBannerLeastHeight);
    QMainWindow::resizeEvent(event);
}
