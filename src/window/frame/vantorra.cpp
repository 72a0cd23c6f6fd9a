// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/frame/vantorra.h"

#include "engine/run/trace_run.h"
#include "engine/tools/address_family.h"
#include "window/pane/raw_pane.h"
#include "window/table/results_table.h"
#include "window/theme/theme.h"
#include "window/widgets/deferred_icon_style.h"
#include "window/widgets/release_memory.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <utility>

namespace {

// How long closing the window lets the traces' tools end by themselves before they are killed.
constexpr int kCloseGraceMs = 1000;

} // namespace

Vantorra::Vantorra(const QString &platform, QWidget *parent)
    : QMainWindow(parent), platform_key(platform), run(new TraceRun(this)) {
    DeferredIconStyle::install(); // before the menu bar asks for its icon
    init_ui();
    apply_dark_theme();
}

Vantorra::~Vantorra() {
    // Normally closeEvent has ended every trace; a window destroyed without closing must not
    // leave a thread or a tool running either, nor a trace telling widgets that are gone.
    run->disconnect();
    delete run;
    // The table's model outlives this object's own part, and empties itself as it goes.
    results_table->model()->disconnect(this);
}

void Vantorra::set_location_db(const QString &path) {
    run->location_db = path;
}

void Vantorra::apply_dark_theme() {
    setStyleSheet(dark_style_sheet());
}

int Vantorra::latency_column() const {
    return hop_table->latency_column();
}

bool Vantorra::showing_rounds() const {
    return run->rounds_mode();
}

QString Vantorra::detect_ip_version(const QString &target) const {
    return ::detect_ip_version(target);
}

void Vantorra::set_running(bool running) {
    start_btn->setEnabled(!running);
    stop_btn->setEnabled(running);
    target_input->setEnabled(!running);
    method_combo->setEnabled(!running);
    // Only TCP probes a port.
    port_spin->setEnabled(!running && method_combo->currentText() == QLatin1String("TCP"));
    update_open_actions(running);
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
    TraceSettings settings;
    settings.target = target_input->text().trimmed();
    if (const QString refusal = TraceRun::refusal(settings.target); !refusal.isEmpty()) {
        warn_input(refusal);
        return;
    }
    settings.ip_version = ip_version_combo->currentText();
    settings.max_hops = max_hops_spin->value();
    settings.timeout = timeout_spin->value();
    settings.resolve = resolve_check->isChecked();
    settings.rounds = rounds_spin->value();
    settings.interval_ms = round_interval_ms;
    settings.platform = platform_key;
    settings.method = method_named(method_combo->currentText());
    settings.port = port_spin->value();
    // Neither an address nor a host name, or an address of the other family: said where the
    // tool's own error would have been, before it runs.
    if (const QString refusal = TraceRun::refusal(settings); !refusal.isEmpty()) {
        pane->append_paragraph(QStringLiteral("[-] ") + refusal + QLatin1Char('\n'));
        status_bar->showMessage(QStringLiteral("\u2717 ") + refusal);
        return;
    }
    run->family_lookup = family_lookup;
    run->name_lookup = name_lookup;
    follow_record_action();
    if (run->start(settings)) {
        // Only a target that gets traced enters the history: not a name that cannot be
        // resolved, nor one the tool refuses.
        untraced_target = settings.target;
        keep_settings();
    }
}

void Vantorra::note_traced() {
    if (untraced_target.isEmpty())
        return;
    history.add(std::exchange(untraced_target, QString()));
    show_history();
    keep_settings();
    emit target_history_changed();
}

void Vantorra::stop_traceroute() {
    run->stop();
}

void Vantorra::trace_ended() {
    // Return runs it again.
    target_input->setFocus(Qt::OtherFocusReason);
}

void Vantorra::clear_results() {
    run->clear();
    follow_history(); // no rows: no hop to chart
    pending_progress = -1;
    pane->clear_output();
    release_free_memory();
    show_progress(0, QStringLiteral("Ready"));
}

QList<HopDetail> Vantorra::selected_hops() const {
    return hop_table->selected_hops();
}

void Vantorra::copy_rows() {
    hop_table->copy_rows();
}

void Vantorra::copy_addresses() {
    hop_table->copy_addresses();
}

void Vantorra::copy_hostnames() {
    hop_table->copy_hostnames();
}

TraceReport Vantorra::report() const {
    return run->report();
}

void Vantorra::update_save_action() {
    if (save_action)
        save_action->setEnabled(results_table->rowCount() > 0);
}

void Vantorra::flush_output() {
    pane->flush();
}

void Vantorra::closeEvent(QCloseEvent *event) {
    keep_settings();
    run->shut_down(kCloseGraceMs);
    event->accept();
}
