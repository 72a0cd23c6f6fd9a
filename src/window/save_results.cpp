// SPDX-License-Identifier: GPL-3.0-or-later
// File > Save Results: the dialog, the format the user chose, and a write that failed.

#include "vantorra.h"

#include "engine/trace_run.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTableWidget>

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
    QString stem = run->target();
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
