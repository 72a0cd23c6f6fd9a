// SPDX-License-Identifier: GPL-3.0-or-later
#include "vantorra.h"

#include "common/app_info.h"
#include "common/read_png.h"
#include "engine/address_family.h"
#include "engine/row_copy.h"
#include "engine/traceroute_worker.h"
#include "console_layout.h"
#include "deferred_icon_style.h"
#include "glyph_button.h"
#include "hop_cell.h"
#include "cell_text_delegate.h"
#include "hop_table.h"
#include "latency_delegate.h"
#include "opaque_viewport.h"
#include "release_memory.h"
#include "theme.h"
#include "trace_session.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>

#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// How long closing the window lets the traces' tools end by themselves before they are killed.
constexpr int kCloseGraceMs = 1000;

// The widest round-trip text a hop row shows.
constexpr char kWidestRtt[] = "999.999 / 999.999 / 999.999 ms !F-1500";

// The raw output pane's least height: three lines of its text and its margins.
constexpr int kRawPaneMinimum = 60;

// The latency column's width: room for a bar and a count such as "3 lost" or "33.3 % lost".
constexpr int kLatencyWidth = 180;

// Room beside a statistics figure: the cell's margins, and the header's.
constexpr int kFigurePadding = 16;

// The lines the pane keeps at most over rounds: an all-day run stays within bounded memory.
constexpr int kRoundsPaneLines = 10000;
// How often a burst of output is shown: about a display's frame, and the rows of a frame that
// go in at once before the rest wait for its end.
constexpr qint64 kFrameMs = 16;
constexpr int kRowsAtOnce = 8;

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
    auto *spin = named(new QSpinBox, name);
    spin->setRange(low, high);
    spin->setValue(value);
    spin->setMinimumWidth(80);
    return spin;
}

QGroupBox *group_of(const QString &title, QWidget *content) {
    auto *group = new QGroupBox(title);
    auto *layout = new QVBoxLayout(group);
    // Thin margins: the table's height is rows to read.
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(content);
    return group;
}

} // namespace

Vantorra::Vantorra(const QString &platform, QWidget *parent)
    : QMainWindow(parent), platform_key(platform) {
    DeferredIconStyle::install(); // before the menu bar asks for its icon
    init_ui();
    apply_dark_theme();
}

Vantorra::~Vantorra() {
    // Normally closeEvent has ended every trace; a window destroyed without closing must not
    // leave a thread or a tool running either. Each session ends its worker as it goes.
    qDeleteAll(findChildren<TraceSession *>(QString(), Qt::FindDirectChildrenOnly));
    // The table's model outlives this object's own part, and empties itself as it goes.
    results_table->model()->disconnect(this);
}

