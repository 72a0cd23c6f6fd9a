// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers between starts: its settings, its size and its splitter, and the
// targets used before, offered as the user types.

#include "window/frame/vantorra.h"

#include "common/app_info.h"
#include "window/table/results_table.h"
#include "window/theme/theme.h"
#include "window/widgets/results_splitter.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStringListModel>

#include <cstdio>
#include <optional>

namespace {

// A kept value that is not what its setting can be is not used: the setting keeps its
// default, and standard error says so once.
void ignore(const QString &key, const QVariant &value, const QString &why) {
    std::fprintf(stderr, "vantorra: ignoring the kept setting %s=%s (%s)\n", qPrintable(key),
                 qPrintable(value.toString()), qPrintable(why));
}

void restore_number(const QSettings &kept, const QString &key, QSpinBox *spin) {
    if (!kept.contains(key))
        return;
    const QVariant value = kept.value(key);
    bool ok = false;
    const int n = value.toString().toInt(&ok);
    if (!ok || n < spin->minimum() || n > spin->maximum()) {
        ignore(key, value,
               QStringLiteral("a number from %1 to %2").arg(spin->minimum()).arg(spin->maximum()));
        return;
    }
    spin->setValue(n);
}

void restore_choice(const QSettings &kept, const QString &key, QComboBox *combo) {
    if (!kept.contains(key))
        return;
    const QVariant value = kept.value(key);
    const int index = combo->findText(value.toString());
    if (index < 0) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        ignore(key, value, items.join(QStringLiteral(", ")));
        return;
    }
    combo->setCurrentIndex(index);
}

// A kept "true" or "false"; none when nothing usable is kept.
std::optional<bool> kept_flag(const QSettings &kept, const QString &key) {
    if (!kept.contains(key))
        return std::nullopt;
    const QString text = kept.value(key).toString();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    ignore(key, text, QStringLiteral("true or false"));
    return std::nullopt;
}

// The kept heights of the table and the pane: two numbers, neither negative.
std::optional<QList<int>> kept_heights(const QVariant &value) {
    const QStringList texts = value.toStringList();
    if (texts.size() != 2)
        return std::nullopt;
    QList<int> heights;
    for (const QString &text : texts) {
        bool ok = false;
        const int height = text.toInt(&ok);
        if (!ok || height < 0)
            return std::nullopt;
        heights << height;
    }
    return heights;
}

QString hidden_columns_key(bool rounds) {
    return rounds ? QStringLiteral("hidden_rounds_columns") : QStringLiteral("hidden_columns");
}

} // namespace

void Vantorra::restore_splitter(const QSettings &kept) {
    const QString key = QStringLiteral("splitter");
    if (!kept.contains(key))
        return;
    const QVariant value = kept.value(key);
    // An earlier version kept the splitter's own state.
    if (value.typeId() == QMetaType::QByteArray &&
        results_splitter->restoreState(value.toByteArray()))
        return;
    const std::optional<QList<int>> heights = kept_heights(value);
    if (!heights) {
        ignore(key, value.toStringList().join(QStringLiteral(", ")), QStringLiteral("two heights"));
        return;
    }
    bool ok = false;
    const int chart = kept.value(QStringLiteral("chart_height"), -1).toInt(&ok);
    results_splitter->restore(*heights, ok ? std::max(chart, -1) : -1);
}

void Vantorra::remember_settings() {
    remembering = true;
    QSettings kept(ORG_NAME, APP_NAME);
    if (kept.status() != QSettings::NoError) {
        std::fprintf(stderr, "vantorra: the kept settings in %s cannot be read; using defaults\n",
                     qPrintable(kept.fileName()));
        return;
    }
    restore_choice(kept, QStringLiteral("ip_version"), ip_version_combo);
    restore_number(kept, QStringLiteral("max_hops"), max_hops_spin);
    restore_number(kept, QStringLiteral("timeout"), timeout_spin);
    restore_number(kept, QStringLiteral("rounds"), rounds_spin);
    if (const std::optional<bool> resolve = kept_flag(kept, QStringLiteral("resolve")))
        resolve_check->setChecked(*resolve);
    if (const std::optional<bool> record = kept_flag(kept, QStringLiteral("record_series")))
        record_action->setChecked(*record);
    restore_choice(kept, QStringLiteral("method"), method_combo);
    restore_number(kept, QStringLiteral("port"), port_spin);
    const QByteArray geometry = kept.value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        ignore(QStringLiteral("geometry"), QStringLiteral("..."), QStringLiteral("not a geometry"));
    restore_splitter(kept);
    // The columns the user hid, by title: a single trace's and those over rounds.
    for (const bool rounds : {false, true}) {
        // None hidden is kept as no value.
        if (kept.contains(hidden_columns_key(rounds)))
            hop_table->set_hidden_columns(rounds,
                                          kept.value(hidden_columns_key(rounds)).toStringList());
    }
    connect(hop_table, &ResultsTable::columns_chosen, this, [this] { keep_settings(); });
    const QVariant targets = kept.value(QStringLiteral("targets"));
    if (targets.isValid() && targets.canConvert<QStringList>())
        history = TargetHistory(targets.toStringList());
    show_history();
    const QVariant opened = kept.value(QStringLiteral("recent_files"));
    if (opened.isValid() && opened.canConvert<QStringList>()) {
        recent = opened.toStringList();
        recent.removeAll(QString());
        recent.removeDuplicates();
        recent = recent.mid(0, recent_limit);
        show_recent_files();
    }
}

