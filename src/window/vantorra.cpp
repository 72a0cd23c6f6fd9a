// SPDX-License-Identifier: GPL-3.0-or-later
#include "vantorra.h"

#include "common/app_info.h"
#include "common/read_png.h"
#include "release_memory.h"
#include "engine/address_family.h"
#include "engine/hop_parser.h"
#include "engine/row_copy.h"
#include "engine/traceroute_worker.h"
#include "glyph_button.h"
#include "latency_delegate.h"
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
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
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

// The latency column's width: room for a bar and a count such as "3 lost".
constexpr int kLatencyWidth = 180;

// Cells are for reading, selecting and copying.
constexpr Qt::ItemFlags kReadOnlyCell = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

bool has_annotation(const QString &rtt) {
    return rtt.contains(QLatin1String(" !"));
}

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
    setWindowIcon(QIcon(QPixmap::fromImage(read_png(QStringLiteral(":/vantorra/vantorra-256.png")))));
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
    results_table = named(new QTableWidget(0, 5), "results_table");
    results_table->setHorizontalHeaderLabels({QStringLiteral("Hop"), QStringLiteral("IP Address"),
                                              QStringLiteral("Hostname"), QStringLiteral("RTT"),
                                              QStringLiteral("Latency")});
    QHeaderView *columns = results_table->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    columns->setSectionResizeMode(3, QHeaderView::Fixed);
    columns->setSectionResizeMode(4, QHeaderView::Fixed);
    results_table->setColumnWidth(0, 60);
    // Three times of three decimals and an annotation fit on one line; 150 px clipped them.
    const int rtt_width =
        results_table->fontMetrics().horizontalAdvance(QLatin1String(kWidestRtt)) + 24;
    results_table->setColumnWidth(3, std::max(150, rtt_width));
    results_table->setColumnWidth(4, kLatencyWidth);
    latency_delegate = new LatencyDelegate(results_table);
    results_table->setItemDelegateForColumn(4, latency_delegate);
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
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (stop_btn->isEnabled())
            stop_traceroute();
    });

    create_menu_bar();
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
        if (request != lookup_request || !resolving())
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

bool Vantorra::resolving() const {
    return lookup_request_running;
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

    if (session)
        session->retire();
    session = new TraceSession(std::make_unique<TracerouteWorker>(
                                   target, family, max_hops_spin->value(), timeout_spin->value(),
                                   resolve_check->isChecked(), platform_key),
                               this);
    worker = session->worker();
    connect(session, &TraceSession::hop_detail, this, &Vantorra::on_hop_detail);
    connect(session, &TraceSession::hop_result, this, &Vantorra::on_hop_result);
    connect(session, &TraceSession::raw_output, this, &Vantorra::on_raw_output);
    connect(session, &TraceSession::finished_signal, this, &Vantorra::on_traceroute_finished);
    connect(session, &TraceSession::progress, this, &Vantorra::on_progress);
    connect(session, &TraceSession::raw_partial, this, &Vantorra::on_raw_partial);
    connect(session, &TraceSession::hop_preview, this, &Vantorra::on_hop_preview);
    session->start();

    show_status(QStringLiteral("Tracing route to %1...").arg(target));
    trace_status = status_bar->currentMessage();
}

void Vantorra::show_status(const QString &message) {
    status_bar->showMessage(message);
}

void Vantorra::stop_traceroute() {
    // Never waits: the worker ends its tool by itself and its verdict follows.
    lookup_request_running = false;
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
    pending_output.clear();
    provisional_length = 0;
    raw_output->clear();
    release_free_memory();
    progress_bar->setValue(0);
    progress_bar->setFormat(QStringLiteral("Ready"));
    // A running trace keeps saying what it does; only an idle window is "Ready".
    show_status(trace_status.isEmpty() ? ORG_NAME + QStringLiteral(" | Ready") : trace_status);
}

void Vantorra::on_hop_detail(const HopDetail &detail) {
    arrived_detail = detail;
}

void Vantorra::on_hop_result(int hop, const QString &address, const QString &hostname,
                             const QString &rtt) {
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
    // Rows that arrive in a burst are added together, once per pass of the event loop.
    pending_rows.append(std::move(detail));
    schedule_flush();
}

void Vantorra::insert_pending_rows() {
    if (pending_rows.isEmpty())
        return;
    const int first = results_table->rowCount();
    results_table->setRowCount(first + static_cast<int>(pending_rows.size()));
    int row = first;
    for (const HopDetail &d : std::exchange(pending_rows, {}))
        fill_row(row++, d);
    results_table->scrollToBottom();
}