void Vantorra::init_ui() {
    setWindowTitle(APP_NAME + QStringLiteral(" v") + APP_VERSION);
    // The about box takes its icon from its parent, this window.
    setWindowIcon(
        QIcon(QPixmap::fromImage(read_png(QStringLiteral(":/vantorra/vantorra-256.png")))));
    setMinimumSize(900, 700);
    resize(1000, 800);

    auto *central = new QWidget(this);
    auto *main_layout = new QVBoxLayout(central);
    main_layout->setSpacing(10);
    main_layout->setContentsMargins(15, 15, 15, 15);

    auto *header = new QLabel(APP_NAME);
    header->setFont(QFont(QStringLiteral("Courier"), 24, QFont::Bold));
    header->setAlignment(Qt::AlignCenter);
    header->setStyleSheet(QStringLiteral("color: #cc3333; padding: 10px;"));
    main_layout->addWidget(header);

    // Target configuration.
    auto *config_group = new QGroupBox(QStringLiteral("Target Configuration"));
    auto *config_layout = new QVBoxLayout(config_group);

    auto *target_row = new QHBoxLayout;
    auto *target_label = new QLabel(QStringLiteral("Target:"));
    target_label->setMinimumWidth(80);
    target_input = named(new QLineEdit, "target_input");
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
    rounds_spin->setToolTip(QStringLiteral("Runs of the trace, each a second after the one "
                                           "before at the earliest; \u221E until Stop"));
    resolve_check = named(new QCheckBox(QStringLiteral("Resolve Hostnames")), "resolve_check");
    resolve_check->setChecked(true);
    options_row->addWidget(new QLabel(QStringLiteral("IP Version:")));
    options_row->addWidget(ip_version_combo);
    options_row->addSpacing(20);
    options_row->addWidget(new QLabel(QStringLiteral("Max Hops:")));
    options_row->addWidget(max_hops_spin);
    options_row->addSpacing(20);
    options_row->addWidget(new QLabel(QStringLiteral("Timeout (s):")));
    options_row->addWidget(timeout_spin);
    options_row->addSpacing(20);
    options_row->addWidget(new QLabel(QStringLiteral("Rounds:")));
    options_row->addWidget(rounds_spin);
    options_row->addSpacing(20);
    options_row->addWidget(resolve_check);
    options_row->addStretch();
    config_layout->addLayout(options_row);
    main_layout->addWidget(config_group);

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
    progress_bar->setValue(0);
    progress_bar->setTextVisible(true);
    progress_bar->setFormat(QStringLiteral("Ready"));
    main_layout->addWidget(progress_bar);

    // Hop table.
    results_table = named(new HopTable(0, 5), "results_table");
    results_table->setItemDelegate(new CellTextDelegate(results_table));
    latency_delegate = new LatencyDelegate(results_table);
    set_columns(false);
    // The "Hop" column numbers the rows already; the row header would repeat it, and sizing it
    // costs a pass over its sections for every row added.
    results_table->verticalHeader()->setVisible(false);
    // Every row holds one line of text, so every row has the same height and no row is
    // measured as it is added.
    results_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    results_table->verticalHeader()->setDefaultSectionSize(results_table->fontMetrics().height() +
                                                           8);
    results_table->setWordWrap(false);
    results_table->setAlternatingRowColors(true);
    results_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    results_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    create_table_actions();

    // Raw output.
    raw_output = named(new QTextEdit, "raw_output");
    raw_output->setReadOnly(true);
    raw_output->setFont(QFont(QStringLiteral("Courier"), 10));
    // Three lines of output at the least: the hop table needs the height more (7 rows at the
    // window's minimum size), and the user can move the splitter to read the pane.
    raw_output->setMinimumHeight(kRawPaneMinimum);
    // Nothing typed here can be undone; an undo history of every insertion only costs memory.
    raw_output->setUndoRedoEnabled(false);
    frame_timer = new QTimer(this);
    frame_timer->setSingleShot(true);
    frame_timer->setTimerType(Qt::PreciseTimer);
    connect(frame_timer, &QTimer::timeout, this, &Vantorra::flush_output);
    // Output is shaped as it is shown, not as it arrives: a flood of lines costs no layout.
    raw_output->document()->setDocumentLayout(new ConsoleLayout(raw_output->document()));
    // Each line scrolls the pane; scrolled as pixels, only the new line is painted.
    paint_own_background(raw_output);
    watch_pane_scrolling();

    // The table gets three quarters of the height to begin with; the user may move the handle.
    auto *splitter = named(new QSplitter(Qt::Vertical), "results_splitter");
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
    show_status(ORG_NAME + QStringLiteral(" | Ready"));

    connect(target_input, &QLineEdit::returnPressed, this, &Vantorra::start_traceroute);
    connect(start_btn, &QPushButton::clicked, this, &Vantorra::start_traceroute);
    connect(stop_btn, &QPushButton::clicked, this, &Vantorra::stop_traceroute);
    connect(clear_btn, &QPushButton::clicked, this, &Vantorra::clear_results);
    next_round = new QTimer(this);
    next_round->setSingleShot(true);
    connect(next_round, &QTimer::timeout, this, &Vantorra::start_round);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (stop_btn->isEnabled())
            stop_traceroute();
    });

    create_menu_bar();
}