void Vantorra::keep_settings() const {
    if (!remembering)
        return;
    // A home that cannot be written loses them, and nothing else: no message box.
    QSettings kept(ORG_NAME, APP_NAME);
    kept.setValue(QStringLiteral("ip_version"), ip_version_combo->currentText());
    kept.setValue(QStringLiteral("max_hops"), max_hops_spin->value());
    kept.setValue(QStringLiteral("timeout"), timeout_spin->value());
    kept.setValue(QStringLiteral("rounds"), rounds_spin->value());
    kept.setValue(QStringLiteral("resolve"), resolve_check->isChecked());
    kept.setValue(QStringLiteral("record_series"), record_action->isChecked());
    kept.setValue(QStringLiteral("method"), method_combo->currentText());
    kept.setValue(QStringLiteral("port"), port_spin->value());
    kept.setValue(QStringLiteral("geometry"), saveGeometry());
    // The handle between the table and the pane as the user left it, and the chart's height:
    // a window starts without the chart, whether or not it showed at the end.
    QStringList heights;
    for (const int height : results_splitter->table_and_pane())
        heights << QString::number(height);
    kept.setValue(QStringLiteral("splitter"), heights);
    kept.setValue(QStringLiteral("chart_height"), results_splitter->chart_height());
    kept.setValue(QStringLiteral("targets"), history.entries());
    kept.setValue(QStringLiteral("recent_files"), recent);
    for (const bool rounds : {false, true})
        kept.setValue(hidden_columns_key(rounds), hop_table->hidden_columns(rounds));
    kept.sync();
}

void Vantorra::create_history_completer() {
    history_model = new QStringListModel(this);
    auto *completer = new QCompleter(history_model, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setFilterMode(Qt::MatchStartsWith);
    target_input->setCompleter(completer);
    completer->popup()->setStyleSheet(completer_style_sheet());
    // Down in an empty field offers the whole history; Delete in the popup drops an entry.
    target_input->installEventFilter(this);
    completer->popup()->installEventFilter(this);
}

void Vantorra::show_history() {
    // The completer and its popup are made with the first target: a window that has none
    // costs nothing for them at start-up.
    if (!history_model) {
        if (history.entries().isEmpty())
            return;
        create_history_completer();
    }
    history_model->setStringList(history.entries());
}

bool Vantorra::eventFilter(QObject *watched, QEvent *event) {
    if (watched == target_input && take_file_drop(event))
        return true;
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    QCompleter *completer = target_input->completer();
    if (watched == target_input && key->key() == Qt::Key_Down && target_input->text().isEmpty() &&
        !history.entries().isEmpty()) {
        completer->setCompletionPrefix(QString());
        completer->complete();
        return true;
    }
    if (completer && watched == completer->popup() && key->key() == Qt::Key_Delete) {
        const QModelIndex current = completer->popup()->currentIndex();
        if (current.isValid() && history.remove(current.data().toString())) {
            const QString prefix = completer->completionPrefix();
            // Highlighting the entry put its text in the field: Enter must not trace it now.
            target_input->setText(prefix);
            show_history();
            keep_settings();
            emit target_history_changed();
            completer->setCompletionPrefix(prefix);
            if (completer->completionCount() > 0)
                completer->complete();
            else
                completer->popup()->hide();
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Vantorra::clear_target_history() {
    if (history.entries().isEmpty())
        return;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Clear Target History"),
        QStringLiteral("Forget the %1 targets used before?").arg(history.entries().size()));
    if (answer != QMessageBox::Yes)
        return;
    history.clear();
    show_history();
    keep_settings();
    emit target_history_changed();
}
