// SPDX-License-Identifier: GPL-3.0-or-later
// The open tabs, kept with the window's settings: each tab's target and settings, under
// "tabs/N/", put back at the next start when the command line names no target.

#include "common/app_info.h"
#include "window/frame/vantorra.h"
#include "window/tabs/trace_tabs.h"
#include "window/tabs/trace_watch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>

namespace {

const QString kTabs = QStringLiteral("tabs");

// A kept number that is not one leaves the control as it is; one out of its range is brought
// into it.
void restore_number(const QSettings &kept, const QString &key, QSpinBox *spin) {
    bool ok = false;
    const int n = kept.value(key).toString().toInt(&ok);
    if (ok)
        spin->setValue(n);
}

void restore_choice(const QSettings &kept, const QString &key, QComboBox *combo) {
    const int index = combo->findText(kept.value(key).toString());
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

void TraceTabs::keep_tabs() const {
    if (!window || !window->remembering || restoring)
        return;
    QSettings kept(ORG_NAME, APP_NAME);
    kept.remove(kTabs);
    // One tab is the window as it always was: nothing more to keep.
    if (count() > 1) {
        kept.beginWriteArray(kTabs, count());
        for (int i = 0; i < count(); ++i) {
            const Vantorra *tab = watches[i]->tab();
            kept.setArrayIndex(i);
            kept.setValue(QStringLiteral("target"), tab->target_input->text().trimmed());
            kept.setValue(QStringLiteral("ip_version"), tab->ip_version_combo->currentText());
            kept.setValue(QStringLiteral("max_hops"), tab->max_hops_spin->value());
            kept.setValue(QStringLiteral("timeout"), tab->timeout_spin->value());
            kept.setValue(QStringLiteral("rounds"), tab->rounds_spin->value());
            kept.setValue(QStringLiteral("resolve"), tab->resolve_check->isChecked());
            kept.setValue(QStringLiteral("method"), tab->method_combo->currentText());
            kept.setValue(QStringLiteral("port"), tab->port_spin->value());
        }
        kept.endArray();
    }
    kept.sync();
}

void TraceTabs::restore_tab(Vantorra *tab, const QSettings &kept) {
    restore_choice(kept, QStringLiteral("ip_version"), tab->ip_version_combo);
    restore_number(kept, QStringLiteral("max_hops"), tab->max_hops_spin);
    restore_number(kept, QStringLiteral("timeout"), tab->timeout_spin);
    restore_number(kept, QStringLiteral("rounds"), tab->rounds_spin);
    const QString resolve = kept.value(QStringLiteral("resolve")).toString();
    if (resolve == QLatin1String("true") || resolve == QLatin1String("false"))
        tab->resolve_check->setChecked(resolve == QLatin1String("true"));
    restore_choice(kept, QStringLiteral("method"), tab->method_combo);
    restore_number(kept, QStringLiteral("port"), tab->port_spin);
    tab->target_input->setText(kept.value(QStringLiteral("target")).toString().trimmed());
}

int TraceTabs::restore_tabs() {
    if (!window || !window->remembering || count() > 1)
        return 0;
    QSettings kept(ORG_NAME, APP_NAME);
    const int size = kept.beginReadArray(kTabs);
    if (size < 2) {
        kept.endArray();
        return 0;
    }
    // Not kept again while half of them are open.
    restoring = true;
    for (int i = 0; i < size; ++i) {
        kept.setArrayIndex(i);
        restore_tab(i == 0 ? window.data() : open_tab(), kept);
    }
    kept.endArray();
    restoring = false;
    show_trace(window);
    keep_tabs();
    return size;
}