void Vantorra::fill_row(int row, const HopDetail &detail) {
    const HopRecord &r = detail.record;
    auto *hop_item = new QTableWidgetItem(QString::number(r.hop));
    hop_item->setTextAlignment(Qt::AlignCenter);
    auto *address_item = new QTableWidgetItem(r.address);
    auto *name_item = new QTableWidgetItem(r.hostname);
    auto *rtt_item = new QTableWidgetItem(r.rtt);
    rtt_item->setTextAlignment(Qt::AlignCenter);

    for (QTableWidgetItem *item : {hop_item, address_item, name_item, rtt_item})
        item->setFlags(kReadOnlyCell);
    if (r.address == QLatin1String("*") || r.rtt.contains(QLatin1String("* * *"))) {
        for (QTableWidgetItem *item : {hop_item, address_item, name_item, rtt_item})
            item->setForeground(theme::timeout_grey);
    } else if (has_annotation(r.rtt)) {
        address_item->setForeground(theme::red);
        rtt_item->setForeground(theme::red);
    } else {
        address_item->setForeground(theme::green);
        rtt_item->setForeground(theme::yellow);
    }
    // The whole hop, for copy, save and the latency column. The latency cell has no item: its
    // delegate reads this one.
    hop_item->setData(LatencyDelegate::detail_role, QVariant::fromValue(detail));
    double worst = 0;
    for (const Probe &probe : detail.probes)
        worst = std::max(worst, probe.rtt_ms.value_or(0.0));
    if (latency_delegate->widen_to(worst))
        repaint_latency_column();

    results_table->setItem(row, 0, hop_item);
    results_table->setItem(row, 1, address_item);
    results_table->setItem(row, 2, name_item);
    results_table->setItem(row, 3, rtt_item);
}

void Vantorra::repaint_latency_column() {
    // The scale grew: every bar drawn so far moves, once per growth rather than once per row.
    QWidget *view = results_table->viewport();
    view->update(results_table->columnViewportPosition(4), 0, results_table->columnWidth(4),
                 view->height());
    results_table->horizontalHeaderItem(4)->setToolTip(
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

void Vantorra::on_hop_preview(int hop, const QString &address, const QString &hostname,
                              const QString &rtt) {
    flush_output();
    if (preview_row < 0 || preview_row >= results_table->rowCount()) {
        preview_row = results_table->rowCount();
        results_table->setRowCount(preview_row + 1);
        results_table->scrollToBottom();
    }
    // An early row is rare (a line the tool paused in), so its probes are read here, from the
    // partial line just shown, rather than sent along with every hop.
    const HopRecord record{hop, address, hostname, rtt};
    std::optional<HopDetail> detail = parse_hop_detail(partial_line, platform_key);
    if (!detail || detail->record != record)
        detail = HopDetail{record, {}, {}};
    fill_row(preview_row, *detail);
    on_progress(TracerouteWorker::progress_percent(hop, max_hops_spin->value()));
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
    partial_line = text;
}

void Vantorra::replace_provisional(const QString &text) {
    // The partial line is the pane's last text; its complete form takes its place.
    QTextCursor cursor(raw_output->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, provisional_length);
    QScrollBar *bar = raw_output->verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    cursor.insertText(text);
    if (at_end)
        bar->setValue(bar->maximum());
}

void Vantorra::schedule_flush() {
    // A posted call, not a zero timer: it runs on the very next pass of the event loop, after
    // the signals already queued, where an idle loop may leave a zero timer until it wakes.
    if (!flush_posted) {
        flush_posted = true;
        QMetaObject::invokeMethod(this, "flush_output", Qt::QueuedConnection);
    }
}

void Vantorra::flush_output() {
    flush_posted = false;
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
    cursor.movePosition(QTextCursor::End);
    // The view follows the output only while the user leaves it at the end: one who has
    // scrolled up to read keeps the place.
    QScrollBar *bar = raw_output->verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    if (new_block)
        cursor.insertBlock();
    cursor.insertText(text);
    if (at_end)
        bar->setValue(bar->maximum());
}

void Vantorra::on_progress(int value) {
    progress_bar->setValue(value);
    progress_bar->setFormat(QStringLiteral("Tracing... %1%").arg(value));
}

void Vantorra::on_traceroute_finished(bool success, const QString &message) {
    flush_output(); // every row and line of the trace is in before its verdict
    trace_status.clear();
    trace_info.verdict = message;
    if (message == TracerouteWorker::kCancelledMessage) {
        // The user asked for it: a stop, not a failure.
        enter_stopped_state();
        append_paragraph(QStringLiteral("\n[-] ") + message + QLatin1Char('\n'));
        return;
    }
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