void Vantorra::set_columns(bool rounds) {
    QStringList labels{QStringLiteral("Hop"), QStringLiteral("IP Address"),
                       QStringLiteral("Hostname"), QStringLiteral("RTT")};
    // The widest text each statistics column holds: a day of rounds sends tens of thousands
    // of probes, and a slow hop takes seconds.
    const QList<std::pair<QString, QLatin1String>> figures{
        {QStringLiteral("Loss %"), QLatin1String("100.0")},
        {QStringLiteral("Sent"), QLatin1String("99999")},
        {QStringLiteral("Last"), QLatin1String("9999.9")},
        {QStringLiteral("Avg"), QLatin1String("9999.9")},
        {QStringLiteral("Best"), QLatin1String("9999.9")},
        {QStringLiteral("Worst"), QLatin1String("9999.9")},
        {QStringLiteral("StDev"), QLatin1String("9999.9")}};
    if (rounds) {
        for (const auto &figure : figures)
            labels << figure.first;
    }
    labels << QStringLiteral("Latency");

    // The delegate paints exactly the latency column, wherever it is.
    results_table->setItemDelegateForColumn(LatencyColumn, nullptr);
    results_table->setItemDelegateForColumn(RoundsLatencyColumn, nullptr);
    results_table->setColumnCount(static_cast<int>(labels.size()));
    results_table->setHorizontalHeaderLabels(labels);
    QHeaderView *columns = results_table->horizontalHeader();
    for (int c = 0; c < labels.size(); ++c)
        columns->setSectionResizeMode(c, QHeaderView::Fixed);
    columns->setSectionResizeMode(AddressColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(HostnameColumn, QHeaderView::Stretch);
    results_table->setColumnWidth(HopColumn, 60);
    // Three times of three decimals and an annotation fit on one line; 150 px clipped them.
    const int rtt_width =
        results_table->fontMetrics().horizontalAdvance(QLatin1String(kWidestRtt)) + 24;
    results_table->setColumnWidth(RttColumn, std::max(150, rtt_width));
    // Over rounds the RTT column's text is the row's tooltip; the statistics take its room.
    results_table->setColumnHidden(RttColumn, rounds);
    if (rounds) {
        const QFontMetrics cells = results_table->fontMetrics();
        const QFontMetrics titles = columns->fontMetrics();
        for (int i = 0; i < figures.size(); ++i) {
            const int text = std::max(cells.horizontalAdvance(figures[i].second),
                                      titles.horizontalAdvance(figures[i].first));
            results_table->setColumnWidth(LossColumn + i, text + kFigurePadding);
        }
    }
    results_table->setColumnWidth(latency_column(), kLatencyWidth);
    results_table->setItemDelegateForColumn(latency_column(), latency_delegate);
}

int Vantorra::latency_column() const {
    return results_table->columnCount() - 1;
}

QString Vantorra::detect_ip_version(const QString &target) const {
    return ::detect_ip_version(target);
}

void Vantorra::set_running(bool running) {
    start_btn->setEnabled(!running);
    stop_btn->setEnabled(running);
    target_input->setEnabled(!running);
}

void Vantorra::reset_ui_state() {
    set_running(false);
}

void Vantorra::warn_input(const QString &text) {
    QMessageBox::warning(this, QStringLiteral("Input Error"), text);
}

void Vantorra::start_traceroute() {
    // One trace at a time: a new one starts only from the idle state.
    if (!start_btn->isEnabled())
        return;

    const QString target = target_input->text().trimmed();
    if (target.isEmpty()) {
        warn_input(QStringLiteral("Please enter a target IP address or hostname."));
        return;
    }
    if (const QString refusal = target_refusal(target); !refusal.isEmpty()) {
        warn_input(refusal);
        return;
    }

    const QString family = ip_version_combo->currentText();
    if (family != QLatin1String("Auto-detect")) {
        launch_trace(target, family);
        return;
    }
    if (const auto numeric = numeric_family(target)) {
        announce_family(*numeric);
        launch_trace(target, *numeric);
        return;
    }
    begin_lookup(target);
}

void Vantorra::announce_family(const QString &family) {
    append_paragraph(QStringLiteral("[*] Auto-detected IP version: %1\n").arg(family));
}

void Vantorra::begin_lookup(const QString &target) {
    // A resolver may take many seconds, or never answer: it runs in a thread of its own, and
    // the window goes on painting and takes Stop meanwhile.
    clear_rows();
    progress_bar->setValue(0);
    progress_bar->setFormat(QStringLiteral("Resolving..."));
    set_running(true);
    show_status(QStringLiteral("Resolving %1...").arg(target));

    const quint64 request = ++lookup_request;
    auto result = std::make_shared<FamilyDetection>();
    QThread *thread = QThread::create(
        [result, target, lookup = family_lookup] { *result = detect_family(target, lookup); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, request, result, target] {
        if (request != lookup_request || !lookup_request_running)
            return; // stopped, or the window moved on
        lookup_request_running = false;
        if (result->family.isEmpty()) {
            append_paragraph(
                QStringLiteral("[-] Cannot resolve %1: %2\n").arg(target, result->error));
            reset_ui_state();
            trace_ended();
            progress_bar->setFormat(QStringLiteral("Failed"));
            show_status(QStringLiteral("\u2717 Cannot resolve %1").arg(target));
            return;
        }
        announce_family(result->family);
        launch_trace(target, result->family);
    });
    lookup_request_running = true;
    thread->start();
}

void Vantorra::launch_trace(const QString &target, const QString &family) {
    clear_rows();
    provisional_length = 0;
    progress_bar->setValue(0);
    progress_bar->setFormat(QStringLiteral("Starting..."));
    trace_info = TraceReport{};
    trace_info.target = target;
    trace_info.family = family;
    trace_info.max_hops = max_hops_spin->value();
    trace_info.timeout = timeout_spin->value();
    trace_info.resolve = resolve_check->isChecked();
    trace_info.started = QDateTime::currentDateTimeUtc();
    trace_info.verdict = QStringLiteral("running");
    set_running(true);

    rounds_total = rounds_spin->value();
    rounds_mode = rounds_total != 1;
    set_columns(rounds_mode);
    // Only over rounds is the pane cut: a single trace keeps all it printed, as before.
    pane_line_limit = rounds_mode ? kRoundsPaneLines : 0;
    if (!rounds_mode) {
        start_session();
        show_status(QStringLiteral("Tracing route to %1...").arg(target));
        trace_status = status_bar->currentMessage();
        return;
    }
    statistics = RoundStatistics{};
    round_number = 0;
    rounds_reached = 0;
    series_running = true;
    start_round();
}

void Vantorra::start_session() {
    // The settings are the trace's own: a series repeats them, whatever the spin boxes say now.
    if (session)
        session->retire();
    session = new TraceSession(std::make_unique<TracerouteWorker>(
                                   trace_info.target, trace_info.family, trace_info.max_hops,
                                   trace_info.timeout, trace_info.resolve, platform_key),
                               this);
    worker = session->worker();
    connect(session, &TraceSession::hop_detail, this, &Vantorra::on_hop_detail);
    connect(session, &TraceSession::hop_result, this, &Vantorra::on_hop_result);
    connect(session, &TraceSession::raw_output, this, &Vantorra::on_raw_output);
    connect(session, &TraceSession::finished_signal, this, &Vantorra::on_traceroute_finished);
    connect(session, &TraceSession::progress, this, &Vantorra::on_progress);
    connect(session, &TraceSession::raw_partial, this, &Vantorra::on_raw_partial);
    connect(session, &TraceSession::hop_preview, this, &Vantorra::on_hop_preview);
    connect(session, &TraceSession::hop_continuation, this, &Vantorra::on_hop_continuation);
    connect(session, &TraceSession::destination_found, this, &Vantorra::on_destination_found);
    session->start();
}

QString Vantorra::round_label() const {
    return rounds_total > 0 ? QStringLiteral("Round %1 of %2").arg(round_number).arg(rounds_total)
                            : QStringLiteral("Round %1").arg(round_number);
}

void Vantorra::start_round() {
    if (!series_running)
        return;
    ++round_number;
    round_clock.start();
    round_cleared = false;
    round_last_hop = 0;
    round_destination = numeric_family(trace_info.target) ? trace_info.target : QString();
    statistics.begin_round();
    // Later rounds leave the previous round's verdict and the destination's loss in view.
    if (round_number == 1) {
        show_status(
            QStringLiteral("Tracing route to %1... %2").arg(trace_info.target, round_label()));
        trace_status = status_bar->currentMessage();
    }
    // A blank line after the previous round's verdict.
    append_paragraph((round_number > 1 ? QStringLiteral("\n[*] %1\n") : QStringLiteral("[*] %1\n"))
                         .arg(round_label()));
    progress_bar->setValue(rounds_total > 0 ? round_number * 100 / rounds_total : 0);
    progress_bar->setFormat(round_label());
    start_session();
}

void Vantorra::round_hop(const HopDetail &detail) {
    round_last_hop = detail.record.hop;
    statistics.add_hop(detail);
    const QList<HopStats> &hops = statistics.hops();
    const auto it = std::lower_bound(hops.cbegin(), hops.cend(), detail.record.hop,
                                     [](const HopStats &h, int n) { return h.hop < n; });
    if (it == hops.cend() || it->hop != detail.record.hop)
        return; // a hop number no route tool gives
    const int row = static_cast<int>(it - hops.cbegin());
    // A hop new to the table, anywhere in it, brings the rows in line; otherwise only its row
    // changes.
    if (results_table->rowCount() != hops.size() || !results_table->item(row, HopColumn) ||
        results_table->item(row, HopColumn)->text() != QString::number(it->hop))
        sync_statistics_rows();
    results_table->item(row, HopColumn)
        ->setData(LatencyDelegate::detail_role, QVariant::fromValue(detail));
    results_table->item(row, RttColumn)->setText(detail.record.rtt);
    fill_statistics_row(row, *it);
}

void Vantorra::on_hop_continuation(const QList<Probe> &probes) {
    // On BSD and macOS a line without a hop number carries further responders of the hop line
    // before it; over rounds they count for that hop.
    if (!rounds_mode)
        return;
    statistics.add_continuation(probes);
    const QList<HopStats> &hops = statistics.hops();
    for (int row = 0; row < hops.size() && row < results_table->rowCount(); ++row) {
        if (hops[row].hop == round_last_hop)
            fill_statistics_row(row, hops[row]);
    }
}

void Vantorra::on_destination_found(const QString &address) {
    if (rounds_mode)
        round_destination = address;
}

void Vantorra::sync_statistics_rows() {
    const QList<HopStats> &hops = statistics.hops();
    for (int row = 0; row < hops.size(); ++row) {
        const QTableWidgetItem *first = results_table->item(row, HopColumn);
        if (row >= results_table->rowCount() || !first ||
            first->text() != QString::number(hops[row].hop)) {
            // Rows follow the hops in order; a hop that was missing so far goes in its place.
            results_table->insertRow(row);
            auto *hop_item = new QTableWidgetItem;
            hop_item->setData(
                LatencyDelegate::detail_role,
                QVariant::fromValue(HopDetail{HopRecord::timeout(hops[row].hop), {}, {}}));
            results_table->setItem(row, HopColumn, hop_item);
            for (int column = AddressColumn; column <= RoundsLatencyColumn; ++column) {
                auto *item = new QTableWidgetItem;
                if (column != AddressColumn && column != HostnameColumn)
                    item->setTextAlignment(Qt::AlignCenter);
                item->setFlags(kReadOnlyCell);
                results_table->setItem(row, column, item);
            }
            hop_item->setTextAlignment(Qt::AlignCenter);
            hop_item->setFlags(kReadOnlyCell);
            results_table->item(row, RttColumn)->setText(HopRecord::timeout(hops[row].hop).rtt);
        }
        fill_statistics_row(row, hops[row]);
    }
}

void Vantorra::fill_statistics_row(int row, const HopStats &stats) {
    const HopRowTexts t = hop_row_texts(stats);
    const QString texts[] = {t.hop,  t.address, t.hostname, QString(), t.loss, t.sent,
                             t.last, t.avg,     t.best,     t.worst,   t.stdev};
    // The latency cell has an item of its own here: a change of its figures repaints it.
    QTableWidgetItem *items[RoundsLatencyColumn + 1];
    for (int column = 0; column <= RoundsLatencyColumn; ++column) {
        items[column] = results_table->item(row, column);
        if (column != RttColumn && column != RoundsLatencyColumn)
            items[column]->setText(texts[column]);
    }
    // The latest round's times and every responder, on whichever cell the pointer rests.
    const QString tooltip = QStringLiteral("Last round: %1\n%2")
                                .arg(items[RttColumn]->text(), responders_tooltip(stats));
    for (QTableWidgetItem *item : items)
        item->setToolTip(tooltip);
    const bool answered = stats.most_seen_responder() != nullptr;
    for (QTableWidgetItem *item : items)
        item->setData(Qt::ForegroundRole, answered ? QVariant() : QVariant(theme::timeout_grey));
    if (answered) {
        items[AddressColumn]->setForeground(stats.annotation.isEmpty() ? theme::green : theme::red);
        if (stats.lost > 0)
            items[LossColumn]->setForeground(stats.lost == stats.sent ? theme::red : theme::yellow);
    }
    items[RoundsLatencyColumn]->setData(LatencyDelegate::summary_role,
                                        QVariant::fromValue(LatencySummary::of(stats)));
    if (latency_delegate->widen_to(stats.times.worst()))
        repaint_latency_column();
}

bool Vantorra::close_round() {
    // Whether this round got an answer from the destination, before the round is closed.
    const bool reached = statistics.reached(round_destination);
    if (round_cleared)
        statistics.abandon_round();
    else
        statistics.end_round();
    sync_statistics_rows();
    return reached;
}

void Vantorra::end_round(bool success, const QString &message) {
    if (close_round())
        ++rounds_reached;
    append_paragraph((success ? QStringLiteral("[+] ") : QStringLiteral("[-] ")) + message);
    const std::optional<double> loss = statistics.destination_loss(round_destination);
    const QString destination =
        loss ? QStringLiteral("destination loss %1 %").arg(one_decimal(*loss))
             : QStringLiteral("destination not seen");
    show_status(QStringLiteral("%1 %2: %3 | %4")
                    .arg(success ? QStringLiteral("\u2713") : QStringLiteral("\u2717"),
                         round_label(), message, destination));
    trace_status = status_bar->currentMessage();

    const bool last = rounds_total > 0 && round_number >= rounds_total;
    // A tool that cannot be run at all will not run in the next round either.
    if (last || message.startsWith(QLatin1String("Error:"))) {
        series_running = false;
        trace_status.clear();
        if (!last) {
            show_verdict(false, message);
        } else if (rounds_reached > 0) {
            show_verdict(true,
                         QStringLiteral("Completed %1 rounds - destination reached in %2 of %1")
                             .arg(rounds_total)
                             .arg(rounds_reached));
        } else {
            show_verdict(
                false,
                QStringLiteral("Destination not reached - 0 of %1 rounds").arg(rounds_total));
        }
        return;
    }
    // The next round starts a second after this one started, or now if this one took longer.
    next_round->start(
        static_cast<int>(std::max<qint64>(0, round_interval_ms - round_clock.elapsed())));
}

void Vantorra::show_status(const QString &message) {
    status_bar->showMessage(message);
}

void Vantorra::stop_traceroute() {
    // Never waits: the worker ends its tool by itself and its verdict follows.
    lookup_request_running = false;
    series_running = false;
    if (next_round->isActive()) {
        // Between two rounds no tool runs, so no verdict will say it: the window does.
        next_round->stop();
        enter_stopped_state();
        append_paragraph(QStringLiteral("\n[-] ") + TracerouteWorker::kCancelledMessage +
                         QLatin1Char('\n'));
        return;
    }
    if (session)
        session->stop();
    enter_stopped_state();
}

void Vantorra::enter_stopped_state() {
    reset_ui_state();
    trace_ended();
    trace_status.clear();
    show_status(QStringLiteral("Traceroute stopped"));
    progress_bar->setFormat(QStringLiteral("Stopped"));
}

void Vantorra::trace_ended() {
    // Return runs it again.
    target_input->setFocus(Qt::OtherFocusReason);
}

void Vantorra::clear_rows() {
    results_table->setRowCount(0);
    pending_rows.clear();
    arrived_detail.reset();
    preview_row = -1;
    latency_delegate->reset_scale();
}

void Vantorra::clear_results() {
    clear_rows();
    if (rounds_mode) {
        // The figures start again from here; the round under way counts only from its next.
        statistics = RoundStatistics{};
        round_cleared = true;
    }
    pending_output.clear();
    pending_progress = -1;
    provisional_length = 0;
    raw_output->clear();
    release_free_memory();
    progress_bar->setValue(0);
    progress_bar->setFormat(QStringLiteral("Ready"));
    // A running trace keeps saying what it does; only an idle window is "Ready".
    show_status(trace_status.isEmpty() ? ORG_NAME + QStringLiteral(" | Ready") : trace_status);
}

void Vantorra::on_hop_detail(const HopDetail &detail) {
    if (rounds_mode) {
        round_hop(detail);
        return;
    }
    arrived_detail = detail;
}

void Vantorra::on_hop_result(int hop, const QString &address, const QString &hostname,
                             const QString &rtt) {
    if (rounds_mode)
        return; // the row is the hop's statistics, which its detail has updated
    const HopRecord record{hop, address, hostname, rtt};
    // The worker sends each hop's detail right before its record; a record without one still
    // makes its row, with the four texts alone.
    HopDetail detail{record, {}, {}};
    if (arrived_detail && arrived_detail->record == record)
        detail = std::move(*arrived_detail);
    arrived_detail.reset();
    if (preview_row >= 0 && preview_row < results_table->rowCount() &&
        results_table->item(preview_row, 0)->text() == QString::number(hop)) {
        // The line shown early has ended: its row is completed, not repeated.
        fill_row(std::exchange(preview_row, -1), detail);
        return;
    }
    preview_row = -1;
    pending_rows.append(std::move(detail));
    // Rows that come a few a frame go in the moment they arrive. Faster, the rest of a frame's
    // rows wait for its end and go in together: each showing scrolls and repaints the table,
    // which costs more than the rows themselves.
    if (!frame.isValid() || frame.elapsed() >= kFrameMs) {
        frame.start();
        rows_in_frame = 0;
    }
    if (++rows_in_frame <= kRowsAtOnce && !frame_timer->isActive()) {
        insert_pending_rows();
        schedule_flush(); // the line's text follows on this pass
        return;
    }
    if (!frame_timer->isActive())
        frame_timer->start(static_cast<int>(std::max<qint64>(0, kFrameMs - frame.elapsed())));
}

void Vantorra::insert_pending_rows() {
    if (pending_rows.isEmpty())
        return;
    const int first = results_table->rowCount();
    results_table->setRowCount(first + static_cast<int>(pending_rows.size()));
    int row = first;
    {
        // The rows are new and below what was shown: one repaint for them all, rather than a
        // change notice per cell.
        const QSignalBlocker quiet(results_table->model());
        for (const HopDetail &d : std::exchange(pending_rows, {}))
            fill_row(row++, d);
    }
    // The new rows are painted as the view lays them out.
    results_table->scrollToBottom();
}

void Vantorra::fill_row(int row, const HopDetail &detail) {
    double worst = 0;
    for (const Probe &probe : detail.probes)
        worst = std::max(worst, probe.rtt_ms.value_or(0.0));
    if (latency_delegate->widen_to(worst))
        repaint_latency_column();
    // The whole hop stays with the row, for copy, save and the latency column, whose cell has
    // no item: its delegate reads the hop from the first cell.
    int column = 0;
    for (HopCell *cell : HopCell::row_of(detail))
        results_table->setItem(row, column++, cell);
}

void Vantorra::repaint_latency_column() {
    // The scale grew: every bar drawn so far moves, once per growth rather than once per row.
    QWidget *view = results_table->viewport();
    const int column = latency_column();
    view->update(results_table->columnViewportPosition(column), 0,
                 results_table->columnWidth(column), view->height());
    results_table->horizontalHeaderItem(column)->setToolTip(
        QStringLiteral("0 to %1 ms").arg(latency_delegate->scale_ms()));
}

void Vantorra::create_table_actions() {
    // Ctrl+C and the context menu work on whole rows; the view's own copy took one cell.
    const auto add = [this](const QString &text, const char *name, const QKeySequence &keys) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        results_table->addAction(action);
        return action;
    };
    connect(add(QStringLiteral("Copy Rows"), "copy_rows_action", QKeySequence::Copy),
            &QAction::triggered, this, &Vantorra::copy_rows);
    connect(add(QStringLiteral("Copy Address"), "copy_address_action", {}), &QAction::triggered,
            this, &Vantorra::copy_addresses);
    connect(add(QStringLiteral("Copy Hostname"), "copy_hostname_action", {}), &QAction::triggered,
            this, &Vantorra::copy_hostnames);
    connect(add(QStringLiteral("Select All"), "select_all_action", QKeySequence::SelectAll),
            &QAction::triggered, results_table, &QTableWidget::selectAll);
    results_table->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QList<HopDetail> Vantorra::selected_hops() const {
    QList<int> rows;
    for (const QModelIndex &index : results_table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QList<HopDetail> hops;
    for (int row : rows) {
        if (const QTableWidgetItem *item = results_table->item(row, 0))
            hops.append(item->data(LatencyDelegate::detail_role).value<HopDetail>());
    }
    return hops;
}

void Vantorra::copy_rows() {
    const QList<HopDetail> hops = selected_hops();
    if (!hops.isEmpty())
        QGuiApplication::clipboard()->setText(rows_as_tsv(hops));
}

void Vantorra::copy_addresses() {
    const QList<HopDetail> hops = selected_hops();
    if (!hops.isEmpty())
        QGuiApplication::clipboard()->setText(field_lines(hops, HopField::Address));
}

void Vantorra::copy_hostnames() {
    const QList<HopDetail> hops = selected_hops();
    if (!hops.isEmpty())
        QGuiApplication::clipboard()->setText(field_lines(hops, HopField::Hostname));
}

TraceReport Vantorra::report() const {
    TraceReport out = trace_info;
    if (rounds_mode) {
        out.rounds = statistics.rounds();
        out.statistics = statistics.hops();
    }
    for (int row = 0; row < results_table->rowCount(); ++row) {
        if (const QTableWidgetItem *item = results_table->item(row, 0))
            out.hops.append(item->data(LatencyDelegate::detail_role).value<HopDetail>());
    }
    return out;
}

void Vantorra::update_save_action() {
    if (save_action)
        save_action->setEnabled(results_table->rowCount() > 0);
}

Vantorra::SaveChoice Vantorra::ask_save_file(QWidget *parent, const QString &suggested_name) {
    SaveChoice choice;
    choice.path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Results"),
                                               suggested_name, report_filters(), &choice.filter);
    return choice;
}

void Vantorra::save_results() {
    flush_output(); // the rows that have arrived are in the report
    if (results_table->rowCount() == 0)
        return;
    // A name from the target, with nothing a file system might refuse.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString stem = trace_info.target;
    stem.replace(unsafe, QStringLiteral("_"));
    const SaveChoice choice = choose_save_file(this, QStringLiteral("trace-%1.txt").arg(stem));
    if (choice.path.isEmpty())
        return;
    const QString path = with_report_extension(choice.path, choice.filter);
    const ReportFormat format = format_for(choice.filter, path).value_or(ReportFormat::Text);
    QString error;
    if (!save_report(path, write_report(report(), format), &error)) {
        QMessageBox::warning(
            this, QStringLiteral("Save Results"),
            QStringLiteral("Could not save %1:\n%2").arg(QDir::toNativeSeparators(path), error));
    }
}

void Vantorra::on_hop_preview(const HopDetail &detail) {
    // Over rounds a row holds figures, which only complete lines change.
    if (rounds_mode)
        return;
    flush_output();
    if (preview_row < 0 || preview_row >= results_table->rowCount()) {
        preview_row = results_table->rowCount();
        results_table->setRowCount(preview_row + 1);
        results_table->scrollToBottom();
    }
    fill_row(preview_row, detail);
    on_progress(TracerouteWorker::progress_percent(detail.record.hop, max_hops_spin->value()));
}

void Vantorra::on_raw_output(const QString &text) {
    if (provisional_length > 0) {
        replace_provisional(text);
        provisional_length = 0;
        return;
    }
    pending_output += text;
    schedule_flush();
}

void Vantorra::on_raw_partial(const QString &text) {
    flush_output();
    replace_provisional(text);
    provisional_length = static_cast<int>(text.size());
}

void Vantorra::replace_provisional(const QString &text) {
    // The partial line is the pane's last text; its complete form takes its place.
    QTextCursor cursor(raw_output->document());
    cursor.beginEditBlock(); // before the cursor moves: see insert_at_end
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, provisional_length);
    cursor.insertText(text);
    cursor.endEditBlock();
    trim_pane();
    follow_output();
}

