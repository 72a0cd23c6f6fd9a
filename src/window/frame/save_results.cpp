// SPDX-License-Identifier: GPL-3.0-or-later
// File > Save Results: the dialog, the format the user chose, and a write that failed.

#include "window/frame/vantorra.h"

#include "engine/run/trace_run.h"
#include "window/frame/save_dialog.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTime>
#include <QTreeView>

#include <algorithm>

namespace {

// The widest texts the dialog's columns show for a report: its name, its size, its type and
// its date as the locale writes them.
QStringList widest_texts() {
    const QString date =
        QLocale().toString(QDateTime(QDate(2027, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    return {QStringLiteral("trace-fd77_0_0_12__2.json"), QStringLiteral("1023 bytes"),
            QStringLiteral("json File"), date};
}

} // namespace

void fit_save_dialog(QFileDialog &dialog, const QStringList &widest) {
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return; // a native dialog
    QHeaderView *header = view->header();
    const QFontMetrics metrics = view->fontMetrics();
    // Beside the text: the file's icon in the first column, the cell's and the header's margins.
    const int padding =
        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 16;
    QStringList texts = widest_texts();
    for (qsizetype i = 0; i < widest.size() && i < texts.size(); ++i)
        texts[i] = widest[i];
    int columns = 0;
    for (int column = 0; column < texts.size() && column < header->count(); ++column) {
        const int icon = column == 0 ? view->iconSize().width() + 8 : 0;
        const int width = std::max(metrics.horizontalAdvance(texts[column]) + icon + padding,
                                   header->sectionSizeHint(column));
        header->resizeSection(column, width);
        columns += width;
    }
    // The folders' list at the left, the columns, the view's frame and scroll bar.
    const QWidget *sidebar = dialog.findChild<QWidget *>(QStringLiteral("sidebar"));
    const int side = sidebar ? sidebar->sizeHint().width() : 0;
    QSize size(side + columns + 80, std::max(dialog.sizeHint().height(), 420));
    if (const QScreen *screen = dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size());
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
}

Vantorra::SaveChoice Vantorra::ask_save_file(QWidget *parent, const QString &suggested_name) {
    QFileDialog dialog(parent, QStringLiteral("Save Results"), suggested_name, report_filters());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    fit_save_dialog(dialog);
    SaveChoice choice;
    if (dialog.exec() != QDialog::Accepted)
        return choice;
    choice.path = dialog.selectedFiles().value(0);
    choice.filter = dialog.selectedNameFilter();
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
