// SPDX-License-Identifier: GPL-3.0-or-later
// File > Open Results, Open Recent and a file dropped on the window: a saved report or a
// series' record shown as it ended, its settings put back in the controls for Start.

#include "window/frame/vantorra.h"

#include "engine/cli/command_line.h"
#include "engine/records/opened_results.h"
#include "engine/records/series_recorder.h"
#include "engine/run/trace_run.h"
#include "window/frame/save_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

namespace {

const QString kOpenTitle = QStringLiteral("Open Results");

// The most an entry of Open Recent takes, in pixels.
constexpr int kRecentTextWidth = 600;

// The first local file a drag carries, if it is one the window opens; empty otherwise.
QString dropped_file(const QMimeData *data) {
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    return is_results_file(path) ? path : QString();
}

} // namespace

QString Vantorra::ask_open_file(QWidget *parent) {
    QFileDialog dialog(parent, kOpenTitle, QString(),
                       QStringLiteral("Results (*.json *.jsonl);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A record's name is longer than a report's, and the type of a ".jsonl" is a longer word.
    fit_save_dialog(dialog, {QStringLiteral("20271228-235859-example.org.jsonl"),
                             QStringLiteral("199.9 MiB"), QStringLiteral("plain text document")});
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void Vantorra::open_results_file() {
    if (run->running())
        return;
    const QString path = choose_open_file(this);
    if (!path.isEmpty())
        open_results(path);
}

bool Vantorra::open_results(const QString &path) {
    if (run->running())
        return false;
    const OpenedResults opened = ::open_results(path);
    if (!opened.error.isEmpty()) {
        // One that no longer opens leaves the files opened before.
        if (!QFileInfo::exists(path) && recent.removeAll(QFileInfo(path).absoluteFilePath()) > 0) {
            show_recent_files();
            keep_settings();
        }
        // Plain: a file's name is no markup.
        QMessageBox box(QMessageBox::Warning, kOpenTitle, opened.error, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    // The settings it was traced with, for Start to trace it again.
    const TraceSettings s = TraceRun::settings_of(opened);
    target_input->setText(s.target);
    ip_version_combo->setCurrentText(s.ip_version);
    max_hops_spin->setValue(s.max_hops);
    timeout_spin->setValue(s.timeout);
    rounds_spin->setValue(s.rounds);
    resolve_check->setChecked(s.resolve);
    method_combo->setCurrentText(method_name(s.method.value_or(default_method(platform_key))));
    port_spin->setValue(s.port);
    run->show_opened(opened);
    flush_output();
    note_opened(path);
    return true;
}

void Vantorra::note_opened(const QString &path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent.removeAll(absolute);
    recent.prepend(absolute);
    recent = recent.mid(0, recent_limit);
    show_recent_files();
    keep_settings();
}

void Vantorra::show_recent_files() {
    if (!recent_menu)
        return;
    recent_menu->clear();
    for (int i = 0; i < recent.size(); ++i) {
        const QString &path = recent.at(i);
        // "&1" to "&9", then "1&0": a key for each.
        const QString number =
            i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        // A deep folder is cut in the middle: the file's name and where it starts still show,
        // and the status bar says it whole.
        const QString native = QDir::toNativeSeparators(path);
        QString shown = recent_menu->fontMetrics().elidedText(native, Qt::ElideMiddle,
                                                              kRecentTextWidth);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = recent_menu->addAction(number + QLatin1Char(' ') + shown);
        action->setStatusTip(native);
        connect(action, &QAction::triggered, this, [this, path] { open_results(path); });
    }
    update_open_actions(!start_btn->isEnabled());
}

void Vantorra::update_open_actions(bool running) {
    if (open_action)
        open_action->setEnabled(!running);
    if (recent_menu)
        recent_menu->setEnabled(!running && !recent.isEmpty());
}

void Vantorra::follow_record_action() {
    // The program's own window records in the data folder; another (a test's) only where it
    // is told to.
    QString folder = record_folder;
    if (folder.isEmpty() && remembering)
        folder = SeriesRecorder::default_folder();
    run->set_record_folder(record_action->isChecked() ? folder : QString());
}

void Vantorra::dragEnterEvent(QDragEnterEvent *event) {
    follow_file_drag(event);
}

void Vantorra::dragMoveEvent(QDragMoveEvent *event) {
    follow_file_drag(event);
}

bool Vantorra::follow_file_drag(QDropEvent *event) {
    if (dropped_file(event->mimeData()).isEmpty())
        return false;
    if (run->running())
        event->ignore();
    else
        event->acceptProposedAction();
    return true;
}

void Vantorra::dropEvent(QDropEvent *event) {
    const QString path = dropped_file(event->mimeData());
    if (path.isEmpty() || run->running())
        return;
    event->acceptProposedAction();
    // After the drop has ended: a message box for a bad file must not hold the drag open.
    QMetaObject::invokeMethod(this, "open_results", Qt::QueuedConnection, Q_ARG(QString, path));
}

bool Vantorra::take_file_drop(QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *drag = static_cast<QDropEvent *>(event);
    if (type != QEvent::Drop)
        return follow_file_drag(drag);
    if (dropped_file(drag->mimeData()).isEmpty())
        return false;
    dropEvent(drag);
    return true;
}