void Vantorra::trim_pane() {
    // The oldest lines go a tenth of the limit at a time: each removal at the top lays the
    // whole pane out again, which per inserted line (as a maximum block count does it) made a
    // full pane cost 30 ms a round. The last line, which may be a partial one, always stays.
    QTextDocument *document = raw_output->document();
    if (pane_line_limit <= 0 || document->blockCount() <= pane_line_limit)
        return;
    // Selected by position: moving a cursor block by block lays every block it passes out.
    QTextCursor cursor(document);
    const int first_kept = document->blockCount() - pane_line_limit * 9 / 10;
    cursor.beginEditBlock();
    cursor.setPosition(document->findBlockByNumber(first_kept).position(),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // An all-day series trims again and again: what the old lines held goes back to the system.
    release_free_memory();
}

void Vantorra::schedule_flush() {
    // A posted call, not a zero timer: it runs on the very next pass of the event loop, after
    // the signals already queued, where an idle loop may leave a zero timer until it wakes.
    if (!flush_posted) {
        flush_posted = true;
        QMetaObject::invokeMethod(this, "end_pass", Qt::QueuedConnection);
    }
}

void Vantorra::end_pass() {
    flush_posted = false;
    if (!frame_timer->isActive()) // else the frame's end shows the text with its rows
        flush_output();
}

void Vantorra::flush_output() {
    frame_timer->stop();
    if (pending_progress >= 0)
        show_progress(std::exchange(pending_progress, -1));
    insert_pending_rows();
    if (pending_output.isEmpty())
        return;
    insert_at_end(pending_output, false);
    pending_output.clear();
}

void Vantorra::append_paragraph(const QString &text) {
    flush_output(); // what came before stays before
    insert_at_end(text, !raw_output->document()->isEmpty());
}

void Vantorra::insert_at_end(const QString &text, bool new_block) {
    // Always at the end, as plain text: the user may have clicked into the pane or selected
    // text in it, and inserting there would scramble the output or overwrite the selection.
    QTextCursor cursor(raw_output->document());
    // One edit: the pane's layout and scroll bars hear of a burst once, not once per line.
    // Begun before the cursor moves: a cursor moved outside an edit lays out the line it lands
    // on to know its x, and that layout stays with the line for as long as the pane keeps it.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (new_block)
        cursor.insertBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    trim_pane();
    follow_output();
}

void Vantorra::follow_output() {
    // The view follows the output only while the user leaves it at the end: one who has
    // scrolled up to read keeps the place.
    if (pane_following) {
        QScrollBar *bar = raw_output->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void Vantorra::watch_pane_scrolling() {
    // Whether the view is at the end is the user's doing, not the layout's: the document is
    // laid out in steps after a large insertion, and its height grows after the text went in.
    QScrollBar *bar = raw_output->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (pane_following)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { pane_following = value >= bar->maximum(); });
}

void Vantorra::on_progress(int value) {
    if (rounds_mode)
        return; // progress counts rounds
    // Shown at the end of the pass (or with the frame's rows), once for all lines in it.
    pending_progress = value;
    schedule_flush();
}

void Vantorra::show_progress(int value) {
    // A progress bar repaints itself (and whatever else is due) at once when its value moves
    // far enough; that is a whole paint per line. It is painted with the rest instead, and
    // not at all when nothing it shows changed (enabling updates again repaints it whole).
    const QString format = QStringLiteral("Tracing... %1%").arg(value);
    if (progress_bar->value() == value && progress_bar->format() == format)
        return;
    progress_bar->setUpdatesEnabled(false);
    progress_bar->setValue(value);
    progress_bar->setFormat(format);
    progress_bar->setUpdatesEnabled(true);
}

void Vantorra::on_traceroute_finished(bool success, const QString &message) {
    flush_output(); // every row and line of the trace is in before its verdict
    trace_status.clear();
    if (message == TracerouteWorker::kCancelledMessage) {
        // The user asked for it: a stop, not a failure.
        trace_info.verdict = message;
        if (rounds_mode) {
            series_running = false;
            statistics.abandon_round();
            sync_statistics_rows();
        }
        enter_stopped_state();
        append_paragraph(QStringLiteral("\n[-] ") + message + QLatin1Char('\n'));
        return;
    }
    if (rounds_mode && !series_running) {
        // The round ended by itself as the user stopped the series: what it found counts, and
        // the series ends stopped, as asked.
        close_round();
        trace_info.verdict = TracerouteWorker::kCancelledMessage;
        append_paragraph(QStringLiteral("\n[-] ") + TracerouteWorker::kCancelledMessage +
                         QLatin1Char('\n'));
        return;
    }
    if (rounds_mode) {
        end_round(success, message);
        return;
    }
    show_verdict(success, message);
}

void Vantorra::show_verdict(bool success, const QString &message) {
    trace_info.verdict = message;
    reset_ui_state();
    trace_ended();
    if (success) {
        progress_bar->setValue(100);
        progress_bar->setFormat(QStringLiteral("Complete"));
        show_status(QStringLiteral("\u2713 ") + message);
        append_paragraph(QStringLiteral("\n[+] ") + message + QLatin1Char('\n'));
    } else {
        // A trace that ran but never got to its target is not a failure to run.
        const bool not_reached = message.startsWith(QLatin1String("Destination not reached"));
        progress_bar->setFormat(not_reached ? QStringLiteral("Not reached")
                                            : QStringLiteral("Failed"));
        show_status(QStringLiteral("\u2717 ") + message);
        append_paragraph(QStringLiteral("\n[-] ") + message + QLatin1Char('\n'));
    }
}

void Vantorra::closeEvent(QCloseEvent *event) {
    // Every trace is told to end at once; those whose tools do not go within the grace are
    // killed. A name lookup in progress is left to end with the process.
    lookup_request_running = false;
    series_running = false;
    next_round->stop();
    const QList<TraceSession *> sessions =
        findChildren<TraceSession *>(QString(), Qt::FindDirectChildrenOnly);
    for (TraceSession *s : sessions)
        s->stop();
    QElapsedTimer grace;
    grace.start();
    for (TraceSession *s : sessions) {
        const qint64 left = std::max<qint64>(0, kCloseGraceMs - grace.elapsed());
        if (!s->wait(static_cast<int>(left)))
            s->abort_and_wait();
    }
    event->accept();
}
